// Persistent homology of a cubical grid (cubical_grid.hpp).
//
// Dimension 0 is a union-find over the edges in filtration order (the elder
// rule: of two merging components the later born ends), its components
// numbered by vertex position on the grid. For each dimension d >= 1 the
// columns are the d-cells that did not end a (d-1)-class (clearing), taken
// in reverse filtration order; the pivot of a coboundary column is its
// earliest coface in filtration order. A column whose earliest coface is no
// pivot yet is paired at once (an emergent pair); only the other columns go
// through a heap, and only their reduced columns are stored.
//
// Apparent pairs of length 0 (sigma, tau: tau the earliest coface of sigma,
// sigma the latest face of tau, of one value) are never columns: sigma is
// skipped, tau is cleared from the next dimension, and a pivot found in no
// table is looked up as such a pair.
//
// Threads (parallel_steps.hpp): the cells of each dimension are found and
// sorted on the team; the columns are taken in windows. In a window every
// column is first looked at by the team against the pivots recorded before
// the window (its earliest coface, whether that is a pivot, and, when it
// is, its reduction as far as those pivots take it); then the calling thread
// records the columns in order, going on with a column's reduction where a
// pivot recorded within the window lets it. Pivots are never taken back, so
// every column gets the additions of the one-by-one reduction, in the same
// order: the barcode is the same for any number of threads. The union-find
// itself runs on the calling thread (the team finds the ends of each
// window of edges).
//
// Coefficients: the reduction is a template on the field (prime_field.hpp).
// Over Z/2 a column is a heap of cells that cancel in pairs, no coefficient
// stored; over Z/p, p an odd prime, every cell carries its coefficient (the
// signs of cubical_grid::for_each_signed_coface), a stored column is scaled
// so that its pivot's coefficient is 1, and the columns are reduced one by
// one on the calling thread (the cells are still found and sorted on the
// team).
//
// Within a dimension the finite intervals come in the filtration order of
// the cell that ends them, then the infinite ones in the order of the cell
// that starts them; pairs of length 0 are not recorded.
#ifndef MOSK_CUBICAL_ENGINE_REDUCTION_HPP
#define MOSK_CUBICAL_ENGINE_REDUCTION_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "../../legacy/barcode_collection.hpp"
#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"
#include "../prime_field.hpp"
#include "cubical_grid.hpp"
#include "parallel_steps.hpp"

namespace mosk {
namespace cubical_engine {

// Figures of one run, per dimension.
struct statistics {
    struct dimension {
        std::uint64_t cells = 0;     // present cells of the dimension
        std::uint64_t columns = 0;   // columns left after clearing and apparent pairs
        std::uint64_t apparent = 0;  // apparent pairs of length 0 started here
        std::uint64_t emergent = 0;  // paired at their earliest coface
        std::uint64_t reduced = 0;   // columns that needed additions
        std::uint64_t additions = 0; // columns added in all
    };
    std::vector<dimension> dimensions;
};

// Pivot -> its column: open addressing over cells (no cell is all ones),
// grown by doubling (charged) before it is half full. Lookups may run on
// several threads while no thread inserts.
class pivot_owners {
public:
    explicit pivot_owners(memory_account& account) : slots_(account, "the pivots of the cubical reduction") {}

