// Every long loop of the library stops when the cancellation hook asks it
// to, and leaves nothing behind (the sanitizer build checks for leaks).
#include <mosk/runtime/cancellation.hpp>
#include <mosk/complex/lazy_witness_complex.hpp>
#include <mosk/runtime/memory_budget.hpp>
#include <mosk/persistence/persistence_algorithm.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>
#include <mosk/complex/vietoris_rips_complex.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using matrix = mosk::basic_matrix<double>;
const double inf = std::numeric_limits<double>::infinity();

// The hook is handed over as a plain function, so its counter and threshold live here. The
// constructor of connected_hook sets both, otherwise a count left by one loop would shift the call
// at which the next is stopped.
int calls = 0;
int stop_at = 0;
// With stop_at = 2 the first call compares 1 >= 2 and lets the loop go on; the second compares 2
// >= 2 and cancels, as would later ones.
bool stop_after_some_calls() { return ++calls >= stop_at; }

// The hook, cancelling at its k-th call, for one scope.
struct connected_hook : kvel_test::connected_hook {
    explicit connected_hook(int k) : kvel_test::connected_hook(&stop_after_some_calls) {
        calls = 0;
        stop_at = k;
    }
};

// Returns a matrix made with new. The callers here pass it straight to a euclidean_metric_space
// and never delete it themselves.
matrix* cloud(unsigned seed, std::size_t n, std::size_t d) {
    const auto rows = kvel_test::normal_points(seed, n, d, 1.0);
    auto* m = new matrix(n, d);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < d; ++j) m->rows[i][j] = rows[i][j];
    return m;
}

struct long_loop {
    const char* name;
    std::function<void()> prepare_and_run;  // connects the hook itself where setup must run first
};

TEST(Cancellation, EveryLongLoopStops) {
    mosk::euclidean_metric_space<double> four(cloud(1, 4, 2), 1, 0);
    mosk::euclidean_metric_space<double> many(cloud(2, 20000, 3), 1, 0);
    mosk::euclidean_metric_space<double> hundred(cloud(3, 100, 3), 1, 0);
    // Negative distances keep a Rips computation in the explicit pipeline.
    std::vector<std::vector<double>> d(70, std::vector<double>(70));
    // Symmetric, as it depends only on i + j and i * j: d[3][4] is -1 because 7 divides 7, d[2][4]
    // is 1 + 8 % 5 = 4.
    for (std::size_t i = 0; i < 70; ++i)
        for (std::size_t j = 0; j < 70; ++j) d[i][j] = i == j ? 0 : (i + j) % 7 == 0 ? -1.0 : 1.0 + ((i * j) % 5);
    const auto negative = kvel_test::matrix_space(d);

    // The lambdas capture the spaces above by reference. Cancelling at the second call shows that
    // the hook is asked again after a first refusal to stop.
    const std::vector<long_loop> loops = {
        {"sampled landmark selection",
         [&] {
             connected_hook hook(2);
             (void)mosk::select_landmarks(four, 1000000, 1);
         }},
        {"full landmark selection",
         [&] {
             connected_hook hook(2);
             (void)mosk::select_landmarks(many, 2000, 1000000);
         }},
        {"witness table and edges",
         [&] {
             const std::vector<unsigned long long> landmarks = [&] {
                 std::vector<unsigned long long> l;
                 // The largest landmark is 299 * 61 = 18239, inside the 20000 points.
                 for (unsigned long long i = 0; i < 300; ++i) l.push_back(i * 61);
                 return l;
             }();
             // Built before the hook is connected, so that the calls counted are those of
             // create_1_skeleton.
             mosk::lazy_witness_complex<double> complex(many, inf, 2, &landmarks, 2);
             connected_hook hook(2);
             delete complex.create_1_skeleton();
         }},
        {"explicit expansion",
         [&] {
             mosk::vietoris_rips_complex<double> complex(hundred, inf, 4);
             // The graph belongs to this lambda: it is deleted on both paths, and the exception is
             // rethrown for EXPECT_THROW to see.
             auto* graph = complex.create_1_skeleton();
             try {
                 connected_hook hook(2);
                 complex.incremental_expansion(graph, 4);
             } catch (...) {
                 delete graph;
                 throw;
             }
             delete graph;
         }},
        {"explicit reduction",
         [&] {
             mosk::vietoris_rips_complex<double> complex(hundred, inf, 3);
             // Expansion and sorting run without the hook; only the reduction is to be cancelled.
             kvel_test::expand_and_sort(complex, 3);
             mosk::persistence_algorithm<mosk::simplex<unsigned long long>, double> algorithm(2);
             connected_hook hook(2);
             (void)algorithm.compute_intervals(complex);
         }},
        {"explicit pipeline through vr_persistent_homology",
         [&] {
             connected_hook hook(2);
             (void)mosk::vr_persistent_homology(*negative, 3ull, inf);
         }},
    };
    for (const long_loop& loop : loops) {
        SCOPED_TRACE(loop.name);
        EXPECT_THROW(loop.prepare_and_run(), mosk::computation_cancelled);
    }
}

// The explicit pipeline refuses, before it allocates, a filtration that
// cannot fit the memory limit.
TEST(MemoryBound, ExplicitExpansionIsCheckedBeforeItIsFilled) {
    std::vector<std::vector<double>> d(60, std::vector<double>(60, 1.0));
    for (std::size_t i = 0; i < 60; ++i) d[i][i] = 0;
    d[0][1] = -1;  // the explicit pipeline takes negative distances
    const auto space = kvel_test::matrix_space(d);
    // All 60 points are joined under the infinite cut-off, which gives 1770 edges and 34220
    // triangles, while the limit is one megabyte. The old limit comes back before the last call,
    // which must then succeed on the same input.
    const std::uint64_t previous = mosk::set_memory_limit(1 << 20);
    try {
        (void)mosk::vr_persistent_homology(*space, 2ull, inf);
        ADD_FAILURE() << "no memory_limit_exceeded";
    } catch (const mosk::memory_limit_exceeded& e) {
        // The message tells the check on the size of the filtration from other places that throw
        // the same type.
        EXPECT_NE(std::string(e.what()).find("simplices in the filtration"), std::string::npos);
    }
    mosk::set_memory_limit(previous);
    EXPECT_NO_THROW((void)mosk::vr_persistent_homology(*space, 2ull, inf));
}

}  // namespace
