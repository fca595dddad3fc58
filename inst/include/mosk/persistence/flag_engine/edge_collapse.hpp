// Strong edge collapse of a flag filtration: a smaller edge filtration whose
// flag filtration has the same persistence in every dimension.
//
// An edge uv of a flag complex is dominated by a vertex w (w != u, v) when w
// is a common neighbour of u and v and every other common neighbour of u and
// v is a neighbour of w. The link of uv is then a cone with apex w, and
// removing uv (with its cofaces) is a collapse: the complex keeps its
// homotopy type. In a filtration, if uv is dominated in every complex from
// its entry to some later step, entering it at that step instead leaves
// every complex of the filtration homotopy equivalent to the one it
// replaces, through inclusions that commute with the filtration's: the
// persistence modules are isomorphic and the barcode, as a multiset of
// (birth, death) values, is the same. An edge dominated to the end is left
// out. The order in which the edges are taken does not matter for this.
//
// The edges are numbered by the filtration order (value, then lo, then hi),
// and taken from the last to the first (the backward order of Glisse and
// Pritam's "swap, shift and trim", as used by giotto-ph). When edge p is
// taken, the edges before it are as given and the edges after it have been
// moved or removed already, each to a later step: the complex at step p is
// the edges before p with p, and the later ones enter at their new steps.
// The new step of p is the first step s >= p at which it is not dominated.
// Its common neighbours only grow at the steps of the (kept) later edges at
// u or v; between two such steps a dominating vertex stays one, so only those
// steps are checked, and at each the vertex that dominated before is tried
// first.
//
// The edges before p are held as bit rows (one row of n bits per vertex),
// so the common neighbours of u and v and each domination test cost n / 64
// words; the kept later edges are held per vertex. The new value of an edge
// is the value of the step it moved to, so every value of the result is one
// of the input's, bit for bit. Rows of the barcode that pair the same
// (birth, death) may come from other simplices: the multiset is the same,
// the order of the rows is not.
//
// With a team of threads the edges go in batches, from the last batch to
// the first. Whether an edge is dominated at its own step depends only on
// the edges before it, which are as given: the team finds a dominating
// vertex (or none) for every edge of a batch at once, from the bit rows of
// the edges before the batch's end, leaving out the batch's edges from
// each edge on, which it reads from lists.
// The calling thread then takes the batch's edges one by one as above,
// starting each walk from the vertex found. Which dominating vertex a walk
// starts from changes only the order of its tests, never the step it ends
// at, so the result is the same for any thread count.
#ifndef MOSK_FLAG_ENGINE_EDGE_COLLAPSE_HPP
#define MOSK_FLAG_ENGINE_EDGE_COLLAPSE_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"
#include "../../runtime/tuning.hpp"
#include "flag_skeleton.hpp"
#include "pollable_sort.hpp"
#include "skeleton.hpp"

