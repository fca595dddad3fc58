/*
 * Checks the distance functions of point clouds and explicit matrices against several references:
 * hand-worked numbers, R's dist run in a child process, literal long double formulas, and the same
 * cloud scaled by powers of two. The usual path is make_matrix, then a space that takes the matrix
 * over and deletes it, then distance() or distance_table(). Codes 1 to 6 select euclidean,
 * maximum, manhattan, canberra, binary and minkowski, and the number after the code is the
 * Minkowski exponent. The R comparison passes through temporary files, which must be complete
 * before R starts and are removed before its results are judged.
 */
#include <mosk/complex/distance_to_measure.hpp>
#include <mosk/metric/metric_spaces.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

using matrix = mosk::basic_matrix<double>;
using points_space = mosk::euclidean_metric_space<double>;
using explicit_space = mosk::explicit_metric_space<double>;

// Inside this namespace the name hides the C library's nan() function. Moved to global scope it
// would clash with that function wherever <cmath> also declares it there.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Returns a matrix on the heap that the caller must hand to a space, since the space deletes it; a
// matrix kept elsewhere would leak. Each row needs at least `columns` entries, and further entries
// are ignored.
matrix* make_matrix(const std::vector<std::vector<double>>& rows, unsigned long long columns) {
    auto* m = new matrix(rows.size(), columns);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (unsigned long long j = 0; j < columns; ++j) m->rows[i][j] = rows[i][j];
    return m;
}

// Takes the width from the first row, so later rows must be at least as long. An empty list gives
// a 0 x 0 matrix instead of reading rows[0].
matrix* make_matrix(const std::vector<std::vector<double>>& rows) {
    return make_matrix(rows, rows.empty() ? 0 : rows[0].size());
}

// Equal as doubles, NaN equal to NaN.
void expect_same(double expected, double actual, const std::string& what) {
    // NaN compares unequal to itself, so EXPECT_EQ would fail even where NaN is the right answer.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << ": got " << actual << ", expected NaN";
    } else {
        EXPECT_EQ(expected, actual) << what;
    }
}

TEST(MetricSpaces, TypesAreAbstractVirtualAndNotCopyable) {
    static_assert(std::is_abstract<mosk::finite_metric_space<double>>::value, "abstract base");
    static_assert(std::has_virtual_destructor<mosk::finite_metric_space<double>>::value, "virtual dtor");
    // A space deletes its matrix, so a copied space would hold the same pointer and delete it a
    // second time.
    static_assert(!std::is_copy_constructible<points_space>::value, "points space copyable");
    static_assert(!std::is_copy_assignable<points_space>::value, "points space copy-assignable");
    static_assert(!std::is_copy_constructible<explicit_space>::value, "explicit space copyable");
    static_assert(!std::is_copy_assignable<explicit_space>::value, "explicit space copy-assignable");
    static_assert(std::is_same<decltype(points_space::distance_code), std::int32_t>::value, "code type");
}

