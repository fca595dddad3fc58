// The R interface's automatic method, chosen by an estimate of the cost of
// the Vietoris-Rips filtration on the points: which method each estimate
// gives, that the estimate draws nothing and depends on no thread count.
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <memory>
#include <random>
#include <string>

namespace {

std::unique_ptr<mosk::euclidean_metric_space<double>> uniform_cloud(unsigned seed, std::size_t n, std::size_t dim) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    auto* m = new mosk::basic_matrix<double>(n, dim);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < dim; ++k) m->rows[i][k] = u(gen);
    return std::unique_ptr<mosk::euclidean_metric_space<double>>(new mosk::euclidean_metric_space<double>(m, 1, 0));
}

TEST(AutomaticMethod, EachEstimateDecides) {
    struct choice_case {
        std::size_t n;
        std::size_t dim;
        unsigned long long max_dimension;
        double cut;
        mosk::filtration_method method;
        const char* reason;
    };
    const double inf = INFINITY;
    const choice_case cases[] = {
        {60, 2, 3, inf, mosk::filtration_method::vietoris_rips, "at most 100 points"},
        {300, 2, 2, inf, mosk::filtration_method::vietoris_rips, "estimated at"},
        {5000, 3, 1, inf, mosk::filtration_method::lazy_witness, "would take about"},
        // A small cut-off makes the large cloud cheap.
        {5000, 3, 1, 0.02, mosk::filtration_method::vietoris_rips, "estimated at"},
        // Time or memory, as the memory limit of the machine has it.
        {400, 2, 3, inf, mosk::filtration_method::lazy_witness, "Vietoris-Rips would"},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " points, dimension " + std::to_string(c.max_dimension));
        const auto space = uniform_cloud(static_cast<unsigned>(c.n), c.n, c.dim);
        mosk::automatic_choice one;
        {
            kvel_test::thread_setting setting(1);
            one = mosk::choose_method_by_cost(*space, c.max_dimension, c.cut);
        }
        EXPECT_EQ(one.plan.method, c.method);
        EXPECT_NE(one.reason.find(c.reason), std::string::npos) << one.reason;
        kvel_test::thread_setting setting(8);
        EXPECT_EQ(mosk::choose_method_by_cost(*space, c.max_dimension, c.cut).reason, one.reason);
    }
}

TEST(AutomaticMethod, TheMemoryLimitDecides) {
    const auto space = uniform_cloud(3, 300, 2);
    const std::uint64_t previous = mosk::memory_limit_setting();
    mosk::set_memory_limit(std::uint64_t(1) << 20);
    const mosk::automatic_choice chosen = mosk::choose_method_by_cost(*space, 2, INFINITY);
    mosk::set_memory_limit(previous);
    EXPECT_EQ(chosen.plan.method, mosk::filtration_method::lazy_witness);
    EXPECT_NE(chosen.reason.find("memory limit"), std::string::npos) << chosen.reason;
}

}  // namespace
