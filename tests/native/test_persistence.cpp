// Filtrations to barcodes: simplex order, the stream and its sort, the
// barcode collection, and the persistence reduction against a literal
// implementation of the marking algorithm kept here as the oracle.
#include <gtest/gtest.h>

#include <mosk/mosk.hpp>

#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using S = mosk::simplex<unsigned long long>;
using stream_t = mosk::simplex_stream<S, double>;
using ull = unsigned long long;
const double inf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so expected rows that may hold it go through same_rows or
// std::isnan rather than ==.
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The vertices are stored exactly as listed, neither sorted nor checked for repeats, so a caller
// who wants a well-formed simplex lists them in ascending order.
S mk(std::initializer_list<ull> v) {
    S s;
    for (ull x : v) s.vertices.push_back(x);
    return s;
}

// Copies the three columns, dimension, birth and death, into plain vectors. The result no longer
// depends on the matrix, which matters because callers pass a temporary.
std::vector<std::vector<double>> rows_of(const mosk::basic_matrix<double>& m) {
    std::vector<std::vector<double>> out;
    for (ull i = 0; i < m.row_count; ++i) out.push_back({m.rows[i][0], m.rows[i][1], m.rows[i][2]});
    return out;
}

// Bitwise equality of endpoint rows, so that NaN and signed zeros count.
bool same_rows(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    // Must come first: the loop below indexes b with positions taken from a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int j = 0; j < 3; ++j)
            if (std::memcmp(&a[i][j], &b[i][j], sizeof(double)) != 0) return false;
    return true;
}

// ---- The oracle: the marking algorithm word for word ----------------------

struct literal_persistence {
    ull max_dimension;
    // Held by reference, so the stream has to outlive the oracle and keep its values unchanged
    // during run().
    const stream_t& stream;
    // Simplices whose reduced boundary came out empty, that is, those that open a class. Being a
    // std::set, it also fixes the order in which run() lists the unpaired ones.
    std::set<S> marked;
    // Maps a pivot to the reduced chain that has it as its latest member. An entry here means the
    // pivot's class has been closed by a later simplex.
    std::map<S, std::set<S>> table;

    // The cast comes before the subtraction, so the empty simplex gets 0 - 1 = 2^64-1, the largest
    // dimension there is, and not -1.
    static ull dim(const S& s) { return static_cast<ull>(s.vertices.size()) - 1; }

    // The map holds one value per simplex, the last one added, so repeated entries of a simplex in
    // the stream all read the same value here.
    double value(const S& s) const {
        auto it = stream.filtration_values.find(s);
        return it == stream.filtration_values.end() ? 0.0 : it->second;
    }

    // The latest simplex of d in filtration order, found by a linear scan. d must not be empty,
    // since its first element is read at once. If NaN values leave two simplices unordered, the
    // one met first in set order stays, so the result is still deterministic.
    S pivot(const std::set<S>& d) const {
        mosk::auxilary_comparison<S, double> later(stream.filtration_values);
        S best = *d.begin();
        for (const S& x : d)
            if (later(best, x)) best = x;
        return best;
    }

    // Builds the boundary of sigma modulo 2, drops the faces that are not marked, then cancels
    // pivots against stored chains until the pivot is free or nothing is left. An empty simplex
    // has no faces and so gives an empty chain; a vertex has the empty simplex as its one face,
    // which survives only if that was marked earlier.
    std::set<S> remove_pivot_rows(const S& sigma) const {
        std::set<S> d;
        for (std::size_t i = 0; i < sigma.vertices.size(); ++i) {
            S face;
            for (std::size_t j = 0; j < sigma.vertices.size(); ++j)
                if (j != i) face.vertices.push_back(sigma.vertices[j]);
            // A plain insert, not a toggle: for a simplex with a repeated vertex such as {0, 0},
            // both faces are {0} and the set keeps one of them instead of cancelling the pair.
            d.insert(face);
        }
        // A face that has not been processed yet counts as unmarked too, so a face that follows
        // its coface in the stream is dropped here. The iterator returned by erase keeps the loop
        // valid.
        for (auto it = d.begin(); it != d.end();) it = marked.count(*it) ? std::next(it) : d.erase(it);
        while (!d.empty()) {
            S p = pivot(d);
            auto entry = table.find(p);
            // The stored chain must itself contain p, otherwise adding it would not remove p from
            // d and the loop could make no progress. Without such a chain p is unclaimed, and the
            // caller may store d under it.
            if (entry == table.end() || entry->second.empty() || !entry->second.count(p)) break;
            // Symmetric difference, which is addition modulo 2: a member present in both chains
            // vanishes, one present only in the stored chain is added. p is in both, so it goes.
            for (const S& x : entry->second)
                if (!d.erase(x)) d.insert(x);
        }
        return d;
    }