// Hand-worked distances, one case per row.
TEST(MetricSpaces, DistanceFunctionsOnHandWorkedPairs) {
    struct distance_case {
        const char* what;
        int code;
        double power;
        std::vector<double> x, y;
        double expected;
    };
    // Worked by hand: the canberra denominators come from |x + y|, so {1, 2} against {-3, 4} gives
    // 4/2 + 2/6, and {1, -1} against {-1, 1} has two zero sums, both skipped. Binary divides the
    // coordinates set in exactly one point by those set in at least one: {0, 0, 1} against {0, 2,
    // 3} is 1 of 2. Minkowski with p = 3 sums 2^3 + 2^3 = 16 before the root. Codes outside 1 to 6
    // give 0, even on NaN.
    const std::vector<distance_case> cases = {
        {"euclidean 3-4-5", 1, 0, {0, 0}, {3, 4}, 5},
        {"euclidean NaN", 1, 0, {0, nan}, {3, 4}, nan},
        {"maximum", 2, 0, {1, -2, 4}, {3, 5, 4.5}, 7},
        {"maximum skips NaN difference", 2, 0, {1, nan}, {3, 5}, 2},
        {"maximum all NaN is 0", 2, 0, {nan, nan}, {3, 5}, 0},
        {"manhattan", 3, 0, {1, -2, 4}, {3, 5, 4.5}, 9.5},
        {"manhattan NaN", 3, 0, {1, nan}, {3, 5}, nan},
        {"canberra opposite points", 4, 0, {1, -1}, {-1, 1}, 0},
        {"canberra |x+y| denominator", 4, 0, {1, 2}, {-3, 4}, 4.0 / 2.0 + 2.0 / 6.0},
        {"canberra zero sum skipped", 4, 0, {0, 2}, {0, 4}, 2.0 / 6.0},
        {"canberra NaN sum not skipped", 4, 0, {nan, 2}, {1, 4}, nan},
        {"canberra infinite", 4, 0, {inf, 1}, {1, 1}, nan},
        {"binary", 5, 0, {0, 0, 1}, {0, 2, 3}, 0.5},
        {"binary all zero", 5, 0, {0, 0, 0}, {0, 0, 0}, 0},
        {"binary negative is set", 5, 0, {-1, 0}, {0, 0}, 1},
        {"binary NaN is set", 5, 0, {nan, 1}, {0, 1}, 0.5},
        {"binary NaN against NaN", 5, 0, {nan}, {nan}, 0},
        {"minkowski p=3", 6, 3, {0, 1}, {2, -1}, std::pow(16.0, 1.0 / 3.0)},
        {"minkowski p=1 is manhattan", 6, 1, {1, -2, 4}, {3, 5, 4.5}, 9.5},
        {"minkowski NaN", 6, 2, {nan, 0}, {1, 1}, nan},
        {"code 0", 0, 0, {0, 0}, {3, 4}, 0},
        {"code 7", 7, 0, {0, 0}, {3, 4}, 0},
        {"code -1", -1, 0, {0, 0}, {3, 4}, 0},
        {"code 7 with NaN", 7, 0, {nan}, {1}, 0},
    };
    for (const auto& c : cases) {
        points_space space(make_matrix({c.x, c.y}), c.code, c.power);
        expect_same(c.expected, space.distance(0, 1), c.what);
        expect_same(c.expected, space.distance(1, 0), std::string(c.what) + " (reversed)");
    }
}

TEST(MetricSpaces, MinkowskiAgreesWithEuclideanAndManhattan) {
    const std::vector<std::vector<double>> rows = kvel_test::normal_points(7, 6, 4, 2);
    points_space euclid(make_matrix(rows), 1, 0);
    points_space manhattan(make_matrix(rows), 3, 0);
    points_space p1(make_matrix(rows), 6, 1);
    points_space p2(make_matrix(rows), 6, 2);
    for (unsigned long long i = 0; i < 6; ++i)
        for (unsigned long long j = 0; j < 6; ++j) {
            EXPECT_DOUBLE_EQ(manhattan.distance(i, j), p1.distance(i, j));
            // The general power and root round differently from a square root, hence a tolerance
            // instead of equality. The 1 + keeps it above zero on the diagonal, where the distance
            // is 0.
            EXPECT_NEAR(euclid.distance(i, j), p2.distance(i, j), 1e-12 * (1 + euclid.distance(i, j)));
        }
}

TEST(MetricSpaces, SelfDistanceIsZero) {
    // The zeros matter: comparing a point with itself then meets canberra terms of the form 0/0
    // and binary coordinates set in neither point, both of which have to be left out.
    const std::vector<std::vector<double>> rows = {{0, 1.5, -2, 0}, {3, 0, 0, -0.25}};
    for (int code = 1; code <= 6; ++code) {
        points_space space(make_matrix(rows), code, 2.5);
        for (unsigned long long i = 0; i < 2; ++i) EXPECT_EQ(space.distance(i, i), 0) << "code " << code;
    }
}

TEST(MetricSpaces, ZeroColumnsAndZeroRows) {
    for (int code = 1; code <= 5; ++code) {
        points_space space(make_matrix({{}, {}, {}}, 0), code, 2);
        EXPECT_EQ(space.size(), 3u);
        EXPECT_EQ(space.distance(0, 2), 0) << "code " << code;
    }
    // Minkowski takes a root of the empty sum, so the expected value is written as that formula: 0
    // to the power 1/2, which is 0.
    points_space minkowski(make_matrix({{}, {}}, 0), 6, 2);
    EXPECT_EQ(minkowski.distance(0, 1), std::pow(0.0, 0.5));

    points_space no_points(new matrix(0, 3), 1, 0);
    EXPECT_EQ(no_points.size(), 0u);
    explicit_space no_distances(new matrix(0, 0));
    EXPECT_EQ(no_distances.size(), 0u);
}

