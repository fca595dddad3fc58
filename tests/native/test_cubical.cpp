// The cubical engine against a literal cubical complex: every cell built from
// its coordinates, its value found from the array by brute force, and the
// boundary matrix reduced column by column over Z/2.
#include <gtest/gtest.h>

#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include "barcode_bits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

namespace {

using bar = std::tuple<unsigned long long, double, double>;  // dimension, birth, death

const double inf = std::numeric_limits<double>::infinity();
// A missing array entry. NaN compares unequal to itself, so the code below tests for it with
// std::isnan.
const double na = std::numeric_limits<double>::quiet_NaN();

// Keeps the row order of the collection, which the tests of the order depend on. An interval
// without end has inf as its death.
std::vector<bar> bars_of(const mosk::barcode_collection<double>& b) {
    std::vector<bar> out;
    const auto m = b.get_endpoint_matrix(inf);
    for (unsigned long long i = 0; i < m.row_count; ++i)
        out.emplace_back(static_cast<unsigned long long>(m.rows[i][0]), m.rows[i][1], m.rows[i][2]);
    return out;
}

// For comparisons with the literal reduction, which lists its intervals in an order of its own.
std::vector<bar> sorted(std::vector<bar> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The literal complex and its barcode by the standard boundary reduction,
// over Z/field: the boundary of a cell the sum over its odd axes i of
// (-1)^(odd axes before i) times (face above - face below).
std::vector<bar> literal_barcode(const std::vector<std::size_t>& shape, const std::vector<double>& entries,
                                 bool top_cells, unsigned long long max_dimension, double cut_off,
                                 const std::vector<bool>& periodic = {}, long field = 2) {
    // Cells live on a doubled grid: an even coordinate is a point of the axis, an odd one the open
    // interval between two points. An axis of 3 entries has 7 coordinates when the entries are top
    // cells, 5 when they are vertices, and 6 when it is periodic, the two ends being one.
    const std::size_t axes = shape.size();
    std::vector<std::size_t> extent(axes);
    std::size_t count = 1;
    auto wraps = [&](std::size_t i) { return !periodic.empty() && periodic[i]; };
    for (std::size_t i = 0; i < axes; ++i) {
        extent[i] = wraps(i) ? 2 * shape[i] : (top_cells ? 2 * shape[i] + 1 : 2 * shape[i] - 1);
        count *= extent[i];
    }
    // Inverse of number below, the first axis running fastest. With extents 7 and 5, cell 16 has
    // coordinates (2, 2), and 2 + 2 * 7 gives 16 again.
    auto coordinates = [&](std::size_t c) {
        std::vector<std::size_t> x(axes);
        for (std::size_t i = 0; i < axes; ++i) {
            x[i] = c % extent[i];
            c /= extent[i];
        }
        return x;
    };
    auto number = [&](const std::vector<std::size_t>& x) {
        std::size_t c = 0, s = 1;
        for (std::size_t i = 0; i < axes; ++i) {
            c += x[i] * s;
            s *= extent[i];
        }
        return c;
    };
    // Valid only for a top cell (all coordinates odd) or a vertex (all even), according to the
    // construction. For top cells 1, 3, 5 become the entries 0, 1, 2; for vertices 0, 2, 4 do.
    auto entry_at = [&](const std::vector<std::size_t>& x) {  // x on the doubled grid
        std::size_t e = 0, s = 1;
        for (std::size_t i = 0; i < axes; ++i) {
            e += (top_cells ? (x[i] - 1) / 2 : x[i] / 2) * s;
            s *= shape[i];
        }
        return entries[e];
    };
    struct literal_cell {
        double value;
        unsigned dimension;
        std::size_t number;
    };
    std::vector<literal_cell> cells;
    for (std::size_t c = 0; c < count; ++c) {
        const std::vector<std::size_t> x = coordinates(c);
        unsigned dimension = 0;
        // The dimension of a cell is the number of its odd coordinates.
        for (std::size_t v : x) dimension += v & 1;
        // The top cells about x (T) or the vertices of x (V).
        bool any = false, missing = false;
        // The neutral start of the fold: a cell takes the smallest value of the top cells around
        // it, or the largest of its vertices. Either way a face has a value no larger than that of
        // its coface.
        double value = top_cells ? inf : -inf;
        // Scans all cells for each cell, quadratic in the count, which is why the arrays compared
        // with this function are small.
        for (std::size_t other = 0; other < count; ++other) {
            const std::vector<std::size_t> y = coordinates(other);
            bool near = true;
            for (std::size_t i = 0; i < axes && near; ++i) {
                // Only cells that carry an entry count: top cells have all coordinates odd,
                // vertices all even.
                const bool wanted = top_cells ? (y[i] & 1) : !(y[i] & 1);
                std::size_t gap = y[i] > x[i] ? y[i] - x[i] : x[i] - y[i];
                // Distance around the circle: on an extent of 6, coordinates 0 and 5 are 1 apart,
                // not 5.
                if (wraps(i)) gap = std::min(gap, extent[i] - gap);
                near = wanted && gap <= 1 && (top_cells || (x[i] & 1) || gap == 0);
            }
            if (!near) continue;
            const double v = entry_at(y);
            if (std::isnan(v)) {
                missing = true;
                continue;
            }
            any = true;
            value = top_cells ? std::min(value, v) : std::max(value, v);
        }
        // A missing top cell is ignored as long as another one touches the cell, but a missing
        // vertex removes all the cells it belongs to. An infinite value passes an infinite
        // cut-off, since inf > inf is false.
        if (!any || (!top_cells && missing) || value > cut_off) continue;
        cells.push_back({value, dimension, c});
    }
    // Ties in value are broken by dimension, so that a face comes before its cofaces, as the
    // reduction requires. The number makes the order total.
    std::sort(cells.begin(), cells.end(), [](const literal_cell& a, const literal_cell& b) {
        return std::tie(a.value, a.dimension, a.number) < std::tie(b.value, b.dimension, b.number);
    });
    // From the number of a cell to its place in the filtration, with -1 for a cell left out.
    std::vector<long> position(count, -1);
    for (std::size_t i = 0; i < cells.size(); ++i) position[cells[i].number] = static_cast<long>(i);
    // Boundary columns: position -> coefficient in [1, field).
    std::vector<std::map<long, long>> columns(cells.size());
    for (std::size_t j = 0; j < cells.size(); ++j) {
        const std::vector<std::size_t> x = coordinates(cells[j].number);
        long sign = 1;
        for (std::size_t i = 0; i < axes; ++i) {
            if (!(x[i] & 1)) continue;
            // The face below gets the opposite sign of the face above. After each odd axis the
            // sign flips, which makes the boundary of a boundary vanish over odd primes too.
            for (int side : {-1, 1}) {
                std::vector<std::size_t> y = x;
                // Adding the extent first keeps the step below from going under zero. On a
                // periodic axis of extent 6, coordinate 5 has the upper face (5 + 6 + 1) % 6 = 0.
                y[i] = (x[i] + extent[i] + side) % extent[i];
                const long p = position[number(y)];
                EXPECT_GE(p, 0) << "a face is missing from the literal complex";
                long& k = columns[j][p];
                // The remainder of a negative number is negative in C++, hence the second
                // reduction: over Z/3 the coefficient -1 becomes 2. Zeros are erased so that the
                // last key of the map is the true lowest row.
                k = ((k + side * sign) % field + field) % field;
                if (k == 0) columns[j].erase(p);
            }
            sign = -sign;
        }
    }
    // Fermat's little theorem, a to the power field - 2 by repeated squaring, which needs a prime
    // field. Over Z/5 the inverse of 3 is 27 % 5 = 2. Over Z/2 the loop does not run and the
    // result is 1.
    auto inverse = [&](long a) {
        long r = 1;
        for (long e = field - 2, b = a; e > 0; e >>= 1, b = b * b % field)
            if (e & 1) r = r * b % field;
        return r;
    };
    std::vector<long> low_owner(cells.size(), -1);
    std::vector<bool> positive(cells.size(), true);
    std::vector<bar> out;
    for (std::size_t j = 0; j < cells.size(); ++j) {
        std::map<long, long>& col = columns[j];
        // Columns go from left to right, and each is reduced until its lowest row has no owner.
        // Each addition cancels that row and touches only rows above it, so the loop ends.
        while (!col.empty() && low_owner[col.rbegin()->first] >= 0) {
            const long low = col.rbegin()->first;
            const std::map<long, long>& other = columns[low_owner[low]];
            // Chosen to cancel the lowest row. Over Z/5, with 2 in this column and 3 in the other,
            // the factor is (5 - 2) * 2 % 5 = 1, and 2 + 1 * 3 is 0.
            const long factor = (field - col.rbegin()->second) * inverse(other.at(low)) % field;
            for (const auto& entry : other) {
                long& k = col[entry.first];
                k = (k + factor * entry.second) % field;
                if (k == 0) col.erase(entry.first);
            }
        }
        if (col.empty()) continue;
        const long birth = col.rbegin()->first;
        low_owner[birth] = static_cast<long>(j);
        // Neither end of a pair is essential: column j ends a class, and the class born at the low
        // row has its death here. What stays positive after the loop lives forever.
        positive[j] = false;
        positive[birth] = false;
        const unsigned d = cells[birth].dimension;
        // Intervals of length zero are left out, yet the pair has been recorded above, so its
        // cells do not come back as essential classes.
        if (d <= max_dimension && cells[j].value > cells[birth].value)
            out.emplace_back(d, cells[birth].value, cells[j].value);
    }
    for (std::size_t j = 0; j < cells.size(); ++j)
        if (positive[j] && cells[j].dimension <= max_dimension) out.emplace_back(cells[j].dimension, cells[j].value, inf);
    return out;
}

// One array computation as the tests write it, through compute_persistence.
struct array_call {
    // The entries are borrowed: the vector behind the pointer has to outlive the computation. The
    // first axis runs fastest, as in entry_at above.
    std::vector<std::size_t> shape;
    const double* entries = nullptr;
    mosk::cubical_construction construction = mosk::cubical_construction::top_cells;
    unsigned long long max_dimension = 0;
    double cut_off = INFINITY;
    bool superlevel = false;
    std::vector<bool> periodic;
    unsigned long long field = 2;
};

// The barcode of `call`; with `cycles`, the representatives by dimension, in
// the barcode's order within each (the cycles of one row each).
mosk::barcode_collection<double> array_barcode(const array_call& call, mosk::persistence_report* report = nullptr,
                                               mosk::cubical_representatives* cycles = nullptr) {
    mosk::array_input in;
    in.shape = call.shape;
    in.entries = call.entries;
    in.construction = call.construction;
    in.superlevel = call.superlevel;
    in.periodic = call.periodic;
    mosk::persistence_request r;
    r.input = in;
    r.max_dimension = call.max_dimension;
    r.cut_off = call.cut_off;
    r.field = call.field;
    if (cycles != nullptr) r.representatives = mosk::representative_request{mosk::representative_kind::cycles, 0};
    // compute_persistence takes its report by reference, so a caller who passes none gets a local
    // one that is thrown away.
    mosk::persistence_report own;
    const mosk::persistence_result found = mosk::compute_persistence(r, report != nullptr ? *report : own);
    if (cycles != nullptr) {
        // Emptied first, so that an object used before holds only the cycles of this call.
        cycles->clear();
        for (std::size_t i = 0; i < found.rows.size(); ++i) {
            // Rows and representatives are parallel, so the index runs over all rows even though
            // those of dimension 0 are skipped. The map therefore has no entry for dimension 0.
            if (found.rows[i].dimension == 0) continue;
            const mosk::representative& rep = found.representatives[i];
            mosk::cubical_representative c;
            c.dimension = static_cast<unsigned>(rep.dimension);
            c.axis_count = rep.axis_count;
            c.coordinates.assign(rep.vertices.begin(), rep.vertices.end());
            c.values = rep.values;
            (*cycles)[c.dimension].push_back(std::move(c));
        }
    }
    return mosk::to_barcode_collection(found);
}

std::vector<bar> engine_barcode(const std::vector<std::size_t>& shape, const std::vector<double>& entries,
                                bool top_cells, unsigned long long max_dimension, double cut_off,
                                bool superlevel = false, const std::vector<bool>& periodic = {}) {
    array_call r;
    r.shape = shape;
    r.entries = entries.data();
    r.construction = top_cells ? mosk::cubical_construction::top_cells : mosk::cubical_construction::vertices;
    r.max_dimension = max_dimension;
    r.cut_off = cut_off;
    r.superlevel = superlevel;
    r.periodic = periodic;
    return bars_of(array_barcode(r));
}

// Random entries from a few values (ties), some missing, some infinite.
std::vector<double> random_entries(std::mt19937_64& gen, std::size_t count, double missing, double infinite) {
    // Only five levels, 0 to 4, so that ties are frequent and the order among equal values is put
    // to the test.
    std::uniform_int_distribution<int> level(0, 4);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> e(count);
    for (double& v : e) {
        // One draw decides the kind of entry. With missing 0.15 and infinite 0.1, r = 0.1 gives a
        // missing entry, r = 0.2 an infinite one, and r = 0.25 or more a level.
        const double r = u(gen);
        v = r < missing ? na : (r < missing + infinite ? inf : level(gen));
    }
    return e;
}

struct differential_case {
    std::vector<std::size_t> shape;
    double missing;
    double infinite;
    double cut_off;
};

TEST(CubicalEngine, MatchesTheLiteralComplex) {
    // Includes axes of length 1, a single cell, and one to four axes. The finite cut-offs 2 and 3
    // fall within the levels 0 to 4, so that part of the complex is really cut away.
    const std::vector<differential_case> cases = {
        {{5, 4}, 0, 0, inf},         {{4, 6}, 0.15, 0.1, inf},   {{1, 7}, 0.1, 0.1, inf},
        {{7, 1}, 0, 0, 2},           {{6, 5}, 0.1, 0, 3},        {{3, 3, 3}, 0, 0, inf},
        {{3, 2, 4}, 0.15, 0.1, inf}, {{2, 3, 3}, 0.1, 0, 2},     {{2, 2, 2, 2}, 0, 0, inf},
        {{2, 3, 2, 2}, 0.1, 0.1, inf}, {{9}, 0.1, 0.1, inf},     {{1, 1}, 0, 0, inf},
    };
    std::mt19937_64 gen(19);
    for (const auto& c : cases) {
        std::size_t count = 1;
        for (std::size_t n : c.shape) count *= n;
        for (int round = 0; round < 6; ++round) {
            const std::vector<double> e = random_entries(gen, count, c.missing, c.infinite);
            for (bool top : {true, false}) {
                const unsigned long long top_dimension = c.shape.size();
                // The lowest dimension, the highest that can hold a class without periodic axes,
                // and one past it, where nothing more should appear. With one axis the first two
                // coincide.
                for (unsigned long long k : {0ULL, top_dimension - 1, top_dimension}) {
                    SCOPED_TRACE(::testing::Message() << "axes " << c.shape.size() << " first " << c.shape[0]
                                                      << " round " << round << " T " << top << " k " << k);
                    EXPECT_EQ(sorted(engine_barcode(c.shape, e, top, k, c.cut_off)),
                              sorted(literal_barcode(c.shape, e, top, k, c.cut_off)));
                }
            }
        }
    }
}

// Coefficients in Z/3 and Z/5 against the literal reduction over the same
// field: random arrays with ties and missing cells, periodic axes too; the
// same barcode for any thread count. (A wrong sign of a face would leave
// the coboundary of a coboundary nonzero, and the ranks wrong.)
TEST(CubicalEngine, OddPrimesMatchTheLiteralComplex) {
    struct field_case {
        std::vector<std::size_t> shape;
        std::vector<bool> periodic;
        double missing;
    };
    const std::vector<field_case> cases = {
        {{5, 6}, {}, 0.1},  {{4, 4, 3}, {}, 0},       {{2, 3, 2, 2}, {}, 0.1},
        {{4, 5}, {true, true}, 0}, {{3, 2, 3}, {true, false, true}, 0.05}, {{2, 2, 2, 2}, {true, true, true, true}, 0},
    };
    // The setter returns the old count, kept for the end of the test. The comparison with the
    // literal complex runs on one thread, then three threads must repeat that result bit for bit.
    const unsigned previous = mosk::set_thread_count(1);
    std::mt19937_64 gen(31);
    for (const auto& c : cases) {
        std::size_t count = 1;
        for (std::size_t n : c.shape) count *= n;
        for (int round = 0; round < 4; ++round) {
            const std::vector<double> e = random_entries(gen, count, c.missing, 0.05);
            for (bool top : {true, false}) {
                for (unsigned long long p : {3ULL, 5ULL}) {
                    SCOPED_TRACE(::testing::Message() << "axes " << c.shape.size() << " round " << round << " T "
                                                      << top << " p " << p);
                    array_call r;
                    r.shape = c.shape;
                    r.entries = e.data();
                    r.construction = top ? mosk::cubical_construction::top_cells : mosk::cubical_construction::vertices;
                    r.max_dimension = c.shape.size();
                    r.periodic = c.periodic;
                    r.field = p;
                    const auto one = array_barcode(r);
                    EXPECT_EQ(sorted(bars_of(one)),
                              sorted(literal_barcode(c.shape, e, top, c.shape.size(), inf, c.periodic,
                                                     static_cast<long>(p))));
                    mosk::set_thread_count(3);
                    EXPECT_TRUE(kvel_test::same_bits(array_barcode(r), one));
                    // Back to one thread before the next prime, whose result is again the
                    // reference.
                    mosk::set_thread_count(1);
                }
            }
        }
    }
    mosk::set_thread_count(previous);
    // Not a prime, and cycles over another field than Z/2: errors.
    const std::vector<double> e(6, 1);
    array_call r;
    r.shape = {2, 3};
    r.entries = e.data();
    r.field = 4;
    EXPECT_THROW(array_barcode(r), std::invalid_argument);
    r.field = 3;
    // Z/3 alone is accepted above; it is the request for cycles, made by passing this object, that
    // must raise the error.
    mosk::cubical_representatives cycles;
    EXPECT_THROW(array_barcode(r, nullptr, &cycles), std::invalid_argument);
}

TEST(CubicalEngine, PeriodicAxesMatchTheLiteralComplex) {
    struct periodic_case {
        std::vector<std::size_t> shape;
        std::vector<bool> periodic;
        double missing;
    };
    // Periodic axes of length 2 are the shortest used here: their extent of 4 still gives an
    // interval two different end points.
    const std::vector<periodic_case> cases = {
        {{4, 5}, {true, true}, 0},       {{3, 4}, {true, false}, 0.1}, {{2, 6}, {false, true}, 0},
        {{6}, {true}, 0.1},              {{3, 2, 3}, {true, true, true}, 0}, {{2, 3, 2}, {false, true, true}, 0.1},
        {{2, 2, 2, 2}, {true, false, true, false}, 0},
    };
    std::mt19937_64 gen(23);
    for (const auto& c : cases) {
        std::size_t count = 1;
        for (std::size_t n : c.shape) count *= n;
        for (int round = 0; round < 5; ++round) {
            const std::vector<double> e = random_entries(gen, count, c.missing, 0.05);
            for (bool top : {true, false}) {
                // The number of axes itself, because a complex periodic along all its axes has a
                // class in that dimension.
                const unsigned long long k = c.shape.size();
                SCOPED_TRACE(::testing::Message() << "axes " << c.shape.size() << " round " << round << " T " << top);
                EXPECT_EQ(sorted(engine_barcode(c.shape, e, top, k, inf, false, c.periodic)),
                          sorted(literal_barcode(c.shape, e, top, k, inf, c.periodic)));
            }
        }
    }
    // A constant torus: one component, two loops and the torus itself.
    const std::vector<double> flat(12, 1);
    // All cells enter at 1, so pairs among them have length zero and only the essential classes
    // remain. The cut at dimension 2 is what lets the last one show.
    EXPECT_EQ(sorted(engine_barcode({3, 4}, flat, true, 2, inf, false, {true, true})),
              (std::vector<bar>{bar(0, 1, inf), bar(1, 1, inf), bar(1, 1, inf), bar(2, 1, inf)}));
    // A periodic axis of length 1 is refused; the interval on it would have the same point at both
    // ends.
    EXPECT_THROW(engine_barcode({1, 4}, flat, true, 2, inf, false, {true, true}), std::invalid_argument);
}

TEST(CubicalEngine, ConstantAndEmptyArrays) {
    const std::vector<double> flat(12, 2.5);
    for (bool top : {true, false}) {
        EXPECT_EQ(engine_barcode({3, 4}, flat, top, 1, inf), (std::vector<bar>{bar(0, 2.5, inf)}));
        // The cut-off 2 lies under the single value 2.5, so no cell is left and the barcode is
        // empty instead of an error.
        EXPECT_TRUE(engine_barcode({3, 4}, flat, top, 1, 2).empty());
        EXPECT_TRUE(engine_barcode({3, 4}, std::vector<double>(12, na), top, 1, inf).empty());
    }
    // Infinite entries are present, unlike missing ones: under an infinite cut-off they form a
    // component born at infinity.
    EXPECT_EQ(engine_barcode({2, 2}, std::vector<double>(4, inf), true, 1, inf), (std::vector<bar>{bar(0, inf, inf)}));
}

// A square annulus: one H1 class, from the ring's value to the hole's.
TEST(CubicalEngine, RingAndHollowBall) {
    // A 7 by 7 array: 5 on the rim, 0 on the square ring inside it, 3 on the 3 by 3 hole. The loop
    // is there at 0 and filled at 3; the rim at 5 adds nothing new.
    std::vector<double> ring(7 * 7, 5);
    for (std::size_t i = 1; i < 6; ++i)
        for (std::size_t j = 1; j < 6; ++j)
            ring[i + 7 * j] = (i == 1 || i == 5 || j == 1 || j == 5) ? 0 : 3;
    EXPECT_EQ(engine_barcode({7, 7}, ring, true, 1, inf), (std::vector<bar>{bar(1, 0, 3), bar(0, 0, inf)}));
    EXPECT_EQ(engine_barcode({7, 7}, ring, false, 1, inf), (std::vector<bar>{bar(1, 0, 3), bar(0, 0, inf)}));
    // A gap in the ring closes the loop later.
    ring[3 + 7 * 1] = 1;
    // The entry (3, 1) lies in the middle of one side. The rest of the ring stays connected at 0,
    // so the component keeps its birth, while the loop has to wait for the value 1.
    EXPECT_EQ(engine_barcode({7, 7}, ring, true, 1, inf), (std::vector<bar>{bar(1, 1, 3), bar(0, 0, inf)}));

    const std::size_t n = 7;
    std::vector<double> ball(n * n * n, 9);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k) {
                // The largest coordinate distance from the centre (3, 3, 3), so the shells are
                // cubes: distance 2 is the wall at 0, less is the cavity at 4, and 3 is the
                // outside at 9. The void is born at 0 and dies at 4.
                const double r = std::max({std::abs(double(i) - 3), std::abs(double(j) - 3), std::abs(double(k) - 3)});
                ball[i + n * (j + n * k)] = r == 2 ? 0 : (r < 2 ? 4 : 9);
            }
    EXPECT_EQ(engine_barcode({n, n, n}, ball, true, 2, inf), (std::vector<bar>{bar(2, 0, 4), bar(0, 0, inf)}));
    EXPECT_EQ(engine_barcode({n, n, n}, ball, false, 2, inf), (std::vector<bar>{bar(2, 0, 4), bar(0, 0, inf)}));
}

// Superlevel sets: the sublevel barcode of the negated array, negated back.
TEST(CubicalEngine, SuperlevelIsTheNegatedArray) {
    std::mt19937_64 gen(7);
    for (int round = 0; round < 10; ++round) {
        const std::vector<double> e = random_entries(gen, 30, 0.1, 0.05);
        std::vector<double> negated(e.size());
        for (std::size_t i = 0; i < e.size(); ++i) negated[i] = -e[i];
        for (bool top : {true, false}) {
            std::vector<bar> expected;
            // The cut-off changes sign with the entries: keeping those of at least 1 is keeping
            // the negated ones of at most -1.
            for (const bar& b : engine_barcode({5, 6}, negated, top, 1, -1))
                expected.emplace_back(std::get<0>(b), -std::get<1>(b),
                                      std::get<2>(b) == inf ? -inf : -std::get<2>(b));
            std::vector<bar> got;
            // An endless interval reads as inf on either side, so both write its death as -inf
            // before comparing. The lists are not sorted: the order of rows has to agree too.
            for (const bar& b : engine_barcode({5, 6}, e, top, 1, 1, true))
                got.emplace_back(std::get<0>(b), std::get<1>(b), std::get<2>(b) == inf ? -inf : std::get<2>(b));
            EXPECT_EQ(got, expected);
        }
    }
}

// Rows as elsewhere: dimension 1 before 0; finite intervals by their death,
// then the infinite ones by their birth.
TEST(CubicalEngine, RowOrder) {
    const std::vector<double> e = {0, 5, 1, 5, 9, 5, 2, 5, 3, 9, 5, 9, 4, 9, 0};
    const std::vector<bar> got = engine_barcode({5, 3}, e, true, 1, inf);
    ASSERT_FALSE(got.empty());
    // Shared by the two calls of in_order, each of which consumes the rows of its dimension. A row
    // of another dimension, or one out of its group, stops the count short, and the last check
    // fails.
    std::size_t i = 0;
    auto in_order = [&](unsigned long long d) {
        double last_death = -inf, last_birth = -inf;
        bool infinite = false;
        for (; i < got.size() && std::get<0>(got[i]) == d; ++i) {
            if (std::get<2>(got[i]) == inf) {
                EXPECT_TRUE(!infinite || std::get<1>(got[i]) >= last_birth);
                infinite = true;
                last_birth = std::get<1>(got[i]);
            } else {
                // Once an infinite interval has been seen, no finite one may follow in the same
                // dimension.
                EXPECT_FALSE(infinite);
                EXPECT_GE(std::get<2>(got[i]), last_death);
                last_death = std::get<2>(got[i]);
            }
        }
    };
    in_order(1);
    in_order(0);
    EXPECT_EQ(i, got.size());
}

TEST(CubicalEngine, CancelledAndOverTheMemoryLimit) {
    std::vector<double> e(200 * 200);
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (double& v : e) v = u(gen);
    // The hook below asks to stop at its first call, and an interval of zero keeps a short run
    // from ending before it is asked.
    const auto previous_interval = mosk::set_cancellation_interval(std::chrono::microseconds(0));
    const auto previous = mosk::set_cancellation_hook([] { return true; });
    const unsigned previous_threads = mosk::thread_count();
    // Both the serial path and a team of threads have to pass the cancellation on to the caller as
    // an exception.
    for (unsigned threads : {1u, 4u}) {
        mosk::set_thread_count(threads);
        EXPECT_THROW(engine_barcode({200, 200}, e, true, 1, inf), mosk::computation_cancelled);
    }
    mosk::set_thread_count(previous_threads);
    mosk::set_cancellation_hook(previous);
    mosk::set_cancellation_interval(previous_interval);
    // 100000 bytes are less than the 320000 that the 200 by 200 doubles take, and the top cell
    // construction has 401 * 401 = 160801 cells.
    const auto limit = mosk::set_memory_limit(100000);
    EXPECT_THROW(engine_barcode({200, 200}, e, true, 1, inf), mosk::memory_limit_exceeded);
    mosk::set_memory_limit(limit);
    // An axis of length 0 is an error in the arguments, not an empty barcode.
    EXPECT_THROW(engine_barcode({3, 0}, e, true, 1, inf), std::invalid_argument);
    // The homology pass is charged too: at the peak of the barcode alone
    // the barcode goes through, its cycles do not.
    std::uint64_t peak = 0;
    {
        mosk::memory_account account;
        mosk::cubical_barcode({200, 200}, e.data(), mosk::cubical_construction::top_cells, 1, inf, account);
        peak = account.peak();
        // Whatever was charged has been given back once the run is over; the peak outlives it.
        EXPECT_EQ(account.held(), 0u);
    }
    // The limit is set to exactly the measured peak, which also shows that reaching the limit is
    // allowed and only exceeding it throws.
    const auto before = mosk::set_memory_limit(peak);
    {
        mosk::memory_account account;
        EXPECT_NO_THROW(mosk::cubical_barcode({200, 200}, e.data(), mosk::cubical_construction::top_cells, 1,
                                                  inf, account));
    }
    {
        mosk::memory_account account;
        mosk::cubical_representatives cycles;
        EXPECT_THROW(mosk::cubical_cycles_barcode({200, 200}, e.data(), mosk::cubical_construction::top_cells,
                                                           1, inf, cycles, account),
                     mosk::memory_limit_exceeded);
    }
    mosk::set_memory_limit(before);
}

// Over Z/p the reduction holds prime_field's table of inverses: charged to
// the account while it runs and given back after it, so that a limit below
// the table stops the run that needs it.
TEST(CubicalEngine, FieldTableIsCharged) {
    std::vector<double> e(6 * 5);
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (double& v : e) v = u(gen);
    const std::uint64_t table = mosk::prime_field(65521).bytes();
    // Runs with an account of its own, so that the peak is that of this prime alone.
    auto peak_over = [&](std::uint32_t p) {
        mosk::memory_account account;
        mosk::cubical_barcode({6, 5}, e.data(), mosk::cubical_construction::top_cells, 1, inf, account, nullptr,
                                  {}, p);
        EXPECT_EQ(account.held(), 0u) << "p " << p;
        return account.peak();
    };
    const std::uint64_t small = peak_over(2);
    // Guards the limit used below: half the table must leave room for the small primes and yet be
    // too little for 65521.
    ASSERT_LT(small, table / 2);
    // The table comes on top of what the same array costs over Z/2, so the peak has to grow by at
    // least its size.
    EXPECT_GE(peak_over(3), small + mosk::prime_field(3).bytes());
    EXPECT_GE(peak_over(65521), small + table);
    const auto before = mosk::set_memory_limit(table / 2);
    for (std::uint32_t p : {2u, 3u, 65521u}) {
        mosk::memory_account account;
        // Kept as a lambda so that the same call can be expected to throw for one prime and to
        // pass for the others.
        auto run = [&] {
            mosk::cubical_barcode({6, 5}, e.data(), mosk::cubical_construction::top_cells, 1, inf, account,
                                      nullptr, {}, p);
        };
        if (p == 65521) EXPECT_THROW(run(), mosk::memory_limit_exceeded);
        else EXPECT_NO_THROW(run()) << "p " << p;
        // Checked after the throwing run as well: charges are released when the exception unwinds.
        EXPECT_EQ(account.held(), 0u) << "p " << p;
    }
    mosk::set_memory_limit(before);
}

// Over Z/p as over Z/2, every thread count gives the barcode and the
// figures of one thread (the cells found and sorted on the team, the
// columns reduced on the calling thread), with the work per thread set low
// so that the team's steps see several blocks.
TEST(CubicalEngine, OddPrimesAnyThreadCountIsOneThread) {
    // Shape, periodic axes, and how many values the entries take.
    using thread_case = std::tuple<std::vector<std::size_t>, std::vector<bool>, int>;
    const std::vector<thread_case> cases = {
        {{120, 110}, {}, 3}, {{20, 18, 16}, {true, false, true}, 4}, {{8, 9, 8, 7}, {}, 1000000}};
    const unsigned previous = mosk::thread_count();
    const double previous_work = mosk::set_work_per_thread(64);
    std::mt19937_64 gen(43);
    for (const auto& [shape, periodic, levels] : cases) {
        // With 3 or 4 levels most cells tie and their order rests on the tie-breaking; with a
        // million levels ties between entries are rare.
        std::uniform_int_distribution<int> level(0, levels - 1);
        std::vector<double> e(std::accumulate(shape.begin(), shape.end(), std::size_t(1), std::multiplies<>()));
        for (double& v : e) v = level(gen);
        for (std::uint32_t p : {3u, 65521u}) {
            std::vector<mosk::cubical_engine::statistics> figures(3);
            std::vector<mosk::barcode_collection<double>> found;
            const unsigned threads[] = {1u, 3u, 8u};
            for (std::size_t t = 0; t < 3; ++t) {
                mosk::set_thread_count(threads[t]);
                mosk::memory_account account;
                found.push_back(mosk::cubical_barcode(shape, e.data(), mosk::cubical_construction::top_cells,
                                                          shape.size(), inf, account, &figures[t], periodic, p));
            }
            // Two empty barcodes would agree trivially, so the reference must contain intervals.
            ASSERT_GT(found[0].interval_count, 0u);
            for (std::size_t t = 1; t < 3; ++t) {
                SCOPED_TRACE(::testing::Message() << "axes " << shape.size() << " p " << p << " threads "
                                                  << threads[t]);
                EXPECT_TRUE(kvel_test::same_bits(found[0], found[t]));
                // Fatal on a mismatch, as the loop indexes both lists with the same d.
                ASSERT_EQ(figures[t].dimensions.size(), figures[0].dimensions.size());
                for (std::size_t d = 0; d < figures[0].dimensions.size(); ++d) {
                    const auto& a = figures[0].dimensions[d];
                    const auto& b = figures[t].dimensions[d];
                    // Comparing the counters shows that the threads did the same work, not only
                    // that they reached the same intervals.
                    EXPECT_EQ(std::tie(a.cells, a.columns, a.apparent, a.emergent, a.reduced, a.additions),
                              std::tie(b.cells, b.columns, b.apparent, b.emergent, b.reduced, b.additions));
                }
            }
        }
    }
    mosk::set_work_per_thread(previous_work);
    mosk::set_thread_count(previous);
}

// Every thread count gives the barcode, its row order and the figures of
// one thread, bit for bit. The work per thread is set low so that arrays of
// a few thousand cells are split; the team's steps (the walk over blocks of
// cells, the sample sort, the windows of columns) see several blocks.
TEST(CubicalEngine, AnyThreadCountIsOneThread) {
    // Sizes run to tens of thousands of entries, too many for literal_barcode, so the reference is
    // the engine's own run on one thread.
    struct thread_case {
        std::vector<std::size_t> shape;
        std::vector<bool> periodic;
        int levels;  // entries from so many values: few give heavy ties
        double missing;
    };
    const std::vector<thread_case> cases = {
        {{200, 180}, {}, 1000000, 0},        {{150, 160}, {}, 3, 0.05},        {{30, 28, 25}, {}, 1000000, 0.02},
        {{24, 24, 24}, {true, false, true}, 4, 0}, {{10, 11, 9, 9}, {}, 1000000, 0}, {{9, 9, 8, 8}, {}, 2, 0.05},
    };
    const unsigned previous = mosk::set_thread_count(1);
    const double previous_work = mosk::set_work_per_thread(64);
    std::mt19937_64 gen(41);
    for (const auto& c : cases) {
        std::size_t count = 1;
        for (std::size_t n : c.shape) count *= n;
        std::uniform_int_distribution<int> level(0, c.levels - 1);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<double> e(count);
        // The uniform draw is made for each entry, the level only for entries that are present.
        for (double& v : e) v = u(gen) < c.missing ? na : level(gen);
        for (bool top : {true, false}) {
            auto run = [&](unsigned threads, mosk::cubical_engine::statistics& figures) {
                mosk::set_thread_count(threads);
                return mosk::cubical_barcode(c.shape, e.data(),
                                                 top ? mosk::cubical_construction::top_cells
                                                     : mosk::cubical_construction::vertices,
                                                 c.shape.size(), inf, &figures, c.periodic);
            };
            // Filled by the single-threaded run and then compared with the counters of 2, 3 and 8
            // threads.
            mosk::cubical_engine::statistics one_figures;
            const auto one = run(1, one_figures);
            ASSERT_GT(one.interval_count, 0u);
            for (unsigned threads : {2u, 3u, 8u}) {
                SCOPED_TRACE(::testing::Message() << "axes " << c.shape.size() << " levels " << c.levels << " T "
                                                  << top << " threads " << threads);
                mosk::cubical_engine::statistics figures;
                const auto many = run(threads, figures);
                EXPECT_TRUE(kvel_test::same_bits(one, many));
                ASSERT_EQ(figures.dimensions.size(), one_figures.dimensions.size());
                for (std::size_t d = 0; d < figures.dimensions.size(); ++d) {
                    EXPECT_EQ(figures.dimensions[d].cells, one_figures.dimensions[d].cells);
                    EXPECT_EQ(figures.dimensions[d].columns, one_figures.dimensions[d].columns);
                    EXPECT_EQ(figures.dimensions[d].apparent, one_figures.dimensions[d].apparent);
                    EXPECT_EQ(figures.dimensions[d].additions, one_figures.dimensions[d].additions);
                }
            }
        }
    }
    // Both settings are global to the library, so they are put back for the tests that follow.
    mosk::set_work_per_thread(previous_work);
    mosk::set_thread_count(previous);
}

}  // namespace