    void clear() {
        slots_.clear_and_release();
        size_ = 0;
        mask_ = 0;
    }
    bool find(cell tau, cell& owner) const noexcept {
        if (size_ == 0) return false;
        for (std::size_t i = hash(tau) & mask_;; i = (i + 1) & mask_) {
            const entry& e = slots_[i];
            if (e.key == tau) {
                owner = e.owner;
                return true;
            }
            if (e.key == empty) return false;
        }
    }
    void insert(cell tau, cell owner) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        for (std::size_t i = hash(tau) & mask_;; i = (i + 1) & mask_) {
            entry& e = slots_[i];
            if (e.key == empty) {
                e = {tau, owner};
                ++size_;
                return;
            }
            if (e.key == tau) {
                e.owner = owner;
                return;
            }
        }
    }
    std::size_t size() const noexcept { return size_; }

private:
    struct entry {
        cell key;
        cell owner;
    };
    static constexpr cell empty = ~cell(0);
    static std::size_t hash(cell c) noexcept {
        c ^= c >> 33;
        c *= 0xff51afd7ed558ccdULL;
        c ^= c >> 33;
        return static_cast<std::size_t>(c);
    }
    void grow() {
        const std::size_t capacity = slots_.size() == 0 ? 1024 : 2 * slots_.size();
        accounted_vector<entry> old = std::move(slots_);
        slots_ = accounted_vector<entry>(old.account(), "the pivots of the cubical reduction");
        slots_.reserve(capacity);
        slots_.items().assign(capacity, entry{empty, 0});
        mask_ = capacity - 1;
        size_ = 0;
        for (const entry& e : old.items())
            if (e.key != empty) insert(e.key, e.owner);
    }

    accounted_vector<entry> slots_;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
};

// The reduction over the coefficient field `Field` (prime_field.hpp). Over
// z2_field a column is a heap of cells in which a cell present twice
// cancels, and no coefficient is stored; over a prime_field every cell of a
// column carries its coefficient.
template <typename Field>
class reduction {
public:
    reduction(const cubical_grid& grid, memory_account& account, cancellation_poller& poller, const Field& field)
        : grid_(grid), account_(account), poller_(poller), field_(field), ended_(account, "the pairs of the cubical reduction"),
          owner_(account), reduced_(account), stored_(account, "the reduced columns of the cubical reduction"),
          starts_(account, "the reduced columns of the cubical reduction"),
          coefficients_(account, "the reduced columns of the cubical reduction") {
        const std::size_t n = static_cast<std::size_t>(grid.cell_count());
        ended_.reserve(n);
        ended_.items().assign(n, 0);
        account_.charge(field_.bytes(), "the coefficient field of the cubical reduction");
    }
    ~reduction() { account_.release(field_.bytes()); }
    reduction(const reduction&) = delete;
    reduction& operator=(const reduction&) = delete;

    // Dimensions 0 to max_dimension (cells of dimension up to
    // max_dimension + 1 are looked at), on threads_for() the grid's size.
    barcode_collection<double> compute(unsigned long long max_dimension, statistics* figures = nullptr) {
        barcode_collection<double> result;
        team_context ctx(threads_for(static_cast<double>(grid_.cell_count()) * 16), poller_);
        ctx_ = &ctx;
        const unsigned top = static_cast<unsigned>(grid_.axis_count());
        if (figures != nullptr) figures->dimensions.assign(static_cast<std::size_t>(std::min<unsigned long long>(max_dimension, top)) + 1, {});
        dimension_zero(result, max_dimension >= 1 && top >= 1, figures);
        // Without a periodic axis the top dimension has no homology.
        const unsigned last = grid_.any_periodic() ? top : top - 1;
        for (unsigned d = 1; d <= max_dimension && d <= last; ++d)
            cohomology(d, result, figures != nullptr ? &figures->dimensions[d] : nullptr);
        ctx_ = nullptr;
        return result;
    }

private:
    using keys = accounted_vector<cell_key>;

    std::size_t block_count() const noexcept {
        return static_cast<std::size_t>((grid_.cell_count() + cells_per_block - 1) / cells_per_block);
    }

