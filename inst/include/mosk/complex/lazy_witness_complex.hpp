// The lazy witness complex of de Silva and Carlsson: landmarks as vertices,
// every point of the metric space as a witness. The landmarks come from
// landmark_selection.hpp; the vectorised steps of the edge values from
// witness_kernels.hpp.
#ifndef MOSK_LAZY_WITNESS_COMPLEX_HPP
#define MOSK_LAZY_WITNESS_COMPLEX_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../legacy/basic_matrix.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"
#include "flag_complex.hpp"
#include "../metric/metric_spaces.hpp"
#include "../metric/landmark_selection.hpp"
#include "../runtime/parallel.hpp"
#include "witness_kernels.hpp"

#include "witness_profile.hpp"

namespace mosk {

namespace detail {

// Total order used for the relaxation lists: the numbers ascending, -0 before
// +0, and every NaN after every number (NaNs are equivalent to each other);
// kept for the entry points' results (COMPATIBILITY.md,
// `witness-relaxation-order`).
template <typename T>
inline bool relaxation_less(T x, T y) noexcept {
    if (y != y) return x == x;
    if (x != x) return false;
    if (x < y) return true;
    if (y < x) return false;
    return std::signbit(x) && !std::signbit(y);
}

// The value of witness w for an edge, given its distances dp, dq to the two
// landmarks and its relaxation m: the larger distance minus m, clamped at 0
// from below. A witness with a NaN distance to either landmark, or a NaN
// relaxation (fewer than nu landmarks at a known distance), does not witness
// the edge: +infinity. Of two equal zeros the larger is +0. Both rules are
// kept for the entry points' results (COMPATIBILITY.md, `witness-value`).
template <typename T>
inline T witness_value(T dp, T dq, T m) noexcept {
    if (dp != dp || dq != dq || m != m) return std::numeric_limits<T>::infinity();
    T a;
    if (dq > dp)
        a = dq;
    else if (dp > dq)
        a = dp;
    else
        a = std::signbit(dp) ? dq : dp;
    return m > a ? T(0) : a - m;
}

}  // namespace detail

// The flag complex of the lazy witness construction. Its vertices are the
// positions 0 .. L - 1 of the landmark list; every point of the metric space
// is a witness. Two landmarks p < q are joined at the value
//   e = min over witnesses w of max(D[p][w], D[q][w]) - m(w), clamped at 0,
// where D[p][w] is the distance from landmark p to point w and m(w) is the
// element at position nu of the ascending list 0, D[0][w], ..., D[L-1][w];
// the edge is kept when e is strictly below max_filtration_value (kept for
// the entry points' results, as is D[p][w] being distance(landmark, w),
// landmark first: COMPATIBILITY.md, `witness-cut-off-strict` and
// `witness-landmark-first`).
//
// Not-a-number distances: a NaN sorts after every number in the list of a
// witness, and a witness does not witness an edge (its value for it is
// +infinity) when its distance to either landmark or its relaxation is NaN.
// Infinite distances follow the arithmetic (inf - inf is NaN); the minimum
// starts at witness 0's value and is replaced only by strictly smaller ones,
// so such a NaN at witness 0 keeps that edge out. These rules are kept for
// the entry points' results (COMPATIBILITY.md, `witness-value` and
// `witness-minimum-in-order`).
template <typename T>
class lazy_witness_complex : public flag_complex<T> {
public:
    using typename flag_complex<T>::graph_type;
    using landmark_list = std::vector<unsigned long long>;

    // Borrowed: position p is vertex p, holding a point index of metric_space.
    const landmark_list* landmarks;
    // Which landmark distance relaxes a witness; 0 = none.
    unsigned long long nu;
    // Whether the edges above the cone value may be left out (see
    // cone_pruned_witnesses): the barcode stays the same, row for row, but
    // not with vertex values, so the caller says when.
    bool cut_at_cone = false;

    lazy_witness_complex(const finite_metric_space<T>& space, T max_filtration_value_,
                         unsigned long long max_simplex_dimension_, const landmark_list* landmarks_,
                         unsigned long long nu_)
        : flag_complex<T>(&space, max_filtration_value_, max_simplex_dimension_,
                          static_cast<unsigned long long>(landmarks_->size())),
          landmarks(landmarks_),
          nu(nu_) {}

    ~lazy_witness_complex() override = default;

