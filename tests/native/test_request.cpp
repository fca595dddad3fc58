// The one request, report and result of compute_persistence: each input
// kind's rows against the entry points' route (bit for bit), the report's
// fields present exactly where they apply, the automatic plan reporting the
// cost model's choice and reason, an array's cycles one per row (and
// following their rows when the rows are put in order), and the alpha input
// refused without an alpha engine in the context.
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "barcode_bits.hpp"
#include "test_support.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

const double inf = std::numeric_limits<double>::infinity();

using kvel_test::normal_cloud;

// The rows as the entry points' endpoint matrix gives them.
std::vector<std::vector<double>> matrix_rows(const mosk::barcode_collection<double>& b, double never) {
    const auto m = b.get_endpoint_matrix(never);
    std::vector<std::vector<double>> out;
    for (unsigned long long i = 0; i < m.row_count; ++i) out.push_back({m.rows[i][0], m.rows[i][1], m.rows[i][2]});
    return out;
}

std::vector<std::vector<double>> result_rows(const mosk::persistence_result& r) {
    std::vector<std::vector<double>> out;
    for (const auto& row : r.rows) out.push_back({static_cast<double>(row.dimension), row.birth, row.death});
    return out;
}

::testing::AssertionResult same_doubles(const std::vector<std::vector<double>>& a,
                                        const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " rows against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < 3; ++j)
            if (std::memcmp(&a[i][j], &b[i][j], sizeof(double)) != 0)
                return ::testing::AssertionFailure() << "row " << i << " column " << j << ": " << a[i][j] << " against "
                                                     << b[i][j];
    return ::testing::AssertionSuccess();
}

// The plans of a metric space: the rows are the planned pipeline's endpoint
// matrix, bit for bit, and the report the same as its report.
TEST(PersistenceRequest, MetricSpaceRowsAreTheEntryPointsRows) {
    const auto space = normal_cloud(3, 40, 2);
    const mosk::method_plan plans[] = {mosk::method_plan::rips(), mosk::method_plan::witness(12, 20),
                                       mosk::method_plan::distance_to_measure(3, 2),
                                       mosk::method_plan::sparse_rips(0.25)};
    for (const auto& plan : plans) {
        SCOPED_TRACE(mosk::method_name(plan.method));
        for (double cut_off : {inf, 0.8}) {
            mosk::persistence_request r;
            r.input = mosk::metric_space_input{space.get()};
            r.plan = plan;
            r.max_dimension = 2;
            r.cut_off = cut_off;
            mosk::persistence_report report;
            std::srand(5);
            const mosk::persistence_result found = mosk::compute_persistence(r, report);
            mosk::persistence_report old;
            std::srand(5);
            const auto expected = mosk::planned_persistent_homology(*space, 2, cut_off, plan, old);
            EXPECT_TRUE(same_doubles(result_rows(found), matrix_rows(expected, inf)));
            EXPECT_TRUE(found.representatives.empty());
            EXPECT_EQ(report.method, plan.method);
            EXPECT_EQ(report.landmarks, old.landmarks);
            EXPECT_EQ(report.vertex_count, old.vertex_count);
            EXPECT_TRUE(report.reason.empty());
            // Counted edges for the filtrations given by their edges only.
            const bool by_edges = plan.method == mosk::filtration_method::distance_to_measure ||
                                  plan.method == mosk::filtration_method::sparse_rips;
            EXPECT_EQ(report.edge_count.has_value(), by_edges);
            EXPECT_EQ(report.approximation.has_value(), plan.method == mosk::filtration_method::sparse_rips);
            EXPECT_FALSE(report.simplex_count.has_value());
            EXPECT_TRUE(report.cell_counts.empty());
            EXPECT_FALSE(report.triangulation_dimension.has_value());
        }
    }
}

// The automatic plan reports what the cost model chose and why, and its
// rows are those of the chosen plan.
TEST(PersistenceRequest, AutomaticPlanReportsTheChoice) {
    for (std::size_t n : {60u, 400u}) {
        const auto space = normal_cloud(static_cast<unsigned>(n), n, 3);
        const mosk::automatic_choice chosen = mosk::choose_method_by_cost(*space, 1, inf);
        mosk::persistence_request r;
        r.input = mosk::metric_space_input{space.get()};
        r.plan = mosk::method_plan::automatic();
        r.max_dimension = 1;
        mosk::persistence_report report;
        std::srand(9);
        const mosk::persistence_result found = mosk::compute_persistence(r, report);
        EXPECT_EQ(report.method, chosen.plan.method);
        EXPECT_NE(report.method, mosk::filtration_method::automatic);
        EXPECT_EQ(report.reason, chosen.reason);
        EXPECT_FALSE(report.reason.empty());
        r.plan = chosen.plan;
        mosk::persistence_report direct;
        std::srand(9);
        EXPECT_TRUE(same_doubles(result_rows(found), result_rows(mosk::compute_persistence(r, direct))));
        EXPECT_TRUE(direct.reason.empty());
    }
}

