// The seam between the pipelines and the flag filtrations they reduce: a
// flag_filtration_source gives the 1-skeleton of one filtration either as
// the engine's skeleton or, for the explicit pipeline, as a flag complex and
// its graph; flag_filtration_barcode makes the one choice between the
// two for every flag filtration (Vietoris-Rips, lazy witness, graphs,
// vertex values, distance to measure).
#ifndef MOSK_FLAG_FILTRATION_HPP
#define MOSK_FLAG_FILTRATION_HPP

#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../complex/edge_filtration.hpp"
#include "../complex/flag_complex.hpp"
#include "../complex/lazy_witness_complex.hpp"
#include "../complex/vietoris_rips_complex.hpp"
#include "../legacy/barcode_collection.hpp"
#include "flag_engine/edge_collapse.hpp"
#include "flag_engine/enclosing_radius.hpp"
#include "flag_persistence_engine.hpp"
#include "persistence_algorithm.hpp"

namespace mosk {

namespace detail {

// max_dimension + 1 formed in signed 32-bit arithmetic on the low 32 bits of
// max_dimension and widened with its sign: the plain sum for every
// max_dimension up to 2^31 - 2, and 0 when the low 32 bits are all ones.
// Kept for the entry points' results (COMPATIBILITY.md,
// `dimension-sum-32-bit`).
inline unsigned long long expansion_dimension(unsigned long long max_dimension) noexcept {
    const std::uint32_t sum = static_cast<std::uint32_t>(max_dimension) + 1u;
    const std::int64_t widened = sum <= 0x7fffffffu ? static_cast<std::int64_t>(sum)
                                                    : static_cast<std::int64_t>(sum) - (std::int64_t(1) << 32);
    return static_cast<unsigned long long>(widened);
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The explicit steps once the complex and its 1-skeleton are made: the
// expansion up to max_simplex_dimension, the sort into filtration order, the
// graph (owned, deleted here) gone before the reduction, and the intervals.
template <typename T>
barcode_collection<T> explicit_flag_barcode(flag_complex<T>& complex,
                                                typename flag_complex<T>::graph_type* graph,
                                                unsigned long long max_dimension, unsigned long long prime = 2) {
    try {
        complex.incremental_expansion(graph, complex.max_simplex_dimension);
        if (!complex.simplices.empty()) sort_filtration(complex);
    } catch (...) {
        delete graph;
        throw;
    }
    delete graph;
    persistence_algorithm<simplex<unsigned long long>, T> algorithm(max_dimension, prime);
    return algorithm.compute_intervals(complex);
}

[[noreturn]] inline void representatives_unavailable(const std::string& why) {
    throw std::invalid_argument("representatives need the flag engine, which cannot take this input: " + why);
}

}  // namespace detail

// One flag filtration, as the engine or the explicit pipeline takes it.
class flag_filtration_source {
public:
    using graph_type = flag_complex<double>::graph_type;

    virtual ~flag_filtration_source() = default;

    virtual unsigned long long vertex_count() const = 0;

    // The 1-skeleton for the engine, which takes it only when plain.
    virtual flag_engine::flag_skeleton skeleton(memory_account& account, cancellation_poller& poller) = 0;

    // The explicit pipeline's complex, owned by the source.
    virtual flag_complex<double>& complex() = 0;

    // The graph the explicit pipeline expands (the caller owns it). `made`
    // is the skeleton skeleton() gave, when the engine refused it for not
    // being plain, or null when the engine could not number the simplices.
    virtual graph_type* graph(const flag_engine::flag_skeleton* made) {
        return made != nullptr ? made->to_graph() : complex().create_1_skeleton();
    }

    // The engine took the skeleton: what was kept for the explicit
    // pipeline can go.
    virtual void engine_took_skeleton() {}

    // The caller's number of each vertex, or null when vertex v is v.
    virtual const std::vector<unsigned long long>* vertex_rows() const { return nullptr; }

    // Why the engine cannot take this input, for the representatives' error.
    virtual std::string too_large() const { return "too many vertices or too high a dimension to number the simplices"; }
    virtual std::string not_plain() const { return "a value that is not a plain non-negative number"; }
};

// The Vietoris-Rips filtration of a metric space up to a cut-off.
class rips_filtration_source : public flag_filtration_source {
public:
    rips_filtration_source(const finite_metric_space<double>& space, double cut_off, unsigned long long expansion)
        : space_(space), cut_off_(cut_off), expansion_(expansion) {}

    unsigned long long vertex_count() const override { return space_.size(); }

    flag_engine::flag_skeleton skeleton(memory_account& account, cancellation_poller& poller) override {
        try {
            return flag_engine::rips_skeleton(space_, cut_off_, account, poller);
        } catch (const std::bad_alloc&) {
            throw memory_limit_exceeded(account.held(), account.limit(), "an allocation failed");
        }
    }

