// Persistent homology of the flag filtration of a weighted graph, without
// building the filtration: simplices are combinatorial indices, their
// cofaces are enumerated from the 1-skeleton when needed, and the coboundary
// matrix is reduced dimension by dimension with clearing.
//
// Dimension 0 is a union-find over the edges in filtration order (the elder
// rule). For each dimension d >= 1 the columns are the d-simplices that did
// not end a (d-1)-class, taken in reverse filtration order; the pivot of a
// coboundary column is its earliest coface in filtration order. A column
// whose earliest coface has its own value and is no pivot yet is paired at
// once, before the rest of its coboundary is looked at; only the other
// columns are held in a heap and reduced, and of those only the simplices
// added to them are stored (the reduction matrix), not the reduced columns.
//
// Apparent pairs of length 0 (sigma, tau: tau is the earliest coface of
// sigma and sigma the latest face of tau, both of one value) are never
// stored: sigma is no column, tau is no column of the next dimension, and
// a pivot tau found in no table is looked up as such a pair on the fly.
//
// The pairs are those of the boundary reduction of the same filtration, so
// the intervals and their order are those of persistence_algorithm on the
// sorted stream: within a dimension, finite intervals in the filtration
// order of the simplex that ends them, then infinite ones in simplex order
// of the simplex that starts them; pairs of length 0 are not recorded (kept
// for the entry points' results: COMPATIBILITY.md, `interval-row-order`).
#ifndef MOSK_FLAG_ENGINE_REDUCTION_HPP
#define MOSK_FLAG_ENGINE_REDUCTION_HPP

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <memory>
#include <numeric>
#include <type_traits>
#include <vector>

#include "../../legacy/barcode_collection.hpp"
#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"
#include "apparent_pairs.hpp"
#include "binomial_table.hpp"
#include "cofaces.hpp"
#include "column_scheduler.hpp"
#include "pivot_table.hpp"
#include "pollable_sort.hpp"
#include "quad_heap.hpp"
#include "../prime_field.hpp"
#include "../z2_column.hpp"
#include "stable_list.hpp"
#include "skeleton.hpp"
#include "../../runtime/tuning.hpp"

