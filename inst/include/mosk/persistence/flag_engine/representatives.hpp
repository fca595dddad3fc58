// Representative cycles (and cocycles) of the intervals of a flag
// filtration, from the pairs that the cohomology reduction finds.
//
// The reduction tells a pair_record every pair it makes (reduction.hpp);
// the cycles are then found by a homology reduction restricted to the
// boundary columns the pairs name, as in involuted persistent homology
// (Cufar and Virk 2021), and only as far as the wanted cycles need it.
//
// Why any such cycle does. In the boundary reduction R = D V of the
// filtration, the boundaries of the complex before the simplex tau are
// spanned by the reduced columns of the deaths before tau, whose lows (their
// latest simplices) are distinct and are the births paired with them. So a
// cycle whose latest simplex is sigma, the birth of an interval, is born
// with sigma and is no boundary before the death of sigma's class (never,
// for an essential sigma): it represents the interval.
//
// Finite interval (sigma of dimension d, tau of d + 1): the reduced column
// R[tau], the boundary of tau plus boundaries of earlier simplices. Its
// reduction adds, for each low pi met on the way, the reduced column of the
// death paired with pi, which is reduced first (an explicit stack) and kept
// for later use; a death whose latest face is its birth needs no reduction,
// its boundary is its reduced column. The pairs are looked up among those
// the cohomology reduction recorded, then among the apparent pairs of
// length 0, which it never stores. The cycle is a boundary at tau.
//
// Infinite interval (sigma of dimension d, never paired): sigma's boundary,
// reduced the same way one dimension down to zero, with the added columns
// kept: sigma plus the columns of the reduction matrix V of the deaths
// added. Its latest simplex is sigma. The (d + 1)-simplices do not come in,
// so a cut-off or the top dimension changes nothing here.
//
// Both use the complex the engine reduced: the edges under the cut-off, up
// to dimension max_dimension + 1.
//
// Cocycles are what the cohomology reduction has: the column sigma plus the
// columns added to it, a cocycle from sigma's value until the death.
//
// Shortening (optional, a heuristic): passes that add the boundary of a
// (d + 1)-simplex of value at most the birth whenever more than half of its
// faces are in the cycle. Such boundaries change the class at no time from
// the birth on, and the cycle stays born at the birth (its latest value is
// still the birth: a cycle born before it would make sigma no birth).
//
// Simplices are reported in filtration order: ascending value, ties in the
// filtration's order (the lexicographic order of the caller's vertex
// arrays). The last simplex of a cycle is its birth simplex, the first of a
// cocycle is its birth simplex.
#ifndef MOSK_FLAG_ENGINE_REPRESENTATIVES_HPP
#define MOSK_FLAG_ENGINE_REPRESENTATIVES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/unsupported_request.hpp"
#include "apparent_pairs.hpp"
#include "binomial_table.hpp"
#include "cofaces.hpp"
#include "reduction.hpp"
#include "../prime_field.hpp"
#include "../z2_column.hpp"
#include "skeleton.hpp"

namespace mosk {
namespace flag_engine {

enum class representative_kind { none, cycles, cocycles };

struct representative_request {
    representative_kind kind = representative_kind::cycles;
    unsigned shorten_passes = 0;  // cycles only
};

// One interval's representative in engine terms: simplices of one dimension
// in filtration order, with their coefficients over Z/p (1 .. p - 1, one per
// simplex) or none over Z/2.
struct engine_chain {
    std::size_t dimension = 0;
    std::vector<entry> simplices;
    std::vector<std::uint32_t> coefficients;
};

// Terms in filtration order of their simplices, split into an engine_chain.
inline engine_chain chain_of_terms(std::size_t d, std::vector<term> terms) {
    std::sort(terms.begin(), terms.end(), [](const term& x, const term& y) { return earlier(x.simplex, y.simplex); });
    engine_chain c{d, {}, {}};
    c.simplices.reserve(terms.size());
    c.coefficients.reserve(terms.size());
    for (const term& t : terms) {
        c.simplices.push_back(t.simplex);
        c.coefficients.push_back(t.coefficient);
    }
    return c;
}

inline void filtration_sort(std::vector<entry>& items) {
    std::sort(items.begin(), items.end(), [](const entry& x, const entry& y) { return earlier(x, y); });
}

// Bytes of a vector of entries, for the account.
inline std::uint64_t entry_bytes(std::size_t count) { return static_cast<std::uint64_t>(count) * sizeof(entry); }

// What a run pairs, as far as the representatives need it: the pairs that
// are not apparent by their birth, each interval's simplices in the order of
// the barcode, and the cocycles when they are wanted.
class pair_record : public pair_observer {
public:
    pair_record(vertex n, std::size_t max_dimension, bool cocycles, memory_account& account)
        : cocycles_(cocycles),
          component_edge_(account, "the pairs of the representatives"),
          by_dimension_(max_dimension + 1) {
        component_edge_.reserve(n);
        component_edge_.items().assign(n, entry{0, none});
        for (auto& d : by_dimension_) d.account = &account;
    }
    ~pair_record() override {
        for (auto& d : by_dimension_) d.release();
    }