    flag_complex<double>& complex() override {
        if (!complex_) complex_.reset(new vietoris_rips_complex<double>(space_, cut_off_, expansion_));
        return *complex_;
    }

    std::string too_large() const override { return "too many points or too high a dimension to number the simplices"; }
    std::string not_plain() const override { return "a distance that is not a plain non-negative number"; }

private:
    const finite_metric_space<double>& space_;
    double cut_off_;
    unsigned long long expansion_;
    std::unique_ptr<vietoris_rips_complex<double>> complex_;
};

// The same filtration with the engine's work cut at the enclosing radius
// (flag_engine/enclosing_radius.hpp) when the skeleton is dense and plain:
// the barcode is the same, bit for bit, for any cut-off. Not for vertex
// values, which break the cone.
class enclosed_rips_filtration_source : public rips_filtration_source {
public:
    using rips_filtration_source::rips_filtration_source;

    flag_engine::flag_skeleton skeleton(memory_account& account, cancellation_poller& poller) override {
        flag_engine::flag_skeleton made = rips_filtration_source::skeleton(account, poller);
        radius_ = flag_engine::trim_to_enclosing_radius(made, account, poller);
        return made;
    }

    // The radius the skeleton was cut at (infinity when it was not).
    double radius() const noexcept { return radius_; }

private:
    double radius_ = INFINITY;
};

// A flag complex that makes its own graph (the lazy witness complex): the
// graph is made once, for the engine's skeleton and, when that is not
// plain, for the explicit pipeline. The complex is borrowed.
class complex_filtration_source : public flag_filtration_source {
public:
    explicit complex_filtration_source(flag_complex<double>& complex,
                                       const std::vector<unsigned long long>* vertex_rows = nullptr)
        : complex_(complex), vertex_rows_(vertex_rows) {}

    unsigned long long vertex_count() const override { return complex_.vertex_count; }

    flag_engine::flag_skeleton skeleton(memory_account& account, cancellation_poller&) override {
        graph_.reset(complex_.create_1_skeleton());
        return flag_engine::graph_skeleton(*graph_, complex_.vertex_count, account);
    }

    flag_complex<double>& complex() override { return complex_; }

    graph_type* graph(const flag_engine::flag_skeleton*) override {
        return graph_ ? graph_.release() : complex_.create_1_skeleton();
    }

    void engine_took_skeleton() override { graph_.reset(); }

    const std::vector<unsigned long long>* vertex_rows() const override { return vertex_rows_; }

private:
    flag_complex<double>& complex_;
    const std::vector<unsigned long long>* vertex_rows_;
    std::unique_ptr<graph_type> graph_;
};

namespace detail {
// Holds the witness complex before the source that borrows it is made.
struct witness_complex_holder {
    witness_complex_holder(const finite_metric_space<double>& space, double cut_off, unsigned long long expansion,
                           const std::vector<unsigned long long>& landmarks, unsigned long long nu, bool cut_at_cone)
        : witness(space, cut_off, expansion, &landmarks, nu) {
        witness.cut_at_cone = cut_at_cone;
    }
    lazy_witness_complex<double> witness;
};
}  // namespace detail

// The lazy witness filtration on given landmarks (positions in the space):
// vertex v is landmark v, and its caller's number the landmark's point.
// With cut_at_cone the edges above the cone value are left out, the barcode
// the same bit for bit (lazy_witness_complex::cone_pruned_witnesses); not
// for vertex values.
class witness_filtration_source : private detail::witness_complex_holder, public complex_filtration_source {
public:
    witness_filtration_source(const finite_metric_space<double>& space, double cut_off, unsigned long long expansion,
                              const std::vector<unsigned long long>& landmarks, unsigned long long nu,
                              bool cut_at_cone = false)
        : detail::witness_complex_holder(space, cut_off, expansion, landmarks, nu, cut_at_cone),
          complex_filtration_source(witness, &landmarks) {}

    std::string too_large() const override {
        return "too many landmarks or too high a dimension to number the simplices";
    }
    std::string not_plain() const override { return "a witness value that is not a plain non-negative number"; }
};

// A flag filtration given by its edges and vertex values (graphs, vertex
// values on any flag filtration, distance to measure).
class edge_filtration_source : public flag_filtration_source {
public:
    edge_filtration_source(edge_filtration filtration, unsigned long long expansion)
        : filtration_(std::move(filtration)), expansion_(expansion) {}

    unsigned long long vertex_count() const override { return filtration_.vertex_count; }

    flag_engine::flag_skeleton skeleton(memory_account& account, cancellation_poller&) override {
        try {
            return flag_engine::edge_skeleton(filtration_, account);
        } catch (const std::bad_alloc&) {
            throw memory_limit_exceeded(account.held(), account.limit(), "an allocation failed");
        }
    }

    flag_complex<double>& complex() override {
        if (!complex_) complex_.reset(new edge_flag_complex(filtration_, expansion_));
        return *complex_;
    }