namespace mosk {
namespace flag_engine {

namespace detail {
inline std::atomic<std::uint64_t>& heavy_column_pushes_slot() noexcept {
    static std::atomic<std::uint64_t> slot{tuning::heavy_column_pushes};
    return slot;
}
inline std::atomic<bool>& keep_short_cofaces_slot() noexcept {
    static std::atomic<bool> slot{true};
    return slot;
}
}  // namespace detail

// Figures of one run, for benchmarks and for choosing the next step.
struct statistics {
    struct dimension {
        std::uint64_t simplices = 0;   // d-simplices of the filtration
        std::uint64_t columns = 0;     // of those, the columns left after clearing
        std::uint64_t apparent = 0;    // apparent pairs of length 0, never columns
        std::uint64_t emergent = 0;    // paired at their earliest coface, without a heap
        std::uint64_t first_pivot = 0; // paired at the first pivot of their heap, without additions
        std::uint64_t reduced = 0;     // columns that needed additions
        std::uint64_t additions = 0;   // columns added in all
        std::uint64_t stored = 0;      // simplices kept in the reduction matrix
        std::uint64_t kept_cofaces = 0;  // cofaces kept of the reduced columns that are short
        std::uint64_t shared = 0;      // columns finished by the whole team of threads
        std::uint64_t essential = 0;
        std::uint64_t reduction_bytes = 0;  // pivot table, reduction matrix and heap at their largest
        double seconds = 0;
    };
    std::vector<dimension> by_dimension;  // index d: the reduction of d-simplices
    std::uint64_t peak_bytes = 0;
};

// With more than one thread, a column of the reduction that has pushed this
// many cofaces is finished by the whole team (default: tuning.hpp); returns
// the previous value. Results never depend on it.
inline std::uint64_t set_heavy_column_pushes(std::uint64_t pushes) noexcept {
    return detail::heavy_column_pushes_slot().exchange(pushes);
}

// Whether a reduction without an observer keeps the reduced coboundaries of
// its columns where they are shorter than recomputing them (default true);
// returns the previous setting. Results never depend on it, memory does.
inline bool set_keep_short_cofaces(bool keep) noexcept { return detail::keep_short_cofaces_slot().exchange(keep); }

class flag_reduction_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Told what a run pairs, for a caller that wants more than the barcode (the
// representatives, representatives.hpp). Every call comes from the calling
// thread, in an order that does not depend on the number of threads; a run
// without an observer does exactly what it does with one.
class pair_observer {
public:
    using chain = accounted_vector<entry>::storage;
    virtual ~pair_observer() = default;
    // Dimension 0: the component of vertex `younger` (engine label, its
    // root) ends at `edge`, in the filtration order of the edges.
    virtual void component_ends(vertex younger, const entry& edge) = 0;
    // Dimension d >= 1, in column order: column sigma is paired with its
    // pivot tau (a pair of any length that is not apparent), or is
    // essential. `added` holds the columns added to it; those that occur
    // an odd number of times, with sigma, make its reduced cochain.
    virtual void pair(std::size_t d, const entry& sigma, const entry& tau, const chain& added) = 0;
    virtual void essential(std::size_t d, const entry& sigma, const chain& added) = 0;
    // The same over Z/p (p odd): `added` holds the columns added to sigma's
    // with their coefficients, one term per simplex, none of them 0, so
    // that sigma plus these terms is its reduced cochain. An observer that
    // takes Z/2 only keeps the default, which refuses.
    using terms = std::vector<term>;
    virtual void pair_modular(std::size_t, const entry&, const entry&, const terms&) {
        throw flag_reduction_error("this observer takes coefficients in Z/2 only");
    }
    virtual void essential_modular(std::size_t, const entry&, const terms&) {
        throw flag_reduction_error("this observer takes coefficients in Z/2 only");
    }
    // The intervals of dimension d >= 1, as they go into the result: a
    // finite one by the simplex that ends it, an infinite one by the
    // simplex that starts it.
    virtual void finite_interval(std::size_t d, const entry& death) = 0;
    virtual void infinite_interval(std::size_t d, const entry& birth) = 0;
};

template <typename Skeleton>
class flag_reduction {
public:
    // `max_dimension` at most flag_engine::max_dimension (cofaces.hpp); the
    // binomial table must cover simplices of max_dimension + 2 vertices
    // without wrap-around. Coefficients in Z/prime (check_field(prime) must
    // hold): Z/2 by the bit-level reduction (z2_field), any other prime
    // with coefficients (prime_field).
    flag_reduction(const Skeleton& skeleton, unsigned long long max_dimension, memory_account& account,
                   statistics* figures = nullptr, pair_observer* observer = nullptr, unsigned long long prime = 2)
        : flag_reduction(skeleton, new binomial_table(skeleton.size(), static_cast<std::size_t>(max_dimension) + 2),
                         true, max_dimension, account, figures, observer, prime) {}
    // The same on the caller's binomial table, which the caller charges and
    // keeps beyond the reduction (the representatives go on with it).
    flag_reduction(const Skeleton& skeleton, const binomial_table& binomial, unsigned long long max_dimension,
                   memory_account& account, statistics* figures = nullptr, pair_observer* observer = nullptr,
                   unsigned long long prime = 2)
        : flag_reduction(skeleton, &binomial, false, max_dimension, account, figures, observer, prime) {}
    ~flag_reduction() {
        if (own_binomial_) account_.release(binomial_.bytes());
        if (field_) account_.release(field_->bytes());
    }

    // The barcode, over the field given at construction: the reduction is
    // one template on the field's policy (prime_field.hpp), z2_field for
    // Z/2 and prime_field for any other prime.
    barcode_collection<double> run() {
        if (field_) return run_with(*field_);
        return run_with(z2_field{});
    }

private:
    template <typename Field>
    barcode_collection<double> run_with(const Field& field) {
        barcode_collection<double> result;
        if (n_ == 0) return result;
        if (figures_ != nullptr) figures_->by_dimension.assign(top_ + 1, statistics::dimension());
        thread_team team(threads_for_work());
        team_ = &team;
        pollers_.assign(team.size(), cancellation_poller());

        accounted_vector<entry> simplices(account_, "the simplices of one dimension");
        std::vector<bool> ended;  // by position in the sorted edges: the edge ended a component
        dimension_zero(simplices, ended, result);

        // For each dimension d: its columns (a copy: the d-simplices make
        // those of d + 1 afterwards), the reduction, then the simplices of
        // d + 1. Those of the top dimension are only ever columns, so they
        // are filtered as they are made.
        pivot_table previous(account_);
        bool simplices_are_columns = false;
        for (std::size_t d = 1; d <= top_ && !simplices.empty(); ++d) {
            const auto start = std::chrono::steady_clock::now();
            accounted_vector<entry> columns(account_, "the columns of one dimension");
            if (d == 1) {
                edge_columns(simplices, ended, columns);
                ended = std::vector<bool>();
            } else if (simplices_are_columns) {
                columns = std::move(simplices);
                sort_columns(columns);
            } else {
                columns_after_clearing(simplices, previous, d, columns);
            }
            previous.release();
            if (d == top_) simplices.clear_and_release();  // no dimension above to make
            pivot_table pivots(account_);
            reduce(field, d, columns, pivots, result);
            accounted_vector<entry> next(account_, "the simplices of one dimension");
            const auto made = std::chrono::steady_clock::now();
            if (figures_ != nullptr) figures_->by_dimension[d].seconds += seconds_between(start, made);
            if (d < top_) {
                simplices_are_columns = d + 1 == top_;
                next_dimension(simplices, d + 2, next, simplices_are_columns ? &pivots : nullptr);
                // Making the simplices of d + 1 counts as their dimension's work.
                if (figures_ != nullptr)
                    figures_->by_dimension[d + 1].seconds += seconds_between(made, std::chrono::steady_clock::now());
            }
            simplices = std::move(next);
            previous = std::move(pivots);
        }
        if (figures_ != nullptr) figures_->peak_bytes = account_.peak();
        team_ = nullptr;
        return result;
    }

    // `owned`: the table is the reduction's, charged here.
    flag_reduction(const Skeleton& skeleton, const binomial_table* binomial, bool owned,
                   unsigned long long max_dimension, memory_account& account, statistics* figures,
                   pair_observer* observer, unsigned long long prime)
        : g_(skeleton),
          n_(skeleton.size()),
          top_(static_cast<std::size_t>(max_dimension)),
          own_binomial_(owned ? binomial : nullptr),
          binomial_(*binomial),
          apparent_(skeleton, binomial_),
          account_(account),
          figures_(figures),
          observer_(observer) {
        if (max_dimension > flag_engine::max_dimension || !binomial_.fits() ||
            !binomial_.covers(n_, static_cast<std::size_t>(max_dimension) + 2))
            throw flag_reduction_error("flag_reduction: simplex indices of this size do not fit 63 bits");
        if (own_binomial_) account_.charge(binomial_.bytes(), "the binomial table");
        if (prime != 2) {
            field_.reset(new prime_field(prime));
            try {
                account_.charge(field_->bytes(), "the inverses of the field");
            } catch (...) {
                if (own_binomial_) account_.release(binomial_.bytes());
                throw;
            }
        }
    }

    // Threads pay off only on enough work: the work is taken as the
    // cofaces that the top dimension's columns would look at, edges times
    // the mean degree to the power max_dimension - 1.
    unsigned threads_for_work() const noexcept {
        const double edges = static_cast<double>(edge_count(g_));
        const double degree = n_ > 0 ? 2 * edges / n_ : 0;
        double work = edges;
        for (std::size_t d = 1; d < top_ && work < 1e18; ++d) work *= degree;
        return threads_for(work);
    }
    static std::uint64_t edge_count(const dense_skeleton& g) noexcept {
        return static_cast<std::uint64_t>(g.size()) * (g.size() > 0 ? g.size() - 1 : 0) / 2;
    }
    static std::uint64_t edge_count(const sparse_skeleton& g) noexcept { return g.edge_count(); }

    // The figures of dimension d, or a scratch record when none are kept.
    statistics::dimension& figures_of(std::size_t d) {
        return figures_ != nullptr ? figures_->by_dimension[d] : scratch_figures_;
    }

    static double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }

    struct finite_pair {
        double birth;
        entry death;
    };

    // Whether vertex a comes after vertex b in filtration order: value,
    // then the caller's label (the smaller engine label is later).
    bool later_vertex(vertex a, vertex b) const noexcept {
        const double va = g_.vertex_value(a);
        const double vb = g_.vertex_value(b);
        if (va != vb) return va > vb;
        return a < b;
    }

    // Union-find over the edges in filtration order; each component is
    // named by its earliest vertex in filtration order.
    void dimension_zero(accounted_vector<entry>& edges, std::vector<bool>& ended,
                        barcode_collection<double>& result) {
        const auto start = std::chrono::steady_clock::now();
        all_edges(edges);
        radix_sort_by_value(edges.items().data(), edges.items().data() + edges.size(), *team_, pollers_);
        poller_.tick(edges.size());
        std::vector<vertex> parent(n_);
        std::iota(parent.begin(), parent.end(), vertex(0));
        auto find = [&parent](vertex x) {
            vertex root = x;
            while (parent[root] != root) root = parent[root];
            while (parent[x] != root) {
                const vertex up = parent[x];
                parent[x] = root;
                x = up;
            }
            return root;
        };
        if (top_ >= 1) ended.assign(edges.size(), false);
        for (std::size_t i = 0; i < edges.size(); ++i) {
            if ((i & 0xfff) == 0) poller_.tick(4096);
            const entry& e = edges[i];
            vertex b[2];
            vertices_of(e.index, 2, n_, binomial_, b);
            const vertex ra = find(b[0]);
            const vertex rb = find(b[1]);
            if (ra == rb) continue;
            // The later component ends here: the one whose earliest vertex
            // comes later in filtration order (a larger value, or the same
            // value and a smaller label).
            const vertex younger = later_vertex(ra, rb) ? ra : rb;
            parent[younger] = younger == ra ? rb : ra;
            if (top_ >= 1) ended[i] = true;
            if (observer_ != nullptr) observer_->component_ends(younger, e);
            const double birth = g_.vertex_value(younger);
            if (e.value - birth > 0) result.add_interval(0, right_open_interval<double>(birth, e.value));
        }
        std::uint64_t essential = 0;
        for (vertex u = n_; u-- > 0;)
            if (find(u) == u) {
                result.add_interval(0, right_open_interval<double>(g_.vertex_value(u)));
                ++essential;
            }
        if (top_ == 0) edges.clear_and_release();
        if (figures_ != nullptr) {
            statistics::dimension& f = figures_->by_dimension[0];
            f.simplices = n_;
            f.columns = n_;
            f.essential = essential;
            f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }

    // The edges, row by row (a ascending, then b descending); the rows are
    // counted, then filled, side by side.
    void all_edges(accounted_vector<entry>& edges) {
        std::vector<std::size_t> offset(static_cast<std::size_t>(n_) + 1, 0);
        const std::size_t grain = tuning::edge_rows_grain;
        team_->run(n_, grain, [&](std::size_t lo, std::size_t hi, unsigned worker) {
            for (std::size_t a = lo; a < hi; ++a) {
                std::size_t count = 0;
                for_each_lower_edge(g_, static_cast<vertex>(a), [&count](vertex, double) { ++count; });
                offset[a + 1] = count;
                pollers_[worker].tick(a);
            }
        });
        for (std::size_t a = 0; a < n_; ++a) offset[a + 1] += offset[a];
        edges.reserve(offset[n_]);
        edges.items().resize(offset[n_]);
        team_->run(n_, grain, [&](std::size_t lo, std::size_t hi, unsigned worker) {
            for (std::size_t a = lo; a < hi; ++a) {
                entry* out = edges.items().data() + offset[a];
                const std::uint64_t row = binomial_(a, 2);
                for_each_lower_edge(g_, static_cast<vertex>(a), [&](vertex b, double w) { *out++ = entry{w, row + b}; });
                pollers_[worker].tick(a);
            }
        });
    }

    template <typename F>
    static void for_each_lower_edge(const dense_skeleton& g, vertex a, F&& f) {
        const double* row = g.row(a);
        for (vertex b = a; b-- > 0;)
            if (row[b] == row[b]) f(b, row[b]);
    }
    template <typename F>
    static void for_each_lower_edge(const sparse_skeleton& g, vertex a, F&& f) {
        for (auto* c = g.begin(a); c != g.end(a); ++c)
            if (c->u < a) f(c->u, c->weight);
    }

    // Counts of a pass that makes simplices or columns.
    struct tally {
        std::uint64_t simplices = 0;
        std::uint64_t apparent = 0;
    };

    // Runs make(begin, end, out, counts, poller) over [0, count) in blocks of
    // `grain` on the team, each block into a list of its own, and appends
    // the lists to `out` in block order: `out` is what one pass in order
    // would make. The blocks go in waves of at least four per thread, about
    // an eighth of them each, so that the lists not yet appended stay a
    // fraction of `out`.
    template <typename Make>
    void gather(std::size_t count, std::size_t grain, accounted_vector<entry>& out, tally& counts, Make&& make) {
        if (team_->size() == 1 || count <= grain) {
            make(std::size_t(0), count, out, counts, poller_);
            return;
        }
        const std::size_t blocks = (count + grain - 1) / grain;
        const std::size_t wave = std::max<std::size_t>(tuning::gather_blocks_per_thread * team_->size(),
                                                      (blocks + tuning::gather_waves - 1) / tuning::gather_waves);
        std::vector<accounted_vector<entry>> parts;
        parts.reserve(std::min(wave, blocks));
        for (std::size_t i = 0; i < std::min(wave, blocks); ++i) parts.emplace_back(account_, "the simplices of one dimension");
        std::vector<tally> part_counts(parts.size());
        for (std::size_t first = 0; first < blocks; first += wave) {
            const std::size_t last = std::min(blocks, first + wave);
            team_->run(last - first, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
                for (std::size_t b = lo; b < hi; ++b) {
                    const std::size_t begin = (first + b) * grain;
                    make(begin, std::min(count, begin + grain), parts[b], part_counts[b], pollers_[worker]);
                }
            });
            for (std::size_t b = 0; b < last - first; ++b) {
                for (const entry& e : parts[b].items()) out.push_back(e);
                parts[b].clear_and_release();
                counts.simplices += part_counts[b].simplices;
                counts.apparent += part_counts[b].apparent;
                part_counts[b] = tally{};
            }
        }
    }

    // The simplices with k vertices, from those with k - 1; with `ended`,
    // only those that are columns after clearing by it.
    void next_dimension(const accounted_vector<entry>& faces, std::size_t k, accounted_vector<entry>& out,
                        const pivot_table* ended) {
        tally counts;
        gather(faces.size(), tuning::coface_faces_grain, out, counts,
               [&](std::size_t lo, std::size_t hi, accounted_vector<entry>& part, tally& t, cancellation_poller& poller) {
                   vertex b[max_simplex_vertices];
                   vertex c[max_simplex_vertices];
                   for (std::size_t i = lo; i < hi; ++i) {
                       const entry& sigma = faces[i];
                       vertices_of(sigma.index, k - 1, n_, binomial_, b);
                       // The added vertex is above b[0], so the coface's
                       // vertices are u, b[0], b[1], ...
                       std::copy(b, b + k - 1, c + 1);
                       poller.tick(for_each_coface(g_, binomial_, b, k - 1, sigma, true,
                                                   [&](const entry& tau, vertex u) {
                                                       ++t.simplices;
                                                       if (ended == nullptr) {
                                                           part.push_back(tau);
                                                       } else if (!ended->contains(tau.index)) {
                                                           c[0] = u;
                                                           if (is_column(tau, c, k, t.apparent, poller))
                                                               part.push_back(tau);
                                                       }
                                                       return true;
                                                   }));
                   }
               });
        statistics::dimension& f = figures_of(k - 1);
        f.simplices += counts.simplices;
        f.apparent += counts.apparent;
        if (ended != nullptr) out.shrink_to_fit();
    }

    // Columns of dimension 1: the edges that ended no component, in
    // reverse filtration order (the edges are sorted ascending).
    void edge_columns(const accounted_vector<entry>& edges, const std::vector<bool>& ended,
                      accounted_vector<entry>& columns) {
        tally counts;
        const std::size_t count = edges.size();
        gather(count, tuning::column_filter_grain, columns, counts,
               [&](std::size_t lo, std::size_t hi, accounted_vector<entry>& part, tally& t, cancellation_poller& poller) {
                   vertex b[2];
                   for (std::size_t j = lo; j < hi; ++j) {
                       const std::size_t i = count - 1 - j;
                       if (ended[i]) continue;
                       vertices_of(edges[i].index, 2, n_, binomial_, b);
                       if (apparent_birth(edges[i], b, 2, poller)) {
                           ++t.apparent;
                           continue;
                       }
                       part.push_back(edges[i]);
                   }
               });
        statistics::dimension& f = figures_of(1);
        f.simplices = edges.size();
        f.apparent += counts.apparent;
        columns.shrink_to_fit();
    }

    // Whether a simplex that ended no class of the dimension below is a
    // column: not in an apparent pair of length 0 with a face or a coface.
    bool is_column(const entry& sigma, const vertex* b, std::size_t k, std::uint64_t& apparent,
                   cancellation_poller& poller) {
        if (apparent_birth(sigma, b, k, poller)) {
            ++apparent;
            return false;
        }
        entry face{0, 0};
        return !apparent_face(sigma, b, k, face, poller);
    }

    void columns_after_clearing(const accounted_vector<entry>& simplices, const pivot_table& ended, std::size_t d,
                                accounted_vector<entry>& columns) {
        tally counts;
        gather(simplices.size(), tuning::column_filter_grain, columns, counts,
               [&](std::size_t lo, std::size_t hi, accounted_vector<entry>& part, tally& t, cancellation_poller& poller) {
                   vertex b[max_simplex_vertices];
                   for (std::size_t i = lo; i < hi; ++i) {
                       const entry& sigma = simplices[i];
                       if (ended.contains(sigma.index)) continue;
                       vertices_of(sigma.index, d + 1, n_, binomial_, b);
                       if (is_column(sigma, b, d + 1, t.apparent, poller)) part.push_back(sigma);
                   }
               });
        statistics::dimension& f = figures_of(d);
        f.simplices = simplices.size();
        f.apparent += counts.apparent;
        columns.shrink_to_fit();
        sort_columns(columns);
    }

    // Reverse filtration order.
    void sort_columns(accounted_vector<entry>& columns) {
        pollable_sort(columns.items().begin(), columns.items().end(),
                      [](const entry& x, const entry& y) { return earlier(y, x); }, poller_);
        poller_.tick(columns.size());
    }

    // The apparent pairs of length 0, looked up on the skeleton (apparent_pairs.hpp).
    bool apparent_birth(const entry& sigma, const vertex* b, std::size_t k, cancellation_poller& poller) const {
        return apparent_.birth(sigma, b, k, poller);
    }
    bool apparent_face(const entry& tau, const vertex* c, std::size_t k, entry& rho,
                       cancellation_poller& poller) const {
        return apparent_.face(tau, c, k, rho, poller);
    }
    bool apparent_partner(const entry& tau, std::size_t k, entry& rho, cancellation_poller& poller) const {
        return apparent_.partner(tau, k, rho, poller);
    }

    // ---- Working columns, over any field ----------------------------------
    //
    // A working column holds Elements: over Z/2 (z2_field) plain entries,
    // with repeats that cancel in pairs; over Z/p (prime_field) terms, a
    // simplex with a coefficient (packed_term, or wide_term where the
    // indices leave no room for one), summed per simplex. The coboundary of
    // a simplex gives its coface that adds vertex u the sign (-1)^j, j the
    // number of the simplex's vertices above u (u's position in the coface's
    // descending vertex array); over Z/2 every sign is 1 and none is kept.
    //
    // A column whose pivot (its earliest coface of non-zero coefficient)
    // has an owner adds the owner's column: a recorded column, the
    // coboundaries of its simplex and of its stored simplices, or the face
    // of an apparent pair of length 0, its coboundary alone. Over Z/p the
    // owner's column goes in times -(the pivot's coefficient) / (the
    // owner's pivot coefficient), over Z/2 as it is.
    //
    // Over Z/2 the pivot is taken off the heap and pushed once more before
    // an addition (it cancels against the owner's); over Z/p it stays on the
    // heap, its terms summed into one, and the owner's term cancels it.

    static std::uint64_t key(const entry& e) noexcept { return e.index; }
    template <typename Term>
    static std::uint64_t key(const Term& t) noexcept { return t.index(); }
    static entry simplex_of(const entry& e) noexcept { return e; }
    template <typename Term>
    static entry simplex_of(const Term& t) noexcept { return t.simplex(); }

    // Simplex e with coefficient c, as an Element (Z/2: e alone).
    template <typename Element>
    static Element element(const entry& e, std::uint32_t c) noexcept {
        if constexpr (std::is_same<Element, entry>::value) {
            (void)c;
            return e;
        } else {
            return Element::make(e, c);
        }
    }

    template <typename Element>
    void heap_push(accounted_vector<Element>& heap, const Element& e) {
        heap.push_back(e);
        quad_heap_sift_up(heap.items());
    }

    // The earliest entry of odd multiplicity, removed from the heap; false
    // when the column is zero.
    static bool pop_pivot(accounted_vector<entry>::storage& heap, entry& pivot) {
        return ::mosk::detail::pop_odd_top(
            heap, pivot, [](accounted_vector<entry>::storage& h) { return quad_heap_pop(h); },
            [](const entry& a, const entry& b) { return a.index == b.index; });
    }

    // The pivot of a working column: over Z/2 taken off the heap (pop_pivot);
    // over Z/p the earliest simplex of non-zero sum, its terms summed into
    // one that is left on the heap. False when the column is zero.
    template <typename Field, typename Element>
    static bool take_pivot(const Field& field, accounted_vector<Element>& heap, Element& pivot) {
        if constexpr (Field::is_z2) {
            (void)field;
            return pop_pivot(heap.items(), pivot);
        } else {
            auto& items = heap.items();
            while (!items.empty()) {
                pivot = quad_heap_pop(items);
                std::uint32_t c = pivot.coefficient();
                while (!items.empty() && items.front().index() == pivot.index())
                    c = field.add(c, quad_heap_pop(items).coefficient());
                if (c == 0) continue;
                pivot.set_coefficient(c);
                items.push_back(pivot);
                quad_heap_sift_up(items);
                return true;
            }
            return false;
        }
    }

    // Sums a list of Elements: over Z/2 keeps the entries of odd
    // multiplicity, over Z/p sums the terms of each simplex and drops those
    // of sum 0. Sorted by index either way.
    template <typename Field, typename Items>
    static void sum_up(const Field& field, Items& items) {
        if constexpr (Field::is_z2) {
            (void)field;
            keep_odd(items);
        } else {
            using Term = typename Items::value_type;
            std::sort(items.begin(), items.end(), [](const Term& x, const Term& y) { return x.index() < y.index(); });
            std::size_t kept = 0;
            for (std::size_t i = 0; i < items.size();) {
                Term sum = items[i++];
                std::uint32_t c = sum.coefficient();
                while (i < items.size() && items[i].index() == sum.index()) c = field.add(c, items[i++].coefficient());
                sum.set_coefficient(c);
                if (c != 0) items[kept++] = sum;
            }
            items.resize(kept);
        }
    }

    // One column's reduction in progress: its working column as a heap and
    // the simplices added to it so far (over Z/p with their coefficients).
    template <typename Element>
    struct column_work {
        explicit column_work(memory_account& account)
            : heap(account, "a working column"), added(account, "a working column") {}
        accounted_vector<Element> heap;
        accounted_vector<Element> added;
        Element pivot{};
        bool emergent = false;  // pivot: the earliest coface, of the column's value, free when looked at
        bool nonzero = false;
        bool reduced = false;
        bool settled = false;   // pivot is known to end no apparent pair
        bool heavy = false;     // left for the whole team (see continue_heavy; never over Z/p)
        bool shared = false;    // finished by the whole team: its heap holds a part of the column only
        std::uint64_t additions = 0;
        std::uint64_t pushed = 0;  // cofaces pushed so far (Z/2)
        // Coboundaries enumerated for additions, and the cofaces they gave (Z/2).
        std::uint64_t enumerated = 0;
        std::uint64_t enumerated_cofaces = 0;
        std::size_t compact_at = 0;
        // In continue_heavy: the heaps of the other threads; the working
        // column is the sum of these and `heap`.
        std::vector<accounted_vector<Element>> parts;
        std::vector<std::size_t> parts_compact_at;
    };

    // What is kept of the reduced columns: column q's added simplices are
    // stored[starts[q] .. starts[q + 1]) (over Z/p with their coefficients,
    // and its pivot's coefficient is pivot_coefficient[q], 0 for an
    // essential column). Over Z/2, when that is short enough to be the
    // cheaper thing to add, its reduced coboundary (pivot included) is
    // cofaces[coface_starts[q] .. coface_starts[q + 1]) (else an empty
    // range). Adding the cofaces pushes what adding the coboundaries of the
    // column's simplex and its added simplices would push, mod 2, without
    // enumerating them; it is kept only when no observer needs the chains.
    // The arrays by column are reserved for every column, so that the
    // threads may read them while the calling thread appends.
    template <typename Element>
    struct reduction_store {
        explicit reduction_store(memory_account& account)
            : starts(account, "the reduction matrix"), stored(account, "the reduction matrix"),
              coface_starts(account, "the reduction matrix"), cofaces(account, "the reduction matrix"),
              pivot_coefficient(account, "the reduction matrix") {}
        accounted_vector<std::uint64_t> starts;
        stable_list<Element> stored;
        accounted_vector<std::uint64_t> coface_starts;
        stable_list<entry> cofaces;
        accounted_vector<std::uint16_t> pivot_coefficient;
        std::uint64_t bytes() const noexcept {
            return starts.bytes() + stored.bytes() + coface_starts.bytes() + cofaces.bytes() +
                   pivot_coefficient.bytes();
        }
    };

    // The reduced columns so far, as the threads read them.
    template <typename Element>
    struct reduced_columns {
        const accounted_vector<entry>& columns;
        const reduction_store<Element>& store;
    };

    // The range of column w adds next: its stored simplices [first, last)
    // and its kept cofaces [coface_first, coface_last), empty when none;
    // over Z/p the owner's pivot coefficient.
    struct addition {
        entry owner{0, 0};
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint64_t coface_first = 0;
        std::uint64_t coface_last = 0;
        std::uint32_t owner_coefficient = 1;
    };

    // Reduces column sigma (k vertices) against the pivots in the table as
    // far as they go. It reads the table and the reduced columns only, so
    // columns start concurrently.
    template <typename Field, typename Element>
    void start_column(const Field& field, const entry& sigma, std::size_t k, column_work<Element>& w,
                      const pivot_table& pivots, const reduced_columns<Element>& m, cancellation_poller& poller) {
        vertex b[max_simplex_vertices];
        vertices_of(sigma.index, k, n_, binomial_, b);
        w.heap.clear();
        w.added.clear();
        w.compact_at = tuning::compaction_floor;
        w.emergent = false;
        w.reduced = false;
        w.settled = false;
        w.heavy = false;
        w.shared = false;
        w.additions = 0;
        w.pushed = 0;
        w.enumerated = 0;
        w.enumerated_cofaces = 0;

        // The earliest coface decides at once when it has sigma's value and
        // is no pivot yet; otherwise the whole coboundary goes into the heap.
        bool check = true;
        entry partner{0, 0};
        std::size_t j = 0;
        poller.tick(for_each_coface(g_, binomial_, b, k, sigma, false, [&](const entry& c, vertex u) {
            Element t;
            if constexpr (Field::is_z2) {
                (void)u;
                t = c;
            } else {
                while (j < k && b[j] > u) ++j;
                t = Element::make(c, field.sign(j));
            }
            if (check && c.value == sigma.value) {
                if (!pivots.contains(c.index) && !apparent_partner(c, k + 1, partner, poller)) {
                    w.pivot = t;
                    w.emergent = true;
                    return false;
                }
                check = false;
            }
            w.heap.push_back(t);
            return true;
        }));
        if (w.emergent) return;
        quad_heap_make(w.heap.items());
        w.nonzero = take_pivot(field, w.heap, w.pivot);
        continue_column(field, k, w, pivots, m, poller);
    }

    // The coefficient of tau (k + 1 vertices) in the coboundary of its face rho (k).
    std::uint32_t coface_coefficient(const prime_field& field, const entry& rho, const entry& tau,
                                     std::size_t k) const {
        vertex b[max_simplex_vertices];
        vertex c[max_simplex_vertices];
        vertices_of(rho.index, k, n_, binomial_, b);
        vertices_of(tau.index, k + 1, n_, binomial_, c);
        std::size_t j = 0;
        while (j < k && b[j] == c[j]) ++j;
        return field.sign(j);
    }

    // The column w adds at its pivot: the recorded column of that pivot
    // (`owner` and the range [first, last) of its stored simplices) or the
    // pivot's apparent partner, whose column is its coboundary alone. Over
    // Z/2 the pivot is pushed once more, to cancel against the added
    // column's (unless push_pivot is false: continue_heavy keeps it in its
    // part). False, with w settled, when there is none.
    template <typename Field, typename Element>
    bool next_addition(const Field& field, std::size_t k, column_work<Element>& w, const pivot_table& pivots,
                       const reduced_columns<Element>& m, cancellation_poller& poller, addition& a,
                       bool push_pivot = true) {
        const std::uint32_t q = pivots.find(key(w.pivot));
        a = addition();
        if (q != pivot_table::none) {
            a.owner = m.columns[q];
            a.first = m.store.starts[q];
            a.last = m.store.starts[q + 1];
            if constexpr (Field::is_z2) {
                a.coface_first = m.store.coface_starts[q];
                a.coface_last = m.store.coface_starts[q + 1];
            } else {
                a.owner_coefficient = m.store.pivot_coefficient[q];
            }
        } else if (w.settled || !apparent_partner(simplex_of(w.pivot), k + 1, a.owner, poller)) {
            w.settled = true;
            return false;
        } else if constexpr (!Field::is_z2) {
            a.owner_coefficient = coface_coefficient(field, a.owner, w.pivot.simplex(), k);
        }
        w.settled = false;
        w.reduced = true;
        ++w.additions;
        if constexpr (Field::is_z2) {
            if (push_pivot) heap_push(w.heap, w.pivot);
        } else {
            (void)push_pivot;
        }
        return true;
    }

    // Adds to the working column the column that owns its pivot, while one
    // does: a reduced one, with the simplices stored for it, or the face of
    // an apparent pair of length 0, whose column is its coboundary alone.
    template <typename Field, typename Element>
    void continue_column(const Field& field, std::size_t k, column_work<Element>& w, const pivot_table& pivots,
                         const reduced_columns<Element>& m, cancellation_poller& poller) {
        while (w.nonzero) {
            if constexpr (Field::is_z2) {
                if (w.pushed > heavy_pushes_) {
                    w.heavy = true;
                    return;
                }
            }
            addition a;
            if (!next_addition(field, k, w, pivots, m, poller, a)) return;
            if constexpr (Field::is_z2) {
                if (a.coface_first < a.coface_last) {
                    for (std::uint64_t s = a.coface_first; s < a.coface_last; ++s)
                        heap_push(w.heap, m.store.cofaces[s]);
                    w.pushed += a.coface_last - a.coface_first;
                    poller.tick(a.coface_last - a.coface_first);
                    compact_if_large(field, w.heap, w.compact_at);
                } else {
                    std::uint64_t pushed = add_column(a.owner, k, w.heap, w.compact_at, poller);
                    for (std::uint64_t s = a.first; s < a.last; ++s)
                        pushed += add_column(m.store.stored[s], k, w.heap, w.compact_at, poller);
                    w.pushed += pushed;
                    w.enumerated += a.last - a.first + 1;
                    w.enumerated_cofaces += pushed;
                }
                w.added.push_back(a.owner);
                for (std::uint64_t s = a.first; s < a.last; ++s) w.added.push_back(m.store.stored[s]);
            } else {
                const std::uint32_t factor =
                    field.multiply(field.negate(w.pivot.coefficient()), field.inverse(a.owner_coefficient));
                push_coboundary(field, a.owner, factor, k, w.heap, poller);
                w.added.push_back(Element::make(a.owner, factor));
                for (std::uint64_t s = a.first; s < a.last; ++s) {
                    const Element& r = m.store.stored[s];
                    const std::uint32_t c = field.multiply(factor, r.coefficient());
                    push_coboundary(field, r.simplex(), c, k, w.heap, poller);
                    w.added.push_back(Element::make(r.simplex(), c));
                }
                compact_if_large(field, w.heap, w.compact_at);
            }
            w.nonzero = take_pivot(field, w.heap, w.pivot);
        }
    }
    // continue_column for a column with many additions, with the whole
    // team: the simplices of each addition are split among the threads,
    // each pushing cofaces onto a heap of its own, and the pivot is the
    // earliest entry of odd multiplicity across the heaps. The additions
    // are the same, one after the other. On a dense skeleton whose
    // coboundaries are too short to cut, continue_heavy_by_share.
    void continue_heavy(std::size_t k, column_work<entry>& w, const pivot_table& pivots,
                        const reduced_columns<entry>& m) {
        const unsigned threads = team_->size();
        while (w.parts.size() + 1 < threads) {
            w.parts.emplace_back(account_, "a working column");
            w.parts_compact_at.push_back(tuning::compaction_floor);
        }
        w.heavy = false;
        w.shared = true;
        if (std::is_same<Skeleton, dense_skeleton>::value &&
            coface_pieces(g_, tuning::heavy_pieces_per_thread * threads) == 1) {
            continue_heavy_by_share(k, w, pivots, m);
            return;
        }
        while (w.nonzero) {
            addition a;
            if (!next_addition(z2_field{}, k, w, pivots, m, poller_, a)) break;
            const std::size_t count = static_cast<std::size_t>(a.last - a.first) + 1;
            auto simplex = [&](std::size_t i) { return i == 0 ? a.owner : m.store.stored[a.first + i - 1]; };
            if (a.coface_first < a.coface_last) {
                team_->run(static_cast<std::size_t>(a.coface_last - a.coface_first), tuning::heavy_coface_grain,
                           [&](std::size_t lo, std::size_t hi, unsigned worker) {
                               accounted_vector<entry>& heap = worker == 0 ? w.heap : w.parts[worker - 1];
                               std::size_t& compact_at = worker == 0 ? w.compact_at : w.parts_compact_at[worker - 1];
                               for (std::size_t i = lo; i < hi; ++i) heap_push(heap, m.store.cofaces[a.coface_first + i]);
                               pollers_[worker].tick(hi - lo);
                               compact_if_large(z2_field{}, heap, compact_at);
                           });
                for (std::size_t i = 0; i < count; ++i) w.added.push_back(simplex(i));
                w.nonzero = pop_pivot_of_parts(w, w.pivot);
                continue;
            }
            // Each coboundary in pieces, so that even one simplex keeps every thread busy.
            const std::size_t pieces = coface_pieces(g_, (tuning::heavy_pieces_per_thread * threads + count - 1) / count);
            team_->run(count * pieces, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
                accounted_vector<entry>& heap = worker == 0 ? w.heap : w.parts[worker - 1];
                std::size_t& compact_at = worker == 0 ? w.compact_at : w.parts_compact_at[worker - 1];
                for (std::size_t i = lo; i < hi; ++i)
                    add_column_piece(simplex(i / pieces), k, i % pieces, pieces, heap, compact_at, pollers_[worker]);
            });
            for (std::size_t i = 0; i < count; ++i) w.added.push_back(simplex(i));
            w.nonzero = pop_pivot_of_parts(w, w.pivot);
        }
        for (auto& part : w.parts) part.clear_and_release();
    }

