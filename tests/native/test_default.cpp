// The default method choice: which pipeline, how many landmarks and which
// selection mode each size of space gets, observed through the results and
// through the number of draws taken from the C generator. Also pins the
// barcode of the bundled noisy circle, which the R tests compare the entry
// points against.
#include <gtest/gtest.h>

#include <mosk/mosk.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ull = unsigned long long;
using rows_t = std::vector<std::vector<double>>;
const double inf = std::numeric_limits<double>::infinity();

rows_t rows_of(const mosk::barcode_collection<double>& barcode, double infinity) {
    const mosk::basic_matrix<double> m = barcode.get_endpoint_matrix(infinity);
    rows_t out;
    for (ull i = 0; i < m.row_count; ++i) out.push_back({m.rows[i][0], m.rows[i][1], m.rows[i][2]});
    return out;
}

// n points uniform in the unit square, the same on every platform (the
// standard engine's output is specified; the distributions are not).
std::unique_ptr<mosk::euclidean_metric_space<double>> random_cloud(ull n, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    auto uniform = [&engine] { return static_cast<double>(engine() >> 11) * 0x1.0p-53; };
    auto* points = new mosk::basic_matrix<double>(n, 2);
    for (ull i = 0; i < n; ++i) {
        points->rows[i][0] = uniform();
        points->rows[i][1] = uniform();
    }
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(
        new mosk::euclidean_metric_space<double>(points, 1, 2.0));
}

// The value rand() gives after `draws` calls following srand(seed).
int rand_after(unsigned seed, ull draws) {
    std::srand(seed);
    for (ull k = 0; k < draws; ++k) (void)std::rand();
    return std::rand();
}

// Draws taken by select_landmarks: one in full passes, 1 + (L - 1) * c when
// sampling c candidates per pass.
ull draws_of(ull n, ull landmarks, ull candidates) {
    if (n == 0) return 0;
    return n <= candidates ? 1 : 1 + (landmarks - 1) * candidates;
}

TEST(DefaultChoice, LandmarkCountBands) {
    struct band_case {
        ull n;
        ull landmarks;
    };
    const band_case cases[] = {
        {0, 0},     {1, 0},     {100, 0},   {101, 22},  {120, 22},  {121, 22},         {122, 24},
        {144, 24},  {145, 26},  {400, 40},  {401, 42},  {961, 62},  {962, 64},         {1000, 64},
        {1001, 100}, {5000, 100}, {1ull << 40, 100}, {std::numeric_limits<ull>::max(), 100},
    };
    for (const band_case& c : cases) EXPECT_EQ(mosk::default_landmark_count(c.n), c.landmarks) << "n = " << c.n;
    EXPECT_EQ(mosk::default_candidate_count, 1000u);
}

TEST(DefaultChoice, EmptySpaceTakesRipsWithoutDrawing) {
    const auto space = random_cloud(0, 1);
    const unsigned seed = 77;
    std::srand(seed);
    const mosk::barcode_collection<double> barcode = mosk::default_persistent_homology<double>(*space, 1, inf);
    const int next = std::rand();
    EXPECT_EQ(barcode.interval_count, 0u);
    EXPECT_EQ(next, rand_after(seed, 0));
}

// Up to 100 points: exactly the Rips barcode, and no draw at all.
TEST(DefaultChoice, UpToOneHundredPointsIsRips) {
    for (ull n : {1ull, 2ull, 37ull, 100ull}) {
        const auto space = random_cloud(n, 1000 + n);
        const unsigned seed = 5;
        std::srand(seed);
        const rows_t chosen = rows_of(mosk::default_persistent_homology<double>(*space, 1, 0.3), 0.3);
        const int next = std::rand();
        EXPECT_EQ(next, rand_after(seed, 0)) << "n = " << n;
        const rows_t rips = rows_of(mosk::vr_persistent_homology<double>(*space, 1, 0.3), 0.3);
        EXPECT_EQ(chosen, rips) << "n = " << n;
    }
}