    graph_type* graph(const flag_engine::flag_skeleton*) override { return complex().create_1_skeleton(); }

    const std::vector<unsigned long long>* vertex_rows() const override {
        return filtration_.vertex_rows.empty() ? nullptr : &filtration_.vertex_rows;
    }

private:
    edge_filtration filtration_;
    unsigned long long expansion_;
    std::unique_ptr<edge_flag_complex> complex_;
};

// Another source's filtration with the engine's skeleton collapsed
// (flag_engine/edge_collapse.hpp) where that pays: the barcode is the same
// as a multiset, but a row may come from other simplices, so not for
// representatives nor where the rows must stay those of the source. The
// explicit pipeline takes the source's own complex.
class collapsed_filtration_source : public flag_filtration_source {
public:
    collapsed_filtration_source(std::unique_ptr<flag_filtration_source> inner, unsigned long long max_dimension)
        : inner_(std::move(inner)), max_dimension_(max_dimension) {}

    unsigned long long vertex_count() const override { return inner_->vertex_count(); }

    flag_engine::flag_skeleton skeleton(memory_account& account, cancellation_poller& poller) override {
        flag_engine::flag_skeleton made = inner_->skeleton(account, poller);
        try {
            collapsed_ = flag_engine::collapse_skeleton(made, max_dimension_, account, poller);
        } catch (const std::bad_alloc&) {
            throw memory_limit_exceeded(account.held(), account.limit(), "an allocation failed");
        }
        return made;
    }

    flag_complex<double>& complex() override { return inner_->complex(); }
    graph_type* graph(const flag_engine::flag_skeleton* made) override { return inner_->graph(made); }
    void engine_took_skeleton() override { inner_->engine_took_skeleton(); }
    const std::vector<unsigned long long>* vertex_rows() const override { return inner_->vertex_rows(); }
    std::string too_large() const override { return inner_->too_large(); }
    std::string not_plain() const override { return inner_->not_plain(); }

    // Whether the last skeleton was collapsed.
    bool collapsed() const noexcept { return collapsed_; }

private:
    std::unique_ptr<flag_filtration_source> inner_;
    unsigned long long max_dimension_;
    bool collapsed_ = false;
};

// The edges of `source`'s filtration with every vertex at 0, in the
// caller's numbering of the source's vertices (landmark v is vertex v).
inline edge_filtration flag_filtration_edges(flag_filtration_source& source) {
    if (source.vertex_count() > UINT32_MAX - 1) {
        // Beyond the engine's numbering: the explicit graph.
        std::unique_ptr<flag_filtration_source::graph_type> graph(source.graph(nullptr));
        edge_filtration f;
        f.vertex_count = source.vertex_count();
        for (auto outer : graph->lower_neighbours)
            for (auto inner : *outer.second)
                if (inner.second == inner.second) f.edges.push_back(graph_edge{inner.first, outer.first, inner.second});
        return f;
    }
    memory_account account;
    cancellation_poller poller;
    return flag_engine::skeleton_edges(source.skeleton(account, poller));
}

// The barcode of a flag filtration in dimensions 0 to max_dimension and,
// when `request` is given, a representative of every interval of dimension
// 1 or more. The engine takes the filtration when it can number its
// simplices and its skeleton is plain; the explicit pipeline, on the same
// edges, takes the rest, without representatives. Coefficients in Z/prime.
inline barcode_with_representatives flag_filtration_barcode(flag_filtration_source& source,
                                                                unsigned long long max_dimension,
                                                                const representative_request* request,
                                                                flag_pipeline_figures* figures = nullptr,
                                                                unsigned long long prime = 2) {
    barcode_with_representatives out;
    if (flag_engine_accepts(source.vertex_count(), max_dimension)) {
        const auto start = std::chrono::steady_clock::now();
        memory_account account;
        cancellation_poller poller;
        flag_engine::flag_skeleton skeleton = source.skeleton(account, poller);
        if (figures != nullptr) figures->skeleton_seconds = detail::seconds_since(start);
        if (skeleton.plain) {
            check_complete_flag_complex(skeleton, max_dimension, account);
            source.engine_took_skeleton();
            if (request != nullptr)
                return flag_engine_representatives_barcode(skeleton, max_dimension, account, *request, source.vertex_rows(),
                                                   figures, prime);
            out.barcode = flag_engine_barcode(skeleton, max_dimension, account, figures, prime);
            return out;
        }
        if (request != nullptr) detail::representatives_unavailable(source.not_plain());
        flag_complex<double>& complex = source.complex();
        out.barcode = detail::explicit_flag_barcode(complex, source.graph(&skeleton), max_dimension, prime);
        return out;
    }
    if (request != nullptr) detail::representatives_unavailable(source.too_large());
    flag_complex<double>& complex = source.complex();
    out.barcode = detail::explicit_flag_barcode(complex, source.graph(nullptr), max_dimension, prime);
    return out;
}

}  // namespace mosk

#endif