    static constexpr std::uint64_t none = UINT64_MAX;

    struct interval {
        entry birth;
        entry death;  // index `none` for an infinite interval
        std::size_t cocycle = 0;  // into cocycles, when kept
    };

    void component_ends(vertex younger, const entry& edge) override { component_edge_[younger] = edge; }

    void pair(std::size_t d, const entry& sigma, const entry& tau, const chain& added) override {
        record_pair(d, sigma, tau, [&](dimension_record& r) { return keep_cocycle(r, sigma, added); });
    }

    void essential(std::size_t d, const entry& sigma, const chain& added) override {
        record_essential(d, sigma, [&](dimension_record& r) { return keep_cocycle(r, sigma, added); });
    }

    void pair_modular(std::size_t d, const entry& sigma, const entry& tau, const terms& added) override {
        record_pair(d, sigma, tau, [&](dimension_record& r) { return keep_cocycle_terms(r, sigma, added); });
    }

    void essential_modular(std::size_t d, const entry& sigma, const terms& added) override {
        record_essential(d, sigma, [&](dimension_record& r) { return keep_cocycle_terms(r, sigma, added); });
    }

    void finite_interval(std::size_t d, const entry& death) override {
        dimension_record& r = at(d);
        r.sort_deaths();
        const auto it = std::lower_bound(r.by_death.begin(), r.by_death.end(), death.index,
                                         [](const keyed& x, std::uint64_t key) { return x.key < key; });
        if (it == r.by_death.end() || it->key != death.index)
            throw flag_reduction_error("representatives: an interval's death was not reported as a pair");
        const std::size_t at_pair = static_cast<std::size_t>(it - r.by_death.begin());
        r.charge(sizeof(interval));
        r.intervals.push_back(interval{it->simplex, death, r.cocycle_of_death_sorted[at_pair]});
    }

    void infinite_interval(std::size_t d, const entry& birth) override {
        dimension_record& r = at(d);
        const auto it = r.essential_cocycle.find(birth.index);
        r.intervals.push_back(interval{birth, entry{0, none}, it == r.essential_cocycle.end() ? 0 : it->second});
    }

    // The death paired with birth sigma of dimension d (k = d + 1
    // vertices b) when the reduction recorded it; false for a pair it never
    // stores (apparent) and for an unpaired simplex.
    bool recorded_death(std::size_t d, const entry& sigma, entry& tau) {
        if (d == 0) {
            const entry& e = component_edge_[static_cast<std::size_t>(sigma.index)];
            if (e.index == none) return false;
            tau = e;
            return true;
        }
        if (d >= by_dimension_.size()) return false;
        dimension_record& r = by_dimension_[d];
        r.sort_births();
        const auto it = std::lower_bound(r.by_birth.begin(), r.by_birth.end(), sigma.index,
                                         [](const keyed& x, std::uint64_t key) { return x.key < key; });
        if (it == r.by_birth.end() || it->key != sigma.index) return false;
        tau = it->simplex;
        return true;
    }