// A graph counts its edges, a written filtration its simplices; neither
// has landmarks or an approximation.
TEST(PersistenceRequest, GraphAndFiltrationReportTheirCounts) {
    mosk::weighted_graph g;
    g.vertex_count = 4;
    g.edges = {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {0, 3, 4}, {0, 2, 5}};
    mosk::persistence_request r;
    r.input = mosk::graph_input{&g};
    r.max_dimension = 1;
    mosk::persistence_report report;
    const auto graph_rows = result_rows(mosk::compute_persistence(r, report));
    EXPECT_EQ(report.method, mosk::filtration_method::graph);
    EXPECT_EQ(report.edge_count, 5u);
    EXPECT_EQ(report.vertex_count, 4u);
    EXPECT_FALSE(report.simplex_count.has_value());
    EXPECT_TRUE(report.landmarks.empty());

    mosk::simplex_list list;
    list.vertices = {0, 1, 2, 3, 0, 1, 1, 2, 2, 3, 0, 3, 0, 2, 0, 1, 2};
    list.sizes = {1, 1, 1, 1, 2, 2, 2, 2, 2, 3};
    list.values = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5};
    mosk::check_simplicial_filtration(list, false);
    r.input = mosk::filtration_input{&list};
    const auto written = result_rows(mosk::compute_persistence(r, report));
    EXPECT_EQ(report.method, mosk::filtration_method::simplicial);
    EXPECT_EQ(report.simplex_count, 10u);
    EXPECT_EQ(report.vertex_count, 4u);
    EXPECT_FALSE(report.edge_count.has_value());
    // The same complex as the graph's up to the triangle, which kills the
    // cycle the graph's last edge closes: dimension 0 agrees.
    std::vector<std::vector<double>> zero_graph, zero_written;
    for (const auto& row : graph_rows)
        if (row[0] == 0) zero_graph.push_back(row);
    for (const auto& row : written)
        if (row[0] == 0) zero_written.push_back(row);
    EXPECT_TRUE(same_doubles(zero_graph, zero_written));
}

// An array: the rows are the cubical engine's barcode, deaths that never
// happen at +inf (sublevel) or -inf (superlevel); the cycles come one per
// row; put in order, the cycles follow their rows (each cycle's last cell,
// its birth cell, has the row's birth).
TEST(PersistenceRequest, ArrayRowsAndCyclesOnePerRow) {
    std::mt19937 gen(17);
    std::uniform_int_distribution<int> level(0, 6);
    const std::vector<std::size_t> shape = {9, 8};
    std::vector<double> e(72);
    for (double& v : e) v = level(gen);
    for (bool superlevel : {false, true}) {
        SCOPED_TRACE(superlevel ? "superlevel" : "sublevel");
        mosk::array_input in;
        in.shape = shape;
        in.entries = e.data();
        in.superlevel = superlevel;
        mosk::persistence_request r;
        r.input = in;
        r.max_dimension = 1;
        r.cut_off = superlevel ? -inf : inf;
        mosk::persistence_report report;
        const mosk::persistence_result plain = mosk::compute_persistence(r, report);
        EXPECT_EQ(report.method, mosk::filtration_method::cubical);
        EXPECT_FALSE(report.cell_counts.empty());
        EXPECT_FALSE(report.vertex_count.has_value());
        EXPECT_FALSE(report.edge_count.has_value());
        std::size_t infinite = 0;
        for (const auto& row : plain.rows)
            if (row.never_ends) {
                ++infinite;
                EXPECT_EQ(row.death, superlevel ? -inf : inf);
            }
        EXPECT_GE(infinite, 1u);

        r.representatives = mosk::representative_request{mosk::representative_kind::cycles, 0};
        const mosk::persistence_result with = mosk::compute_persistence(r, report);
        EXPECT_TRUE(same_doubles(result_rows(with), result_rows(plain)));
        ASSERT_EQ(with.representatives.size(), with.rows.size());
        for (std::size_t i = 0; i < with.rows.size(); ++i) {
            const mosk::representative& c = with.representatives[i];
            if (with.rows[i].dimension == 0) {
                EXPECT_EQ(c.cell_count(), 0u);
                continue;
            }
            EXPECT_EQ(c.axis_count, shape.size());
            ASSERT_GT(c.cell_count(), 0u);
            EXPECT_EQ(c.vertices.size(), c.cell_count() * shape.size());
            EXPECT_EQ(c.values.back(), with.rows[i].birth);
        }

        r.order_by_endpoints = true;
        const mosk::persistence_result ordered = mosk::compute_persistence(r, report);
        ASSERT_EQ(ordered.representatives.size(), ordered.rows.size());
        for (std::size_t i = 0; i < ordered.rows.size(); ++i) {
            if (i > 0 && ordered.rows[i].dimension == ordered.rows[i - 1].dimension)
                EXPECT_LE(ordered.rows[i - 1].birth, ordered.rows[i].birth);
            if (ordered.rows[i].dimension != 0)
                EXPECT_EQ(ordered.representatives[i].values.back(), ordered.rows[i].birth);
        }
    }
}