    // The present d-cells c for which keep(c, worker, coordinates of c)
    // holds, in filtration order.
    template <typename Keep>
    void sorted_cells(unsigned d, keys& out, const char* what, Keep keep) {
        const cell n = grid_.cell_count();
        gather_blocks(*ctx_, block_count(), account_, what, out, [&](std::size_t b, keys& part, unsigned worker) {
            const cell begin = b * cells_per_block, end = std::min<cell>(n, begin + cells_per_block);
            walk_dimension(grid_, begin, end, d, worker, [&](cell c, unsigned w, const std::uint64_t* x) {
                const double v = grid_.value(c);
                if (v == v && keep(c, w, x)) part.push_back({v, c});
            });
            ctx_->poller(worker).tick(end - begin);
        });
        sort_on_team(*ctx_, out, account_, [](const cell_key& a, const cell_key& b) { return a < b; });
    }

    // The union-find over the edges. With `mark`, the edges that end a
    // component are cleared from dimension 1.
    void dimension_zero(barcode_collection<double>& result, bool mark, statistics* figures) {
        const std::size_t axes = grid_.axis_count();
        // Components by vertex position: along axis i, (extent + 1) / 2
        // vertices.
        std::vector<std::uint64_t> vertex_count(axes), vertex_stride(axes);
        std::uint64_t positions = 1;
        for (std::size_t i = 0; i < axes; ++i) {
            vertex_count[i] = (grid_.extent(i) + 1) / 2;
            vertex_stride[i] = positions;
            positions *= vertex_count[i];
        }
        auto cell_of = [&](std::uint64_t p) {
            cell c = 0;
            for (std::size_t i = 0; i < axes; ++i) {
                c += 2 * (p % vertex_count[i]) * grid_.stride(i);
                p /= vertex_count[i];
            }
            return c;
        };
        keys edges(account_, "the edges of the cubical complex");
        present_cells(*ctx_, grid_, 1, account_, "the edges of the cubical complex", edges);
        // By vertex position: its parent, and its value (the birth of the
        // component while it is a root) beside it, in one cache line.
        struct node {
            std::uint64_t parent;
            double birth;
        };
        accounted_vector<node> nodes(account_, "the components of the cubical complex");
        nodes.reserve(static_cast<std::size_t>(positions));
        nodes.items().resize(static_cast<std::size_t>(positions));
        ctx_->team.run(static_cast<std::size_t>(positions), std::size_t(1) << 16,
                       [&](std::size_t lo, std::size_t hi, unsigned) {
                           for (std::size_t p = lo; p < hi; ++p) nodes[p] = {p, grid_.value(cell_of(p))};
                       });
        auto find = [&](std::uint64_t x) {
            while (nodes[x].parent != x) {
                nodes[x].parent = nodes[nodes[x].parent].parent;
                x = nodes[x].parent;
            }
            return x;
        };
        cancellation_poller& poller = ctx_->poller(0);
        // The ends of each edge by vertex position, found by the team a
        // window of edges at a time.
        auto ends_of = [&](cell e, std::uint64_t* at, std::uint64_t& lo_end, std::uint64_t& hi_end) {
            grid_.coordinates(e, at);
            std::uint64_t base = 0, step_lo = 0, step_hi = 0;
            for (std::size_t k = 0; k < axes; ++k) {
                if (at[k] & 1) {
                    const std::uint64_t lo = (at[k] - 1) / 2, hi = (at[k] + 1) / 2 == vertex_count[k] ? 0 : (at[k] + 1) / 2;
                    step_lo = lo * vertex_stride[k];
                    step_hi = hi * vertex_stride[k];
                } else {
                    base += at[k] / 2 * vertex_stride[k];
                }
            }
            lo_end = base + step_lo;
            hi_end = base + step_hi;
        };
        constexpr std::size_t edge_window = std::size_t(1) << 16;
        std::vector<std::uint64_t> ends(2 * std::min(edge_window, edges.size()));
        // The root of a component is its earliest vertex.
        for (std::size_t first = 0; first < edges.size(); first += edge_window) {
            const std::size_t size = std::min(edge_window, edges.size() - first);
            ctx_->team.run(size, 4096, [&](std::size_t lo, std::size_t hi, unsigned) {
                std::vector<std::uint64_t> at(axes);
                for (std::size_t j = lo; j < hi; ++j) ends_of(edges[first + j].c, at.data(), ends[2 * j], ends[2 * j + 1]);
            });
            poller.tick(8 * size);
            constexpr std::size_t ahead = 16;  // the ends of later edges fetched while this one is merged
            for (std::size_t j = 0; j < size; ++j) {
                if (j + ahead < size) {
                    __builtin_prefetch(&nodes[ends[2 * (j + ahead)]]);
                    __builtin_prefetch(&nodes[ends[2 * (j + ahead) + 1]]);
                }
                std::uint64_t a = find(ends[2 * j]), b = find(ends[2 * j + 1]);
                if (a == b) continue;
                // Positions are in the order of the cells' numbers.
                const double x = nodes[a].birth, y = nodes[b].birth;
                if (x < y || (x == y && a < b)) std::swap(a, b);
                // a is the later born: it ends.
                const double birth = nodes[a].birth, death = edges[first + j].value;
                if (death > birth) result.add_interval(0, right_open_interval<double>(birth, death));
                nodes[a].parent = b;
                if (mark) ended_[edges[first + j].c] = 1;
            }
        }
        edges.clear_and_release();
        // The roots, and the present vertices counted.
        const std::size_t blocks = static_cast<std::size_t>((positions + cells_per_block - 1) / cells_per_block);
        std::vector<std::uint64_t> present(blocks, 0);
        keys roots(account_, "the components of the cubical complex");
        gather_blocks(*ctx_, blocks, account_, "the components of the cubical complex", roots,
                      [&](std::size_t b, keys& part, unsigned worker) {
                          const std::uint64_t end = std::min<std::uint64_t>(positions, (b + 1) * cells_per_block);
                          for (std::uint64_t p = b * cells_per_block; p < end; ++p) {
                              const cell c = cell_of(p);
                              if (!grid_.present(c)) continue;
                              ++present[b];
                              if (nodes[p].parent == p) part.push_back({grid_.value(c), c});
                          }
                          ctx_->poller(worker).tick(4 * (end - b * cells_per_block));
                      });
        sort_on_team(*ctx_, roots, account_, [](const cell_key& x, const cell_key& y) { return x < y; });
        if (figures != nullptr) {
            std::uint64_t total = 0;
            for (std::uint64_t p : present) total += p;
            figures->dimensions[0].cells = total;
        }
        for (std::size_t i = 0; i < roots.size(); ++i) result.add_interval(0, right_open_interval<double>(roots[i].value));
    }