TEST(MetricSpaces, ExplicitSpaceReadsEntriesAsStored) {
    // More columns than rows: only the first row_count columns matter.
    explicit_space space(make_matrix({{0, 2, 7, 99}, {5, 0, nan, 99}, {-1, inf, 3, 99}}));
    // The size is the row count, 3, although the matrix has 4 columns. Entries come back
    // untouched: (0, 1) and (1, 0) differ, one is negative and the diagonal holds a 3, so nothing
    // is symmetrised, clamped or assumed to be zero.
    EXPECT_EQ(space.size(), 3u);
    EXPECT_EQ(space.distance(0, 1), 2);
    EXPECT_EQ(space.distance(1, 0), 5);
    EXPECT_EQ(space.distance(2, 0), -1);
    EXPECT_EQ(space.distance(2, 2), 3);
    EXPECT_EQ(space.distance(2, 1), inf);
    EXPECT_TRUE(std::isnan(space.distance(1, 2)));
}

// A matrix that counts its destructions.
struct counted_matrix : matrix {
    // Points at a counter in the test, which must outlive the matrix because the destructor writes
    // to it.
    int* destroyed;
    counted_matrix(unsigned long long r, unsigned long long c, int* counter) : matrix(r, c), destroyed(counter) {}
    // The override also makes compilation fail if the base destructor stops being virtual, in
    // which case deletion through a matrix pointer would not reach this counter.
    ~counted_matrix() override { ++*destroyed; }
};

// The counter runs on through both halves, so 1 and then 2 mean one deletion per space. The last
// two blocks require that a space built on a null matrix can be destroyed.
TEST(MetricSpaces, SpacesDestroyTheirMatrixOnce) {
    int destroyed = 0;
    {
        points_space space(new counted_matrix(2, 2, &destroyed), 1, 0);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    {
        mosk::finite_metric_space<double>* space = new explicit_space(new counted_matrix(2, 2, &destroyed));
        // Deleting through the base pointer reaches the explicit space's destructor, and so the
        // matrix, because the base destructor is virtual.
        delete space;  // through the base
    }
    EXPECT_EQ(destroyed, 2);
    { points_space space(nullptr, 1, 0); }
    { explicit_space space(nullptr); }
}

// ---------------------------------------------------------------------------
// Against R's stats::dist.

std::string write_temp(const std::vector<std::vector<double>>& rows) {
    // A writable array, since mkstemp replaces the X's in place. It also creates the file, so the
    // descriptor is closed and the path reopened as a stream. A failure gives an empty string;
    // otherwise the caller removes the file.
    char name[] = "/tmp/kvel_dist_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return std::string();
    close(fd);
    std::ofstream out(name);
    char buffer[64];
    for (const auto& row : rows) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            // read.table takes the text NA as a missing value. Other numbers get 17 significant
            // digits, enough for a double to survive the trip through text unchanged.
            if (std::isnan(row[j])) std::snprintf(buffer, sizeof buffer, "NA");
            else std::snprintf(buffer, sizeof buffer, "%.17g", row[j]);
            out << (j ? " " : "") << buffer;
        }
        out << "\n";
    }
    // The stream is flushed and closed when it goes out of scope here, so the file is complete
    // once the caller has its name.
    return name;
}

// Runs R's dist once for every (file, method, p) job, in one R session, and
// returns the n x n matrix (row-major) of each job, or nothing when R fails.
struct r_job {
    // The manifest is split at single spaces, so neither the path nor the method may contain one.
    std::string file;
    std::string method;
    double p;
    // The number of rows in the file. R's output carries no sizes, so this decides how many
    // values, n * n, belong to the job.
    std::size_t n;
};

