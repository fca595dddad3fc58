// The thread team (every block once, errors and cancellation reach the
// calling thread, the hook is called from it alone) and the reduction on
// several threads: its heavy-column path, a stop in the middle of it.
#include <mosk/runtime/cancellation.hpp>
#include <mosk/persistence/flag_engine/reduction.hpp>
#include <mosk/runtime/memory_budget.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/runtime/parallel.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using matrix = mosk::basic_matrix<double>;
using barcode = mosk::barcode_collection<double>;
const double inf = std::numeric_limits<double>::infinity();

// Copies the three doubles of each row into one contiguous buffer, because the matrix is reached
// through row pointers and same_bits needs a single block to compare.
std::vector<double> flat_rows(const barcode& b) {
    const matrix m = b.get_endpoint_matrix(inf);
    std::vector<double> out;
    for (unsigned long long i = 0; i < m.row_count; ++i) out.insert(out.end(), m.rows[i], m.rows[i] + 3);
    return out;
}

// Compares bits, not values: 0.0 against -0.0 counts as different, a NaN equals a NaN of the same
// bits, and the same rows in another order fail. The sizes are compared first, so memcmp reads no
// further than both buffers reach.
bool same_bits(const barcode& a, const barcode& b) {
    const auto x = flat_rows(a);
    const auto y = flat_rows(b);
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// The width comes from the first row, so no later row may be longer, or the copy would write past
// its end. No rows at all give a 0 by 0 matrix. The result is allocated with new, and the tests
// hand it straight to a metric space.
matrix* points_matrix(const std::vector<std::vector<double>>& rows) {
    auto* m = new matrix(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j) m->rows[i][j] = rows[i][j];
    return m;
}

// Points on a sphere in R^3: in dimension 2 one column (the sphere's class)
// needs thousands of additions.
std::vector<std::vector<double>> sphere_points(unsigned seed, std::size_t n) {
    auto rows = kvel_test::normal_points(seed, n, 3, 1.0);
    for (auto& row : rows) {
        // Dividing by the length puts the point on the unit sphere: (3, 0, 4) has length 5 and
        // becomes (0.6, 0, 0.8). A row at the origin would turn into NaN.
        const double r = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        for (double& x : row) x /= r;
    }
    return rows;
}

TEST(ThreadTeam, EveryBlockRunsOnceWhateverTheThreadCount) {
    struct shape {
        unsigned threads;
        std::size_t count;
        std::size_t grain;
    };
    // The shapes cover one thread and several, a count the grain does not divide (142 blocks of 7
    // make 994 and leave 6 items), more threads than items, a grain larger than the count, and no
    // items at all.
    for (const shape& s : {shape{1, 1000, 7}, shape{4, 1000, 7}, shape{8, 5, 1}, shape{3, 1, 10}, shape{8, 0, 4}}) {
        SCOPED_TRACE(std::to_string(s.threads) + " threads, " + std::to_string(s.count) + " by " +
                     std::to_string(s.grain));
        mosk::thread_team team(s.threads);
        std::vector<std::atomic<int>> seen(s.count);
        for (auto& x : seen) x = 0;
        // The same team serves three rounds and the counters are not reset between them, so each
        // item must end at 3.
        for (int round = 0; round < 3; ++round)
            team.run(s.count, s.grain, [&](std::size_t lo, std::size_t hi, unsigned worker) {
                EXPECT_LT(worker, team.size());
                EXPECT_LE(hi - lo, s.grain);
                for (std::size_t i = lo; i < hi; ++i) ++seen[i];
            });
        for (std::size_t i = 0; i < s.count; ++i) EXPECT_EQ(seen[i], 3) << "item " << i;
    }
}

// Many short rounds of both kinds on more threads than cores: workers wake
// late and rounds close without them. Every block still runs once per
// round, and run_each runs f exactly once on every thread.
TEST(ThreadTeam, ShortRoundsOfBothKindsOnMoreThreadsThanCores) {
    // With at least one core this asks for six threads or more, while a run below has only five
    // blocks, so some threads find nothing to do.
    mosk::thread_team team(mosk::available_cores() + 5);
    std::vector<std::atomic<int>> per_worker(team.size());
    std::vector<std::atomic<int>> seen(5);
    for (int round = 0; round < 300; ++round) {
        // Clearing the counters here relies on the previous round being over when its call
        // returned. A block still running after that would disturb the exact counts of this round.
        for (auto& x : per_worker) x = 0;
        for (auto& x : seen) x = 0;
        // Rounds 0, 3, 6 and so on use run_each and the two after each of them use run, so both
        // changes of kind occur, as well as two runs in a row.
        if (round % 3 == 0) {
            team.run_each([&](unsigned worker) { ++per_worker[worker]; });
            for (unsigned w = 0; w < team.size(); ++w) ASSERT_EQ(per_worker[w], 1) << "round " << round << ", thread " << w;
        } else {
            team.run(seen.size(), 1, [&](std::size_t lo, std::size_t, unsigned) { ++seen[lo]; });
            for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "round " << round << ", item " << i;
        }
    }
}

TEST(ThreadTeam, OneThreadRunsInOrderOnTheCallingThread) {
    mosk::thread_team team(1);
    EXPECT_EQ(team.size(), 1u);
    std::vector<std::size_t> starts;
    const auto caller = std::this_thread::get_id();
    team.run(10, 3, [&](std::size_t lo, std::size_t, unsigned) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        // A plain vector without a lock is enough, since one thread runs all blocks. It also
        // records their order: 10 items by 3 start at 0, 3, 6 and 9, the last block holding one
        // item.
        starts.push_back(lo);
    });
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 3, 6, 9}));
}

