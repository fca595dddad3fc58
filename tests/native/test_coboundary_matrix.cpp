// The coboundary matrix of a filtration and its reduction with clearing,
// each on its own: the matrix against the transpose of the boundary written
// out here, the streams it refuses, and the pairs of the reduction against a
// plain column reduction of the same matrix without clearing.
#include <gtest/gtest.h>

#include <mosk/persistence/coboundary_matrix.hpp>
#include <mosk/persistence/cohomology_reduction.hpp>
#include <mosk/complex/simplex_stream.hpp>

#include "test_support.hpp"

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using S = mosk::simplex<unsigned long long>;
using stream_t = mosk::simplex_stream<S, double>;
using ull = unsigned long long;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Keeps the vertices in the order given, without sorting, so that a case can hold an invalid
// simplex such as {1, 0}.
S mk(std::initializer_list<ull> v) {
    S s;
    for (ull x : v) s.vertices.push_back(x);
    return s;
}

// The clique complex of a random weighted graph up to dimension `top`, in
// filtration order; few weight levels, so equal values are common.
stream_t random_filtration(unsigned seed, ull n, ull top) {
    // About a third of the pairs keep the weight -1; the others draw one of 0, 1, 2 and 3. The
    // fixed seed makes a failure repeatable from its label.
    std::mt19937_64 rng(seed);
    std::vector<std::vector<double>> w(n, std::vector<double>(n, -1));
    for (ull a = 0; a < n; ++a)
        for (ull b = a + 1; b < n; ++b)
            if (rng() % 3 != 0) w[a][b] = w[b][a] = static_cast<double>(rng() % 4);
    stream_t stream;
    kvel_test::add_cliques(stream, w, top);
    mosk::sort_filtration(stream);
    return stream;
}

// Returns false when the stream is refused. Note the order of the last two parameters: here the
// lookup comes before the signs, in the library call after them.
bool build(const stream_t& stream, ull max_dimension, mosk::detail::coboundary_matrix& matrix,
           mosk::detail::face_lookup lookup = mosk::detail::face_lookup::automatic, bool with_signs = false) {
    const mosk::detail::values_by_position<S, double> values(stream, mosk::detail::log_is_aligned(stream));
    return mosk::detail::build_coboundary_matrix(stream.simplices, values, max_dimension, matrix, with_signs, lookup);
}

// Compares field by field with EXPECT, so that one run reports all the fields that differ.
void expect_same_matrix(const mosk::detail::coboundary_matrix& a, const mosk::detail::coboundary_matrix& b,
                        const std::string& label) {
    EXPECT_EQ(a.row_count, b.row_count) << label;
    EXPECT_EQ(a.position, b.position) << label;
    EXPECT_EQ(a.dimension, b.dimension) << label;
    EXPECT_EQ(a.top_dimension, b.top_dimension) << label;
    EXPECT_EQ(a.offset, b.offset) << label;
    EXPECT_EQ(a.cofaces, b.cofaces) << label;
    EXPECT_EQ(a.odd, b.odd) << label;
}

// True for faces of codimension one only: {0, 2} is a face of {0, 1, 2}, {0} is not. std::includes
// needs the vertices of both simplices in ascending order.
bool is_face(const S& face, const S& s) {
    return face.vertices.size() + 1 == s.vertices.size() &&
           std::includes(s.vertices.begin(), s.vertices.end(), face.vertices.begin(), face.vertices.end());
}