    // Takes the simplices in stream order without sorting them. The finite intervals come out
    // first, in the order of the simplices that close them, then the unpaired ones in simplex
    // order. The tests compare rows by position, so this order is part of the result.
    mosk::barcode_collection<double> run() {
        mosk::barcode_collection<double> result;
        for (const S& sigma : stream.simplices) {
            // Simplices one dimension above the limit are still needed, as they close classes of
            // the top dimension. The sum is unsigned: for max_dimension 2^64-1 it wraps to 0, so
            // only vertices get past this line and none of them is ever paired.
            if (dim(sigma) > max_dimension + 1) continue;
            std::set<S> d = remove_pivot_rows(sigma);
            if (d.empty()) {
                marked.insert(sigma);
                continue;
            }
            // sigma closes the class that p opened. Storing the whole reduced chain under p lets
            // later boundaries with the same pivot be reduced further.
            S p = pivot(d);
            table[p] = d;
            double b = value(p), e = value(sigma);
            // Intervals of length zero are left out, though the pair stays in the table. A NaN
            // endpoint also makes the comparison false. The dimension test matters when p is the
            // empty simplex, whose dimension is 2^64-1.
            if (e - b > 0 && dim(p) <= max_dimension) result.add_interval(dim(p), {b, e});
        }
        for (const S& tau : marked) {
            auto entry = table.find(tau);
            // tau was paired with a later simplex, so its interval has been dealt with above, even
            // if it was dropped for having no length.
            if (entry != table.end() && !entry->second.empty()) continue;
            // Marked simplices of dimension max_dimension + 1 are skipped: their cofaces were not
            // reduced, so it is unknown whether their classes end.
            if (dim(tau) <= max_dimension) result.add_interval(dim(tau), mosk::right_open_interval<double>(value(tau)));
        }
        return result;
    }
};

// The marked set and the table start empty on each call. x is written as the death of intervals
// that have no end.
std::vector<std::vector<double>> oracle_rows(const stream_t& stream, ull max_dimension, double x = inf) {
    literal_persistence oracle{max_dimension, stream, {}, {}};
    return rows_of(oracle.run().get_endpoint_matrix(x));
}

// The rows of compute_intervals, the reduction under test, from a fresh algorithm object, so that
// no round can influence another.
std::vector<std::vector<double>> fast_rows(const stream_t& stream, ull max_dimension, double x = inf) {
    mosk::persistence_algorithm<S, double> algorithm(max_dimension);
    return rows_of(algorithm.compute_intervals(stream).get_endpoint_matrix(x));
}

// The same class and matrix, but through compute_intervals_by_marking, so that both ways of
// computing are held to the same expected rows.
std::vector<std::vector<double>> marking_rows(const stream_t& stream, ull max_dimension, double x = inf) {
    mosk::persistence_algorithm<S, double> algorithm(max_dimension);
    return rows_of(algorithm.compute_intervals_by_marking(stream).get_endpoint_matrix(x));
}

// Flag filtration of a random graph on `n` vertices, edge weights drawn from a
// few levels so that ties are common.
void add_flag_filtration(stream_t& stream, std::mt19937_64& rng, ull n, ull top, double density, int levels) {
    // -1 stands for "no edge"; drawn weights are 0 or more, so the two cannot be confused.
    std::vector<std::vector<double>> w(n, std::vector<double>(n, -1));
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> level(0, levels - 1);
    // Each pair is drawn once and written to both halves, which keeps the matrix symmetric. With
    // levels = 3 the weights are 0, 0.5 or 1; with levels = 1 every edge weighs 0.
    for (ull a = 0; a < n; ++a)
        for (ull b = a + 1; b < n; ++b)
            if (unit(rng) < density) w[a][b] = w[b][a] = level(rng) * 0.5;
    kvel_test::add_cliques(stream, w, top);
}

// ---- Simplex order and the stream -----------------------------------------