    // Throws std::invalid_argument when nu exceeds the number of landmarks
    // while there are two or more of them (the relaxation list of a witness
    // has positions 0 .. L only).
    //
    // The witnesses are taken in blocks of consecutive points: a block's
    // L x width table is filled (landmark as first argument of distance, each
    // landmark-point pair queried once), relaxed and reduced to a minimum per
    // landmark pair, and the minima of the blocks are combined in witness
    // order. The results are those of the whole L x n table taken at once,
    // for every number of threads the blocks are shared among.
    graph_type* create_1_skeleton() override {
        const landmark_list& list = *landmarks;
        const std::size_t L = list.size();
        if (L >= 2 && nu > static_cast<unsigned long long>(L))
            throw std::invalid_argument("lazy_witness_complex: nu (" + std::to_string(nu) +
                                        ") exceeds the number of landmarks (" + std::to_string(L) + ")");
        std::unique_ptr<graph_type> graph(new graph_type());
        if (L < 2) return graph.release();  // no pair of landmarks

        if (L - 1 > std::numeric_limits<std::size_t>::max() / L / 2) throw std::bad_alloc();
        const std::size_t pair_count = L * (L - 1) / 2;
        // edge_value[first_pair(p) + q - p - 1] for p < q; 0 when there is no
        // witness at all.
        std::vector<T> edge_value(pair_count, T(0));
        const unsigned long long n = this->metric_space->size();
        T cone = std::numeric_limits<T>::infinity();
        if (n > 0 && !(cut_at_cone && L >= 3 && cone_pruned_witnesses(list, n, edge_value, cone)))
            reduce_witnesses(list, n, edge_value);

        MOSK_WITNESS_PHASE(edges);
        // Nothing above the cone value when the witnesses were pruned by it.
        const T cut = this->max_filtration_value <= cone || this->max_filtration_value != this->max_filtration_value
                          ? this->max_filtration_value
                          : std::nextafter(cone, std::numeric_limits<T>::infinity());
        for (std::size_t q = 1; q < L; ++q)
            for (std::size_t p = 0; p < q; ++p) {
                const T e = edge_value[first_pair(p, L) + (q - p - 1)];
                if (e < cut)
                    store_edge(*graph, static_cast<unsigned long long>(p), static_cast<unsigned long long>(q), e);
            }
        return graph.release();
    }

private:
    static std::size_t first_pair(std::size_t p, std::size_t L) noexcept { return p * (2 * L - p - 1) / 2; }

    // Witnesses per block: the block's table is about 256 KiB.
    static std::size_t block_width(std::size_t L, unsigned long long n) {
        std::size_t width = (std::size_t(32768) / L) & ~std::size_t(7);
        if (width < 16) width = 16;
        if (static_cast<unsigned long long>(width) > n) width = static_cast<std::size_t>(n);
        return width;
    }

    static bool plain_row(const T* row, std::size_t count) noexcept {
        bool plain = true;
        for (std::size_t j = 0; j < count; ++j) plain &= detail::plain_value(row[j]);
        return plain;
    }

    // Whether m(w) of a block of plain entries comes from the compare-exchange
    // network (nu + 1 slots) rather than from sorted lists.
    bool uses_network() const noexcept { return nu != 0 && nu < 16; }

    // One thread's buffers for the blocks it reduces.
    struct block_buffers {
        basic_matrix<T> table;
        std::vector<T> relaxation;
        std::vector<T> block_min;  // minima of one row against the rows below
        // The smallest list entries of each witness of a block, and one list.
        std::vector<T> slots;
        std::vector<T> one_list;
        std::vector<unsigned long long> witnesses;  // the block's points

        block_buffers(std::size_t L, std::size_t width, std::size_t slot_count, std::size_t list_length)
            : table(L, width),
              relaxation(width),
              block_min(L),
              slots(slot_count),
              one_list(list_length),
              witnesses(width) {}

        static std::uint64_t bytes(std::size_t L, std::size_t width, std::size_t slot_count,
                                   std::size_t list_length) noexcept {
            return (static_cast<std::uint64_t>(L) * width + width + L + slot_count + list_length) * sizeof(T) +
                   width * sizeof(unsigned long long);
        }
    };