    std::size_t top() const noexcept { return by_dimension_.size() - 1; }
    const std::vector<interval>& intervals(std::size_t d) const { return by_dimension_[d].intervals; }
    const std::vector<entry>& cocycle(std::size_t d, std::size_t i) const { return by_dimension_[d].cocycles[i]; }
    // The coefficients of cocycle(d, i) over Z/p, none over Z/2.
    const std::vector<std::uint32_t>& cocycle_coefficients(std::size_t d, std::size_t i) const {
        static const std::vector<std::uint32_t> none_kept;
        const auto& c = by_dimension_[d].cocycle_coefficients;
        return i < c.size() ? c[i] : none_kept;
    }

private:
    struct keyed {
        std::uint64_t key;
        entry simplex;
    };
    struct dimension_record {
        memory_account* account = nullptr;
        std::uint64_t charged = 0;
        std::vector<keyed> by_birth;
        bool births_sorted = true;
        std::vector<keyed> by_death;
        std::vector<std::size_t> cocycle_of_death;
        std::vector<std::size_t> cocycle_of_death_sorted;
        bool deaths_sorted = false;
        std::unordered_map<std::uint64_t, std::size_t> essential_cocycle;
        std::size_t pending_essential_cocycle = 0;
        std::vector<interval> intervals;
        std::vector<std::vector<entry>> cocycles;
        std::vector<std::vector<std::uint32_t>> cocycle_coefficients;  // over Z/p

        void charge(std::uint64_t bytes) {
            account->charge(bytes, "the pairs of the representatives");
            charged += bytes;
        }
        void sort_births() {
            if (births_sorted) return;
            std::sort(by_birth.begin(), by_birth.end(), [](const keyed& x, const keyed& y) { return x.key < y.key; });
            births_sorted = true;
        }
        void sort_deaths() {
            if (deaths_sorted) return;
            std::vector<std::size_t> order(by_death.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](std::size_t x, std::size_t y) { return by_death[x].key < by_death[y].key; });
            std::vector<keyed> sorted(by_death.size());
            cocycle_of_death_sorted.assign(by_death.size(), 0);
            for (std::size_t i = 0; i < order.size(); ++i) {
                sorted[i] = by_death[order[i]];
                cocycle_of_death_sorted[i] = cocycle_of_death[order[i]];
            }
            by_death.swap(sorted);
            std::vector<std::size_t>().swap(cocycle_of_death);
            deaths_sorted = true;
        }
        void release() {
            if (account != nullptr) account->release(charged);
            charged = 0;
        }
    };

    dimension_record& at(std::size_t d) {
        if (d >= by_dimension_.size()) throw flag_reduction_error("representatives: a pair above the top dimension");
        return by_dimension_[d];
    }

    // A pair of any field; keep(r) keeps its cocycle and returns its number.
    template <typename Keep>
    void record_pair(std::size_t d, const entry& sigma, const entry& tau, Keep keep) {
        dimension_record& r = at(d);
        r.charge(sizeof(keyed));
        r.by_birth.push_back(keyed{sigma.index, tau});
        r.births_sorted = false;
        if (tau.value - sigma.value > 0) {
            r.charge(sizeof(keyed) + sizeof(std::size_t));
            r.by_death.push_back(keyed{tau.index, sigma});
            r.cocycle_of_death.push_back(cocycles_ ? keep(r) : 0);
        }
    }
    template <typename Keep>
    void record_essential(std::size_t d, const entry& sigma, Keep keep) {
        dimension_record& r = at(d);
        r.charge(sizeof(interval));
        r.pending_essential_cocycle = cocycles_ ? keep(r) : 0;
        r.essential_cocycle.emplace(sigma.index, r.pending_essential_cocycle);
    }

    std::size_t keep_cocycle(dimension_record& r, const entry& sigma, const chain& added) {
        std::vector<entry> c(added.begin(), added.end());
        c.push_back(sigma);
        keep_odd(c);
        filtration_sort(c);
        r.charge(entry_bytes(c.size()));
        r.cocycles.push_back(std::move(c));
        return r.cocycles.size() - 1;
    }

    // Over Z/p: sigma with coefficient 1 and the added terms.
    std::size_t keep_cocycle_terms(dimension_record& r, const entry& sigma, const terms& added) {
        std::vector<term> all(added.begin(), added.end());
        all.push_back(term{sigma, 1});
        engine_chain c = chain_of_terms(0, std::move(all));
        r.charge(entry_bytes(c.simplices.size()) + c.coefficients.size() * sizeof(std::uint32_t));
        r.cocycles.push_back(std::move(c.simplices));
        r.cocycle_coefficients.push_back(std::move(c.coefficients));
        return r.cocycles.size() - 1;
    }

