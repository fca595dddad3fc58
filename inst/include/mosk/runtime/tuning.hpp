// Every tuning constant of the library, in one place, each with the figures
// it was measured on. None of them changes a result: each trades time
// against memory, or one thread's work against the team's overhead, or (the
// cost model's) decides which method the automatic choice takes. Each keeps
// the namespace of the code that reads it: the flag engine's in
// flag_engine::tuning, the edge collapse's in flag_engine, the cost model's
// (cost_model.hpp) in mosk.
//
// The flag engine's: the figures beside each are wall seconds of kvel_rips_cli
// (tests/native/tools) on cases of bench/rips_bench.py: dimension 2 for the
// torus of 400 points and the sphere of 192, 3 for o3 at 1.8 and for 300
// points in R^10 at their 30% distance quantile, 1 for the cube of 2000;
// best of three on 4 threads of a shared machine (noise about 10%), for the
// value kept first, then for the values tried in its place. No value tried
// beat the kept one on every case beyond that noise.
//
// May include: the standard library only.
#ifndef MOSK_RUNTIME_TUNING_HPP
#define MOSK_RUNTIME_TUNING_HPP

#include <cstddef>
#include <cstdint>

namespace mosk {
namespace flag_engine {
namespace tuning {

// ---- The working column ----------------------------------------------------

// A working heap is compacted (sorted, its cancelling pairs dropped) only
// once it holds this many entries, and then only when it is as large as
// everything else the computation holds; after a compaction the next one
// waits until the heap has grown compaction_growth-fold. Sooner compactions
// save memory on columns whose entries cancel, and cost a sort each.
// Floor 2^20 / 2^18 / 2^22: torus 400 (d 2) 0.40 / 0.45 / 0.45 s, sphere
// (d 2) 0.93 / 0.80 / 0.83, o3 (d 3) 0.51 / 0.53 / 0.52, cube 2000 (d 1)
// 1.28 / 1.23 / 1.16 (75 MB at 2^22, 71 below): none of these cases
// compacts often enough to tell the values apart beyond noise.
constexpr std::size_t compaction_floor = std::size_t(1) << 20;
constexpr std::size_t compaction_growth = 4;

// A working column that has grown beyond this capacity gives its memory
// back once its column is recorded; smaller ones keep it for the next
// column. Releasing sooner lowers the memory held between columns and
// costs allocations on the next large column.
// 2^12 / 2^10 / 2^14: torus 400 0.45 / 0.37 / 0.40 s, sphere 0.82 / 0.81
// / 0.86, o3 0.50 / 0.54 / 0.49, cube 2000 0.92 s 67 MB / 0.94 s 66 MB /
// 0.90 s 74 MB: time within noise, memory up 10% at 2^14.
constexpr std::size_t kept_column_capacity = std::size_t(1) << 12;

// ---- The team ---------------------------------------------------------------

// With more than one thread, a column that has pushed this many cofaces is
// finished by the whole team (set_heavy_column_pushes changes it). Lower
// shares more columns, each share costing a round of the team; higher
// leaves one thread alone with long columns while the others wait.
// 2^17 / 2^15 / 2^19: cube 2000 (d 1, 28 columns shared at 2^17) 1.02 /
// 1.14 / 1.08 s, torus 400 0.54 / 0.42 / 0.42, sphere 0.73 / 0.77 / 0.73,
// o3 0.43 / 0.44 / 0.45, R^10 300 (d 3) 0.48 / 0.45 / 0.47.
constexpr std::uint64_t heavy_column_pushes = std::uint64_t(1) << 17;

// Columns in progress at once, per thread of the team
// (column_scheduler.hpp). A larger window keeps the workers busy further
// ahead of the calling thread, and holds a working column per place.
// 8 / 4 / 16: torus 400 0.37 / 0.34 / 0.30 s, sphere 0.72 / 0.69 / 0.71,
// o3 0.49 / 0.47 / 0.47, cube 2000 0.90 / 1.03 / 1.08, R^10 300 0.47 /
// 0.48 / 0.49; memory the same within 1 MB.
constexpr std::size_t window_per_thread = 8;

// Grains of the passes run on the team: rows of the 1-skeleton per block
// when the edges are listed, faces per block when the simplices of the next
// dimension are made, simplices per block when the columns are filtered
// after clearing. Smaller blocks balance the threads better; each block
// costs a list of its own and a claim.
// column_filter_grain 4096 / 1024 / 16384: o3 0.52 / 0.50 / 0.51 s,
// R^10 300 0.48 / 0.44 / 0.43, torus 400 0.45 / 0.43 / 0.42.
// coface_faces_grain 256 / 64 / 1024: o3 0.47 / 0.46 / 0.49, R^10 300
// 0.46 / 0.47 / 0.45, torus 400 0.49 / 0.45 / 0.36.
// edge_rows_grain 64 / 16 / 256: cube 2000 1.02 / 1.06 / 0.97, o3 0.51 /
// 0.56 / 0.54. gather_waves 8 / 2 / 32: o3 0.49 / 0.48 / 0.57, R^10 300
// 0.52 / 0.48 / 0.49. All within the noise of a shared machine.
constexpr std::size_t edge_rows_grain = 64;
constexpr std::size_t coface_faces_grain = 256;
constexpr std::size_t column_filter_grain = 4096;
// Those blocks go in waves of at least gather_blocks_per_thread per thread
// and about 1 / gather_waves of them each, so that the lists made and not
// yet appended stay a fraction of the result.
constexpr std::size_t gather_blocks_per_thread = 4;
constexpr std::size_t gather_waves = 8;

// A column finished by the whole team: kept cofaces per block, and pieces
// of each coboundary per thread (a piece has at least coface_piece_vertices
// candidate vertices; cofaces.hpp). A dense skeleton with too few vertices
// for two pieces splits the working column by shares instead
// (continue_heavy_by_share): on the sphere of 192 points, whose column of
// about 24,000 additions is nearly all of the time, 0.83 s on 4 threads
// with pieces, 0.54 s by shares (0.86 s on one thread).
// Pieces per thread 4 / 1 / 16: sphere 0.80 / 0.78 / 0.81 s, o3 0.45 /
// 0.44 / 0.52.
constexpr std::size_t heavy_coface_grain = 4096;
constexpr std::size_t heavy_pieces_per_thread = 4;
constexpr std::size_t coface_piece_vertices = 256;

// The edge collapse (edge_collapse.hpp) runs on the team from
// collapse_team_least_edges edges, in batches of collapse_batch_edges whose
// first tests are shared in blocks of collapse_grain edges. A larger batch
// runs the team less often; each batch's edges are read from lists, longer
// as the batch grows, and the calling thread waits longer for the last
// block. The collapse alone, 8 threads (one thread: 2.7-3.3 s, torus
// 1.07 s), cube of 4,000 points (6.1 M edges) twice, then the torus of
// 2,000 in R^3 (1.6 M), on a machine at load 5-6:
//   batch 2^12, grain 64 / 256 / 2048: 1.49 1.38 0.41 / 1.47 1.56 0.53 /
//   2.61 2.90 0.67; batch 2^14: 1.65 1.50 0.50 / 1.71 1.72 0.53 / 2.09
//   2.05 0.59; batch 2^16: 2.44 2.59 0.81 / 2.45 2.77 0.88 / 2.87 2.92
//   0.84. Batches of 2^10 and 2^11, grain 32: within 1.7-2.3 s.
// Where the time goes on 8 threads: the sort 0.17-0.24 s (0.8 s on one),
// the first tests 0.9-1.0 s (1.5 s on one: they read bit rows from the
// shared cache, whose bandwidth the threads share), the calling thread's
// walks 0.4-0.6 s.
constexpr std::size_t collapse_team_least_edges = std::size_t(1) << 16;
constexpr std::size_t collapse_batch_edges = std::size_t(1) << 12;
constexpr std::size_t collapse_grain = 64;

// ---- Waiting (column_scheduler.hpp) -----------------------------------------

// An idle worker spins idle_spin_rounds rounds of spin_pauses pauses, then
// sleeps short_sleep_microseconds at a time up to short_sleep_rounds idle
// rounds, then long_sleep_microseconds. Spinning answers a new column at
// once and burns a core; sleeping gives the core back (to the other
// helpers of a busy machine too) and answers late.
// short sleep 5 / 1 / 20 us: sphere 0.75 / 0.92 / 0.78 s, o3 0.48 / 0.50
// / 0.51, torus 400 0.38 / 0.39 / 0.40. Long sleep 50 / 10 / 200 us:
// sphere 0.75 / 0.80 / 0.76, o3 0.51 / 0.53 / 0.58, torus 400 0.46 / 0.42
// / 0.44. Spin rounds 64 / 8 / 512: sphere 0.95 / 0.86 / 0.76, o3 0.52 /
// 0.51 / 0.49, torus 400 0.46 / 0.45 / 0.42 (512 spins a core through
// every wait). The calling thread's 4096 / 256 / 65536 spins before it
// yields: sphere 0.73 / 0.74 / 0.75, o3 0.51 / 0.53 / 0.55, torus 400
// 0.50 / 0.46 / 0.43.
constexpr unsigned idle_spin_rounds = 64;
constexpr unsigned spin_pauses = 64;
constexpr unsigned short_sleep_rounds = 1024;
constexpr unsigned short_sleep_microseconds = 5;
constexpr unsigned long_sleep_microseconds = 50;
// The calling thread, waiting for the worker that has its column, spins
// this many times, then yields between spins; each spin counts
// front_spin_ticks towards its next poll of the cancellation hook.
constexpr unsigned front_spins_before_yield = 4096;
constexpr unsigned front_spin_ticks = 64;

// ---- The skeleton -------------------------------------------------------------

// Weights per block when a dense skeleton's pages are first written
// (spread over the threads so that the pages are spread over them too).
// 2^20 / 2^16 / 2^24: cube 2000 (d 1) 1.01 / 1.04 / 1.11 s.
constexpr std::size_t dense_fill_grain = std::size_t(1) << 20;

}  // namespace tuning

// ---- The edge collapse ---------------------------------------------------------

// Whether collapsing pays (flag_engine/edge_collapse.hpp). Measured on one thread, the whole computation
// with and without it (seconds):
//   dimension 1: torus 200 points (20k edges) 0.009 / 0.016, torus 400
//   (80k) 0.088 / 0.119, cube 300 (45k) 0.016 / 0.016; noisy circle 1000
//   (436k) 5.0 / 0.17, grid 45 x 45 (1.5M, ties) 8.8 / 0.57, grid 60 x 60
//   62.6 / 3.4, cube 4000 (6.2M) 8.5 / 3.8, cube 8000 (24M, to 139k) - /
//   21.7;
//   dimension 2: torus 100 (5k edges) 0.008 / 0.003, torus 400 0.55 / 0.23,
//   cube 300 0.20 / 0.015, sphere_3_192 (13k) 0.72 / 0.51.
// In dimension 1 the collapse costs about what it saves below some 10^5
// edges, and wins by far above; from dimension 2 the reduction's cofaces
// cost so much more that it wins from a few thousand edges (below, both take
// a few milliseconds). Each edge costs n / 64 words of bit rows, so on a
// sparse skeleton the collapse costs more than it saves: sparse Rips on
// 20,000 torus points (eps 0.5, dimension 1) took 7.4 s without and 9.7 s
// with it. It is left out when the average degree is below n / 64 (fewer
// than one pair in 128 an edge), and where the bit rows (n^2 / 8 bytes) pass
// a quarter of what the memory limit leaves. The edges (16 bytes each) are
// listed while the skeleton is held, which then goes (`skeleton_bytes`), and
// the collapse's own buffers come on top of the list.
constexpr std::uint64_t edge_collapse_least_edges_dimension_1 = 100000;
constexpr std::uint64_t edge_collapse_least_edges = 2000;

// The collapse stops (leaving the edges not yet taken as they are) once it
// has kept one edge in 32. Where it pays it keeps about 1 % (noisy circle of
// 1,000 points 1.2 %, cube of 4,000 1.0 %, grids 45 x 45 and 60 x 60 0.4 %
// and 0.2 %); on a torus in R^3 it keeps the short edges, 22 % of 0.4 M
// edges at 1,000 points and 23 % of 1.6 M at 2,000, where each kept edge
// makes every later test walk longer lists: the whole collapse of the
// 2,000 took 44-54 s against 16-20 s for the computation without it.
// Stopped at one in 32 it takes 1.5 s and leaves 0.54 M of the 1.6 M edges:
// the whole computation 7.4 s (torus of 1,000: 1.8 s against 5.4 s), while
// the cases above never reach the stop.
constexpr std::size_t edge_collapse_kept_share = 32;

}  // namespace flag_engine

// ---- The cost model of the automatic method (cost_model.hpp) ------------------

// Distances per second, and simplices of the dimension above the top one per
// second, on one thread (measured on clouds in R^2, R^3 and R^10).
constexpr double rips_distance_rate = 2e8;
constexpr double rips_coface_rate = 2.5e8;
// The time the automatic method allows the Vietoris-Rips filtration.
constexpr double automatic_budget_seconds = 3;

// The approximation the automatic method gives the sparse Rips filtration:
// its barcode within a factor 1 / (1 - eps) = 2 of the exact one.
constexpr double automatic_sparse_rips_eps = 0.5;

// The points of the sparse Rips estimate's sample.
constexpr unsigned long long sparse_rips_sample_points = 512;
// Per point (the greedy permutation), per edge (its value, the skeleton and
// the columns of dimension 1 it heads) and per simplex of dimension 2 or more.
constexpr double sparse_rips_point_seconds = 1e-5;
constexpr double sparse_rips_edge_seconds = 3e-6;
constexpr double sparse_rips_simplex_seconds = 3e-7;

}  // namespace mosk

#endif