    // The witnesses run on thread_count() threads in chunks of consecutive
    // blocks. Each chunk keeps a list of minima of its own: the first chunk
    // in edge_value itself, starting at witness 0's value as the whole table
    // would; every other chunk starting at +infinity. The lists are then
    // combined in chunk order, a chunk's minimum replacing the running one
    // only when strictly smaller.
    //
    // This is the in-order minimum of the whole table bit for bit, however
    // the witnesses are cut into chunks, NaN and zeros of both signs
    // included. Taken witness by witness, the minimum is NaN when witness
    // 0's value is NaN (no value is smaller than NaN), and otherwise the
    // first smallest of the values that are not NaN (a NaN value is never
    // smaller, so it is passed over). The first chunk's list is the former
    // over its own witnesses. A later chunk's holds the first smallest of its
    // values that are not NaN, or +infinity when all are NaN, which passes
    // over them just as well: +infinity has one bit pattern and is smaller
    // than no value. Taking a later chunk's minimum only when strictly
    // smaller keeps the earlier of two equal minima (+0 and -0 among them),
    // as the witness-by-witness loop does.
    void reduce_witnesses(const landmark_list& list, unsigned long long n, std::vector<T>& edge_value) const {
        const std::size_t L = list.size();
        const std::size_t width = block_width(L, n);
        const unsigned long long blocks = (n + width - 1) / width;
        const std::size_t kept = static_cast<std::size_t>(nu) + 1;
        const std::size_t slot_count = uses_network() ? (kept + 1) * width : 0;
        const std::size_t list_length = nu != 0 ? L + 1 : 0;
        const std::size_t pair_count = edge_value.size();

        // About four chunks per thread, so that a thread that falls behind
        // holds up little, or one per thread when the lists of minima would
        // pass 64 MiB; a block (hundreds of microseconds of distances and
        // maxima) is the least chunk. One chunk when the extra lists and
        // buffers do not fit the memory limit.
        const unsigned threads = thread_team::in_worker() ? 1u : thread_count();
        const std::uint64_t list_bytes = static_cast<std::uint64_t>(pair_count) * sizeof(T);
        std::uint64_t chunks = threads <= 1 ? 1 : std::min<std::uint64_t>(blocks, 4ull * threads);
        if (chunks > threads && (chunks - 1) * list_bytes > (std::uint64_t(64) << 20))
            chunks = std::min<std::uint64_t>(blocks, threads);
        unsigned long long blocks_per_chunk = (blocks + chunks - 1) / chunks;
        chunks = (blocks + blocks_per_chunk - 1) / blocks_per_chunk;
        unsigned team_size = static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks));

        memory_account account;
        if (chunks > 1) {
            const std::uint64_t buffer_bytes = block_buffers::bytes(L, width, slot_count, list_length);
            try {
                account.charge((chunks - 1) * list_bytes + (team_size - 1) * buffer_bytes,
                               "the minima and buffers of the threads");
            } catch (const memory_limit_exceeded&) {
                chunks = 1;
                blocks_per_chunk = blocks;
                team_size = 1;
            }
        }
        std::vector<std::vector<T>> chunk_minima(static_cast<std::size_t>(chunks - 1));
        for (std::vector<T>& m : chunk_minima) m.assign(pair_count, std::numeric_limits<T>::infinity());