namespace mosk {
namespace flag_engine {

inline std::size_t pair_count(std::uint64_t n) noexcept { return static_cast<std::size_t>(n * (n == 0 ? 0 : n - 1) / 2); }

// The slot of the pair {a, b}, a != b, in a triangle of pairs.
inline std::size_t pair_slot(vertex a, vertex b) noexcept {
    if (a < b) std::swap(a, b);
    return static_cast<std::size_t>(a) * (a - 1) / 2 + b;
}

// Whether the collapse finds the edge of a pair in a triangle of every
// pair's number (4 bytes a pair) rather than in neighbour lists (16 bytes an
// edge): when at least a quarter of the pairs are edges.
inline bool dense_positions(std::uint64_t n, std::uint64_t m) noexcept { return 4 * m >= pair_count(n); }

// The bytes the collapse holds for n vertices and m edges besides the edges
// themselves: the bit rows, the numbers of the pairs or the neighbour lists,
// each edge's step (4 bytes), with a margin for the kept edges' lists.
inline std::uint64_t edge_collapse_bytes(std::uint64_t n, std::uint64_t m) noexcept {
    const std::uint64_t words = (n + 63) / 64;
    const std::uint64_t find = dense_positions(n, m) ? 4 * static_cast<std::uint64_t>(pair_count(n)) : 16 * m + 8 * (n + 1);
    return n * words * 8 + find + m * 4 + m * 4;
}

// Whether collapsing pays (the thresholds, and the figures they come from,
// are in runtime/tuning.hpp).
inline bool edge_collapse_pays(std::uint64_t n, std::uint64_t m, unsigned long long max_dimension,
                               const memory_account& account, std::uint64_t skeleton_bytes = 0) noexcept {
    if (max_dimension < 1 || m >= (std::uint64_t(1) << 31)) return false;
    if (m < (max_dimension == 1 ? edge_collapse_least_edges_dimension_1 : edge_collapse_least_edges)) return false;
    if (128.0 * static_cast<double>(m) < static_cast<double>(n) * static_cast<double>(n)) return false;
    const double room = static_cast<double>(account.limit()) - static_cast<double>(account.held());
    const double words = static_cast<double>((n + 63) / 64);
    const double list = 16.0 * static_cast<double>(m);
    return static_cast<double>(n) * words * 8 <= room / 4 && list <= room &&
           list + static_cast<double>(edge_collapse_bytes(n, m)) <= room + static_cast<double>(skeleton_bytes);
}

namespace detail {

// A vertex's entry in the collapse's neighbour lists: the neighbour and the
// number of the edge to it.
struct collapse_neighbour {
    vertex x;
    std::uint32_t edge;
};

class edge_collapser {
public:
    static constexpr std::uint32_t removed = std::numeric_limits<std::uint32_t>::max();

    // `edges` in filtration order (value, lo, hi); caller's labels, lo < hi.
    edge_collapser(vertex n, const accounted_vector<weighted_edge>& edges, memory_account& account,
                   cancellation_poller& poller)
        : n_(n),
          words_((static_cast<std::size_t>(n) + 63) / 64),
          edges_(edges),
          rows_(account, "the bit rows of the edge collapse"),
          positions_(account, "the edge numbers of the edge collapse"),
          offsets_(account, "the neighbour lists of the edge collapse"),
          neighbours_(account, "the neighbour lists of the edge collapse"),
          step_(account, "the steps of the edge collapse"),
          kept_(account, "the kept edges of the edge collapse"),
          common_(account, "the edge collapse's working rows") {
        const std::size_t m = edges.size();
        rows_.reserve(static_cast<std::size_t>(n) * words_);
        rows_.items().assign(static_cast<std::size_t>(n) * words_, 0);
        for (std::size_t p = 0; p < m; ++p) {
            poller.tick();
            set_bit(edges[p].lo, edges[p].hi);
            set_bit(edges[p].hi, edges[p].lo);
        }
        if (dense_positions(n, m)) {
            // The number of every pair's edge, as a triangle.
            positions_.reserve(pair_count(n));
            positions_.items().assign(pair_count(n), none);
            for (std::size_t p = 0; p < m; ++p) {
                poller.tick();
                positions_[pair_slot(edges[p].lo, edges[p].hi)] = static_cast<std::uint32_t>(p);
            }
        } else {
            offsets_.reserve(static_cast<std::size_t>(n) + 1);
            offsets_.items().assign(static_cast<std::size_t>(n) + 1, 0);
            for (const weighted_edge& e : edges.items()) {
                ++offsets_[e.lo + 1];
                ++offsets_[e.hi + 1];
            }
            for (std::size_t a = 0; a < n; ++a) offsets_[a + 1] += offsets_[a];
            neighbours_.reserve(static_cast<std::size_t>(offsets_[n]));
            neighbours_.items().resize(static_cast<std::size_t>(offsets_[n]));
            std::vector<std::uint64_t> fill(offsets_.items().begin(), offsets_.items().end() - 1);
            for (std::size_t p = 0; p < m; ++p) {
                const weighted_edge& e = edges[p];
                neighbours_[fill[e.lo]++] = collapse_neighbour{e.hi, static_cast<std::uint32_t>(p)};
                neighbours_[fill[e.hi]++] = collapse_neighbour{e.lo, static_cast<std::uint32_t>(p)};
            }
            for (std::size_t a = 0; a < n; ++a) {
                poller.tick(offsets_[a + 1] - offsets_[a]);
                std::sort(neighbours_.items().begin() + static_cast<std::ptrdiff_t>(offsets_[a]),
                          neighbours_.items().begin() + static_cast<std::ptrdiff_t>(offsets_[a + 1]),
                          [](const collapse_neighbour& x, const collapse_neighbour& y) { return x.x < y.x; });
            }
        }
        step_.reserve(m);
        step_.items().resize(m);
        for (std::size_t p = 0; p < m; ++p) step_[p] = static_cast<std::uint32_t>(p);
        kept_heads_.assign(static_cast<std::size_t>(n), none);
        last_.assign(static_cast<std::size_t>(n), none);
        common_.reserve(words_);
        common_.items().assign(words_, 0);
    }