    // The earliest entry of odd multiplicity in the sum of the heaps.
    static bool pop_pivot_of_parts(column_work<entry>& w, entry& pivot) {
        for (;;) {
            accounted_vector<entry>* best = w.heap.empty() ? nullptr : &w.heap;
            for (auto& part : w.parts)
                if (!part.empty() && (best == nullptr || earlier(part.items().front(), best->items().front())))
                    best = &part;
            if (best == nullptr) return false;
            const entry x = best->items().front();
            std::size_t count = 0;
            auto take = [&](accounted_vector<entry>& heap) {
                while (!heap.empty() && heap.items().front().index == x.index) {
                    (void)quad_heap_pop(heap.items());
                    ++count;
                }
            };
            take(w.heap);
            for (auto& part : w.parts) take(part);
            if (count % 2 == 1) {
                pivot = x;
                return true;
            }
        }
    }

    // continue_heavy where a coboundary is too short to be cut into pieces
    // (a dense skeleton of few vertices), so that the heap, not the
    // enumeration, is the work. The working column is split among the
    // threads by a hash of each simplex's index: part t (w.heap for t = 0,
    // else w.parts[t - 1]) holds every copy of the simplices of share t, so
    // that each part cancels its own copies. For each addition, one after
    // the other, every thread enumerates the cofaces of the addition's
    // simplices, pushes those of its share and finds the earliest entry of
    // odd multiplicity in its part; the pivot is the earliest of these. The
    // parts hold the column with its pivot, which is therefore not pushed
    // again before an addition. The additions, and so the pivots, are those
    // of continue_column, for any number of threads.
    void continue_heavy_by_share(std::size_t k, column_work<entry>& w, const pivot_table& pivots,
                                 const reduced_columns<entry>& m) {
        const unsigned threads = team_->size();
        auto part = [&](std::size_t t) -> accounted_vector<entry>& { return t == 0 ? w.heap : w.parts[t - 1]; };
        auto compact_at = [&](std::size_t t) -> std::size_t& {
            return t == 0 ? w.compact_at : w.parts_compact_at[t - 1];
        };
        auto share_of = [threads](std::uint64_t index) {
            return static_cast<std::size_t>(((index * 0x9E3779B97F4A7C15ull) >> 32) % threads);
        };
        // The column so far (w.heap, its pivot popped) goes to the parts.
        {
            auto& items = w.heap.items();
            std::size_t kept = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::size_t t = share_of(items[i].index);
                if (t == 0) items[kept++] = items[i];
                else w.parts[t - 1].push_back(items[i]);
            }
            items.resize(kept);
            part(share_of(w.pivot.index)).push_back(w.pivot);
            for (std::size_t t = 0; t < threads; ++t) quad_heap_make(part(t).items());
            poller_.tick(items.size());
        }
        std::vector<entry> tops(threads);
        std::vector<char> has_top(threads, 0);
        while (w.nonzero) {
            addition a;
            if (!next_addition(z2_field{}, k, w, pivots, m, poller_, a, false)) break;
            const std::size_t count = static_cast<std::size_t>(a.last - a.first) + 1;
            auto simplex = [&](std::size_t i) { return i == 0 ? a.owner : m.store.stored[a.first + i - 1]; };
            const bool kept_cofaces = a.coface_first < a.coface_last;
            team_->run(threads, 1, [&](std::size_t lo, std::size_t hi, unsigned worker) {
                cancellation_poller& poller = pollers_[worker];
                for (std::size_t t = lo; t < hi; ++t) {
                    accounted_vector<entry>& heap = part(t);
                    if (kept_cofaces) {
                        for (std::uint64_t s = a.coface_first; s < a.coface_last; ++s)
                            if (share_of(m.store.cofaces[s].index) == t) heap_push(heap, m.store.cofaces[s]);
                        poller.tick(a.coface_last - a.coface_first);
                    } else {
                        vertex b[max_simplex_vertices];
                        for (std::size_t i = 0; i < count; ++i) {
                            const entry rho = simplex(i);
                            vertices_of(rho.index, k, n_, binomial_, b);
                            poller.tick(for_each_coface(g_, binomial_, b, k, rho, false, [&](const entry& c, vertex) {
                                if (share_of(c.index) == t) heap_push(heap, c);
                                return true;
                            }));
                        }
                    }
                    compact_if_large(z2_field{}, heap, compact_at(t));
                    has_top[t] = pop_pivot(heap.items(), tops[t]) ? 1 : 0;
                    if (has_top[t]) heap_push(heap, tops[t]);  // the part keeps its odd top
                }
            });
            for (std::size_t i = 0; i < count; ++i) w.added.push_back(simplex(i));
            w.nonzero = false;
            for (std::size_t t = 0; t < threads; ++t)
                if (has_top[t] && (!w.nonzero || earlier(tops[t], w.pivot))) {
                    w.pivot = tops[t];
                    w.nonzero = true;
                }
        }
        for (auto& p : w.parts) p.clear_and_release();
    }