std::vector<std::vector<double>> r_dist(const std::vector<r_job>& jobs) {
    char manifest[] = "/tmp/kvel_dist_jobs_XXXXXX";
    const int fd = mkstemp(manifest);
    if (fd < 0) return {};
    close(fd);
    {
        // The enclosing block closes this stream, and so writes the manifest out, before R is
        // started to read it.
        std::ofstream out(manifest);
        char pbuf[40];
        for (const auto& job : jobs) {
            std::snprintf(pbuf, sizeof pbuf, "%.17g", job.p);
            out << job.file << " " << job.method << " " << pbuf << "\n";
        }
    }
    // R prints a matrix column by column, so t(d) yields row-major order. The final cat ends the
    // last number's line, so that the next job's first number does not run into it. Error output
    // is discarded; a failed run shows up as a wrong number of values.
    std::ostringstream cmd;
    cmd << "Rscript --vanilla -e 'for (job in strsplit(readLines(\"" << manifest << "\"), \" \")) { "
        << "m <- as.matrix(read.table(job[1])); "
        << "d <- as.matrix(dist(m, method = job[2], p = as.numeric(job[3]))); "
        << "cat(sprintf(\"%.17g\", t(d)), sep = \"\\n\"); cat(\"\\n\") }' 2>/dev/null";
    FILE* pipe = popen(cmd.str().c_str(), "r");
    std::vector<double> values;
    if (pipe != nullptr) {
        char line[128];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            if (line[0] == '\n') continue;
            // strtod would turn the text NA into 0, a plausible but wrong distance. It parses NaN
            // and Inf by itself.
            if (std::string(line).compare(0, 2, "NA") == 0) values.push_back(nan);
            else values.push_back(std::strtod(line, nullptr));
        }
        pclose(pipe);
    }
    std::remove(manifest);
    std::vector<std::vector<double>> result;
    std::size_t at = 0;
    for (const auto& job : jobs) {
        // All or nothing: a run cut short would otherwise shift or truncate later matrices. A job
        // with n = 13 takes 169 values, and any surplus after the last job is refused as well.
        if (at + job.n * job.n > values.size()) return {};
        result.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(at),
                            values.begin() + static_cast<std::ptrdiff_t>(at + job.n * job.n));
        at += job.n * job.n;
    }
    if (at != values.size()) return {};
    return result;
}

// Exit status 0 means that the shell found Rscript and that it ran.
bool r_available() { return std::system("Rscript --version >/dev/null 2>&1") == 0; }

// Needs n of at least 1, since it indexes the last row. With d = 1 a nan_share has no effect,
// because column 0 is exempt.
std::vector<std::vector<double>> random_rows(std::mt19937_64& gen, std::size_t n, std::size_t d, bool positive,
                                             double nan_share) {
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> normal(0, 3);
    std::vector<std::vector<double>> rows(n, std::vector<double>(d));
    for (auto& row : rows)
        for (double& v : row) {
            const double r = unit(gen);
            // Values from 0.05 up to about 4.05. On positive data |x + y| equals |x| + |y|, so
            // both canberra definitions coincide, and no denominator is zero.
            if (positive) v = 0.05 + 4 * unit(gen);
            else if (r < 0.25) v = 0;  // exact zeros, for binary
            else if (r < 0.35) v = std::round(normal(gen));  // small integers, equal coordinates
            else v = normal(gen);
        }
    // Gives a zero distance off the diagonal. The NaN step comes later and may still make the two
    // rows differ.
    if (!positive) rows[n - 1] = rows[0];  // a repeated point
    if (nan_share > 0)
        for (auto& row : rows) {
            // Keeping column 0 leaves every pair at least one usable term. With none, R would
            // answer NA where the maximum here is 0.
            for (std::size_t j = 1; j < d; ++j)  // column 0 stays a number
                if (unit(gen) < nan_share) row[j] = nan;
        }
    return rows;
}