        thread_team team(team_size);
        std::vector<std::unique_ptr<block_buffers>> buffers(team.size());
        cancellation_poller poller;  // the calling thread's
        team.run(static_cast<std::size_t>(chunks), 1, [&](std::size_t begin, std::size_t end, unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? poller : own;
            if (!buffers[worker]) buffers[worker].reset(new block_buffers(L, width, slot_count, list_length));
            for (std::size_t k = begin; k < end; ++k) {
                const unsigned long long from = k * blocks_per_chunk * width;
                const unsigned long long to = std::min<unsigned long long>(n, (k + 1) * blocks_per_chunk * width);
                T* minima = k == 0 ? edge_value.data() : chunk_minima[k - 1].data();
                reduce_witness_range(list, from, to, width, *buffers[worker], minima, check);
            }
        });
        for (const std::vector<T>& m : chunk_minima)
            for (std::size_t j = 0; j < pair_count; ++j)
                if (m[j] < edge_value[j]) edge_value[j] = m[j];
    }

    // The witnesses [from, to) in blocks of `width` (from is a multiple of
    // it) into `minima`, whose values are taken as the running minima unless
    // from is 0.
    void reduce_witness_range(const landmark_list& list, unsigned long long from, unsigned long long to,
                              std::size_t width, block_buffers& buffers, T* minima,
                              cancellation_poller& poller) const {
        const std::size_t L = list.size();
        basic_matrix<T>& table = buffers.table;
        for (unsigned long long begin = from; begin < to; begin += width) {
            const std::size_t count = static_cast<std::size_t>(to - begin < width ? to - begin : width);
            poller.tick(static_cast<std::uint64_t>(L) * L / 2 * count + static_cast<std::uint64_t>(L) * count);
            bool plain = true;
            {
                MOSK_WITNESS_PHASE(table);
                for (std::size_t j = 0; j < count; ++j) buffers.witnesses[j] = begin + j;
                this->metric_space->distance_table(list.data(), L, buffers.witnesses.data(), count, table.rows);
                for (std::size_t p = 0; p < L && plain; ++p) plain = plain_row(table.rows[p], count);
            }
            {
                MOSK_WITNESS_PHASE(relaxations);
                if (nu == 0)
                    std::fill(buffers.relaxation.begin(), buffers.relaxation.begin() + count, T(0));
                else if (plain && uses_network())
                    smallest_entries(table, count, static_cast<std::size_t>(nu) + 1, buffers.slots,
                                     buffers.relaxation);
                else
                    sorted_lists(table, count, buffers.one_list, buffers.relaxation);
            }
            MOSK_WITNESS_PHASE(edges);
            const bool first_block = begin == 0;
            if (plain)
                reduce_plain_block(table, count, buffers.relaxation, first_block, minima, buffers.block_min);
            else
                reduce_block_in_order(table, count, buffers.relaxation, first_block, minima);
        }
    }

    // m(w) for a block of plain entries: the kept = nu + 1 smallest elements
    // of the list 0, D[0][w], ..., D[L-1][w] by compare-exchange, one table
    // row at a time; m(w) is the largest of them.
    void smallest_entries(const basic_matrix<T>& table, std::size_t count, std::size_t kept,
                          std::vector<T>& slots, std::vector<T>& relaxation) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        const std::size_t stride = static_cast<std::size_t>(table.column_count);
        T* s = slots.data();
        T* x = s + kept * stride;  // the entry travelling down the slots
        std::fill(s, s + count, T(0));
        for (std::size_t t = 1; t < kept; ++t)
            std::fill(s + t * stride, s + t * stride + count, std::numeric_limits<T>::infinity());
        for (std::size_t p = 0; p < L; ++p) {
            std::copy(table.rows[p], table.rows[p] + count, x);
            // Each slot keeps the smaller of itself and x, x goes on with
            // the larger.
            for (std::size_t t = 0; t < kept; ++t) detail::compare_exchange(s + t * stride, x, count);
        }
        const T* last = s + (kept - 1) * stride;
        std::copy(last, last + count, relaxation.begin());
    }

    // m(w) by the list itself: 0 followed by the witness's column, ordered by
    // relaxation_less up to position nu.
    void sorted_lists(const basic_matrix<T>& table, std::size_t count, std::vector<T>& list,
                      std::vector<T>& relaxation) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        for (std::size_t j = 0; j < count; ++j) {
            list[0] = T(0);
            for (std::size_t p = 0; p < L; ++p) list[p + 1] = table.rows[p][j];
            std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(nu), list.end(),
                             detail::relaxation_less<T>);
            relaxation[j] = list[static_cast<std::size_t>(nu)];
        }
    }

    // The edge values up to the cone value, when every distance is plain
    // (else false, and nothing is kept). Let B be the least, over landmarks
    // c, of the largest value of c's edges. At B the landmark c of that least
    // is joined to every other, so the flag complex is a cone there and
    // after: no class is born or dies above B but with an interval of length
    // 0, and the edges up to B, an initial segment of the filtration order,
    // give the same rows (the argument of flag_engine/enclosing_radius.hpp
    // for Rips).
    //
    // The steps:
    // - every witness's nearest landmark among the landmarks nearest to its
    //   nearest one of the first landmarks (a coarse net), to take the
    //   witnesses in groups that lie close together (this only orders the
    //   work);
    // - every stride-th witness of that order (a sample) for the values of
    //   the edges of a few landmarks c, those of least largest landmark
    //   distance. A value over some witnesses is at least the one over all,
    //   so the largest value of c's edges over the sample is at least the
    //   largest over all, and the least of these over the few c is an upper
    //   bound S >= B;
    // - the sample again, then every witness, in blocks of the grouped
    //   order, to reduce the pairs of landmarks p, q with U[p][w] <= S and
    //   U[q][w] <= S for some witnesses w of the block (U as in
    //   reduce_plain_block). An edge of value e <= S is the larger of U[p][w]
    //   and U[q][w] for some witness w, both then at most S: its value over
    //   those pairs is the value over all, and so are those of every edge of
    //   a landmark whose edges are all at most S. The landmark c of the bound
    //   S is one of these, so B is the least largest value over them. The
    //   minima over the sample start those over every witness, which lets a
    //   block leave out each pair it cannot lower (reduce_pairs).
    // On plain values the minimum of a pair's values is one number whatever
    // the order of the witnesses: the values up to B are those of
    // reduce_witnesses bit for bit; the others are left at +infinity, and
    // `cone` is set to B.
    bool cone_pruned_witnesses(const landmark_list& list, unsigned long long n, std::vector<T>& edge_value,
                               T& cone) const {
        const std::size_t L = list.size();
        const finite_metric_space<T>& space = *this->metric_space;
        // The apexes: the landmarks of least largest landmark distance.
        std::vector<std::pair<T, std::size_t>> reach(L);
        {
            std::vector<T> among(L);
            T* const row = among.data();
            for (std::size_t p = 0; p < L; ++p) {
                space.distance_table(list.data() + p, 1, list.data(), L, &row);
                T top = 0;
                for (std::size_t q = 0; q < L; ++q) {
                    if (q == p) continue;
                    const T d = row[q];
                    if (!detail::plain_value(d)) return false;
                    if (d > top) top = d;
                }
                reach[p] = {top, p};
            }
        }
        const std::size_t apexes = std::min<std::size_t>(L, 8);
        std::partial_sort(reach.begin(), reach.begin() + static_cast<std::ptrdiff_t>(apexes), reach.end());
        // The coarse net and the sample.
        const std::size_t coarse = std::min<std::size_t>(L, std::max<std::size_t>(16, L / 8));
        const unsigned long long stride = std::min<unsigned long long>(16, std::max<unsigned long long>(1, n / 32768));
        const unsigned long long sampled = (n + stride - 1) / stride;

        const std::size_t width = block_width(L, n);
        const std::size_t kept = static_cast<std::size_t>(nu) + 1;
        const std::size_t slot_count = uses_network() ? (kept + 1) * width : 0;
        const std::size_t list_length = nu != 0 ? L + 1 : 0;
        const std::size_t pair_count = edge_value.size();
        const unsigned threads = thread_team::in_worker() ? 1u : thread_count();
        const std::uint64_t blocks = (n + width - 1) / width;
        const std::uint64_t chunks = std::max<std::uint64_t>(1, std::min<std::uint64_t>(blocks, threads));
        // Blocks are taken a few at a time by whichever thread is free; each
        // thread keeps minima of its own (on plain values the order of the
        // witnesses does not matter).
        const std::size_t grain = static_cast<std::size_t>(std::max<std::uint64_t>(1, blocks / (16 * chunks)));
        const std::uint64_t sample_blocks = (sampled + width - 1) / width;
        const std::size_t sample_grain =
            static_cast<std::size_t>(std::max<std::uint64_t>(1, sample_blocks / (16 * chunks)));
        const std::uint64_t buffer_bytes = block_buffers::bytes(L, width, slot_count, list_length);
        memory_account account;
        const std::uint64_t held = chunks * (static_cast<std::uint64_t>(pair_count) * sizeof(T) + buffer_bytes) +
                                   static_cast<std::uint64_t>(n) * (sizeof(unsigned long long) + sizeof(std::uint32_t)) +
                                   chunks * apexes * L * sizeof(T);
        account.charge(held, "the witnesses grouped by landmark");
        struct release_guard {
            memory_account& a;
            std::uint64_t bytes;
            ~release_guard() { a.release(bytes); }
        } guard{account, held};
        thread_team team(static_cast<unsigned>(std::min<std::uint64_t>(threads, chunks)));
        std::vector<std::unique_ptr<block_buffers>> buffers(team.size());
        cancellation_poller poller;
        std::vector<char> chunk_plain(static_cast<std::size_t>(chunks), 1);
        auto buffers_of = [&](unsigned worker) -> block_buffers& {
            if (!buffers[worker]) buffers[worker].reset(new block_buffers(L, width, slot_count, list_length));
            return *buffers[worker];
        };

        // The table of the block's witnesses b.witnesses[0 .. count), relaxed
        // (the entries U); false when a distance is not plain.
        auto fill_table = [&](block_buffers& b, std::size_t count) {
            space.distance_table(list.data(), L, b.witnesses.data(), count, b.table.rows);
            for (std::size_t p = 0; p < L; ++p)
                if (!plain_row(b.table.rows[p], count)) return false;
            if (nu == 0)
                std::fill(b.relaxation.begin(), b.relaxation.begin() + count, T(0));
            else if (uses_network())
                smallest_entries(b.table, count, kept, b.slots, b.relaxation);
            else
                sorted_lists(b.table, count, b.one_list, b.relaxation);
            for (std::size_t p = 0; p < L; ++p) detail::relax_row(b.table.rows[p], b.relaxation.data(), count);
            return true;
        };

        // Each witness's nearest landmark of the coarse net, then its nearest
        // among the landmarks nearest to that one (the grouping only orders
        // the work: it needs no triangle inequality).
        const std::size_t candidates = std::min<std::size_t>(L, 32);
        std::vector<unsigned long long> near_coarse(coarse * candidates);  // positions in the list
        {
            std::vector<T> row(L);
            std::vector<std::pair<T, std::size_t>> by_distance(L);
            T* const out = row.data();
            for (std::size_t c = 0; c < coarse; ++c) {
                space.distance_table(list.data() + c, 1, list.data(), L, &out);
                for (std::size_t q = 0; q < L; ++q) by_distance[q] = {q == c ? T(0) : row[q], q};
                std::partial_sort(by_distance.begin(), by_distance.begin() + static_cast<std::ptrdiff_t>(candidates),
                                  by_distance.end());
                for (std::size_t i = 0; i < candidates; ++i)
                    near_coarse[c * candidates + i] = static_cast<unsigned long long>(by_distance[i].second);
            }
        }
        std::vector<std::uint32_t> nearest(static_cast<std::size_t>(n));
        team.run(static_cast<std::size_t>(blocks), grain, [&](std::size_t begin, std::size_t end, unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? poller : own;
            block_buffers& b = buffers_of(worker);
            std::vector<T> best(width);
            std::vector<unsigned long long> points(candidates);
            {
                for (std::uint64_t blk = begin; blk < end; ++blk) {
                    const unsigned long long first = blk * width;
                    const std::size_t count = static_cast<std::size_t>(std::min<unsigned long long>(width, n - first));
                    check.tick(static_cast<std::uint64_t>(coarse + candidates) * count);
                    for (std::size_t j = 0; j < count; ++j) b.witnesses[j] = first + j;
                    space.distance_table(list.data(), coarse, b.witnesses.data(), count, b.table.rows);
                    std::uint32_t* at = nearest.data() + first;
                    std::copy(b.table.rows[0], b.table.rows[0] + count, best.begin());
                    std::fill(at, at + count, 0u);
                    for (std::size_t p = 1; p < coarse; ++p) {
                        const T* row = b.table.rows[p];
                        for (std::size_t j = 0; j < count; ++j) {
                            const bool nearer = row[j] < best[j];
                            best[j] = nearer ? row[j] : best[j];
                            at[j] = nearer ? static_cast<std::uint32_t>(p) : at[j];
                        }
                    }
                    for (std::size_t j = 0; j < count; ++j) {
                        const unsigned long long* cand = near_coarse.data() + at[j] * candidates;
                        for (std::size_t i = 0; i < candidates; ++i) points[i] = list[cand[i]];
                        space.distance_table(points.data(), candidates, &b.witnesses[j], 1, b.table.rows);
                        std::size_t pick = 0;
                        for (std::size_t i = 1; i < candidates; ++i)
                            if (b.table.rows[i][0] < b.table.rows[pick][0]) pick = i;
                        at[j] = static_cast<std::uint32_t>(cand[pick]);
                    }
                }
            }
        });

        // The witnesses in the order of their nearest landmark.
        std::vector<unsigned long long> order(static_cast<std::size_t>(n));
        {
            std::vector<std::size_t> start(L + 1, 0);
            for (std::uint32_t q : nearest) ++start[q + 1];
            for (std::size_t q = 0; q < L; ++q) start[q + 1] += start[q];
            for (unsigned long long w = 0; w < n; ++w) order[start[nearest[static_cast<std::size_t>(w)]]++] = w;
        }
        nearest = std::vector<std::uint32_t>();

        // The block of `count` witnesses order[first + i * step], filled.
        auto fill_block = [&](block_buffers& b, unsigned long long first, unsigned long long step, std::size_t count) {
            for (std::size_t j = 0; j < count; ++j) b.witnesses[j] = order[static_cast<std::size_t>(first + j * step)];
            return fill_table(b, count);
        };
        // The sample: the witnesses order[i * stride], in blocks.
        auto sample_block = [&](std::uint64_t blk, block_buffers& b) {
            const unsigned long long first = blk * width;
            const std::size_t count = static_cast<std::size_t>(std::min<unsigned long long>(width, sampled - first));
            return std::make_pair(fill_block(b, first * stride, stride, count), count);
        };

        // The apexes' edge values over the sample.
        std::vector<std::vector<T>> apex_rows(static_cast<std::size_t>(chunks),
                                              std::vector<T>(apexes * L, std::numeric_limits<T>::infinity()));
        team.run(static_cast<std::size_t>(sample_blocks), sample_grain, [&](std::size_t begin, std::size_t end,
                                                                            unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? poller : own;
            block_buffers& b = buffers_of(worker);
            std::vector<const T*> rows(L);
            const std::size_t k = worker;
            {
                for (std::uint64_t blk = begin; blk < end; ++blk) {
                    const std::pair<bool, std::size_t> filled = sample_block(blk, b);
                    const std::size_t count = filled.second;
                    check.tick(static_cast<std::uint64_t>(L) * count * (apexes + 1));
                    if (!filled.first) {
                        chunk_plain[k] = 0;
                        return;
                    }
                    for (std::size_t p = 0; p < L; ++p) rows[p] = b.table.rows[p];
                    for (std::size_t a = 0; a < apexes; ++a) {
                        detail::min_of_maxima_rows<T>(b.table.rows[reach[a].second], rows.data(), L, count,
                                                      b.block_min.data());
                        T* mine = apex_rows[k].data() + a * L;
                        for (std::size_t q = 0; q < L; ++q)
                            if (b.block_min[q] < mine[q]) mine[q] = b.block_min[q];
                    }
                }
            }
        });
        for (char plain : chunk_plain)
            if (!plain) return false;
        T bound = std::numeric_limits<T>::infinity();
        for (std::size_t a = 0; a < apexes; ++a) {
            T top = 0;
            for (std::size_t q = 0; q < L; ++q) {
                if (q == reach[a].second) continue;
                T v = std::numeric_limits<T>::infinity();
                for (std::uint64_t k = 0; k < chunks; ++k) v = std::min(v, apex_rows[static_cast<std::size_t>(k)][a * L + q]);
                top = std::max(top, v);
            }
            bound = std::min(bound, top);
        }
        apex_rows = std::vector<std::vector<T>>();

        // A block's pairs among its landmarks within the bound into `minima`.
        // A pair is left out when the larger of its two landmarks' least
        // entries in the block is not below the pair's running minimum: no
        // witness of the block has a smaller value for it.
        struct pair_scratch {
            std::vector<std::size_t> near;
            std::vector<T> least;
            std::vector<const T*> rows;
            std::vector<std::size_t> partners;
        };
        auto reduce_pairs = [&](block_buffers& b, std::size_t count, T* minima, pair_scratch& s) {
            s.near.clear();
            s.least.clear();
            for (std::size_t p = 0; p < L; ++p) {
                const T* row = b.table.rows[p];
                T least = row[0];
                for (std::size_t j = 1; j < count; ++j) least = row[j] < least ? row[j] : least;
                if (least <= bound) {
                    s.near.push_back(p);
                    s.least.push_back(least);
                }
            }
            s.rows.resize(s.near.size());
            s.partners.resize(s.near.size());
            std::uint64_t work = 0;
            for (std::size_t i = 0; i + 1 < s.near.size(); ++i) {
                const std::size_t p = s.near[i];
                T* e = minima + first_pair(p, L);
                const T own = s.least[i];
                std::size_t taken = 0;
                for (std::size_t r = i + 1; r < s.near.size(); ++r) {
                    const std::size_t q = s.near[r];
                    const T running = e[q - p - 1];
                    s.partners[taken] = q;
                    taken += static_cast<std::size_t>((own < running) & (s.least[r] < running));
                }
                if (taken == 0) continue;
                for (std::size_t r = 0; r < taken; ++r) s.rows[r] = b.table.rows[s.partners[r]];
                work += taken;
                detail::min_of_maxima_rows<T>(b.table.rows[p], s.rows.data(), taken, count, b.block_min.data());
                for (std::size_t r = 0; r < taken; ++r) {
                    T& slot = e[s.partners[r] - p - 1];
                    if (b.block_min[r] < slot) slot = b.block_min[r];
                }
            }
            return work * count + static_cast<std::uint64_t>(s.near.size()) * s.near.size() / 2;
        };

        // The running minima of the threads: the first in edge_value, the
        // others in chunk_minima, all started at once from the values over
        // the sample (at least the values over all witnesses), capped just
        // above the bound (only the values up to it are kept).
        std::vector<std::vector<T>> chunk_minima(static_cast<std::size_t>(chunks - 1));
        std::fill(edge_value.begin(), edge_value.end(), std::numeric_limits<T>::infinity());
        auto minima_of = [&](std::size_t k) { return k == 0 ? edge_value.data() : chunk_minima[k - 1].data(); };
        for (std::vector<T>& m : chunk_minima) m.assign(pair_count, std::numeric_limits<T>::infinity());
        team.run(static_cast<std::size_t>(sample_blocks), sample_grain, [&](std::size_t begin, std::size_t end,
                                                                            unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? poller : own;
            block_buffers& b = buffers_of(worker);
            pair_scratch s;
            const std::size_t k = worker;
            {
                for (std::uint64_t blk = begin; blk < end; ++blk) {
                    const std::pair<bool, std::size_t> filled = sample_block(blk, b);
                    check.tick(static_cast<std::uint64_t>(L) * filled.second +
                               reduce_pairs(b, filled.second, minima_of(k), s));
                }
            }
        });
        const T above = std::nextafter(bound, std::numeric_limits<T>::infinity());
        for (std::size_t k = 1; k < chunks; ++k) {
            const T* m = chunk_minima[k - 1].data();
            for (std::size_t j = 0; j < pair_count; ++j)
                if (m[j] < edge_value[j]) edge_value[j] = m[j];
        }
        for (T& e : edge_value)
            if (!(e < above)) e = above;
        for (std::vector<T>& m : chunk_minima) m = edge_value;

        // Every witness, in the blocks of the grouped order.
        team.run(static_cast<std::size_t>(blocks), grain, [&](std::size_t begin, std::size_t end, unsigned worker) {
            cancellation_poller own;
            cancellation_poller& check = worker == 0 ? poller : own;
            block_buffers& b = buffers_of(worker);
            pair_scratch s;
            const std::size_t k = worker;
            {
                T* minima = minima_of(k);
                for (std::uint64_t blk = begin; blk < end; ++blk) {
                    const unsigned long long first = blk * width;
                    const std::size_t count = static_cast<std::size_t>(std::min<unsigned long long>(width, n - first));
                    if (!fill_block(b, first, 1, count)) {
                        chunk_plain[k] = 0;
                        return;
                    }
                    check.tick(static_cast<std::uint64_t>(L) * count + reduce_pairs(b, count, minima, s));
                }
            }
        });
        for (char plain : chunk_plain)
            if (!plain) return false;
        for (const std::vector<T>& m : chunk_minima)
            for (std::size_t j = 0; j < pair_count; ++j)
                if (m[j] < edge_value[j]) edge_value[j] = m[j];
        // B: the least largest edge value of a landmark whose edges are all
        // within the bound.
        std::vector<T> top(L, T(0));
        for (std::size_t p = 0; p + 1 < L; ++p) {
            const T* e = edge_value.data() + first_pair(p, L);
            for (std::size_t q = p + 1; q < L; ++q) {
                const T v = e[q - p - 1];
                const T reached = v <= bound ? v : std::numeric_limits<T>::infinity();
                if (reached > top[p]) top[p] = reached;
                if (reached > top[q]) top[q] = reached;
            }
        }
        const T least = *std::min_element(top.begin(), top.end());
        for (T& e : edge_value)
            if (e > least) e = std::numeric_limits<T>::infinity();
        cone = least;
        return true;
    }

    // A block of plain entries. With U[p][w] = max(D[p][w] - m(w), 0) the
    // value of witness w for the edge {p, q} is max(U[p][w], U[q][w]) exactly
    // (subtracting m(w) rounds monotonically), so each pair needs only the
    // minimum of maxima of two table rows.
    void reduce_plain_block(basic_matrix<T>& table, std::size_t count, const std::vector<T>& relaxation,
                            bool first_block, T* minima, std::vector<T>& block_min) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        const T* m = relaxation.data();
        for (std::size_t p = 0; p < L; ++p) detail::relax_row(table.rows[p], m, count);
        for (std::size_t p = 0; p + 1 < L; ++p) {
            const std::size_t rows_below = L - p - 1;
            detail::min_of_maxima_rows<T>(table.rows[p], table.rows + p + 1, rows_below, count, block_min.data());
            T* e = minima + first_pair(p, L);
            if (first_block) {
                std::copy(block_min.begin(), block_min.begin() + rows_below, e);
            } else {
                for (std::size_t j = 0; j < rows_below; ++j)
                    if (block_min[j] < e[j]) e[j] = block_min[j];
            }
        }
    }

    // Any other block: witness by witness in ascending order, the running
    // minimum replaced only by a strictly smaller value.
    void reduce_block_in_order(const basic_matrix<T>& table, std::size_t count, const std::vector<T>& relaxation,
                               bool first_block, T* minima) const {
        const std::size_t L = static_cast<std::size_t>(table.row_count);
        const T* m = relaxation.data();
        for (std::size_t p = 0; p + 1 < L; ++p) {
            const T* dp = table.rows[p];
            T* e = minima + first_pair(p, L);
            for (std::size_t q = p + 1; q < L; ++q) {
                const T* dq = table.rows[q];
                std::size_t j = 0;
                T best;
                if (first_block) {
                    best = detail::witness_value(dp[0], dq[0], m[0]);
                    j = 1;
                } else {
                    best = e[q - p - 1];
                }
                for (; j < count; ++j) {
                    const T v = detail::witness_value(dp[j], dq[j], m[j]);
                    if (v < best) best = v;
                }
                e[q - p - 1] = best;
            }
        }
    }
};

}  // namespace mosk

#endif