TEST(SimplexOrder, TableOfPairs) {
    struct row {
        S a, b;
        bool less;
    };
    // 2^63 does not fit a signed 64-bit integer; the rows that use it would come out reversed if
    // vertices were compared as signed numbers.
    const ull big = ull(1) << 63;
    // Fewer vertices come first, whatever the indices, and equal sizes compare vertex by vertex.
    // The empty simplex is the exception: it comes after the others, in keeping with a dimension
    // of size - 1 that wraps around.
    std::vector<row> rows = {
        {mk({7}), mk({0, 1}), true},  {mk({0, 1}), mk({7}), false}, {mk({0, 5}), mk({1, 2}), true},
        {mk({1, 2}), mk({1, 3}), true}, {mk({3, 4}), mk({3, 4}), false}, {mk({1}), mk({big}), true},
        {mk({big}), mk({1}), false},  {mk({0}), S(), true},          {S(), mk({0}), false},
        {S(), S(), false},            {mk({0, 1, 2}), S(), true},
    };
    for (const row& r : rows) EXPECT_EQ(r.a < r.b, r.less);
}

TEST(SimplexStream, AddingAnEqualSimplexReplacesTheValueAndAppendsAgain) {
    stream_t stream;
    stream.add_simplex(mk({0, 1}), 0.5);
    stream.add_simplex(mk({0, 1}), 0.2);
    EXPECT_EQ(stream.filtration_values.size(), 1u);
    EXPECT_EQ(stream.filtration_values.at(mk({0, 1})), 0.2);
    // The array keeps both entries while the map keeps one, so the two can differ in length. This
    // is an ASSERT because the next lines index the array.
    ASSERT_EQ(stream.simplices.size(), 2u);
    EXPECT_EQ(stream.simplices[0], mk({0, 1}));
    EXPECT_EQ(stream.simplices[1], mk({0, 1}));
}

TEST(SimplexStream, SimplicesBeyondTheInlineRoomAreCopiedWhole) {
    S big;
    for (ull v = 0; v < 9; ++v) big.vertices.push_back(v * 3);
    S copy = big;
    // Copy first, then move out of the copy: comparing with big checks both operations, and that
    // big did not share its storage with the copy.
    S moved = std::move(copy);
    EXPECT_EQ(moved, big);
    EXPECT_EQ(moved.vertices.size(), 9u);
    stream_t stream;
    stream.add_simplex(big, 1.0);
    EXPECT_EQ(stream.simplices[0], big);
    EXPECT_EQ(stream.filtration_values.at(big), 1.0);
}

TEST(FiltrationSort, WorkedOrders) {
    struct row {
        std::vector<std::pair<S, double>> added;
        std::vector<S> expected;
    };
    // One rule per row: a lower value wins over a lower dimension; at equal values the lower
    // dimension comes first; at equal dimension the vertices decide; then a simplex follows its
    // faces when all values are equal; last, an empty stream is accepted.
    std::vector<row> rows = {
        {{{mk({2}), 0.7}, {mk({0, 1}), 0.5}}, {mk({0, 1}), mk({2})}},
        {{{mk({0, 1, 2}), 0.5}, {mk({3, 4}), 0.5}}, {mk({3, 4}), mk({0, 1, 2})}},
        {{{mk({2, 3}), 0.5}, {mk({0, 4}), 0.5}}, {mk({0, 4}), mk({2, 3})}},
        {{{mk({0, 1}), 0.0}, {mk({1}), 0.0}, {mk({0}), 0.0}}, {mk({0}), mk({1}), mk({0, 1})}},
        {{}, {}},
    };
    for (const row& r : rows) {
        stream_t stream;
        for (const auto& a : r.added) stream.add_simplex(a.first, a.second);
        mosk::sort_filtration(stream);
        EXPECT_EQ(stream.simplices, r.expected);
    }
}

// sort_filtration on `stream` gives the sequence, and the values, that
// std::sort gives with auxilary_comparison.
void expect_sorted_as_by_comparison(stream_t stream, int round) {
    stream_t reference = stream;
    mosk::auxilary_comparison<S, double> order(reference.filtration_values);
    // std::sort is not stable, but entries that tie under this order are copies of the same
    // simplex, so the expected sequence is still unique.
    std::sort(reference.simplices.begin(), reference.simplices.end(), order);
    mosk::sort_filtration(stream);
    ASSERT_EQ(stream.simplices, reference.simplices) << "round " << round;
    // Sorting may rearrange how the values are held, so each simplex is looked up again to see
    // that it kept its own value.
    for (const S& s : stream.simplices)
        EXPECT_EQ(stream.filtration_values.at(s), reference.filtration_values.at(s)) << "round " << round;
}