TEST(CoboundaryMatrix, IsTheTransposeOfTheBoundary) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (ull max_dimension : {0ull, 1ull, 2ull}) {
            // Simplices go up to dimension 3, so that at max_dimension 2 the triangles, the last
            // columns processed, still have cofaces.
            const stream_t stream = random_filtration(seed, 9 + seed, 3);
            const std::vector<S>& simplices = stream.simplices;
            mosk::detail::coboundary_matrix matrix;
            ASSERT_TRUE(build(stream, max_dimension, matrix));
            const std::string label = "seed " + std::to_string(seed) + ", max_dimension " + std::to_string(max_dimension);
            EXPECT_EQ(matrix.row_count, simplices.size()) << label;
            // The expected columns: simplices of dimension at most max_dimension, in stream order.
            // Rows keep the index in the whole stream. With max_dimension 1 the vertices and edges
            // are columns and a triangle appears only as a row.
            std::vector<std::uint32_t> want_position;
            ull top = 0;
            for (std::size_t i = 0; i < simplices.size(); ++i)
                if (simplices[i].vertices.size() <= max_dimension + 1) {
                    want_position.push_back(static_cast<std::uint32_t>(i));
                    top = std::max<ull>(top, simplices[i].vertices.size() - 1);
                }
            // Fatal on a mismatch, since the loop below uses these positions to index the
            // simplices.
            ASSERT_EQ(matrix.position, want_position) << label;
            EXPECT_EQ(matrix.top_dimension, top) << label;
            for (std::uint32_t c = 0; c < matrix.column_count(); ++c) {
                const S& column = simplices[matrix.position[c]];
                EXPECT_EQ(matrix.dimension[c], column.vertices.size() - 1) << label;
                // Filled by ascending stream index and compared without sorting, so the rows
                // within a column must ascend as well.
                std::vector<std::uint32_t> want;
                for (std::size_t i = 0; i < simplices.size(); ++i)
                    if (simplices[i].vertices.size() <= max_dimension + 2 && is_face(column, simplices[i]))
                        want.push_back(static_cast<std::uint32_t>(i));
                const std::vector<std::uint32_t> got(matrix.column(c), matrix.column(c) + matrix.column_length(c));
                EXPECT_EQ(got, want) << label << ", column " << c;
            }
        }
    }
}

TEST(CoboundaryMatrix, RefusesWhatIsNotAFiltrationInStreamOrder) {
    struct entry {
        S s;
        double value;
    };
    // The stream {0}, {1}, {0, 1, 2} appears twice. At max_dimension 0 only vertices are columns,
    // so the absent edges do not matter and it is accepted; at 1 the edges should be columns, and
    // it is refused.
    const struct {
        const char* name;
        std::vector<entry> entries;
        ull max_dimension;
        bool accepted;
    } cases[] = {
        {"a triangle", {{mk({0}), 0}, {mk({1}), 0}, {mk({2}), 0}, {mk({0, 1}), 1}, {mk({0, 2}), 1},
                        {mk({1, 2}), 2}, {mk({0, 1, 2}), 2}}, 1, true},
        {"a missing face", {{mk({0}), 0}, {mk({0, 1}), 1}}, 1, false},
        {"a face after its coface", {{mk({0}), 0}, {mk({0, 1}), 1}, {mk({1}), 2}}, 1, false},
        {"a missing face above the processed dimensions", {{mk({0}), 0}, {mk({1}), 0}, {mk({0, 1, 2}), 1}}, 0,
         true},
        {"a missing face of the top processed dimension", {{mk({0}), 0}, {mk({1}), 0}, {mk({0, 1, 2}), 1}}, 1,
         false},
        {"decreasing values", {{mk({0}), 1}, {mk({1}), 0}}, 1, false},
        {"equal values out of simplex order", {{mk({1}), 0}, {mk({0}), 0}}, 1, false},
        {"a NaN value", {{mk({0}), 0}, {mk({1}), nan_value}}, 1, false},
        {"vertices not ascending", {{mk({0}), 0}, {mk({1}), 0}, {mk({1, 0}), 1}}, 1, false},
        {"a duplicate", {{mk({0}), 0}, {mk({0}), 0}}, 1, false},
    };
    for (const auto& c : cases) {
        stream_t stream;
        // Added in the order listed and not sorted afterwards, which would repair the faults of
        // order that the cases are about.
        for (const entry& e : c.entries) stream.add_simplex(e.s, e.value);
        for (auto lookup : {mosk::detail::face_lookup::hashing, mosk::detail::face_lookup::sorting}) {
            mosk::detail::coboundary_matrix matrix;
            EXPECT_EQ(build(stream, c.max_dimension, matrix, lookup), c.accepted)
                << c.name << (lookup == mosk::detail::face_lookup::sorting ? ", sorted faces" : ", hashed faces");
        }
    }
}