    // tau ends an apparent pair of length 0 with sigma.
    bool apparent_death(cell tau, cell& sigma) const { return grid_.apparent_face(tau, sigma); }

    // An entry of a column: a cell over Z/2, a cell and its coefficient (in
    // [1, p) once summed) over Z/p.
    struct term {
        cell c;
        std::uint32_t k;
    };
    using entry = typename std::conditional<Field::is_z2, cell, term>::type;
    static cell cell_of(cell c) noexcept { return c; }
    static cell cell_of(const term& t) noexcept { return t.c; }
    // The entry of cell c, its coefficient not yet known.
    static entry entry_of(cell c) noexcept {
        if constexpr (Field::is_z2) return c;
        else return term{c, 0};
    }

    // A column's heap: the earliest cell on top, a cell in as many entries
    // as it was added.
    struct later {
        const cubical_grid* grid;
        bool operator()(const entry& a, const entry& b) const { return grid->before(cell_of(b), cell_of(a)); }
    };
    struct column_heap {
        std::vector<entry> items;
        later order;
        void push(const entry& e) {
            items.push_back(e);
            std::push_heap(items.begin(), items.end(), order);
        }
        const entry& top() const { return items.front(); }
        void pop() {
            std::pop_heap(items.begin(), items.end(), order);
            items.pop_back();
        }
        bool empty() const { return items.empty(); }
    };