// The fast sort gives the sequence std::sort gives with auxilary_comparison,
// on streams with ties, duplicates, signed zeros, huge and unpacked vertex
// indices (arrays of four 16-bit vertices: ranked within their vertex
// count, not packed whole) and empty simplices.
TEST(FiltrationSort, EqualsSortingWithTheComparison) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        stream_t stream;
        // Kinds 1 and 4 add repeats, 2 moves the vertices above bit 40, 3 allows zero to six
        // vertices, and 4 uses indices from 40000, which need all sixteen bits. Long streams occur
        // only in rounds divisible by 10, so they are of kind 0.
        const int kind = round % 5;
        // Every tenth stream is long, with mostly distinct values.
        const bool long_stream = round % 10 == 0;
        const int count = long_stream ? 3000 : 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < count; ++i) {
            S s;
            const int size = kind == 3 ? static_cast<int>(rng() % 7) : 1 + static_cast<int>(rng() % 4);
            ull v = rng() % 3;
            for (int k = 0; k < size; ++k) {
                s.vertices.push_back(kind == 2 ? (v << 40) : kind == 4 ? 40000 + v : v);
                // The step is at least 1, which keeps the vertices strictly ascending and free of
                // repeats.
                v += 1 + rng() % (long_stream ? 40 : 3);
            }
            // 0.0 and -0.0 compare equal but differ in their bits. A sort that ranks values by
            // their bits must still treat them as a tie, to be settled by the simplex order.
            const double levels[] = {0.0, -0.0, 0.5, 1.0, -2.0, inf};
            const double value = long_stream && rng() % 8 ? unit(rng) : levels[rng() % 6];
            stream.add_simplex(s, value);
            // Adding the simplex again replaces its value, so the first entry in the array is then
            // sorted by the second value.
            if ((kind == 1 || kind == 4) && rng() % 4 == 0) stream.add_simplex(s, levels[rng() % 6]);
        }
        // A map already read is sorted, and no longer lines up with the array.
        if (round % 3 == 1) (void)stream.filtration_values.size();
        expect_sorted_as_by_comparison(stream, round);
    }
}