namespace {

using mosk::cubical_engine::cell;

// A chain as sorted cell numbers.
using chain = std::vector<cell>;

// Addition over Z/2: a cell in both chains cancels. Both inputs must be sorted and free of
// duplicates, and the result is so again.
chain sum(const chain& a, const chain& b) {
    chain out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Whether `target` is a sum of the boundaries of the (k + 1)-cells of value
// below (or at most, with `inclusive`) `level`: Gaussian elimination by the
// largest cell number.
bool is_boundary(const mosk::cubical_engine::cubical_grid& grid, unsigned k, const chain& target, double level,
                 bool inclusive) {
    std::map<cell, chain> basis;  // by largest cell
    // Each step cancels the largest cell and leaves only smaller ones, so it ends, either with
    // nothing or with a chain whose largest cell no basis element has.
    auto reduce = [&](chain c) {
        while (!c.empty()) {
            const auto it = basis.find(c.back());
            if (it == basis.end()) break;
            c = sum(c, it->second);
        }
        return c;
    };
    for (cell c = 0; c < grid.cell_count(); ++c) {
        if (!grid.present(c) || grid.dimension(c) != k + 1) continue;
        const double v = grid.value(c);
        // With the level 3, a cell of value 3 is left out by default and taken with inclusive.
        // Calling with both tells whether a cycle becomes a boundary exactly there.
        if (inclusive ? v > level : v >= level) continue;
        chain b;
        // Adding the faces one at a time keeps the chain sorted and cancels a face that is met
        // twice.
        grid.for_each_face(c, [&](cell f) { b = sum(b, chain{f}); });
        b = reduce(b);
        // Only what remains after the reduction is stored, so no two basis chains share a largest
        // cell. An empty remainder depends on earlier boundaries and adds nothing.
        if (!b.empty()) basis.emplace(b.back(), b);
    }
    // The target has to be sorted, since its last element is taken as the largest. It is a
    // boundary exactly when nothing of it remains.
    return reduce(target).empty();
}

struct cycle_case {
    std::vector<std::size_t> shape;
    std::vector<bool> periodic;
    double missing;
    double cut_off;
    bool superlevel;
};

// Every cycle: cells of its dimension entering by the birth, the last one
// at the birth, boundary zero mod 2, no boundary before the death and one
// at it; the barcode the same as without cycles.
TEST(CubicalCycles, AreCyclesOfTheirIntervals) {
    const std::vector<cycle_case> cases = {
        {{6, 5}, {}, 0, inf, false},         {{7, 6}, {}, 0.15, inf, false},  {{6, 6}, {}, 0.1, 3, false},
        {{4, 4, 3}, {}, 0.1, inf, false},    {{5, 4}, {true, true}, 0, inf, false},
        {{3, 3, 2}, {true, false, true}, 0.1, inf, false}, {{6, 5}, {}, 0.1, -1, true},
        {{2, 5}, {true, true}, 0, inf, false},
    };
    std::mt19937_64 gen(41);
    // Counts the cycles examined, so that the test cannot pass by finding none.
    std::size_t checked = 0;
    for (const auto& c : cases) {
        std::size_t count = 1;
        for (std::size_t n : c.shape) count *= n;
        for (int round = 0; round < 4; ++round) {
            const std::vector<double> e = random_entries(gen, count, c.missing, 0.05);
            for (bool top : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "axes " << c.shape.size() << " first " << c.shape[0] << " round "
                                                  << round << " T " << top);
                array_call r;
                r.shape = c.shape;
                r.entries = e.data();
                r.construction = top ? mosk::cubical_construction::top_cells : mosk::cubical_construction::vertices;
                r.max_dimension = c.shape.size();
                r.cut_off = c.cut_off;
                r.superlevel = c.superlevel;
                r.periodic = c.periodic;
                mosk::cubical_representatives cycles;
                const auto with = array_barcode(r, nullptr, &cycles);
                const auto without = array_barcode(r);
                // Compared unsorted: asking for cycles may not change the order of the rows
                // either.
                EXPECT_EQ(bars_of(with), bars_of(without));
                // The grid the engine reduced: for superlevel sets, of the negated array.
                std::vector<double> seen(e);
                if (c.superlevel)
                    for (double& v : seen) v = -v;
                mosk::memory_account account;
                mosk::cancellation_poller poller;
                // Built a second time here, on negated entries and a negated cut-off for
                // superlevel sets, so that the values, dimensions and faces of the cells can be
                // looked up independently of the result.
                const mosk::cubical_engine::cubical_grid grid(c.shape, seen.data(), r.construction,
                                                              c.superlevel ? -c.cut_off : c.cut_off, account, poller,
                                                              c.periodic);
                // Takes the values and end points of the result, which are in terms of the
                // original array, to those of the grid and back.
                const double sign = c.superlevel ? -1 : 1;
                for (const auto& entry : with.intervals_by_dimension) {
                    // Dimension 0 may be stored under a key of its own; neither key has cycles to
                    // check.
                    if (entry.first == mosk::barcode_collection<double>::dimension_zero_key || entry.first == 0)
                        continue;
                    const unsigned k = static_cast<unsigned>(entry.first);
                    // Cycles are matched to intervals by position alone, so equal counts are
                    // needed before j walks along both.
                    ASSERT_EQ(cycles[k].size(), entry.second->size());
                    std::size_t j = 0;
                    for (const auto& interval : *entry.second) {
                        const mosk::cubical_representative& rep = cycles[k][j++];
                        ASSERT_GT(rep.cell_count(), 0u);
                        EXPECT_EQ(rep.dimension, k);
                        chain cells;
                        for (std::size_t i = 0; i < rep.cell_count(); ++i) {
                            // Turns coordinates into the cell number of the grid, the first axis
                            // running fastest. The coordinates of cell i occupy axis_count()
                            // consecutive places from i times that count.
                            cell number = 0, stride = 1;
                            for (std::size_t a = 0; a < grid.axis_count(); ++a) {
                                number += rep.coordinates[i * grid.axis_count() + a] * stride;
                                stride *= grid.extent(a);
                            }
                            EXPECT_EQ(grid.dimension(number), k);
                            EXPECT_EQ(grid.value(number) * sign, rep.values[i]);
                            // A cycle exists only once all its cells do, so none may enter after
                            // the birth. For superlevel sets the sign turns this into a comparison
                            // on the negated scale.
                            EXPECT_LE(grid.value(number), sign * interval.left_endpoint);
                            if (i > 0) {
                                EXPECT_FALSE(rep.values[i] * sign < rep.values[i - 1] * sign);
                            }
                            cells.push_back(number);
                        }
                        // The cells are listed by entry, so the last is the one that completes the
                        // cycle, and its value is the birth.
                        EXPECT_EQ(rep.values.back(), interval.left_endpoint);
                        std::sort(cells.begin(), cells.end());
                        // The listing goes by value, whereas sum and is_boundary need cell numbers
                        // in ascending order. A repeated cell would cancel over Z/2, so none is
                        // allowed.
                        EXPECT_TRUE(std::adjacent_find(cells.begin(), cells.end()) == cells.end());
                        chain boundary;
                        for (cell s : cells) grid.for_each_face(s, [&](cell f) { boundary = sum(boundary, chain{f}); });
                        EXPECT_TRUE(boundary.empty());
                        if (interval.right_infinite) {
                            // An endless class must not be a boundary even when all cells of the
                            // next dimension are admitted.
                            EXPECT_FALSE(is_boundary(grid, k, cells, inf, true));
                        } else {
                            const double death = sign * interval.right_endpoint;
                            // Fixes the death from both sides: cells strictly before it do not
                            // fill the cycle, and those entering at it do.
                            EXPECT_FALSE(is_boundary(grid, k, cells, death, false));
                            EXPECT_TRUE(is_boundary(grid, k, cells, death, true));
                        }
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 50u);
}

// The square annulus: its one cycle goes around the hole, on the ring.
TEST(CubicalCycles, RingCycleGoesAroundTheHole) {
    std::vector<double> ring(7 * 7, 5);
    for (std::size_t i = 1; i < 6; ++i)
        for (std::size_t j = 1; j < 6; ++j) ring[i + 7 * j] = (i == 1 || i == 5 || j == 1 || j == 5) ? 0 : 3;
    for (bool top : {true, false}) {
        array_call r;
        r.shape = {7, 7};
        r.entries = ring.data();
        r.construction = top ? mosk::cubical_construction::top_cells : mosk::cubical_construction::vertices;
        r.max_dimension = 1;
        mosk::cubical_representatives cycles;
        array_barcode(r, nullptr, &cycles);
        // Fatal unless there is exactly one, because the next line takes the first.
        ASSERT_EQ(cycles[1].size(), 1u);
        const auto& rep = cycles[1][0];
        // Winding: edges of the first axis crossing the ray from the hole's
        // centre (doubled coordinates 7, 7) towards larger second coordinates.
        int crossings = 0;
        for (std::size_t i = 0; i < rep.cell_count(); ++i) {
            const std::uint64_t x = rep.coordinates[2 * i], y = rep.coordinates[2 * i + 1];
            // The loop is born at 0, the smallest entry, so all its edges must lie on the ring.
            EXPECT_EQ(rep.values[i], 0);
            if ((x & 1) && x == 7 && y > 7) ++crossings;
        }
        // A closed curve around the hole crosses the ray an odd number of times, one that does not
        // enclose it an even number. The parity allows the cycle to take any path along the ring.
        EXPECT_EQ(crossings % 2, 1);
    }
}

}  // namespace