    // The d-simplices' columns reduced over the run's field, with Elements
    // of the field: over Z/p the working terms are 16 bytes where the
    // cofaces' indices leave 16 bits for the coefficient.
    template <typename Field>
    void reduce(const Field& field, std::size_t d, accounted_vector<entry>& columns, pivot_table& pivots,
                barcode_collection<double>& result) {
        if (columns.size() >= pivot_table::none)
            throw memory_limit_exceeded(static_cast<std::uint64_t>(columns.size()) * 16, account_.limit(),
                                        "more columns than one reduction can number");
        statistics::dimension& f = figures_of(d);
        f.columns = columns.size();
        const std::size_t k = d + 1;
        dimension_ = d;

        intervals found(account_);
        if constexpr (Field::is_z2) {
            reduce_columns<entry>(field, k, columns, pivots, found, f);
        } else {
            if (binomial_(n_, k + 1) < (std::uint64_t(1) << (64 - packed_term::shift)))
                reduce_columns<packed_term>(field, k, columns, pivots, found, f);
            else
                reduce_columns<wide_term>(field, k, columns, pivots, found, f);
        }

        std::sort(found.finite.items().begin(), found.finite.items().end(),
                  [](const finite_pair& x, const finite_pair& y) { return earlier(x.death, y.death); });
        for (const finite_pair& pair : found.finite.items()) {
            result.add_interval(d, right_open_interval<double>(pair.birth, pair.death.value));
            if (observer_ != nullptr) observer_->finite_interval(d, pair.death);
        }
        // Simplex order is descending index.
        std::sort(found.essential.items().begin(), found.essential.items().end(),
                  [](const entry& x, const entry& y) { return x.index > y.index; });
        for (const entry& e : found.essential.items()) {
            result.add_interval(d, right_open_interval<double>(e.value));
            if (observer_ != nullptr) observer_->infinite_interval(d, e);
        }
        columns.clear_and_release();
    }