// Above 100 points: the witness pipeline with the band's landmark count and
// 1000 candidates, so full passes (one draw) up to 1000 points and sampled
// passes of 1000 draws above.
TEST(DefaultChoice, BandEdgesTakeTheWitnessPipelineWithTheBandCounts) {
    struct edge_case {
        ull n;
        ull landmarks;
        bool sampled;
    };
    const edge_case cases[] = {
        {101, 22, false}, {121, 22, false}, {122, 24, false}, {1000, 64, false}, {1001, 100, true},
    };
    const double cut_off = 0.25;
    for (const edge_case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const auto space = random_cloud(c.n, 2000 + c.n);
        const unsigned seed = 12345u + static_cast<unsigned>(c.n);

        std::srand(seed);
        const rows_t chosen = rows_of(mosk::default_persistent_homology<double>(*space, 1, cut_off), cut_off);
        const int next = std::rand();

        const ull draws = draws_of(c.n, c.landmarks, 1000);
        EXPECT_EQ(draws > 1, c.sampled);
        EXPECT_EQ(next, rand_after(seed, draws)) << "the selection took another number of draws";

        std::srand(seed);
        const rows_t witness =
            rows_of(mosk::lw_persistent_homology<double>(*space, 1, cut_off, c.landmarks, 1000), cut_off);
        EXPECT_EQ(chosen, witness);

        // Two landmarks fewer make another barcode on these clouds, so the
        // equality above does pin the count (in full passes the draws do not).
        if (!c.sampled) {
            std::srand(seed);
            const rows_t fewer =
                rows_of(mosk::lw_persistent_homology<double>(*space, 1, cut_off, c.landmarks - 2, 1000), cut_off);
            EXPECT_NE(chosen, fewer);
        }
    }
}

// The middle band depends on the first draw only: two generator states with
// the same first landmark give the same barcode.
TEST(DefaultChoice, MiddleBandDependsOnTheFirstDrawOnly) {
    const ull n = 150;
    const auto space = random_cloud(n, 31);
    // Find two seeds whose first draws agree modulo n.
    unsigned a = 1, b = 0;
    const ull first = static_cast<ull>(rand_after(a, 0)) % n;
    for (unsigned s = 2; s < 100000 && b == 0; ++s)
        if (static_cast<ull>(rand_after(s, 0)) % n == first && rand_after(s, 1) != rand_after(a, 1)) b = s;
    ASSERT_NE(b, 0u);
    std::srand(a);
    const rows_t ra = rows_of(mosk::default_persistent_homology<double>(*space, 1, 0.3), 0.3);
    std::srand(b);
    const rows_t rb = rows_of(mosk::default_persistent_homology<double>(*space, 1, 0.3), 0.3);
    EXPECT_EQ(ra, rb);
}

// ---- The bundled noisy circle ---------------------------------------------

std::string repository_path(const std::string& relative) {
    std::string here = __FILE__;  // .../tests/native/test_default.cpp
    const std::size_t cut = here.rfind("tests/native/");
    if (cut == std::string::npos) return relative;
    return here.substr(0, cut) + relative;
}

std::unique_ptr<mosk::euclidean_metric_space<double>> read_points_csv(const std::string& path) {
    std::ifstream in(path);
    if (!in) return nullptr;
    std::string line;
    std::getline(in, line);  // header
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<double> row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) row.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(row);
    }
    auto* points = new mosk::basic_matrix<double>(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (ull i = 0; i < points->row_count; ++i)
        for (ull k = 0; k < points->column_count; ++k) points->rows[i][k] = rows[i][k];
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(
        new mosk::euclidean_metric_space<double>(points, 1, 2.0));
}

std::string format_rows(const rows_t& rows) {
    std::string out = "dimension,birth,death\n";
    char buffer[128];
    for (const auto& r : rows) {
        auto number = [&buffer](double v) {
            if (std::isinf(v)) return std::string(v > 0 ? "Inf" : "-Inf");
            std::snprintf(buffer, sizeof buffer, "%.17g", v);
            return std::string(buffer);
        };
        out += number(r[0]) + "," + number(r[1]) + "," + number(r[2]) + "\n";
    }
    return out;
}