// Where the two definitions agree: without NaN for every method except
// Canberra, which R defines with |x| + |y| (so only on positive data), and
// with NaN (never a whole row) for the maximum, where R skips the NA terms
// as a NaN difference is skipped here. R rescales the sums of the other
// methods over the non-NA terms, and counts NA as neither set nor unset in
// binary, so those differ from the NaN rules here by design.
TEST(MetricSpacesAgainstR, DistancesMatchStatsDist) {
    if (!r_available()) GTEST_SKIP() << "Rscript not found";
    struct r_case {
        const char* method;
        int code;
        double power;
        bool positive;
        double nan_share;
    };
    const std::vector<r_case> cases = {
        {"euclidean", 1, 2, false, 0},   {"maximum", 2, 2, false, 0},   {"maximum", 2, 2, false, 0.3},
        {"manhattan", 3, 2, false, 0},   {"canberra", 4, 2, true, 0},   {"binary", 5, 2, false, 0},
        {"minkowski", 6, 0.5, false, 0}, {"minkowski", 6, 1.5, false, 0}, {"minkowski", 6, 3, false, 0},
        {"euclidean", 1, 2, true, 0},    {"binary", 5, 2, true, 0},
    };
    std::mt19937_64 gen(20240601);
    struct prepared {
        // Points into `cases`, which must therefore stay alive and unchanged until the comparison
        // loop has finished.
        const r_case* c;
        std::size_t d;
        std::vector<std::vector<double>> rows;
    };
    std::vector<prepared> inputs;
    std::vector<r_job> jobs;
    const std::size_t n = 13;
    for (const auto& c : cases)
        for (std::size_t d : {1u, 5u}) {
            inputs.push_back({&c, d, random_rows(gen, n, d, c.positive, c.nan_share)});
            jobs.push_back({write_temp(inputs.back().rows), c.method, c.power, n});
            ASSERT_FALSE(jobs.back().file.empty());
        }
    const auto expected = r_dist(jobs);
    // The files go before the next assertion, which leaves the test when it fails and would
    // otherwise leave them behind.
    for (const auto& job : jobs) std::remove(job.file.c_str());
    ASSERT_EQ(expected.size(), jobs.size()) << "R gave no usable result";
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        const r_case& c = *inputs[t].c;
        points_space space(make_matrix(inputs[t].rows), c.code, c.power);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const double ours = space.distance(i, j);
                const double theirs = expected[t][i * n + j];
                // Both sides may add and round in a different order, so the tolerance is relative,
                // with the 1 + covering distances near zero.
                EXPECT_NEAR(ours, theirs, 1e-13 * (1 + std::fabs(theirs)))
                    << c.method << " p=" << c.power << " d=" << inputs[t].d << " at (" << i << ", " << j << ")";
            }
    }
}

// A table of distances in one call holds the numbers of distance() bit for
// bit (NaN aside, any NaN), for every distance function, on coordinates with
// NaN, infinities, signed zeros and ties, in 1 to 7 dimensions, with
// repeated and unordered indices and odd lengths.
TEST(MetricSpaces, DistanceTableIsDistanceBitForBit) {
    std::mt19937_64 gen(5);
    std::uniform_int_distribution<int> pick(0, 11);
    std::uniform_real_distribution<double> u(-3, 3);
    const double specials[] = {nan, inf, -inf, 0.0, -0.0, 1.0};
    // Codes 0 and 7 name no distance function; the table must give the same result as distance()
    // for them too.
    for (int code = 0; code <= 7; ++code) {
        for (unsigned long long dim : {1ull, 2ull, 3ull, 7ull}) {
            const std::size_t n = 37;
            auto* m = new matrix(n, dim);
            for (std::size_t i = 0; i < n; ++i)
                for (unsigned long long k = 0; k < dim; ++k) {
                    const int c = pick(gen);
                    // In every fifth row about half the coordinates are special values. Elsewhere
                    // three quarters are uniform and one quarter are whole numbers, which produce
                    // equal coordinates and zero sums.
                    m->rows[i][k] = c < 6 && i % 5 == 0 ? specials[c] : c < 9 ? u(gen) : std::floor(u(gen));
                }
            const points_space space(m, code, 2.5);
            std::vector<unsigned long long> from = {0, 3, 3, 36, 1}, to;
            // Steps of 7 modulo 37 give 2, 9, 16, 23, 30, 0 and so on: out of order, and without
            // repeats because 7 and 37 share no factor. The repeated index is in `from`.
            for (std::size_t b = 0; b < 23; ++b) to.push_back((b * 7 + 2) % n);
            matrix table(from.size(), to.size());
            space.distance_table(from.data(), from.size(), to.data(), to.size(), table.rows);
            for (std::size_t a = 0; a < from.size(); ++a)
                for (std::size_t b = 0; b < to.size(); ++b) {
                    const double want = space.distance(from[a], to[b]);
                    const double got = table.rows[a][b];
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(got));
                    } else {
                        // Comparing bytes tells 0.0 from -0.0, which == treats as equal. NaN was
                        // handled above because its bits may vary.
                        EXPECT_EQ(0, std::memcmp(&want, &got, sizeof want))
                            << "code " << code << " dim " << dim << " (" << from[a] << ", " << to[b] << ")";
                    }
                }
        }
    }
    std::vector<std::vector<double>> d = {{0, 1, -0.0}, {nan, 0, 2}, {inf, 3, 0}};
    const explicit_space matrix_space(make_matrix(d));
    // Row 1, which holds the NaN, is not asked for, so plain byte comparison suffices below. The
    // infinity at (2, 0) and the -0.0 at (0, 2) are both read.
    const unsigned long long from[] = {2, 0}, to[] = {1, 2, 0, 1};
    matrix table(2, 4);
    matrix_space.distance_table(from, 2, to, 4, table.rows);
    for (std::size_t a = 0; a < 2; ++a)
        for (std::size_t b = 0; b < 4; ++b) {
            const double want = matrix_space.distance(from[a], to[b]);
            EXPECT_EQ(0, std::memcmp(&want, &table.rows[a][b], sizeof want));
        }
}