    // Takes every edge, from the last to the first; afterwards step(p) is
    // the step edge p moved to, or `removed`.
    // Stops once more than `kept_limit` edges have been kept: every step
    // leaves a filtration of the same persistence (the edges not taken keep
    // their values), so stopping anywhere is sound.
    void run(cancellation_poller& poller, std::size_t kept_limit) {
        for (std::size_t p = edges_.size(); p-- > 0 && kept_.size() / 2 <= kept_limit;) {
            poller.tick(words_ + 16);
            take(static_cast<std::uint32_t>(p), false, none);
        }
    }

    // The same on a team, in batches of `batch` edges (see the top of this
    // file); the calling thread polls `poller`.
    void run(thread_team& team, cancellation_poller& poller, std::size_t kept_limit, std::size_t batch,
             std::size_t grain) {
        memory_account& account = rows_.account();
        // The team's copy of the bit rows, with room to spare, or one thread.
        const std::uint64_t copy = static_cast<std::uint64_t>(rows_.size()) * sizeof(std::uint64_t);
        if (team.size() <= 1 || account.held() > account.limit() || account.limit() - account.held() < 4 * copy)
            return run(poller, kept_limit);
        batch = std::max<std::size_t>(batch, 1);
        accounted_vector<kept_entry> listed(account, "the batches of the edge collapse");
        listed.reserve(2 * std::min(batch, edges_.size()));
        accounted_vector<std::uint32_t> found(account, "the batches of the edge collapse");
        found.reserve(std::min(batch, edges_.size()));
        std::vector<std::uint32_t> heads(static_cast<std::size_t>(n_), none);
        std::vector<batch_scratch> scratch;
        scratch.reserve(team.size());
        for (unsigned t = 0; t < team.size(); ++t) scratch.emplace_back(account, n_, words_);
        // The team reads a copy of the bit rows, which only it writes: the
        // calling thread's writes to rows the team reads would cost a
        // transfer between cores each.
        accounted_vector<std::uint64_t> shared(account, "the bit rows of the edge collapse");
        shared.reserve(rows_.size());
        shared.items().assign(rows_.items().begin(), rows_.items().end());
        for (std::size_t end = edges_.size(); end > 0 && kept_.size() / 2 <= kept_limit;) {
            const std::size_t begin = end > batch ? end - batch : 0;
            // The batch's edges in lists.
            listed.items().clear();
            for (std::size_t q = begin; q < end; ++q) {
                const weighted_edge& e = edges_[q];
                listed.push_back(kept_entry{e.hi, static_cast<std::uint32_t>(q), heads[e.lo]});
                heads[e.lo] = static_cast<std::uint32_t>(listed.size() - 1);
                listed.push_back(kept_entry{e.lo, static_cast<std::uint32_t>(q), heads[e.hi]});
                heads[e.hi] = static_cast<std::uint32_t>(listed.size() - 1);
            }
            // The first tests, each block from its last edge down (the hints
            // follow the filtration).
            found.items().assign(end - begin, none);
            const batch_lists lists{shared.items().data(), heads.data(), listed.items().data()};
            team.run(end - begin, grain, [&](std::size_t lo, std::size_t hi, unsigned worker) {
                for (std::size_t i = hi; i-- > lo;)
                    found[i] = dominator_before(static_cast<std::uint32_t>(begin + i), lists, scratch[worker]);
            });
            // The batch's edges out of the copy, each thread clearing rows of
            // its own, and out of the lists.
            team.run(static_cast<std::size_t>(n_), grain, [&](std::size_t lo, std::size_t hi, unsigned) {
                for (std::size_t a = lo; a < hi; ++a) {
                    std::uint64_t* r = shared.items().data() + a * words_;
                    for (std::uint32_t k = heads[a]; k != none; k = listed[k].next)
                        r[listed[k].x >> 6] &= ~(std::uint64_t(1) << (listed[k].x & 63));
                }
            });
            for (std::size_t q = begin; q < end; ++q) heads[edges_[q].lo] = heads[edges_[q].hi] = none;
            for (std::size_t p = end; p-- > begin && kept_.size() / 2 <= kept_limit;) {
                poller.tick(words_ + 16);
                take(static_cast<std::uint32_t>(p), true, found[p - begin]);
            }
            end = begin;
        }
    }