    bool cocycles_;
    accounted_vector<entry> component_edge_;  // by vertex: the edge that ends its component
    std::vector<dimension_record> by_dimension_;
};

// The homology reduction of the boundary columns of the simplices with k
// vertices that are deaths, as far as asked, with the reduced columns it
// makes kept for later (and their columns of V when `track_v`), over the
// field of `Field` (prime_field.hpp).
//
// Over Z/2 (z2_field) a column is a heap of entries with repeats that
// cancel in pairs. Over Z/p (prime_field) it holds terms: the boundary of a
// simplex with vertices c[0] > ... > c[k-1] gives its face without c[m] the
// sign (-1)^m (the coboundary of the reduction, transposed), and a working
// column whose low (its latest simplex of non-zero coefficient) has
// coefficient a adds -a / b times the reduced column of the low's death, b
// the low's coefficient there; the columns of V follow with the same
// factors.
template <typename Skeleton, typename Field>
class boundary_reducer {
public:
    // A simplex of a chain: an entry over Z/2, a term over Z/p.
    using element = typename std::conditional<Field::is_z2, entry, term>::type;

    // `field` outlives the reducer.
    boundary_reducer(const Skeleton& g, const binomial_table& binomial, std::size_t k, bool track_v,
                     pair_record& pairs, memory_account& account, cancellation_poller& poller, const Field& field)
        : g_(g), n_(g.size()), binomial_(binomial), apparent_(g, binomial), k_(k), track_v_(track_v),
          pairs_(pairs), account_(account), poller_(poller), field_(field) {}
    ~boundary_reducer() { account_.release(charged_); }

    // The faces of `column` (k vertices), with their values (and signs).
    void faces(const entry& column, std::vector<element>& out) const {
        vertex c[max_simplex_vertices];
        vertices_of(column.index, k_, n_, binomial_, c);
        out.clear();
        for (std::size_t m = 0; m < k_; ++m) out.push_back(make(face_of(g_, binomial_, c, k_, m), field_.sign(m)));
    }

    // The reduced column of the death `column` whose low is `birth`, in
    // filtration order.
    const std::vector<element>& reduced(const entry& column, const entry& birth) {
        run(column, &birth);
        return memo_.at(column.index).r;
    }

    // Reduces the boundary of `column`, a simplex never paired as a death,
    // to zero; returns the column of V: `column` plus the deaths added
    // (with their coefficients).
    std::vector<element> cycle_of(const entry& column) {
        run(column, nullptr);
        std::vector<element> v = std::move(last_v_);
        last_v_.clear();
        return v;
    }

private:
    struct frame {
        entry column;
        entry target;
        bool has_target;
        std::vector<element> heap;  // with the latest simplex on top
        std::vector<element> v;
        std::size_t compact_at;
    };
    struct memo_entry {
        std::vector<element> r;  // in filtration order
        std::vector<element> v;
    };

    static const entry& simplex(const entry& e) noexcept { return e; }
    static const entry& simplex(const term& t) noexcept { return t.simplex; }
    static element make(const entry& e, std::uint32_t c) noexcept {
        if constexpr (Field::is_z2) {
            (void)c;
            return e;
        } else {
            return term{e, c};
        }
    }
    // e times `factor` (over Z/2 the factor is 1).
    element times(const element& e, std::uint32_t factor) const noexcept {
        if constexpr (Field::is_z2) {
            (void)factor;
            return e;
        } else {
            return term{e.simplex, field_.multiply(factor, e.coefficient)};
        }
    }

    static bool heap_order(const element& x, const element& y) { return earlier(simplex(x), simplex(y)); }

    void push(frame& f, const element& e) {
        f.heap.push_back(e);
        std::push_heap(f.heap.begin(), f.heap.end(), heap_order);
    }