// ---------------------------------------------------------------------------
// Distances at every scale of the doubles.

// The distances in long double (with its wider exponent on x86, no
// intermediate here overflows or underflows for double coordinates), the
// literal definitions; the Minkowski powers of the differences over the
// largest, which no exponent range holds for large p otherwise.
long double wide_distance(int code, double p, const std::vector<double>& x, const std::vector<double>& y) {
    long double sum = 0, best = 0;
    for (std::size_t k = 0; k < x.size(); ++k)
        best = std::max(best, std::fabs(static_cast<long double>(x[k]) - static_cast<long double>(y[k])));
    const long double largest = best;
    // With all differences zero, the division by the largest one below would be 0/0.
    if (code == 6 && largest == 0) return 0;
    best = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const long double d = std::fabs(static_cast<long double>(x[k]) - static_cast<long double>(y[k]));
        const long double s = std::fabs(static_cast<long double>(x[k]) + static_cast<long double>(y[k]));
        // Binary has no case here and would come out as 0, so callers must skip code 5.
        switch (code) {
            case 1: sum += d * d; break;
            case 2: best = d > best ? d : best; break;
            case 3: sum += d; break;
            case 4: if (s != 0) sum += d / s; break;
            case 6: sum += std::pow(d / largest, static_cast<long double>(p)); break;
        }
    }
    if (code == 1) return std::sqrt(sum);
    if (code == 2) return best;
    // Undoes the division by the largest difference. For differences 3 and 4 with p = 2: 4 *
    // sqrt(9/16 + 1) = 4 * 1.25 = 5.
    if (code == 6) return largest * std::pow(sum, 1 / static_cast<long double>(p));
    return sum;
}

// Works on its own copy of the rows. ldexp changes just the exponent, so the scaling is exact as
// long as no value overflows or becomes subnormal.
std::vector<std::vector<double>> times_power_of_two(std::vector<std::vector<double>> rows, int k) {
    for (auto& row : rows)
        for (double& v : row) v = std::ldexp(v, k);
    return rows;
}

// A double's max_exponent is 1024. Where long double is no wider, the reference would overflow
// along with the code under test.
bool wide_exponent() { return std::numeric_limits<long double>::max_exponent > 1024; }

// Pairs at the edges of the range, each against the literal distance in long
// double; those past the largest double are refused.
TEST(MetricSpacesAtScale, ExtremePairsAgainstTheWideLiteralDistances) {
    if (!wide_exponent()) GTEST_SKIP() << "long double has the exponent range of double here";
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct scale_case {
        const char* what;
        std::vector<double> x, y;
        bool refused;
    };
    const std::vector<scale_case> cases = {
        {"1e200 apart", {0, 0}, {1e200, 0}, false},
        {"3e200, 4e200", {0, 0}, {3e200, 4e200}, false},
        {"1e-170 apart", {0, 0}, {1e-170, 0}, false},
        {"3e-170, 4e-170", {0, 0}, {3e-170, -4e-170}, false},
        {"subnormal", {0, tiny}, {7 * tiny, 0}, false},
        {"near the largest, one sign", {1e308, 1}, {0.5e308, 0.9e308}, false},
        {"differences near the largest", {1e308, 0}, {-7e307, 1}, false},
        {"mixed scales", {1e300, 1e-300, 0}, {-1e299, 0, 1e-320}, false},
        {"1e154 in many coordinates", std::vector<double>(9, 1e154), std::vector<double>(9, -1e154), false},
        {"opposite largest", {big, 0}, {-big, 0}, true},
        {"1e308 against -1e308", {1e308}, {-1e308}, true},
    };
    for (const auto& c : cases) {
        for (int code = 1; code <= 6; ++code) {
            if (code == 5) continue;
            for (double p : code == 6 ? std::vector<double>{0.5, 3, 40} : std::vector<double>{2}) {
                points_space space(make_matrix({c.x, c.y}), code, p);
                const long double want = wide_distance(code, p, c.x, c.y);
                const std::string what = std::string(c.what) + ", code " + std::to_string(code) + ", p " +
                                         std::to_string(p);
                // The reference decides, not the `refused` flag, because the answer depends on the
                // code: differences 0.5e308 and 0.9e308 are fine as a maximum, but p = 0.5 gives
                // about 2.74e308, past the largest double of about 1.8e308. The second check makes
                // sure that handlers for std::invalid_argument also catch the error.
                if (want > static_cast<long double>(big)) {
                    EXPECT_THROW(space.distance(0, 1), mosk::detail::distance_range_error) << what;
                    EXPECT_THROW(space.distance(0, 1), std::invalid_argument) << what;
                    continue;
                }
                // Canberra is exempt: opposite coordinates sum to zero, their terms are skipped
                // and the distance is 0.
                EXPECT_FALSE(c.refused && code != 4) << what << ": expected past the largest double";
                const double got = space.distance(0, 1);
                const double relative = code == 6 ? 1e-13 : 4e-16;
                // Near the bottom of the range neighbouring doubles lie far wider apart than any
                // relative tolerance, so two subnormal steps are added. For a result around 7 *
                // tiny the relative part alone would demand exactness.
                const long double slack = want * relative + (want < 1e-300L ? 2.0L * tiny : 0.0L);
                EXPECT_LE(std::fabs(static_cast<long double>(got) - want), slack)
                    << what << ": got " << got << ", want " << static_cast<double>(want);
                EXPECT_EQ(got, space.distance(1, 0)) << what << " (reversed)";
            }
        }
    }
}