    std::uint32_t step(std::size_t p) const noexcept { return step_[p]; }

private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    // A kept edge at a vertex: the neighbour, the edge, the next entry.
    struct kept_entry {
        vertex x;
        std::uint32_t edge;
        std::uint32_t next;
    };

    // The bit rows the team reads, and the edges of a batch (still in those
    // rows): each vertex's list.
    struct batch_lists {
        const std::uint64_t* rows;
        const std::uint32_t* heads;
        const kept_entry* entries;
    };

    // One thread's working space for the batches: the common neighbours and
    // the last vertex that dominated at each vertex.
    struct batch_scratch {
        batch_scratch(memory_account& account, vertex n, std::size_t words)
            : common(account, "the edge collapse's working rows"), last(account, "the edge collapse's working rows") {
            common.reserve(words);
            common.items().assign(words, 0);
            last.reserve(static_cast<std::size_t>(n));
            last.items().assign(static_cast<std::size_t>(n), none);
        }
        accounted_vector<std::uint64_t> common;
        accounted_vector<vertex> last;
    };

    // A vertex that dominates edge p of the batch among the edges before it,
    // or `none`: what take() finds first, writing nothing but `own`. The bit
    // rows hold the edges before the batch's end; those of the batch from p
    // on are read from its lists and left out.
    vertex dominator_before(std::uint32_t p, const batch_lists& lists, batch_scratch& own) const noexcept {
        const vertex u = edges_[p].lo;
        const vertex v = edges_[p].hi;
        const auto row = [&](vertex a) { return lists.rows + static_cast<std::size_t>(a) * words_; };
        const std::uint64_t* ru = row(u);
        const std::uint64_t* rv = row(v);
        std::uint64_t* c = own.common.items().data();
        for (std::size_t i = 0; i < words_; ++i) c[i] = ru[i] & rv[i];
        for (vertex a : {u, v})
            for (std::uint32_t k = lists.heads[a]; k != none; k = lists.entries[k].next)
                if (lists.entries[k].edge >= p) {
                    const vertex x = lists.entries[k].x;
                    c[x >> 6] &= ~(std::uint64_t(1) << (x & 63));
                }
        std::size_t lo_word = words_, hi_word = 0;
        for (std::size_t i = 0; i < words_; ++i)
            if (c[i]) {
                if (lo_word == words_) lo_word = i;
                hi_word = i + 1;
            }
        // w dominates when every common neighbour but w is in its bit row,
        // and none of them through one of the batch's edges from p on.
        const auto dominates = [&](vertex w) {
            const std::uint64_t* a = row(w);
            for (std::size_t i = lo_word; i < hi_word; ++i) {
                std::uint64_t stray = c[i] & ~a[i];
                if (i == (w >> 6)) stray &= ~(std::uint64_t(1) << (w & 63));
                if (stray) return false;
            }
            for (std::uint32_t k = lists.heads[w]; k != none; k = lists.entries[k].next) {
                const vertex y = lists.entries[k].x;
                if (lists.entries[k].edge >= p && ((c[y >> 6] >> (y & 63)) & 1u)) return false;
            }
            return true;
        };
        vertex* last = own.last.items().data();
        for (vertex hint : {last[u], last[v]})
            if (hint != none && ((c[hint >> 6] >> (hint & 63)) & 1u) && dominates(hint))
                return last[u] = last[v] = hint;
        for (std::size_t i = lo_word; i < hi_word; ++i) {
            std::uint64_t bits = c[i];
            while (bits) {
                const vertex x = static_cast<vertex>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
                bits &= bits - 1;
                if (dominates(x)) return last[u] = last[v] = x;
            }
        }
        return none;
    }