TEST(ThreadTeam, AnExceptionInAnyBlockReachesTheCaller) {
    mosk::thread_team team(4);
    // The first, a middle and the last block fail in turn. With a grain of 1, lo is the number of
    // the block.
    for (std::size_t failing : {std::size_t(0), std::size_t(500), std::size_t(999)}) {
        std::atomic<std::size_t> ran{0};
        try {
            team.run(1000, 1, [&](std::size_t lo, std::size_t, unsigned) {
                if (lo == failing) throw std::runtime_error("block " + std::to_string(lo));
                ++ran;
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "block " + std::to_string(failing));
        }
        // The failing block throws before it counts itself, so at most 999 can be reached even if
        // all the others ran. How many blocks are skipped after a failure is left open.
        EXPECT_LT(ran.load(), 1000u);
        // The team works on after a failed run.
        std::atomic<int> after{0};
        team.run(100, 1, [&](std::size_t, std::size_t, unsigned) { ++after; });
        EXPECT_EQ(after, 100);
    }
}

TEST(ThreadTeam, NestedRunsGoInline) {
    mosk::thread_team team(4);
    std::atomic<int> inner{0};
    // Each of the 8 outer blocks starts a run of 10 on the team that is already busy with it,
    // giving 80. An inner run that waited for the occupied workers could hang here.
    team.run(8, 1, [&](std::size_t, std::size_t, unsigned) {
        team.run(10, 1, [&](std::size_t, std::size_t, unsigned) { ++inner; });
    });
    EXPECT_EQ(inner, 80);
}

// The hook is a plain function without captures, so its state lives at namespace scope. It is
// atomic because a call from a wrong thread is the very thing to be detected.
std::atomic<int> hook_calls{0};
std::atomic<int> cancel_at{0};
std::atomic<bool> hook_off_caller{false};
std::thread::id caller_id;
// Returns true from call number cancel_at onwards, not just once: with 5, calls 1 to 4 return
// false and call 5 and later ones true. Tests must set caller_id before the hook can be called.
bool counting_hook() {
    if (std::this_thread::get_id() != caller_id) hook_off_caller = true;
    return ++hook_calls >= cancel_at;
}

TEST(ThreadTeam, OnlyTheCallingThreadCallsTheHookAndACancelStopsEveryWorker) {
    caller_id = std::this_thread::get_id();
    hook_off_caller = false;
    kvel_test::connected_hook guard(&counting_hook);
    mosk::thread_team team(4);
    hook_calls = 0;
    cancel_at = 5;
    std::atomic<std::size_t> ran{0};
    // The sleeps alone add up to over 52 seconds (1048576 times 50 microseconds), about 13 on each
    // of four threads, so the cancel at the fifth call comes long before the blocks run out.
    EXPECT_THROW(team.run(1u << 20, 1,
                          [&](std::size_t, std::size_t, unsigned) {
                              mosk::cancellation_poller poller;
                              poller.check();
                              std::this_thread::sleep_for(std::chrono::microseconds(50));
                              ++ran;
                          }),
                 mosk::computation_cancelled);
    EXPECT_FALSE(hook_off_caller);
    EXPECT_LT(ran.load(), std::size_t(1) << 20);
}

// Columns go to the whole team after a few pushes; the rows stay those of
// one thread. The sphere's column of its class on 90 points, whose
// coboundaries are too short to cut, is split by shares of its simplices;
// the loops of 600 points, with coboundaries cut into pieces, are not.
TEST(ParallelReduction, HeavyColumnsGiveTheRowsOfOneThread) {
    struct heavy_case {
        unsigned seed;
        std::size_t points;
        unsigned long long dimension;
    };
    for (const heavy_case c : {heavy_case{7, 90, 2}, heavy_case{9, 600, 1}}) {
        mosk::euclidean_metric_space<double> space(points_matrix(sphere_points(c.seed, c.points)), 1, 0);
        barcode one;
        {
            // The inner scope ends the one-thread setting before the loops below choose their own.
            kvel_test::thread_setting setting(1);
            one = mosk::detail::vr_barcode(space, c.dimension, inf, nullptr);
        }
        for (std::uint64_t pushes : {std::uint64_t(1), std::uint64_t(64), std::uint64_t(4096)}) {
            // The setter returns the old threshold, which is put back after the loop. Checks in
            // between should stay EXPECT, since a failed ASSERT would return from the test with
            // the threshold still changed.
            const std::uint64_t previous = mosk::flag_engine::set_heavy_column_pushes(pushes);
            for (unsigned threads : {2u, 3u, 8u}) {
                SCOPED_TRACE(std::to_string(c.points) + " points, " + std::to_string(threads) +
                             " threads, heavy after " + std::to_string(pushes));
                kvel_test::thread_setting setting(threads);
                mosk::flag_pipeline_figures figures;
                EXPECT_TRUE(same_bits(mosk::detail::vr_barcode(space, c.dimension, inf, &figures), one));
                // Without this the comparison could pass merely because no column was ever shared.
                EXPECT_GT(figures.reduction.by_dimension[c.dimension].shared, 0u);
            }
            mosk::flag_engine::set_heavy_column_pushes(previous);
        }
    }
}

TEST(ParallelReduction, CancelledMidwayOnEveryThreadCount) {
    caller_id = std::this_thread::get_id();
    hook_off_caller = false;
    mosk::euclidean_metric_space<double> space(points_matrix(sphere_points(8, 150)), 1, 0);
    const std::uint64_t previous = mosk::flag_engine::set_heavy_column_pushes(256);
    for (unsigned threads : {2u, 8u}) {
        for (int k : {2, 20}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, cancelled at call " + std::to_string(k));
            kvel_test::thread_setting setting(threads);
            kvel_test::connected_hook guard(&counting_hook);
            hook_calls = 0;
            cancel_at = k;
            EXPECT_THROW((void)mosk::detail::vr_barcode(space, 2, inf, nullptr), mosk::computation_cancelled);
            // The hook would go on counting if called again, so equality shows both that the run
            // got as far as call k and that nothing asked again after the cancel.
            EXPECT_EQ(hook_calls, k);
        }
    }
    mosk::flag_engine::set_heavy_column_pushes(previous);
    EXPECT_FALSE(hook_off_caller);
}

// A limit reached by the working columns of several threads at once.
TEST(ParallelReduction, MemoryBoundMidwayStopsEveryThread) {
    mosk::euclidean_metric_space<double> space(points_matrix(sphere_points(9, 120)), 1, 0);
    mosk::flag_pipeline_figures figures;
    {
        kvel_test::thread_setting setting(1);
        (void)mosk::detail::vr_barcode(space, 2, inf, &figures);
    }
    // The peak of a complete one-thread run sets the scale, so the limit follows the engine's real
    // use instead of a fixed number of bytes.
    const std::uint64_t peak = figures.reduction.peak_bytes;
    ASSERT_GT(peak, 0u);
    for (unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        kvel_test::thread_setting setting(threads);
        kvel_test::limit_guard limit(peak / 2);
        EXPECT_THROW((void)mosk::detail::vr_barcode(space, 2, inf, nullptr), mosk::memory_limit_exceeded);
    }
}

TEST(ThreadCount, ZeroMeansEveryAvailableCore) {
    // Zero is a request, not a count: thread_count() must report the resolved number of cores,
    // never 0.
    kvel_test::thread_setting setting(0);
    EXPECT_EQ(mosk::thread_count(), mosk::available_cores());
    EXPECT_GE(mosk::available_cores(), 1u);
}

}  // namespace