// A cloud scaled by 2^k has its Euclidean, maximum and manhattan distances
// scaled by 2^k bit for bit, its Canberra and binary distances unchanged and
// its Minkowski distances to a relative 1e-13, for every k that keeps the
// coordinates normal and the distances in range; the table path holds the
// same bits as distance().
TEST(MetricSpacesAtScale, PowersOfTwoScaleTheDistancesExactly) {
    const std::size_t n = 7;
    std::vector<std::vector<double>> rows = kvel_test::normal_points(17, n, 3, 1);
    rows[3][1] = 0;
    rows[5] = rows[2];  // a repeated point
    for (int code = 1; code <= 6; ++code) {
        const double p = code == 6 ? 3 : 2;
        points_space unit(make_matrix(rows), code, p);
        // Euclidean is tried at every exponent, so no switch between its computation paths falls
        // between two samples; the other codes take every seventh.
        for (int k = -1000; k <= 1000; k += code == 1 ? 1 : 7) {
            points_space space(make_matrix(times_power_of_two(rows, k)), code, p);
            // The scan's bounds: 2^510 / sqrt(dimension) and 2^-431.
            if (code == 1 && (k <= -440 || k >= 510)) {
                EXPECT_FALSE(space.plain_euclidean()) << k;
            }
            if (code == 1 && k >= -300 && k <= 300) {
                // Exponents between the two checked ranges, such as 400, may go either way; there
                // just the distances are compared.
                EXPECT_TRUE(space.plain_euclidean()) << k;
            }
            std::vector<unsigned long long> all(n);
            for (std::size_t i = 0; i < n; ++i) all[i] = i;
            matrix table(n, n);
            space.distance_table(all.data(), n, all.data(), n, table.rows);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j) {
                    const double base = unit.distance(i, j);
                    const double got = space.distance(i, j);
                    EXPECT_EQ(0, std::memcmp(&got, &table.rows[i][j], sizeof got)) << code << " " << k;
                    // Scaling by a power of two shifts every intermediate equally and leaves the
                    // rounding alone, so equality is exact. Canberra and binary are ratios, in
                    // which the factor cancels.
                    const double want = code == 4 || code == 5 ? base : std::ldexp(base, k);
                    if (code == 6) {
                        EXPECT_LE(std::fabs(got - want), 1e-13 * want) << "minkowski at 2^" << k;
                    } else {
                        EXPECT_EQ(want, got) << "code " << code << " at 2^" << k << " (" << i << ", " << j << ")";
                    }
                }
        }
    }
}