// Streams that arrive already in filtration order, in reverse, or in a few
// runs each in order (every dimension in simplex order with rising values,
// as a completion lists them; a sorted stream cut in pieces) give the
// std::sort sequence too, with ties, signed zeros, infinities, repeated
// simplices and a map read before sorting.
TEST(FiltrationSort, OrderedRunsEqualSortingWithTheComparison) {
    std::mt19937_64 rng(11);
    const double inf = std::numeric_limits<double>::infinity();
    enum class shape { sorted, reversed, dimensions_rising, pieces, many_pieces, tops_first, tops_repeated };
    const shape shapes[] = {shape::sorted,      shape::reversed,  shape::dimensions_rising, shape::pieces,
                            shape::many_pieces, shape::tops_first, shape::tops_repeated};
    for (int round = 0; round < 280; ++round) {
        const shape form = shapes[round % 7];
        const bool by_dimension = form == shape::dimensions_rising || form == shape::tops_first || form == shape::tops_repeated;
        const bool repeats = round % 4 == 1;
        const bool read_map = round % 3 == 2;
        // Remainder 3 is the shape `pieces`, so that shape alone runs with vertex indices above
        // 2^40.
        const bool packed = round % 7 != 3;
        // A strip of triangles (i, i + 1, i + 2) with all its faces.
        const int length = 1 + static_cast<int>(rng() % (round % 10 == 0 ? 2000 : 30));
        std::vector<std::pair<S, double>> entries;
        const ull base = packed ? 0 : (ull(1) << 40);
        const double levels[] = {0.0, -0.0, 0.5, 1.0, -2.0, inf};
        // By dimension, a value is usually i + dim and sometimes just i, which can break a rising
        // run: triangle 4 at 4 + 2 = 6 may be followed by triangle 5 at 5. The other shapes draw
        // from a few levels, so ties are frequent.
        auto value_of = [&](int i, int dim) {
            if (by_dimension) return rng() % 5 == 0 ? double(i) : double(i + dim);
            return levels[rng() % 6] + (rng() % 2 ? double(i % 3) : 0.0);
        };
        // Dimension by dimension, each in simplex order. For length 4 this makes 6 vertices, 5
        // edges and 4 triangles, the triangles being the last `length` entries, which the rotation
        // below relies on.
        for (int dim = 0; dim < 3; ++dim)
            for (int i = 0; i < length + 2 - dim; ++i) {
                S s;
                for (int k = 0; k <= dim; ++k) s.vertices.push_back(base + static_cast<ull>(i + k));
                entries.push_back({s, value_of(i, dim)});
            }
        if (by_dimension && rng() % 2) {
            // Puts the largest value at the very start and a zero at the very end, so the first
            // and last entries both belong far from where they stand.
            entries.back().second = -0.0;
            entries.front().second = inf;
        }
        if (form == shape::tops_first || form == shape::tops_repeated) {
            // The triangles, then the vertices and edges, as a completion
            // lists them; some of the triangles again with later values.
            const std::size_t faces = entries.size() - static_cast<std::size_t>(length);
            // Moves the triangles to the front and keeps the order inside both parts. With length
            // 4, faces is 15 - 4 = 11, so entries 11 to 14 become 0 to 3.
            std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(faces), entries.end());
            if (form == shape::tops_repeated)
                for (int i = 0; i < length; i += 1 + static_cast<int>(rng() % 3))
                    entries.push_back({entries[static_cast<std::size_t>(i)].first, double(length + i)});
        }
        std::vector<std::pair<S, double>> ordered = entries;
        {
            // The comparison looks values up in a stream's map, so a throwaway stream supplies
            // one. The block ends its life before the stream under test is built.
            stream_t probe;
            for (const auto& e : entries) probe.add_simplex(e.first, e.second);
            mosk::auxilary_comparison<S, double> order(probe.filtration_values);
            std::stable_sort(ordered.begin(), ordered.end(),
                             [&](const auto& a, const auto& b) { return order(a.first, b.first); });
        }
        if (form == shape::sorted || form == shape::pieces || form == shape::many_pieces) entries = ordered;
        if (form == shape::reversed) entries.assign(ordered.rbegin(), ordered.rend());
        if (form == shape::pieces || form == shape::many_pieces) {
            // Rotate sorted pieces, so that runs end where the pieces meet.
            const std::size_t pieces = form == shape::pieces ? 1 + rng() % 7 : 9 + rng() % 5;
            std::vector<std::vector<std::pair<S, double>>> cut(pieces);
            // Cuts the sorted list into consecutive blocks of nearly equal size: 10 entries in 3
            // pieces give blocks of 4, 3 and 3.
            for (std::size_t k = 0; k < entries.size(); ++k) cut[k * pieces / entries.size()].push_back(entries[k]);
            // A rotation by 0 is possible and leaves the whole list sorted.
            std::rotate(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(rng() % pieces), cut.end());
            entries.clear();
            for (const auto& piece : cut) entries.insert(entries.end(), piece.begin(), piece.end());
        }
        stream_t stream;
        for (const auto& e : entries) {
            stream.add_simplex(e.first, e.second);
            // The repeat follows directly but may carry quite another value, which then holds for
            // both entries, so even a list that was sorted can arrive out of order.
            if (repeats && rng() % 5 == 0) stream.add_simplex(e.first, levels[rng() % 6]);
        }
        if (read_map) (void)stream.filtration_values.size();
        expect_sorted_as_by_comparison(stream, round);
    }
}

// ---- Working column ------------------------------------------------------------

// Pivot and contents of the heap column against plain symmetric differences,
// with enough additions to make it squeeze out its repeats.
TEST(ColumnHeap, AgreesWithSymmetricDifferences) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 40; ++round) {
        std::set<std::uint32_t> reference;
        std::vector<std::uint32_t> start;
        for (std::uint32_t v = 0; v < 300; ++v)
            if (rng() % 3 == 0) start.push_back(v);
        mosk::detail::column_heap column;
        column.assign(start.data(), start.size());
        reference.insert(start.begin(), start.end());
        for (int step = 0; step < 200; ++step) {
            std::set<std::uint32_t> added;
            const int count = static_cast<int>(rng() % 40);
            // Odd rounds draw from 60 indices, so additions keep hitting and cancelling the same
            // ones; even rounds draw from 400 and so also reach indices the starting column cannot
            // have. Collecting them in a set gives a chain that is ascending and without repeats.
            for (int k = 0; k < count; ++k) added.insert(static_cast<std::uint32_t>(rng() % (round % 2 ? 60 : 400)));
            std::vector<std::uint32_t> chain(added.begin(), added.end());
            column.add(chain.data(), chain.size());
            for (std::uint32_t v : chain)
                if (!reference.erase(v)) reference.insert(v);
            // The column's pivot is its smallest index, unlike the oracle's, which is the latest
            // simplex. An empty column must report `none`.
            const std::uint32_t expected = reference.empty() ? mosk::detail::column_heap::none : *reference.begin();
            ASSERT_EQ(column.pivot(), expected);
        }
        std::vector<std::uint32_t> contents;
        // Extraction has to return each surviving index once, in ascending order, with the
        // cancelled ones gone.
        column.extract(contents);
        EXPECT_EQ(contents, std::vector<std::uint32_t>(reference.begin(), reference.end()));
    }
}