// The faces found by sorting give the matrix the hash index gives, signs
// included: random clique filtrations with ties, vertex numbers spread to
// wide keys (and past what 64 bits pack, where sorting leaves it to the
// index; vertex numbers few enough to be looked up directly, or not),
// streams that are not filtrations, and a stream past the size at which the
// automatic choice sorts.
TEST(CoboundaryMatrix, SortedFacesGiveTheMatrixOfTheIndex) {
    using mosk::detail::face_lookup;
    // Builds the matrix by each lookup, with and without signs. The verdicts must agree; for a
    // stream that all three refuse nothing more is compared, as there is no finished matrix.
    auto compare = [](const stream_t& stream, ull max_dimension, const std::string& label) {
        for (bool signs : {false, true}) {
            mosk::detail::coboundary_matrix hashed;
            mosk::detail::coboundary_matrix sorted;
            mosk::detail::coboundary_matrix chosen;
            const bool a = build(stream, max_dimension, hashed, face_lookup::hashing, signs);
            const bool b = build(stream, max_dimension, sorted, face_lookup::sorting, signs);
            const bool c = build(stream, max_dimension, chosen, face_lookup::automatic, signs);
            const std::string with = label + (signs ? ", with signs" : "");
            ASSERT_EQ(a, b) << with;
            ASSERT_EQ(a, c) << with;
            if (!a) continue;
            expect_same_matrix(hashed, sorted, with);
            expect_same_matrix(hashed, chosen, with);
        }
    };
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const stream_t stream = random_filtration(seed, 8 + seed, 3);
        const mosk::detail::values_by_position<S, double> value(stream, mosk::detail::log_is_aligned(stream));
        for (ull spread : {1ull, 1ull << 20, 1ull << 30}) {
            stream_t wide;
            for (std::size_t i = 0; i < stream.simplices.size(); ++i) {
                S s = stream.simplices[i];
                // The map is strictly increasing, so the order of vertices and of simplices is
                // unchanged and the old values still fit. Vertex 15 with spread 2^30 becomes
                // 16106127363, which takes 34 bits, so two such vertices already exceed 64.
                for (auto& v : s.vertices) v = v * spread + 3;
                wide.add_simplex(s, value[i]);
            }
            for (ull max_dimension : {0ull, 1ull, 2ull, 3ull})
                compare(wide, max_dimension,
                        "seed " + std::to_string(seed) + ", spread " + std::to_string(spread) + ", max_dimension " +
                            std::to_string(max_dimension));
            // Without one face, or with a face moved after its cofaces.
            stream_t lacking;
            stream_t late;
            // The simplex in the middle of the order is dropped from one stream and put at the end
            // of the other. There it gets the value 1e9, far above the weights of at most 3, so
            // that the values still do not decrease and only its place is wrong.
            const std::size_t gone = stream.simplices.size() / 2;
            for (std::size_t i = 0; i < wide.simplices.size(); ++i) {
                if (i != gone) lacking.add_simplex(wide.simplices[i], value[i]);
                if (i != gone) late.add_simplex(wide.simplices[i], value[i]);
            }
            late.add_simplex(wide.simplices[gone], 1e9);
            compare(lacking, 3, "seed " + std::to_string(seed) + ", a face left out");
            compare(late, 3, "seed " + std::to_string(seed) + ", a face last");
        }
    }
    // A simplex listed twice at different values: two columns with one key.
    stream_t repeated;
    // The values 0, 0, 0, 1 ascend properly, so only the repetition of the edge is unusual. The
    // comparison asks for equal verdicts, whichever they are.
    for (const S& s : {mk({0}), mk({1}), mk({0, 1})}) repeated.add_simplex(s, 0);
    repeated.add_simplex(mk({0, 1}), 1);
    compare(repeated, 1, "a repeated edge");
    stream_t repeated_vertex;
    for (const S& s : {mk({0}), mk({1}), mk({0, 1})}) repeated_vertex.add_simplex(s, 1);
    repeated_vertex.add_simplex(mk({1}), 2);
    compare(repeated_vertex, 1, "a repeated vertex");
    // A large strip of triangles, with ties: past the automatic choice.
    stream_t strip;
    std::mt19937_64 rng(5);
    // The strip has 20002 vertices, 20000 triangles and 40001 edges, 80003 simplices in all, well
    // over the 32768 asserted below.
    const ull triangles = 20000;
    for (ull i = 0; i < triangles + 2; ++i) strip.add_simplex(mk({i}), 0);
    for (ull i = 0; i < triangles; ++i) {
        const double value = static_cast<double>(rng() % 16);
        // A triangle shares its value, 1 to 16, with its long edge {i, i + 2}; the short edges
        // enter at 0. The edge {i + 1, i + 2} comes from the next round, and for the last triangle
        // from the line after the loop.
        strip.add_simplex(mk({i, i + 1, i + 2}), value + 1);
        strip.add_simplex(mk({i, i + 2}), value + 1);
        strip.add_simplex(mk({i, i + 1}), 0);
    }
    strip.add_simplex(mk({triangles, triangles + 1}), 0);
    mosk::sort_filtration(strip);
    ASSERT_GE(strip.simplices.size(), std::size_t(1) << 15);
    mosk::detail::coboundary_matrix matrix;
    // Needed because compare would also pass if all the lookups refused the strip.
    ASSERT_TRUE(build(strip, 2, matrix, face_lookup::hashing));
    compare(strip, 2, "a strip of triangles");
}