// Where a cloud needs the second look (one point far out), every pair whose
// plain loop stayed in range keeps the loop's bits.
TEST(MetricSpacesAtScale, PairsInRangeKeepThePlainLoopsBits) {
    std::vector<std::vector<double>> rows = kvel_test::normal_points(23, 12, 4, 1);
    // Squaring 1e300 overflows a double, so this one row takes the whole cloud off the plain path.
    // Row 10 adds a coordinate whose square underflows.
    rows[11] = {1e300, -1e300, 0, 1};
    rows[10] = {1e-200, 0, 0, 0};
    for (int code = 1; code <= 6; ++code) {
        points_space space(make_matrix(rows), code, 2.5);
        if (code == 1) {
            EXPECT_FALSE(space.plain_euclidean());
        }
        // Stops before row 11, the far point, for which the plain euclidean loop would overflow.
        // The remaining pairs are compared with a direct call of that loop.
        for (std::size_t i = 0; i < 11; ++i)
            for (std::size_t j = 0; j < 11; ++j) {
                const double* x = rows[i].data();
                const double* y = rows[j].data();
                double plain = 0;
                switch (code) {
                    case 1: plain = mosk::detail::euclidean_distance(x, y, 4ull); break;
                    case 2: plain = mosk::detail::maximum_distance(x, y, 4ull); break;
                    case 3: plain = mosk::detail::manhattan_distance(x, y, 4ull); break;
                    case 4: plain = mosk::detail::canberra_distance(x, y, 4ull); break;
                    case 5: plain = mosk::detail::binary_distance(x, y, 4ull); break;
                    case 6: plain = mosk::detail::minkowski_distance(x, y, 4ull, 2.5); break;
                }
                const double got = space.distance(i, j);
                EXPECT_EQ(0, std::memcmp(&plain, &got, sizeof got)) << "code " << code << " (" << i << ", " << j << ")";
            }
        // The far point: the Euclidean distance 1e300 * sqrt(2) is measured, not Inf.
        if (code == 1) {
            EXPECT_NEAR(space.distance(0, 11) / 1e300, std::sqrt(2.0), 1e-15);
        }
    }
}

// The distance to measure and the DTM edge values scale with the points:
// exactly for powers of two, from 2^-1000 to 2^1000, and values past the
// largest double are refused.
TEST(MetricSpacesAtScale, DistanceToMeasureScalesWithThePoints) {
    const std::vector<std::vector<double>> rows = kvel_test::normal_points(29, 9, 2, 1);
    mosk::cancellation_poller poller;
    points_space unit(make_matrix(rows), 1, 2);
    const std::vector<double> f = mosk::distance_to_measure(unit, 3, poller);
    for (int k = -1000; k <= 1000; k += 40) {
        points_space space(make_matrix(times_power_of_two(rows, k)), 1, 2);
        const std::vector<double> g = mosk::distance_to_measure(space, 3, poller);
        // Exact equality is wanted even at the extremes, where squares of the unscaled distances
        // would leave the range of a double.
        for (std::size_t x = 0; x < f.size(); ++x) EXPECT_EQ(std::ldexp(f[x], k), g[x]) << "2^" << k << " point " << x;
        for (double power : {1.0, 2.0, inf})
            for (std::size_t a = 0; a < 3; ++a) {
                // The edge value is computed at unit scale and then scaled; the next line computes
                // it from scaled inputs. Both must agree for finite and infinite powers.
                const double want = std::ldexp(mosk::dtm_edge_value(f[a], f[a + 1], unit.distance(a, a + 1), power), k);
                EXPECT_EQ(want, mosk::dtm_edge_value(g[a], g[a + 1], space.distance(a, a + 1), power))
                    << "power " << power << " at 2^" << k;
            }
    }
    // Both refused calls contain two values of 1e308, whose sum of 2e308 no double can hold. With
    // an infinite power, 1.5e308 comes back unchanged.
    EXPECT_THROW(mosk::dtm_edge_value(1e308, 1e308, 1, 1), mosk::detail::distance_range_error);
    EXPECT_THROW(mosk::dtm_edge_value(1e308, 0, 1e308, 1), mosk::detail::distance_range_error);
    EXPECT_EQ(mosk::dtm_edge_value(1, 1, 1.5e308, INFINITY), 1.5e308);
    // Each pairwise distance here fits in a double, the largest being about 1.5e308, so the
    // refusal concerns the value built from the distances and not a single one of them.
    points_space far(make_matrix({{0, 0}, {1.5e308, 0}, {1.5e308, 1e300}}), 1, 2);
    EXPECT_THROW(mosk::distance_to_measure(far, 2, poller), mosk::detail::distance_range_error);
}

}  // namespace
