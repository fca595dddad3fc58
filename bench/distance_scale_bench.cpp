// Times the Euclidean distances of a random cloud in R^dim three ways (the
// table of distance_table, distance() pair by pair, and the Vietoris-Rips
// and lazy witness barcodes built on them), on the cloud as drawn (the
// distances' fast path) and scaled by 1e300 (every pair measured again on
// scaled differences), each the best of `repeats` runs on one thread.
//
//   distance_scale_bench N DIM REPEATS
//
// Prints lines "case seconds=S" and, last, "peak_mb=M".
#include <mosk/mosk.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// The fixed seed and row-by-row drawing make each call repeat the same sequence: the 1e300 cloud
// is the unit cloud times that factor, and a cloud with fewer rows is the start of a larger one of
// equal dim.
mosk::basic_matrix<double>* random_cloud(std::size_t n, std::size_t dim, double scale) {
    std::mt19937_64 gen(7);
    std::normal_distribution<double> normal(0, 1);
    auto* m = new mosk::basic_matrix<double>(n, dim);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < dim; ++k) m->rows[i][k] = normal(gen) * scale;
    return m;
}

// Keeps the minimum, since interruptions only lengthen a run. With repeats below 1, f is never
// called and the result is infinity.
template <typename F>
double best_of(int repeats, F&& f) {
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < repeats; ++r) {
        const auto start = clock_type::now();
        f();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
    }
    return best;
}

// Each timed body adds a result here; being volatile, the writes must happen, so the compiler
// cannot drop the computation as unused.
volatile double sink = 0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s N DIM REPEATS\n", argv[0]);
        return 2;
    }
    const std::size_t n = std::stoul(argv[1]);
    const std::size_t dim = std::stoul(argv[2]);
    const int repeats = std::stoi(argv[3]);
    mosk::set_thread_count(1);
    // At 1e300 a coordinate difference squares to about 1e600, past the largest double (about
    // 1.8e308), which is what forces the scaled measurement.
    for (double scale : {1.0, 1e300}) {
        const std::string at = scale == 1 ? "" : "_at_1e300";
        mosk::euclidean_metric_space<double> space(random_cloud(n, dim, scale), 1, 2.0);
        std::vector<unsigned long long> all(n);
        // The identity list serves as both rows and columns, so the call fills the full n x n
        // table. List and table are allocated outside the timed body.
        for (std::size_t i = 0; i < n; ++i) all[i] = i;
        mosk::basic_matrix<double> table(n, n);
        const double t_table = best_of(repeats, [&] {
            space.distance_table(all.data(), n, all.data(), n, table.rows);
            sink = sink + table.rows[n - 1][0];
        });
        const double t_pairs = best_of(repeats, [&] {
            double s = 0;
            // Visits each unordered pair once, n(n - 1)/2 calls: 499500 for n = 1000.
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = i + 1; j < n; ++j) s += space.distance(i, j);
            sink = sink + s;
        });
        // Capped at 400 points because the number of Rips simplices grows much faster than n; the
        // printed case name carries the count actually used.
        const std::size_t rips_n = std::min<std::size_t>(n, 400);
        mosk::euclidean_metric_space<double> rips_space(random_cloud(rips_n, dim, scale), 1, 2.0);
        const double t_rips = best_of(repeats, [&] {
            mosk::persistence_report report;
            const auto bars = mosk::planned_persistent_homology(rips_space, 1, std::numeric_limits<double>::infinity(),
                                                                mosk::method_plan::rips(), report);
            sink = sink + static_cast<double>(bars.interval_count);
        });
        const double t_witness = best_of(repeats, [&] {
            // Reseeded inside the timed body so that every repeat starts from the same rand()
            // state and repeats the same work.
            std::srand(1);
            mosk::persistence_report report;
            // Integer division gives one landmark per 20 points, 50 for n = 1000, with all n
            // points as candidates.
            const auto bars = mosk::planned_persistent_homology(space, 1, std::numeric_limits<double>::infinity(),
                                                                mosk::method_plan::witness(n / 20, n), report);
            sink = sink + static_cast<double>(bars.interval_count);
        });
        std::printf("table_%zux%zu%s seconds=%.6f\n", n, n, at.c_str(), t_table);
        std::printf("pairs_%zu%s seconds=%.6f\n", n * (n - 1) / 2, at.c_str(), t_pairs);
        std::printf("rips_%zu_points_dim1%s seconds=%.6f\n", rips_n, at.c_str(), t_rips);
        std::printf("witness_%zu_landmarks%s seconds=%.6f\n", n / 20, at.c_str(), t_witness);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, hence the division. It is the high-water mark of the whole
    // process, so it covers both scales and all cases together.
    std::printf("peak_mb=%.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