// The column algorithm on the coboundary matrix, literally: every column of
// a dimension, in reverse filtration order, added to by earlier-reduced
// columns of the same pivot until its pivot is new or it is empty; no column
// skipped.
mosk::detail::persistence_pairs plain_reduction(const mosk::detail::coboundary_matrix& matrix) {
    // Take vertices 0 and 1 and their edge at position 2. Column 1 comes first, is {2}, and gives
    // the pair (2, 1). Column 0 is {2} too; adding column 1 empties it, so 0 is essential. The
    // edge's column is empty as well, but 2 is a pivot and so not essential.
    mosk::detail::persistence_pairs pairs;
    std::vector<std::set<std::uint32_t>> reduced(matrix.column_count());
    std::vector<long long> owner(matrix.row_count, -1);
    std::set<std::uint32_t> dying;  // rows that are pivots: simplices that die
    for (ull d = 0; d <= matrix.top_dimension; ++d) {
        // The decrement inside the condition lets the unsigned counter run from the last column
        // down to 0 without wrapping.
        for (std::uint32_t c = matrix.column_count(); c-- > 0;) {
            if (matrix.dimension[c] != d) continue;
            std::set<std::uint32_t> column(matrix.column(c), matrix.column(c) + matrix.column_length(c));
            // The pivot is the smallest row. Adding the owner cancels it and brings in only larger
            // rows, so the pivot moves up strictly and the loop ends.
            while (!column.empty() && owner[*column.begin()] >= 0) {
                for (std::uint32_t r : reduced[static_cast<std::size_t>(owner[*column.begin()])])
                    if (!column.erase(r)) column.insert(r);
            }
            reduced[c] = column;
            if (!column.empty()) {
                owner[*column.begin()] = c;
                // The simplex that dies, the row, comes first in the pair, the one that gives
                // birth second.
                pairs.finite.emplace_back(*column.begin(), matrix.position[c]);
                dying.insert(*column.begin());
            }
        }
    }
    // The essential classes: empty columns whose simplex does not die.
    for (std::uint32_t c = 0; c < matrix.column_count(); ++c)
        if (reduced[c].empty() && !dying.count(matrix.position[c])) pairs.essential.push_back(matrix.position[c]);
    return pairs;
}

TEST(CohomologyReduction, ClearingGivesThePairsOfThePlainReduction) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        for (ull max_dimension : {0ull, 1ull, 2ull}) {
            const stream_t stream = random_filtration(100 + seed, 8 + seed % 5, 3);
            mosk::detail::coboundary_matrix matrix;
            ASSERT_TRUE(build(stream, max_dimension, matrix));
            // Clearing may find the pairs in another order than the literal reduction, so both
            // lists are sorted before they are compared.
            mosk::detail::persistence_pairs got = mosk::detail::reduce_with_clearing(matrix);
            mosk::detail::persistence_pairs want = plain_reduction(matrix);
            std::sort(got.finite.begin(), got.finite.end());
            std::sort(want.finite.begin(), want.finite.end());
            std::sort(got.essential.begin(), got.essential.end());
            std::sort(want.essential.begin(), want.essential.end());
            const std::string label = "seed " + std::to_string(seed) + ", max_dimension " + std::to_string(max_dimension);
            EXPECT_EQ(got.finite, want.finite) << label;
            EXPECT_EQ(got.essential, want.essential) << label;
        }
    }
}

}  // namespace