// An interval killed by a cell of infinite value ends there: its row is not
// one that never ends, and stays so in the entry points' barcode type.
TEST(PersistenceRequest, AnIntervalCanEndAtAnInfiniteValue) {
    const std::vector<double> e = {0, inf, 0};
    mosk::array_input in;
    in.shape = {3};
    in.entries = e.data();
    mosk::persistence_request r;
    r.input = in;
    r.max_dimension = 0;
    mosk::persistence_report report;
    const mosk::persistence_result found = mosk::compute_persistence(r, report);
    ASSERT_EQ(found.rows.size(), 2u);
    std::size_t never = 0;
    for (const auto& row : found.rows) {
        EXPECT_EQ(row.death, inf);
        if (row.never_ends) ++never;
    }
    EXPECT_EQ(never, 1u);
    const mosk::barcode_collection<double> b = mosk::to_barcode_collection(found);
    std::size_t right_infinite = 0;
    for (const auto& entry : b.intervals_by_dimension)
        for (const auto& interval : *entry.second)
            if (interval.right_infinite) ++right_infinite;
    EXPECT_EQ(right_infinite, 1u);
}

// What an engine cannot take is refused, not ignored.
TEST(PersistenceRequest, OptionsThatDoNotApplyAreRefused) {
    const std::vector<double> e(6, 1.0);
    mosk::array_input in;
    in.shape = {2, 3};
    in.entries = e.data();
    mosk::persistence_request r;
    r.input = in;
    mosk::persistence_report report;
    r.representatives = mosk::representative_request{mosk::representative_kind::cocycles, 0};
    EXPECT_THROW((void)mosk::compute_persistence(r, report), mosk::unsupported_request);
    r.representatives = mosk::representative_request{mosk::representative_kind::cycles, 2};
    EXPECT_THROW((void)mosk::compute_persistence(r, report), mosk::unsupported_request);
    r.representatives.reset();
    const std::vector<double> values(6, 0.0);
    r.vertex_values = &values;
    EXPECT_THROW((void)mosk::compute_persistence(r, report), std::invalid_argument);

    // The alpha input needs the alpha engine in the context.
    const double points[] = {0, 0, 1, 0, 0, 1};
    mosk::alpha_input a;
    a.points.data = points;
    a.points.point_count = 3;
    a.points.dimension = 2;
    a.points.point_stride = 2;
    a.points.coordinate_stride = 1;
    mosk::persistence_request alpha;
    alpha.input = a;
    EXPECT_THROW((void)mosk::compute_persistence(alpha, report), mosk::unsupported_request);
    EXPECT_EQ(report.method, mosk::filtration_method::vietoris_rips);  // reset, nothing reported

    // A metric space asked for a graph's or a written filtration's method.
    const auto space = normal_cloud(1, 5, 2);
    mosk::persistence_request m;
    m.input = mosk::metric_space_input{space.get()};
    m.plan = mosk::method_plan::graph();
    EXPECT_THROW((void)mosk::compute_persistence(m, report), std::invalid_argument);
    m.plan = mosk::method_plan::simplicial();
    EXPECT_THROW((void)mosk::compute_persistence(m, report), std::invalid_argument);
}

}  // namespace