    // What the columns of one dimension end: intervals, and a figure.
    struct intervals {
        explicit intervals(memory_account& account) : finite(account, "the intervals"), essential(account, "the intervals") {}
        accounted_vector<finite_pair> finite;
        accounted_vector<entry> essential;
        std::uint64_t largest_heap = 0;
    };

    // The columns one by one on one thread, else on the team.
    template <typename Element, typename Field>
    void reduce_columns(const Field& field, std::size_t k, accounted_vector<entry>& columns, pivot_table& pivots,
                        intervals& found, statistics::dimension& f) {
        reduction_store<Element> store(account_);
        store.starts.reserve(columns.size() + 1);
        store.starts.push_back(0);
        if constexpr (Field::is_z2) {
            store.coface_starts.reserve(columns.size() + 1);
            store.coface_starts.push_back(0);
        } else {
            store.pivot_coefficient.reserve(columns.size());
            pivots.reserve(columns.size());
        }
        const reduced_columns<Element> m{columns, store};
        pair_observer::terms told;
        if (team_->size() == 1 || columns.size() < 2) {
            heavy_pushes_ = UINT64_MAX;
            column_work<Element> w(account_);
            for (std::size_t p = 0; p < columns.size(); ++p) {
                start_column(field, columns[p], k, w, pivots, m, poller_);
                finish_column(field, p, w, pivots, m, store, found, f, told);
            }
        } else {
            reduce_on_team(field, k, columns, pivots, m, store, found, f, told);
        }
        f.stored = store.stored.size();
        f.kept_cofaces = store.cofaces.size();
        f.reduction_bytes = pivots.bytes() + store.bytes() + found.largest_heap * sizeof(Element);
    }