// ---- Barcode collection -----------------------------------------------------

TEST(BarcodeCollection, EndpointMatrixRows) {
    mosk::barcode_collection<double> c;
    // With no intervals the matrix has no rows but still its three columns.
    EXPECT_EQ(c.get_endpoint_matrix(1.0).row_count, 0u);
    EXPECT_EQ(c.get_endpoint_matrix(1.0).column_count, 3u);
    c.add_interval(0, {0, 1});
    c.add_interval(1, {1, 2});
    c.add_interval(0, mosk::right_open_interval<double>(0));
    EXPECT_EQ(c.interval_count, 3u);
    // Dimension 1 comes before dimension 0 although it was added second; within a dimension the
    // order of adding holds. The 5 is x, standing in for the missing end.
    EXPECT_EQ(rows_of(c.get_endpoint_matrix(5)), (std::vector<std::vector<double>>{{1, 1, 2}, {0, 0, 1}, {0, 0, 5}}));
    // The matrix can be asked for again; x is copied as it is.
    auto with_nan = rows_of(c.get_endpoint_matrix(nan_value));
    EXPECT_TRUE(std::isnan(with_nan[2][2]));
    EXPECT_EQ(with_nan[1][2], 1);
}

TEST(BarcodeCollection, KeysAboveAndAtDimensionZero) {
    mosk::barcode_collection<double> c;
    c.add_interval(10000, {3, 4});
    c.add_interval(9999, {2, 3});
    c.add_interval(2, {1, 2});
    c.add_interval(0, {0, 1});
    // The interval added under 9999 is listed as dimension 0, ahead of the one really added under
    // 0, whereas 10000 keeps its number and comes last. Dimension 2 leads.
    EXPECT_EQ(rows_of(c.get_endpoint_matrix(inf)),
              (std::vector<std::vector<double>>{{2, 1, 2}, {0, 2, 3}, {0, 0, 1}, {10000, 3, 4}}));
}

TEST(BarcodeCollection, MovedFromOwnsNothing) {
    mosk::barcode_collection<double> a;
    a.add_interval(1, {0, 1});
    mosk::barcode_collection<double> b(std::move(a));
    // The count has to be reset along with the map, or the emptied collection would still claim an
    // interval.
    EXPECT_EQ(a.interval_count, 0u);
    EXPECT_TRUE(a.intervals_by_dimension.empty());
    EXPECT_EQ(b.interval_count, 1u);
    mosk::barcode_collection<double> c;
    c.add_interval(0, {0, 2});
    // c already holds an interval; the assignment must replace it, so the row {0, 0, 2} may not
    // appear below.
    c = std::move(b);
    EXPECT_EQ(rows_of(c.get_endpoint_matrix(inf)), (std::vector<std::vector<double>>{{1, 0, 1}}));
}

// ---- Persistence: worked filtrations ----------------------------------------

struct worked_case {
    const char* name;
    // In the order of adding; the test sorts the stream before any of the three computations sees
    // it.
    std::vector<std::pair<S, double>> stream;
    ull max_dimension;
    std::vector<std::vector<double>> rows;  // death column for x = 7
};