    // The earliest cell of the heap whose entries do not cancel (over Z/2 in
    // odd number, over Z/p of a sum other than 0), popped with that sum;
    // false when the column is zero.
    bool pop_pivot(column_heap& heap, entry& pivot) const {
        if constexpr (Field::is_z2) {
            while (!heap.empty()) {
                pivot = heap.top();
                heap.pop();
                if (heap.empty() || heap.top() != pivot) return true;
                heap.pop();
            }
        } else {
            while (!heap.empty()) {
                const cell c = heap.top().c;
                std::uint32_t sum = 0;
                while (!heap.empty() && heap.top().c == c) {
                    sum = field_.add(sum, heap.top().k);
                    heap.pop();
                }
                if (sum != 0) {
                    pivot = {c, sum};
                    return true;
                }
            }
        }
        return false;
    }

    // factor times the coboundary of sigma into the heap (over Z/p with the
    // signs of cubical_grid::for_each_signed_coface).
    void push_coboundary(cell sigma, std::uint32_t factor, column_heap& heap) const {
        if constexpr (Field::is_z2) {
            grid_.for_each_coface(sigma, [&](cell t) { heap.push(t); });
        } else {
            grid_.for_each_signed_coface(sigma, [&](cell t, int sign) {
                heap.push({t, field_.multiply(sign > 0 ? 1 : field_.negate(1), factor)});
            });
        }
    }

    // factor times the column of `owner` (a column already reduced, or one
    // whose coboundary is its column) into the heap.
    void add_column(cell owner, std::uint32_t factor, column_heap& heap) const {
        cell at = 0;
        if (reduced_.find(owner, at)) {
            const std::size_t p = static_cast<std::size_t>(at);
            for (std::size_t i = starts_[p]; i < starts_[p + 1]; ++i) {
                if constexpr (Field::is_z2) heap.push(stored_[i]);
                else heap.push({stored_[i], field_.multiply(coefficients_[i], factor)});
            }
        } else {
            push_coboundary(owner, factor, heap);
        }
    }

    // Over Z/p: the coefficient of `tau`, its pivot, in the column of
    // `owner` (1 in a stored column, which is scaled so).
    std::uint32_t pivot_coefficient(cell owner, cell tau) const {
        cell at = 0;
        if (reduced_.find(owner, at)) return 1;
        std::uint32_t k = 0;
        grid_.for_each_signed_coface(owner, [&](cell t, int sign) {
            if (t == tau) k = sign > 0 ? 1 : field_.negate(1);
        });
        return k;
    }

    // The owner of pivot tau (a (d + 1)-cell): the column whose pivot it
    // is, or the start of its apparent pair; false when it is free. A
    // (d + 1)-cell ends a pair exactly when it is marked in ended_.
    bool owner_of(cell tau, cell& owner) const {
        if (ended_[tau] && owner_.find(tau, owner)) return true;
        return apparent_death(tau, owner);
    }

    // Where a column of a window stands after the team has looked at it.
    struct slot {
        enum kind_t : std::uint8_t { essential, free_pivot, reducing } kind = essential;
        bool nonzero = false;
        entry pivot{};
        std::uint64_t added = 0;
        column_heap heap;
        std::vector<entry> kept;  // reducing and nonzero: the column, its pivot first
    };

    // The team's look at a column against the pivots recorded so far.
    void look_at(cell sigma, slot& s, cancellation_poller& poller) const {
        s.heap.items.clear();
        s.added = 0;
        cell first = 0, owner = 0;
        if (!grid_.earliest_coface(sigma, first)) {
            s.kind = slot::essential;
            return;
        }
        s.pivot = entry_of(first);
        if (!owner_of(first, owner)) {
            s.kind = slot::free_pivot;
            return;
        }
        s.kind = slot::reducing;
        push_coboundary(sigma, 1, s.heap);
        s.nonzero = pop_pivot(s.heap, s.pivot);
        go_on(s, poller);
        take_column(s);
    }