    // The columns of one dimension on the team, by the protocol of
    // column_scheduler.hpp: the calling thread records them in order while
    // the workers start the later ones of a window and take them on again
    // whenever the pivot they stopped at has become an earlier column's.
    // Every column is reduced by exactly the additions of reducing the
    // columns one by one, in the same order, so it gets the same pivot and
    // the same stored simplices. A column with many additions is finished
    // by the whole team (continue_heavy, over Z/2).
    template <typename Field, typename Element>
    void reduce_on_team(const Field& field, std::size_t k, accounted_vector<entry>& columns, pivot_table& pivots,
                        const reduced_columns<Element>& m, reduction_store<Element>& store, intervals& found,
                        statistics::dimension& f, pair_observer::terms& told) {
        const std::size_t n = columns.size();
        pivots.reserve(n);  // inserts move nothing while the workers look up
        heavy_pushes_ = detail::heavy_column_pushes_slot().load();
        const std::size_t window = std::min(n, tuning::window_per_thread * team_->size());
        std::vector<column_work<Element>> work;
        work.reserve(window);
        for (std::size_t i = 0; i < window; ++i) work.emplace_back(account_);
        team_steps<Field, Element> steps{*this, field, k, columns, pivots, m, store, found, f, told};
        schedule_columns(*team_, pollers_, poller_, n, work, steps);
    }