    // Sums a chain: over Z/2 keeps the simplices of odd multiplicity, over
    // Z/p sums the terms of each simplex and drops those of sum 0.
    void sum(std::vector<element>& items) const {
        if constexpr (Field::is_z2) {
            keep_odd(items);
        } else {
            std::sort(items.begin(), items.end(),
                      [](const term& x, const term& y) { return x.simplex.index < y.simplex.index; });
            std::size_t kept = 0;
            for (std::size_t i = 0; i < items.size();) {
                term t = items[i++];
                while (i < items.size() && items[i].simplex.index == t.simplex.index)
                    t.coefficient = field_.add(t.coefficient, items[i++].coefficient);
                if (t.coefficient != 0) items[kept++] = t;
            }
            items.resize(kept);
        }
    }

    // Adds `factor` times `chain`, whose simplex `low` cancels the low
    // popped already, so it is left out.
    void add(frame& f, const std::vector<element>& chain, const entry& low, std::uint32_t factor) {
        for (const element& e : chain)
            if (simplex(e).index != low.index) push(f, times(e, factor));
        poller_.tick(chain.size());
        if (f.heap.size() > f.compact_at) {
            sum(f.heap);
            std::make_heap(f.heap.begin(), f.heap.end(), heap_order);
            f.compact_at = std::max<std::size_t>(4 * f.heap.size(), 4096);
        }
    }
    void add_v(frame& f, const std::vector<element>& v, std::uint32_t factor) {
        if (!track_v_) return;
        for (const element& e : v) f.v.push_back(times(e, factor));
    }

    // The latest simplex of odd multiplicity (over Z/p: of non-zero
    // coefficient, its terms summed), removed; false when none.
    bool pop_low(std::vector<element>& heap, element& low) const {
        auto pop = [](std::vector<element>& h) {
            std::pop_heap(h.begin(), h.end(), heap_order);
            const element top = h.back();
            h.pop_back();
            return top;
        };
        if constexpr (Field::is_z2) {
            return ::mosk::detail::pop_odd_top(heap, low, pop,
                                               [](const entry& a, const entry& b) { return a.index == b.index; });
        } else {
            while (!heap.empty()) {
                low = pop(heap);
                while (!heap.empty() && heap.front().simplex.index == low.simplex.index)
                    low.coefficient = field_.add(low.coefficient, pop(heap).coefficient);
                if (low.coefficient != 0) return true;
            }
            return false;
        }
    }

    // The factor that cancels `low` (popped) by a chain in which its
    // simplex has coefficient b: -low / b (over Z/2, 1).
    std::uint32_t cancelling(const element& low, std::uint32_t b) const noexcept {
        if constexpr (Field::is_z2) {
            (void)low;
            (void)b;
            return 1;
        } else {
            return field_.multiply(field_.negate(low.coefficient), field_.inverse(b));
        }
    }
    static std::uint32_t coefficient(const entry&) noexcept { return 1; }
    static std::uint32_t coefficient(const term& t) noexcept { return t.coefficient; }

    // The coefficient of `low` in `chain` (over Z/2, 1).
    static std::uint32_t coefficient_of(const std::vector<element>& chain, const entry& low) {
        if constexpr (Field::is_z2) {
            (void)chain;
            (void)low;
            return 1;
        } else {
            for (const term& t : chain)
                if (t.simplex.index == low.index) return t.coefficient;
            throw flag_reduction_error("representatives: a reduced column lacks its low");
        }
    }

    // The death paired with the birth `low` (k - 1 vertices).
    entry death_of(const entry& low) {
        entry tau{0, 0};
        if (pairs_.recorded_death(k_ - 2, low, tau)) return tau;
        if (k_ >= 3) {
            vertex b[max_simplex_vertices];
            vertices_of(low.index, k_ - 1, n_, binomial_, b);
            if (apparent_.birth(low, b, k_ - 1, tau, poller_)) return tau;
        }
        throw flag_reduction_error("representatives: a low of the boundary reduction has no pair");
    }

    frame start(const entry& column, const entry* target) {
        frame f{column, target ? *target : entry{0, 0}, target != nullptr, {}, {}, 4096};
        faces(column, scratch_);
        for (const element& e : scratch_) push(f, e);
        if (track_v_) f.v.push_back(make(column, 1));
        return f;
    }