    // The reduced column out of the heap: its pivot, then the rest.
    void take_column(slot& s) const {
        s.kept.clear();
        if (!s.nonzero) return;
        s.kept.push_back(s.pivot);
        entry t{};
        while (pop_pivot(s.heap, t)) s.kept.push_back(t);
        if (s.heap.items.capacity() > 4096) std::vector<entry>().swap(s.heap.items);
    }

    // Adds the owners' columns while the pivot has an owner (over Z/p -a / b
    // times the owner's column: a the pivot's coefficient here, b there).
    void go_on(slot& s, cancellation_poller& poller) const {
        cell owner = 0;
        while (s.nonzero && owner_of(cell_of(s.pivot), owner)) {
            poller.tick(16);
            std::uint32_t factor = 1;
            if constexpr (!Field::is_z2)
                factor = field_.multiply(field_.negate(s.pivot.k), field_.inverse(pivot_coefficient(owner, s.pivot.c)));
            s.heap.push(s.pivot);
            add_column(owner, factor, s.heap);
            ++s.added;
            s.nonzero = pop_pivot(s.heap, s.pivot);
        }
    }

    // A finite interval: the cell that ends it, and its birth.
    struct finite {
        cell_key death;
        double birth;
    };

    // The columns of dimension d in filtration order: the present d-cells
    // that end no class of dimension d - 1 and start no apparent pair (whose
    // coface is then cleared from dimension d + 1); the tables of the
    // dimension emptied.
    void columns_of_dimension(unsigned d, keys& columns, std::uint64_t& present, std::uint64_t& apparent) {
        const unsigned threads = ctx_->team.size();
        std::vector<std::uint64_t> present_by(threads, 0), apparent_by(threads, 0);
        sorted_cells(d, columns, "the columns of the cubical reduction", [&](cell c, unsigned worker, const std::uint64_t* x) {
            ++present_by[worker];
            if (ended_[c]) return false;
            cell tau = 0;
            if (grid_.apparent_coface(c, x, tau)) {
                ended_[tau] = 1;  // a (d + 1)-cell: no other thread reads it in this step
                ++apparent_by[worker];
                return false;
            }
            return true;
        });
        for (std::uint64_t p : present_by) present += p;
        for (std::uint64_t a : apparent_by) apparent += a;
        owner_.clear();
        reduced_.clear();
        stored_.clear_and_release();
        starts_.clear_and_release();
        coefficients_.clear_and_release();
    }

    // The intervals of dimension d: the finite ones by their death cell,
    // then the infinite ones by their birth cell.
    void add_intervals(unsigned d, accounted_vector<finite>& pairs, keys& essential, barcode_collection<double>& result) {
        sort_on_team(*ctx_, pairs, account_, [](const finite& a, const finite& b) { return a.death < b.death; });
        for (std::size_t i = 0; i < pairs.size(); ++i)
            result.add_interval(d, right_open_interval<double>(pairs[i].birth, pairs[i].death.value));
        pairs.clear_and_release();
        sort_on_team(*ctx_, essential, account_, [](const cell_key& a, const cell_key& b) { return a < b; });
        for (std::size_t i = 0; i < essential.size(); ++i)
            result.add_interval(d, right_open_interval<double>(essential[i].value));
    }