    std::uint64_t* row(vertex a) noexcept { return rows_.items().data() + static_cast<std::size_t>(a) * words_; }
    const std::uint64_t* row(vertex a) const noexcept {
        return rows_.items().data() + static_cast<std::size_t>(a) * words_;
    }
    void set_bit(vertex a, vertex b) noexcept { row(a)[b >> 6] |= std::uint64_t(1) << (b & 63); }
    void clear_bit(vertex a, vertex b) noexcept { row(a)[b >> 6] &= ~(std::uint64_t(1) << (b & 63)); }
    bool has_bit(vertex a, vertex b) const noexcept { return (row(a)[b >> 6] >> (b & 63)) & 1u; }

    // The number of the edge {a, b}, or `none`.
    std::uint32_t edge_between(vertex a, vertex b) const noexcept {
        if (!positions_.empty()) return positions_[pair_slot(a, b)];
        const collapse_neighbour* first = neighbours_.items().data() + offsets_[a];
        const collapse_neighbour* last = neighbours_.items().data() + offsets_[a + 1];
        const collapse_neighbour* it =
            std::lower_bound(first, last, b, [](const collapse_neighbour& y, vertex v) { return y.x < v; });
        return it != last && it->x == b ? it->edge : none;
    }

    // Whether {a, b} is in the complex at step s (s > the edge being taken,
    // whose earlier edges are all in the bit rows).
    bool joined_by(vertex a, vertex b, std::uint32_t s) noexcept {
        if (has_bit(a, b)) return true;
        const std::uint32_t q = edge_between(a, b);
        return q != none && step_[q] != removed && step_[q] <= s;
    }

    void keep_at(vertex a, vertex x, std::uint32_t edge) {
        kept_.push_back(kept_entry{x, edge, kept_heads_[a]});
        kept_heads_[a] = static_cast<std::uint32_t>(kept_.size() - 1);
    }

    // Whether w dominates the common neighbours held in common_ (the bit
    // part) among the edges before the one being taken.
    bool dominates_in_rows(vertex w, std::size_t lo_word, std::size_t hi_word) noexcept {
        const std::uint64_t* a = row(w);
        const std::uint64_t* c = common_.items().data();
        for (std::size_t i = lo_word; i < hi_word; ++i) {
            std::uint64_t stray = c[i] & ~a[i];
            if (i == (w >> 6)) stray &= ~(std::uint64_t(1) << (w & 63));
            if (stray) return false;
        }
        return true;
    }

    // Whether w dominates at step s: every common neighbour but w (the bit
    // part and `later`) joined to w by step s.
    bool dominates_at(vertex w, std::uint32_t s, std::size_t lo_word, std::size_t hi_word,
                      const std::vector<vertex>& later) noexcept {
        const std::uint64_t* a = row(w);
        const std::uint64_t* c = common_.items().data();
        for (std::size_t i = lo_word; i < hi_word; ++i) {
            std::uint64_t stray = c[i] & ~a[i];
            if (i == (w >> 6)) stray &= ~(std::uint64_t(1) << (w & 63));
            while (stray) {
                const vertex y = static_cast<vertex>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(stray)));
                stray &= stray - 1;
                if (!joined_by(w, y, s)) return false;
            }
        }
        for (vertex y : later)
            if (y != w && !joined_by(w, y, s)) return false;
        return true;
    }