// tests/testthat/fixtures/noisy_circle_rips.csv is this barcode (dimension
// up to 1, no cut-off), rows in the library's order, printed to round-trip.
// Set KVEL_WRITE_FIXTURES=1 to rewrite it after a deliberate change.
// What the planned pipelines report: the method they ran, the landmarks they
// chose (by the host's choice when one is given, the C generator's
// otherwise) and the candidate count; the barcode is that of the pipeline
// the report names.
TEST(PipelineReport, SaysWhatRanOnWhichLandmarks) {
    const auto small = random_cloud(80, 5);
    const auto large = random_cloud(300, 6);
    mosk::persistence_report report;

    // The default choice up to 100 points: Rips, no landmark.
    const auto rips = mosk::planned_persistent_homology(*small, 1, inf, mosk::default_method_plan(80), report);
    EXPECT_EQ(report.method, mosk::filtration_method::vietoris_rips);
    EXPECT_STREQ(mosk::method_name(report.method), "rips");
    EXPECT_TRUE(report.landmarks.empty());
    EXPECT_EQ(report.candidate_count, 0u);
    EXPECT_EQ(rows_of(rips, inf), rows_of(mosk::vr_persistent_homology(*small, 1, inf), inf));

    // Beyond: the witness filtration on the landmarks of the C generator.
    std::srand(11);
    const auto chosen = mosk::planned_persistent_homology(*large, 1, inf, mosk::default_method_plan(300), report);
    EXPECT_EQ(report.method, mosk::filtration_method::lazy_witness);
    EXPECT_STREQ(mosk::method_name(report.method), "witness");
    EXPECT_EQ(report.candidate_count, 1000u);
    std::srand(11);
    const std::vector<ull> expected = mosk::select_landmarks(*large, mosk::default_landmark_count(300), 1000);
    EXPECT_EQ(report.landmarks, expected);
    EXPECT_EQ(rows_of(chosen, inf), rows_of(mosk::lw_persistent_homology(*large, 1, inf, expected), inf));
    std::srand(11);
    EXPECT_EQ(rows_of(mosk::default_persistent_homology(*large, 1, inf), inf), rows_of(chosen, inf));

    // A host's choice is called once with the plan's counts; its landmarks
    // are the ones reported and used. A report is overwritten, not added to.
    ull calls = 0;
    auto host = [&calls](const mosk::finite_metric_space<double>& space, ull landmarks, ull candidates) {
        ++calls;
        EXPECT_EQ(space.size(), 300u);
        EXPECT_EQ(landmarks, 5u);
        EXPECT_EQ(candidates, 7u);
        return std::vector<ull>{4, 0, 299, 4, 17};
    };
    const auto hosted =
        mosk::planned_persistent_homology(*large, 1, 0.5, mosk::method_plan::witness(5, 7), report, host);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(report.landmarks, (std::vector<ull>{4, 0, 299, 4, 17}));
    EXPECT_EQ(report.candidate_count, 7u);
    EXPECT_EQ(rows_of(hosted, inf), rows_of(mosk::lw_persistent_homology(*large, 1, 0.5, report.landmarks), inf));
    mosk::planned_persistent_homology(*large, 1, 0.5, mosk::method_plan::rips(), report, host);
    EXPECT_EQ(calls, 1u);
    EXPECT_TRUE(report.landmarks.empty());
    EXPECT_EQ(report.method, mosk::filtration_method::vietoris_rips);

    // With representatives, the same report and the same barcode.
    std::srand(12);
    const auto with = mosk::planned_persistent_homology_with_representatives(
        *large, 1, inf, mosk::method_plan::witness(20, 50), mosk::representative_request{}, report);
    std::srand(12);
    EXPECT_EQ(report.landmarks, mosk::select_landmarks(*large, 20, 50));
    EXPECT_EQ(rows_of(with.barcode, inf), rows_of(mosk::lw_persistent_homology(*large, 1, inf, report.landmarks), inf));
}

// The witness counts taken when none are given: the default choice's beyond
// 100 points, capped by the number of points below.
TEST(PipelineReport, DefaultWitnessCountsNeverExceedThePoints) {
    const ull sizes[] = {0, 1, 2, 3, 4, 5, 9, 50, 100, 101, 1000, 1001, 100000};
    for (ull n : sizes) {
        const mosk::method_plan plan = mosk::default_witness_plan(n);
        EXPECT_EQ(plan.method, mosk::filtration_method::lazy_witness);
        EXPECT_EQ(plan.candidate_count, mosk::default_candidate_count);
        const ull formula = n <= 1000 ? static_cast<ull>(2 * std::ceil(std::sqrt(static_cast<double>(n)))) : 100;
        EXPECT_EQ(plan.landmark_count, std::min(formula, n)) << "n = " << n;
        if (n > 100) EXPECT_EQ(plan.landmark_count, mosk::default_landmark_count(n)) << "n = " << n;
    }
}

TEST(NoisyCircle, BarcodeMatchesTheFixtureOfTheRTests) {
    const auto space = read_points_csv(repository_path("inst/extdata/noisy_circle.csv"));
    ASSERT_TRUE(space != nullptr);
    ASSERT_EQ(space->size(), 60u);
    const rows_t rips = rows_of(mosk::vr_persistent_homology<double>(*space, 1, inf), inf);
    std::srand(1);
    EXPECT_EQ(rows_of(mosk::default_persistent_homology<double>(*space, 1, inf), inf), rips);

    // One long loop: the circle.
    int long_loops = 0;
    for (const auto& r : rips)
        if (r[0] == 1 && r[2] - r[1] > 1.0) ++long_loops;
    EXPECT_EQ(long_loops, 1);

    const std::string text = format_rows(rips);
    const std::string fixture = repository_path("tests/testthat/fixtures/noisy_circle_rips.csv");
    const char* write = std::getenv("KVEL_WRITE_FIXTURES");
    if (write != nullptr && std::strcmp(write, "1") == 0) {
        std::ofstream out(fixture, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good());
    }
    std::ifstream in(fixture, std::ios::binary);
    ASSERT_TRUE(in.good()) << fixture;
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), text);
}

}  // namespace