    // What a column does, for the scheduler (column_scheduler.hpp).
    template <typename Field, typename Element>
    struct team_steps {
        flag_reduction& r;
        const Field& field;
        std::size_t k;
        const accounted_vector<entry>& columns;
        pivot_table& pivots;
        const reduced_columns<Element>& m;
        reduction_store<Element>& store;
        intervals& found;
        statistics::dimension& f;
        pair_observer::terms& told;

        void start(std::size_t p, column_work<Element>& w, cancellation_poller& poller) {
            r.start_column(field, columns[p], k, w, pivots, m, poller);
        }
        void resume(std::size_t p, column_work<Element>& w, cancellation_poller& poller) {
            if (w.emergent) r.start_column(field, columns[p], k, w, pivots, m, poller);
            else r.continue_column(field, k, w, pivots, m, poller);
        }
        // A column that is left for the whole team, or is zero, waits on nothing.
        std::uint64_t waits_on(const column_work<Element>& w) const {
            return !w.heavy && (w.emergent || w.nonzero) ? key(w.pivot) : column_scheduler_none;
        }
        bool is_pivot(std::uint64_t simplex) const { return pivots.contains(simplex); }
        // An emergent pair whose pivot has become an earlier column's starts again.
        bool catch_up(std::size_t p, column_work<Element>& w, bool fresh, cancellation_poller& poller) {
            if (!fresh && w.emergent && pivots.contains(key(w.pivot)))
                r.start_column(field, columns[p], k, w, pivots, m, poller);
            if (!w.emergent && !w.heavy) r.continue_column(field, k, w, pivots, m, poller);
            return !w.heavy;
        }
        void record(std::size_t p, column_work<Element>& w) {
            r.finish_column(field, p, w, pivots, m, store, found, f, told);
            release_large(w);
        }
        void share(std::size_t, column_work<Element>& w) {
            if constexpr (Field::is_z2) {
                r.continue_heavy(k, w, pivots, m);
                ++f.shared;
            } else {
                (void)w;
                throw flag_reduction_error("flag_reduction: a column over Z/p is never left for the whole team");
            }
        }
    };

    // A large working column of the team's window gives its memory back
    // (on one thread the one working column keeps it for the next).
    template <typename Element>
    static void release_large(column_work<Element>& w) {
        if (w.heap.items().capacity() > tuning::kept_column_capacity) w.heap.clear_and_release();
        if (w.added.items().capacity() > tuning::kept_column_capacity) w.added.clear_and_release();
    }

    // The chain of added columns in the observer's form: over Z/2 as it is,
    // with repeats; over Z/p one term per simplex.
    template <typename Field, typename Element>
    void tell_pair(const entry& sigma, const column_work<Element>& w, pair_observer::terms& told) {
        if constexpr (Field::is_z2) observer_->pair(dimension_, sigma, w.pivot, w.added.items());
        else observer_->pair_modular(dimension_, sigma, w.pivot.simplex(), observed(w.added.items(), told));
    }
    template <typename Field, typename Element>
    void tell_essential(const entry& sigma, const column_work<Element>& w, pair_observer::terms& told) {
        if constexpr (Field::is_z2) observer_->essential(dimension_, sigma, w.added.items());
        else observer_->essential_modular(dimension_, sigma, observed(w.added.items(), told));
    }
    template <typename Items>
    static const pair_observer::terms& observed(const Items& items, pair_observer::terms& out) {
        out.clear();
        for (const auto& t : items) out.push_back(term{t.simplex(), t.coefficient()});
        return out;
    }