TEST(Persistence, WorkedFiltrations) {
    const auto verts = [](int n) {
        std::vector<std::pair<S, double>> v;
        for (int i = 0; i < n; ++i) v.push_back({mk({ull(i)}), 0.0});
        return v;
    };
    auto plus = [](std::vector<std::pair<S, double>> a, std::vector<std::pair<S, double>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto triangle_open = plus(verts(3), {{mk({0, 1}), 1}, {mk({0, 2}), 1}, {mk({1, 2}), 1}});
    // In the filled triangle, edges {0, 1} and {0, 2} merge components at 1 and 2; {1, 2} opens a
    // loop at 3 that the triangle closes at 3, so no row results. In the square, three edges merge
    // four vertices at 1 and the fourth opens the loop that dies at 2. The deaths given as 7 are
    // x, which exceeds every value used.
    std::vector<worked_case> cases = {
        {"empty", {}, 1, {}},
        {"vertices only", verts(3), 1, {{0, 0, 7}, {0, 0, 7}, {0, 0, 7}}},
        {"one edge", plus(verts(2), {{mk({0, 1}), 0.5}}), 1, {{0, 0, 0.5}, {0, 0, 7}}},
        {"edge of length 0", plus(verts(2), {{mk({0, 1}), 0.0}}), 1, {{0, 0, 7}}},
        {"filled triangle",
         plus(verts(3), {{mk({0, 1}), 1}, {mk({0, 2}), 2}, {mk({1, 2}), 3}, {mk({0, 1, 2}), 3}}),
         1,
         {{0, 0, 1}, {0, 0, 2}, {0, 0, 7}}},
        {"square with diagonals",
         plus(verts(4), {{mk({0, 1}), 1}, {mk({0, 3}), 1}, {mk({1, 2}), 1}, {mk({2, 3}), 1}, {mk({0, 2}), 2},
                         {mk({1, 3}), 2}, {mk({0, 1, 2}), 2}, {mk({0, 1, 3}), 2}, {mk({0, 2, 3}), 2},
                         {mk({1, 2, 3}), 2}}),
         1,
         {{1, 1, 2}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 7}}},
        {"open triangle", triangle_open, 1, {{1, 1, 7}, {0, 0, 1}, {0, 0, 1}, {0, 0, 7}}},
        {"open triangle, dimension 0", triangle_open, 0, {{0, 0, 1}, {0, 0, 1}, {0, 0, 7}}},
        {"dimension 2^64-1: vertices stay unpaired", triangle_open, ~0ULL, {{0, 0, 7}, {0, 0, 7}, {0, 0, 7}}},
        {"max 0 ignores triangles",
         plus(verts(3), {{mk({0, 1}), 1}, {mk({0, 2}), 2}, {mk({1, 2}), 3}, {mk({0, 1, 2}), 4}}),
         0,
         {{0, 0, 1}, {0, 0, 2}, {0, 0, 7}}},
    };
    for (const worked_case& c : cases) {
        stream_t stream;
        for (const auto& a : c.stream) stream.add_simplex(a.first, a.second);
        mosk::sort_filtration(stream);
        EXPECT_EQ(fast_rows(stream, c.max_dimension, 7), c.rows) << c.name;
        EXPECT_EQ(marking_rows(stream, c.max_dimension, 7), c.rows) << c.name;
        // The oracle must meet the hand-worked rows as well, since the random tests below take its
        // answer as the truth.
        EXPECT_EQ(oracle_rows(stream, c.max_dimension, 7), c.rows) << c.name;
    }
}

TEST(Persistence, SecondCallStartsAfresh) {
    stream_t stream;
    stream.add_simplex(mk({0}), 0);
    stream.add_simplex(mk({1}), 0);
    stream.add_simplex(mk({0, 1}), 1);
    mosk::persistence_algorithm<S, double> algorithm(1);
    auto first = rows_of(algorithm.compute_intervals_by_marking(stream).get_endpoint_matrix(inf));
    // The same object is used again: marks or chains left over from the first call would change
    // these rows.
    auto second = rows_of(algorithm.compute_intervals_by_marking(stream).get_endpoint_matrix(inf));
    EXPECT_EQ(first, second);
    // The working structures are released by the end of a call, which leaves both pointers null.
    EXPECT_EQ(algorithm.marked_simplices, nullptr);
    EXPECT_EQ(algorithm.chain_table, nullptr);
}

// ---- Persistence: differential against the oracle ---------------------------

// Valid flag filtrations: the cohomology reduction must give the marking
// algorithm's rows exactly, in the same order.
TEST(Persistence, FlagFiltrationsMatchTheOracle) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 400; ++round) {
        stream_t stream;
        const ull n = 3 + rng() % 7;
        const ull top = rng() % 4;
        add_flag_filtration(stream, rng, n, top, 0.3 + 0.7 * (rng() % 100) / 100.0, 1 + static_cast<int>(rng() % 6));
        // Spread the vertex indices (order kept) so that faces are found by
        // hashing, packed or by whole vertex arrays, not only by rank.
        const ull spread[] = {1, 1000, ull(1) << 40};
        const ull factor = spread[round % 3];
        if (factor != 1) {
            stream_t spread_stream;
            for (const S& s : stream.simplices) {
                S t;
                // Strictly increasing in v, so the simplex order is kept. With factor 1000, vertex
                // 2 becomes 2003.
                for (ull v : s.vertices) t.vertices.push_back(v * factor + 3);
                spread_stream.add_simplex(t, stream.filtration_values.at(s));
            }
            stream = spread_stream;
        }
        mosk::sort_filtration(stream);
        // Every tenth round takes the limit 2^64-1, where adding 1 wraps to 0 and only vertices
        // are processed.
        const ull max_dimension = (round % 10 == 9) ? ~0ULL : rng() % 4;
        const auto expected = oracle_rows(stream, max_dimension);
        ASSERT_TRUE(same_rows(fast_rows(stream, max_dimension), expected)) << "round " << round;
        ASSERT_TRUE(same_rows(marking_rows(stream, max_dimension), expected)) << "round " << round;
    }
}