    void run(const entry& column, const entry* target) {
        if (target != nullptr && memo_.count(column.index) != 0) return;
        std::vector<frame> stack;
        stack.push_back(start(column, target));
        while (!stack.empty()) {
            frame& f = stack.back();
            bool descended = false;
            for (;;) {
                poller_.tick(1);
                element low = make(entry{0, 0}, 0);
                if (!pop_low(f.heap, low)) {
                    if (f.has_target) throw flag_reduction_error("representatives: a death column reduced to zero");
                    break;
                }
                const entry low_simplex = simplex(low);
                if (f.has_target && low_simplex.index == f.target.index) {
                    push(f, low);
                    break;
                }
                const entry owner = death_of(low_simplex);
                if (!earlier(owner, f.column))
                    throw flag_reduction_error("representatives: a low is paired with a later death");
                const auto it = memo_.find(owner.index);
                if (it != memo_.end()) {
                    const std::uint32_t factor = cancelling(low, coefficient_of(it->second.r, low_simplex));
                    add(f, it->second.r, low_simplex, factor);
                    add_v(f, it->second.v, factor);
                    continue;
                }
                faces(owner, scratch_);
                element latest = scratch_[0];
                for (const element& e : scratch_)
                    if (earlier(simplex(latest), simplex(e))) latest = e;
                if (simplex(latest).index == low_simplex.index) {
                    // Its boundary is its reduced column.
                    const std::uint32_t factor = cancelling(low, coefficient(latest));
                    add(f, scratch_, low_simplex, factor);
                    if (track_v_) f.v.push_back(make(owner, factor));
                    continue;
                }
                push(f, low);
                stack.push_back(start(owner, &low_simplex));
                descended = true;
                break;
            }
            if (descended) continue;
            frame& done = stack.back();
            std::vector<element> r(done.heap.begin(), done.heap.end());
            sum(r);
            std::sort(r.begin(), r.end(), heap_order);
            if (track_v_) sum(done.v);
            if (!done.has_target) {
                last_v_ = std::move(done.v);
                stack.pop_back();
                continue;
            }
            const std::uint64_t bytes = (r.size() + done.v.size()) * sizeof(element) + 64;
            account_.charge(bytes, "the reduced columns of the representatives");
            charged_ += bytes;
            memo_entry& m = memo_[done.column.index];
            m.r = std::move(r);
            m.v = std::move(done.v);
            stack.pop_back();
        }
    }