    void cohomology(unsigned d, barcode_collection<double>& result, statistics::dimension* figures) {
        keys columns(account_, "the columns of the cubical reduction");
        std::uint64_t present = 0, apparent = 0;
        columns_of_dimension(d, columns, present, apparent);
        accounted_vector<finite> pairs(account_, "the intervals of the cubical reduction");
        keys essential(account_, "the essential classes of the cubical reduction");
        std::uint64_t emergent = 0, reduced = 0, additions = 0;
        const std::size_t n = columns.size();
        // Over Z/p the columns are reduced one by one on the calling thread:
        // windows of one column.
        const std::size_t window = std::min<std::size_t>(n, Field::is_z2 ? std::size_t(4096) * ctx_->team.size() : 1);
        std::vector<slot> slots(window);
        for (slot& s : slots) s.heap.order = later{&grid_};
        cancellation_poller& poller = ctx_->poller(0);
        // Columns in reverse filtration order: window [first - size, first).
        for (std::size_t first = n; first > 0;) {
            const std::size_t size = std::min(window, first);
            ctx_->team.run(size, 256, [&](std::size_t lo, std::size_t hi, unsigned worker) {
                for (std::size_t j = lo; j < hi; ++j) look_at(columns[first - 1 - j].c, slots[j], ctx_->poller(worker));
                ctx_->poller(worker).tick(4 * (hi - lo));
            });
            for (std::size_t j = 0; j < size; ++j) {
                poller.tick(4);
                slot& s = slots[j];
                const cell sigma = columns[first - 1 - j].c;
                if (s.kind == slot::essential) {
                    essential.push_back(columns[first - 1 - j]);
                    continue;
                }
                if (s.kind == slot::free_pivot) {
                    if (!ended_[cell_of(s.pivot)]) {  // still free: no column of the window took it
                        ++emergent;
                        pair(sigma, cell_of(s.pivot), pairs);
                        continue;
                    }
                    look_at(sigma, s, poller);
                } else if (s.nonzero && ended_[cell_of(s.pivot)]) {
                    // A column of the window took the pivot: go on from the column.
                    s.heap.items.assign(s.kept.begin() + 1, s.kept.end());
                    std::make_heap(s.heap.items.begin(), s.heap.items.end(), s.heap.order);
                    go_on(s, poller);
                    take_column(s);
                }
                ++reduced;
                additions += s.added;
                if (!s.nonzero) {
                    essential.push_back(columns[first - 1 - j]);
                    continue;
                }
                store_column(sigma, s.kept);
                pair(sigma, cell_of(s.pivot), pairs);
            }
            first -= size;
        }
        std::vector<slot>().swap(slots);
        columns.clear_and_release();
        add_intervals(d, pairs, essential, result);
        if (figures != nullptr) *figures = {present, n, apparent, emergent, reduced, additions};
    }

    // Keeps the reduced column of sigma (over Z/p scaled so that its
    // pivot's coefficient is 1).
    void store_column(cell sigma, const std::vector<entry>& column) {
        if (starts_.empty()) starts_.push_back(0);
        reduced_.insert(sigma, starts_.size() - 1);
        if constexpr (Field::is_z2) {
            for (cell t : column) stored_.push_back(t);
        } else {
            const std::uint32_t scale = field_.inverse(column.front().k);
            for (const term& t : column) {
                stored_.push_back(t.c);
                coefficients_.push_back(field_.multiply(t.k, scale));
            }
        }
        starts_.push_back(stored_.size());
    }

    template <typename Pairs>
    void pair(cell sigma, cell tau, Pairs& pairs) {
        owner_.insert(tau, sigma);
        ended_[tau] = 1;
        const double birth = grid_.value(sigma), death = grid_.value(tau);
        if (death > birth) pairs.push_back({cell_key{death, tau}, birth});
    }

    const cubical_grid& grid_;
    memory_account& account_;
    cancellation_poller& poller_;
    const Field field_;  // its bytes() charged to account_
    team_context* ctx_ = nullptr;
    accounted_vector<std::uint8_t> ended_;  // by cell: ends a pair (cleared from its dimension)
    pivot_owners owner_;                    // pivot -> its column, this dimension
    pivot_owners reduced_;                  // column -> its place in starts_, this dimension
    accounted_vector<cell> stored_;         // the reduced columns one after the other
    accounted_vector<std::size_t> starts_;  // where each begins, and the end of the last
    accounted_vector<std::uint32_t> coefficients_;  // beside stored_ (over Z/p only)
};

}  // namespace cubical_engine
}  // namespace mosk

#endif