    // Takes edge p; `known`: `found` is a vertex that dominates p at its own
    // step, or `none` when none does (dominator_before).
    void take(std::uint32_t p, bool known, vertex found) {
        const vertex u = edges_[p].lo;
        const vertex v = edges_[p].hi;
        clear_bit(u, v);
        clear_bit(v, u);
        // The common neighbours of u and v before p, in common_ between
        // lo_word and hi_word; with `known` only once a walk needs them.
        std::uint64_t* c = common_.items().data();
        std::size_t lo_word = words_, hi_word = 0;
        bool have_common = false;
        const auto find_common = [&] {
            const std::uint64_t* ru = row(u);
            const std::uint64_t* rv = row(v);
            for (std::size_t i = 0; i < words_; ++i) {
                c[i] = ru[i] & rv[i];
                if (c[i]) {
                    if (lo_word == words_) lo_word = i;
                    hi_word = i + 1;
                }
            }
            have_common = true;
        };
        vertex w = known ? found : none;
        if (!known) {
            // A vertex that dominates p at its own step: first the last
            // vertex that dominated an edge at u or at v (often one again on
            // grids and clouds), then the common neighbours in order.
            find_common();
            for (vertex hint : {last_[u], last_[v]}) {
                if (hint != none && ((c[hint >> 6] >> (hint & 63)) & 1u) && dominates_in_rows(hint, lo_word, hi_word)) {
                    w = hint;
                    break;
                }
            }
            for (std::size_t i = lo_word; i < hi_word && w == none; ++i) {
                std::uint64_t bits = c[i];
                while (bits) {
                    const vertex x = static_cast<vertex>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
                    bits &= bits - 1;
                    if (dominates_in_rows(x, lo_word, hi_word)) {
                        w = x;
                        break;
                    }
                }
            }
        }
        if (w == none) {
            keep(p, p);
            return;
        }
        last_[u] = last_[v] = w;
        // The steps at which kept later edges add common neighbours.
        events_.clear();
        for (std::uint32_t k = kept_heads_[u]; k != none; k = kept_[k].next) {
            const vertex x = kept_[k].x;
            const std::uint32_t s = step_[kept_[k].edge];
            if (has_bit(v, x)) {
                events_.emplace_back(s, x);
            } else {
                const std::uint32_t q = edge_between(v, x);
                if (q != none && step_[q] != removed) events_.emplace_back(std::max(s, step_[q]), x);
            }
        }
        for (std::uint32_t k = kept_heads_[v]; k != none; k = kept_[k].next) {
            const vertex x = kept_[k].x;
            if (has_bit(u, x)) events_.emplace_back(step_[kept_[k].edge], x);
        }
        std::sort(events_.begin(), events_.end());
        later_.clear();
        for (const auto& event : events_) {
            const std::uint32_t s = event.first;
            const vertex x = event.second;
            later_.push_back(x);
            if (joined_by(w, x, s)) continue;
            // Another vertex that dominates at s, among the common neighbours.
            if (!have_common) find_common();
            w = none;
            for (std::size_t i = lo_word; i < hi_word && w == none; ++i) {
                std::uint64_t bits = c[i];
                while (bits) {
                    const vertex y = static_cast<vertex>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
                    bits &= bits - 1;
                    if (dominates_at(y, s, lo_word, hi_word, later_)) {
                        w = y;
                        break;
                    }
                }
            }
            for (std::size_t i = 0; i < later_.size() && w == none; ++i)
                if (dominates_at(later_[i], s, lo_word, hi_word, later_)) w = later_[i];
            if (w == none) {
                keep(p, s);
                return;
            }
        }
        step_[p] = removed;
    }

    void keep(std::uint32_t p, std::uint32_t s) {
        step_[p] = s;
        keep_at(edges_[p].lo, edges_[p].hi, p);
        keep_at(edges_[p].hi, edges_[p].lo, p);
    }

    vertex n_;
    std::size_t words_;
    const accounted_vector<weighted_edge>& edges_;
    accounted_vector<std::uint64_t> rows_;
    accounted_vector<std::uint32_t> positions_;  // dense: the edge of each pair
    accounted_vector<std::uint64_t> offsets_;     // sparse: each vertex's neighbour list
    accounted_vector<collapse_neighbour> neighbours_;
    accounted_vector<std::uint32_t> step_;
    accounted_vector<kept_entry> kept_;
    accounted_vector<std::uint64_t> common_;
    std::vector<std::uint32_t> kept_heads_;
    std::vector<vertex> last_;  // the last vertex that dominated an edge at each vertex
    std::vector<std::pair<std::uint32_t, vertex>> events_;
    std::vector<vertex> later_;
};

}  // namespace detail

// The filtration order of edges: value, then lo, then hi.
inline bool edge_filtration_less(const weighted_edge& a, const weighted_edge& b) noexcept {
    if (a.weight != b.weight) return a.weight < b.weight;
    if (a.lo != b.lo) return a.lo < b.lo;
    return a.hi < b.hi;
}