    const Skeleton& g_;
    vertex n_;
    const binomial_table& binomial_;
    apparent_pairs<Skeleton> apparent_;
    std::size_t k_;
    bool track_v_;
    pair_record& pairs_;
    memory_account& account_;
    cancellation_poller& poller_;
    const Field& field_;
    std::unordered_map<std::uint64_t, memo_entry> memo_;
    std::vector<element> scratch_;
    std::vector<element> last_v_;
    std::uint64_t charged_ = 0;
};

// Shortens a cycle of dimension d (k = d + 1 vertices per simplex) born at
// `birth` by at most `passes` passes of adding boundaries of (d + 1)-simplices
// of value at most the birth that share more than half of their faces with
// it.
template <typename Skeleton>
void shorten_cycle(const Skeleton& g, const binomial_table& binomial, std::size_t k, double birth, unsigned passes,
                   std::vector<entry>& cycle, cancellation_poller& poller) {
    const vertex n = g.size();
    std::unordered_map<std::uint64_t, double> in;
    for (const entry& e : cycle) in.emplace(e.index, e.value);
    std::vector<entry> faces;
    vertex b[max_simplex_vertices];
    vertex c[max_simplex_vertices];
    for (unsigned pass = 0; pass < passes; ++pass) {
        bool changed = false;
        std::vector<entry> current(cycle.begin(), cycle.end());
        filtration_sort(current);
        for (const entry& s : current) {
            if (in.count(s.index) == 0) continue;
            vertices_of(s.index, k, n, binomial, b);
            bool applied = false;
            poller.tick(for_each_coface(g, binomial, b, k, s, false, [&](const entry& tau, vertex) {
                if (tau.value > birth) return true;
                vertices_of(tau.index, k + 1, n, binomial, c);
                faces.clear();
                std::size_t shared = 0;
                for (std::size_t m = 0; m <= k; ++m) {
                    faces.push_back(face_of(g, binomial, c, k + 1, m));
                    if (in.count(faces.back().index) != 0) ++shared;
                }
                if (2 * shared <= k + 1) return true;
                for (const entry& f : faces) {
                    auto it = in.find(f.index);
                    if (it != in.end()) in.erase(it);
                    else in.emplace(f.index, f.value);
                }
                applied = true;
                return false;
            }));
            changed = changed || applied;
        }
        cycle.clear();
        for (const auto& kv : in) cycle.push_back(entry{kv.second, kv.first});
        if (!changed) break;
    }
    filtration_sort(cycle);
}

// The barcode of the flag filtration of g in dimensions 0 to max_dimension
// and, for every interval of dimension 1 or more, its representative:
// representatives[d] lists those of dimension d in the barcode's order.
struct engine_result {
    barcode_collection<double> barcode;
    std::vector<std::vector<engine_chain>> representatives;  // by dimension
};

// Over Z/prime (check_field(prime)); every simplex then has its
// coefficient, and shortening is over Z/2 only.
template <typename Skeleton>
engine_result barcode_with_representatives(const Skeleton& g, unsigned long long max_dimension,
                                           memory_account& account, const representative_request& request,
                                           statistics* figures = nullptr, unsigned long long prime = 2) {
    engine_result out;
    const std::size_t top = static_cast<std::size_t>(max_dimension);
    const bool cocycles = request.kind == representative_kind::cocycles;
    if (prime != 2 && request.shorten_passes > 0 && !cocycles)
        throw unsupported_request("cycles are shortened over Z/2 only, not Z/" + std::to_string(prime) +
                                  ": shorten them over Z/2, or keep them as found over Z/" + std::to_string(prime));
    pair_record pairs(g.size(), top, cocycles, account);
    // One binomial table for the reduction and the chains after it.
    const binomial_table binomial(g.size(), top + 2);
    account.charge(binomial.bytes(), "the binomial table");
    cancellation_poller poller;
    try {
        {
            flag_reduction<Skeleton> reduction(g, binomial, max_dimension, account, figures, &pairs, prime);
            out.barcode = reduction.run();
        }
        out.representatives.resize(top + 1);
        if (g.size() == 0 || request.kind == representative_kind::none) {
            account.release(binomial.bytes());
            return out;
        }
        for (std::size_t d = 1; d <= top; ++d) {
            const auto& intervals = pairs.intervals(d);
            std::vector<engine_chain>& chains = out.representatives[d];
            chains.reserve(intervals.size());
            if (cocycles) {
                for (const auto& i : intervals)
                    chains.push_back(
                        engine_chain{d, pairs.cocycle(d, i.cocycle), pairs.cocycle_coefficients(d, i.cocycle)});
                continue;
            }
            // Deaths of dimension d + 1 for the finite intervals, births of
            // dimension d reduced to zero for the infinite ones.
            with_field(prime, [&](const auto& field) {
                using Field = typename std::decay<decltype(field)>::type;
                boundary_reducer<Skeleton, Field> deaths(g, binomial, d + 2, false, pairs, account, poller, field);
                boundary_reducer<Skeleton, Field> births(g, binomial, d + 1, true, pairs, account, poller, field);
                for (const auto& i : intervals) {
                    auto found = i.death.index != pair_record::none ? deaths.reduced(i.death, i.birth)
                                                                     : births.cycle_of(i.birth);
                    if constexpr (Field::is_z2) {
                        engine_chain chain{d, std::move(found), {}};
                        if (request.shorten_passes > 0)
                            shorten_cycle(g, binomial, d + 1, i.birth.value, request.shorten_passes, chain.simplices,
                                          poller);
                        else
                            filtration_sort(chain.simplices);
                        chains.push_back(std::move(chain));
                    } else {
                        chains.push_back(chain_of_terms(d, std::move(found)));
                    }
                }
            });
        }
    } catch (...) {
        account.release(binomial.bytes());
        throw;
    }
    account.release(binomial.bytes());
    return out;
}

}  // namespace flag_engine
}  // namespace mosk

#endif