    // Records column p, reduced as far as it goes now that every earlier
    // column has its pivot: what is stored for it, then its pivot, which
    // makes it visible to the other threads.
    template <typename Field, typename Element>
    void finish_column(const Field& field, std::size_t p, column_work<Element>& w, pivot_table& pivots,
                       const reduced_columns<Element>& m, reduction_store<Element>& store, intervals& found,
                       statistics::dimension& f, pair_observer::terms& told) {
        const entry sigma = m.columns[p];
        if (w.heap.size() > found.largest_heap) found.largest_heap = w.heap.size();
        // Column p's ranges, then its pivot's coefficient (0: none).
        auto record = [&](std::uint32_t coefficient) {
            store.starts.push_back(store.stored.size());
            if constexpr (Field::is_z2) {
                (void)coefficient;
                store.coface_starts.push_back(store.cofaces.size());
            } else {
                store.pivot_coefficient.push_back(static_cast<std::uint16_t>(coefficient));
            }
        };
        auto pivot_coefficient = [&]() -> std::uint32_t {
            if constexpr (Field::is_z2) return 1;
            else return w.pivot.coefficient();
        };
        if (w.emergent) {
            record(pivot_coefficient());
            pivots.insert(key(w.pivot), static_cast<std::uint32_t>(p));
            ++f.emergent;
            if (observer_ != nullptr) tell_pair<Field>(sigma, w, told);
            return;
        }
        f.additions += w.additions;
        // Over Z/p the added terms are summed, one per simplex; over Z/2 a
        // reduced column stores those of odd multiplicity.
        if constexpr (!Field::is_z2) sum_up(field, w.added.items());
        if (!w.nonzero) {
            record(0);
            found.essential.push_back(sigma);
            ++f.essential;
            if (observer_ != nullptr) tell_essential<Field>(sigma, w, told);
            return;
        }
        const entry tau = simplex_of(w.pivot);
        if (tau.value - sigma.value > 0) found.finite.push_back(finite_pair{sigma.value, tau});
        if (!w.reduced) {
            ++f.first_pivot;
        } else {
            ++f.reduced;
            if constexpr (Field::is_z2) keep_odd(w.added.items());
            for (const Element& e : w.added.items()) store.stored.push_back(e);
            if constexpr (Field::is_z2) {
                if (observer_ == nullptr && !w.shared &&
                    detail::keep_short_cofaces_slot().load(std::memory_order_relaxed))
                    keep_cofaces_if_short(w, store);
            }
        }
        record(pivot_coefficient());
        pivots.insert(key(w.pivot), static_cast<std::uint32_t>(p));
        if (observer_ != nullptr) tell_pair<Field>(sigma, w, told);
    }

    // Keeps the reduced coboundary of a column (its pivot and the entries
    // of odd multiplicity left in its heap) when it has at most four times
    // the entries adding the column would otherwise push, the coboundaries
    // of its simplex and its added ones, at the mean size of the
    // coboundaries this column enumerated (a pushed entry costs much less
    // than an enumerated one). Which columns keep theirs changes no result.
    //
    // Only on a sparse skeleton: there the columns of a graph whose weights
    // follow no geometry add long chains of simplices whose coboundaries
    // stay short, while on the dense skeletons of point clouds the check
    // costs more than the cofaces save. Columns with few additions are not
    // looked at, so that the check costs little beside what they did.
    void keep_cofaces_if_short(column_work<entry>& w, reduction_store<entry>& store) {
        if (!std::is_same<Skeleton, sparse_skeleton>::value || w.enumerated < 4) return;
        const double mean = w.enumerated > 0 ? static_cast<double>(w.enumerated_cofaces) / w.enumerated : 1.0;
        const double pushes = 4 * mean * static_cast<double>(w.added.size() + 1);
        if (static_cast<double>(w.heap.size()) > 4 * pushes) return;
        std::vector<entry> rest(w.heap.items().begin(), w.heap.items().end());
        keep_odd(rest);
        if (static_cast<double>(rest.size() + 1) > pushes) return;
        store.cofaces.push_back(w.pivot);
        for (const entry& e : rest) store.cofaces.push_back(e);
    }

    // Pushes `factor` times the coboundary of rho (k vertices) onto a heap
    // (over Z/2 the coboundary as it is) and returns the number pushed.
    template <typename Field, typename Element>
    std::uint64_t push_coboundary(const Field& field, const entry& rho, std::uint32_t factor, std::size_t k,
                                  accounted_vector<Element>& heap, cancellation_poller& poller) {
        vertex b[max_simplex_vertices];
        vertices_of(rho.index, k, n_, binomial_, b);
        std::uint64_t pushed = 0;
        if constexpr (Field::is_z2) {
            (void)factor;
            pushed = for_each_coface(g_, binomial_, b, k, rho, false, [&](const entry& c, vertex) {
                heap_push(heap, c);
                return true;
            });
        } else {
            const std::uint32_t negative = field.negate(factor);
            std::size_t j = 0;
            pushed = for_each_coface(g_, binomial_, b, k, rho, false, [&](const entry& c, vertex u) {
                while (j < k && b[j] > u) ++j;
                heap_push(heap, Element::make(c, (j & 1) != 0 ? negative : factor));
                return true;
            });
        }
        poller.tick(pushed);
        return pushed;
    }

    // Over Z/2: pushes the coboundary of rho (k vertices) onto a heap and
    // returns the number pushed. A large heap loses its cancelling pairs now
    // and then.
    std::uint64_t add_column(const entry& rho, std::size_t k, accounted_vector<entry>& heap, std::size_t& compact_at,
                             cancellation_poller& poller) {
        const std::uint64_t pushed = push_coboundary(z2_field{}, rho, 1, k, heap, poller);
        compact_if_large(z2_field{}, heap, compact_at);
        return pushed;
    }

    // add_column for piece `part` of `parts` of the coboundary.
    void add_column_piece(const entry& rho, std::size_t k, std::size_t part, std::size_t parts,
                          accounted_vector<entry>& heap, std::size_t& compact_at, cancellation_poller& poller) {
        vertex b[max_simplex_vertices];
        vertices_of(rho.index, k, n_, binomial_, b);
        poller.tick(for_each_coface_piece(g_, binomial_, b, k, rho, part, parts, [&](const entry& c, vertex) {
            heap_push(heap, c);
            return true;
        }));
        compact_if_large(z2_field{}, heap, compact_at);
    }

    // Compacting sorts the heap (sum_up), so it is done only when the heap
    // holds as much as everything else and has grown fourfold since the
    // last time.
    template <typename Field, typename Element>
    void compact_if_large(const Field& field, accounted_vector<Element>& heap, std::size_t& compact_at) const {
        if (heap.size() > compact_at && heap.bytes() * 2 > account_.held()) {
            sum_up(field, heap.items());
            quad_heap_make(heap.items());
            compact_at = std::max<std::size_t>(tuning::compaction_growth * heap.size(), tuning::compaction_floor);
        }
    }

    const Skeleton& g_;
    vertex n_;
    std::size_t top_;
    std::unique_ptr<const binomial_table> own_binomial_;  // null: the caller's table
    const binomial_table& binomial_;
    apparent_pairs<Skeleton> apparent_;
    memory_account& account_;
    statistics* figures_;
    pair_observer* observer_;
    std::size_t dimension_ = 0;           // of the columns being reduced
    cancellation_poller poller_;          // the calling thread's
    thread_team* team_ = nullptr;         // during run()
    std::vector<cancellation_poller> pollers_;  // one per thread of the team
    statistics::dimension scratch_figures_;
    std::uint64_t heavy_pushes_ = UINT64_MAX;
    std::unique_ptr<prime_field> field_;  // null: Z/2 (z2_field)
};

}  // namespace flag_engine
}  // namespace mosk

#endif