// Streams outside the library's own use: the rows are still the oracle's.
TEST(Persistence, MalformedStreamsMatchTheOracle) {
    std::mt19937_64 rng(13);
    const char* kinds[] = {"missing faces", "unsorted", "duplicates", "NaN values",
                           "face after coface", "empty simplex", "unordered vertex arrays", "repeated vertices"};
    for (int round = 0; round < 800; ++round) {
        const int kind = round % 8;
        stream_t flag;
        add_flag_filtration(flag, rng, 3 + rng() % 5, 1 + rng() % 3, 0.8, 1 + static_cast<int>(rng() % 4));
        // Starts from a sorted stream, so that the change made below is what sets the round apart
        // from a valid filtration.
        mosk::sort_filtration(flag);
        std::vector<std::pair<S, double>> items;
        for (const S& s : flag.simplices) items.push_back({s, flag.filtration_values.at(s)});
        switch (kind) {
            case 0:
                for (std::size_t i = 0; i < items.size(); ++i)
                    if (rng() % 4 == 0) items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            case 1: std::shuffle(items.begin(), items.end(), rng); break;
            case 2:
                for (int k = 0; k < 3; ++k) {
                    // A copy, not a reference, because the insert below shifts the elements. If it
                    // lands after the original its value holds for both entries; if before, the
                    // original's value does.
                    auto copy = items[rng() % items.size()];
                    copy.second += (rng() % 3) * 0.5;
                    items.insert(items.begin() + static_cast<std::ptrdiff_t>(rng() % items.size()), copy);
                }
                break;
            case 3:
                for (auto& item : items)
                    if (rng() % 5 == 0) item.second = nan_value;
                break;
            case 4:
                if (items.size() > 2) {
                    // Copied before the erase, then added at the end, so the simplex arrives after
                    // everything it is a face of.
                    auto moved = items.front();
                    items.erase(items.begin());
                    items.push_back(moved);
                }
                break;
            case 5: items.insert(items.begin() + static_cast<std::ptrdiff_t>(rng() % items.size()), {S(), 0.25}); break;
            case 6:
                // {0, 1} turned into {1, 0} is a different simplex to the comparison, so a coface
                // looking for {0, 1} no longer finds it.
                for (auto& item : items)
                    if (item.first.vertices.size() > 1 && rng() % 3 == 0)
                        std::reverse(item.first.vertices.begin(), item.first.vertices.end());
                break;
            case 7:
                // {0, 1} becomes {0, 0}, whose two faces are equal, and {0, 1, 2} becomes {0, 0,
                // 2}; different simplices can end up the same and then act as duplicates too.
                for (auto& item : items)
                    if (item.first.vertices.size() > 1 && rng() % 3 == 0) item.first.vertices[1] = item.first.vertices[0];
                break;
        }
        stream_t stream;
        // Rebuilt in the order of items and not sorted again, so the reductions meet the disorder
        // as it is.
        for (const auto& item : items) stream.add_simplex(item.first, item.second);
        ull max_dimension = rng() % 3;
        // Adding 1 gives 2^64-1 without wrapping, exactly the dimension of the empty simplex, so
        // it passes the limit. This covers every other round of kind 5; with the small limits of
        // the rest it is skipped.
        if (kind == 5 && round % 16 == 5) max_dimension = ~0ULL - 1;  // the empty simplex is then reduced
        const auto expected = oracle_rows(stream, max_dimension);
        ASSERT_TRUE(same_rows(fast_rows(stream, max_dimension), expected)) << kinds[kind] << ", round " << round;
        ASSERT_TRUE(same_rows(marking_rows(stream, max_dimension), expected)) << kinds[kind] << ", round " << round;
    }
}

}  // namespace