// Collapses the flag filtration of `edges` on n vertices (caller's labels,
// lo < hi, each pair once, plain weights, every vertex at 0), in place:
// afterwards `edges` holds the edges kept, each at its new value, in
// filtration order. The barcode of the flag filtration, as a multiset, is
// the same in every dimension. `poller` is the calling thread's.
// It runs on thread_count() threads from tuning::collapse_team_least_edges
// edges, in batches of tuning::collapse_batch_edges; a nonzero `batch`
// takes the team whatever the number of edges, in batches of `batch`.
// The result is the same for any thread count and batch.
inline void collapse_edges(vertex n, accounted_vector<weighted_edge>& edges, memory_account& account,
                           cancellation_poller& poller, std::size_t kept_limit, std::size_t batch = 0) {
    const bool teamed = thread_count() > 1 && !thread_team::in_worker() &&
                        (batch != 0 || edges.size() >= tuning::collapse_team_least_edges);
    thread_team team(teamed ? thread_count() : 1);
    if (batch == 0) batch = tuning::collapse_batch_edges;
    pollable_sort(edges.items().begin(), edges.items().end(), edge_filtration_less, team, poller);
    std::size_t out = 0;
    {
        detail::edge_collapser collapser(n, edges, account, poller);
        collapser.run(team, poller, kept_limit, batch, tuning::collapse_grain);
        // Every step is known: edge p's new value is that of edge step(p) >=
        // p, which is read before anything at or after p is written over.
        for (std::size_t p = 0; p < edges.size(); ++p) {
            poller.tick();
            const std::uint32_t s = collapser.step(p);
            if (s == detail::edge_collapser::removed) continue;
            edges[out++] = weighted_edge{edges[p].lo, edges[p].hi, edges[s].weight};
        }
    }
    edges.items().resize(out);
    pollable_sort(edges.items().begin(), edges.items().end(), edge_filtration_less, team, poller);
    edges.shrink_to_fit();
}

// The edges of a skeleton in the caller's labels (lo < hi).
inline void skeleton_edge_list(const flag_skeleton& skeleton, accounted_vector<weighted_edge>& edges,
                               cancellation_poller& poller) {
    const vertex n = skeleton.size();
    edges.reserve(static_cast<std::size_t>(skeleton.edges));
    for (vertex lo = 0; lo + 1 < n; ++lo) {
        const vertex a = n - 1 - lo;
        poller.tick(a);
        if (skeleton.dense) {
            const double* w = skeleton.dense->row(a);
            // Engine label b < a is the caller's n - 1 - b > lo.
            for (vertex b = a; b-- > 0;)
                if (w[b] == w[b]) edges.push_back(weighted_edge{lo, n - 1 - b, w[b]});
        } else {
            for (const sparse_skeleton::neighbour* x = skeleton.sparse->begin(a); x != skeleton.sparse->end(a); ++x)
                if (x->u < a) edges.push_back(weighted_edge{lo, n - 1 - x->u, x->weight});
        }
    }
}

// Replaces a plain skeleton whose vertices all enter at 0 by the skeleton of
// its collapsed filtration, when edge_collapse_pays; returns whether it did.
inline bool collapse_skeleton(flag_skeleton& skeleton, unsigned long long max_dimension, memory_account& account,
                              cancellation_poller& poller) {
    if (!skeleton.plain) return false;
    if (skeleton.dense ? skeleton.dense->has_vertex_values() : skeleton.sparse->has_vertex_values()) return false;
    const vertex n = skeleton.size();
    if (!edge_collapse_pays(n, skeleton.edges, max_dimension, account, skeleton.bytes())) return false;
    accounted_vector<weighted_edge> edges(account, "the edges of the edge collapse");
    skeleton_edge_list(skeleton, edges, poller);
    skeleton.dense.reset();
    skeleton.sparse.reset();
    collapse_edges(n, edges, account, poller, edges.size() / edge_collapse_kept_share);
    flag_skeleton result;
    result.edges = edges.size();
    fill_skeleton(result, n, edges.items(), account);
    skeleton = std::move(result);
    return true;
}

}  // namespace flag_engine
}  // namespace mosk

#endif
