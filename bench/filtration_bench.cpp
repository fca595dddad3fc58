// Builds the complete flag filtration of N random points in R^3 directly
// with add_simplex, sorts it and reduces it, printing time and memory of
// each phase. Usage: filtration_bench N max_vertices [seed [points_file]]
#include <mosk/mosk.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using S = mosk::simplex<unsigned long long>;

// Scans /proc/self/status for the line starting with the field name and a colon, and returns its
// number, which the kernel gives in kB. atol skips the padding before the digits and stops at the
// unit. Returns -1 when no line matches.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned n = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 100;
    const unsigned top = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    // The same seed and N give the same cloud, so runs can be compared.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> x(3 * n);
    for (double& c : x) c = unit(rng);
    if (argc > 4) {  // points from a file, three coordinates per line
        std::ifstream in(argv[4]);
        for (double& c : x) in >> c;
    }
    std::vector<double> d(n * n);
    for (unsigned a = 0; a < n; ++a)
        for (unsigned b = 0; b < n; ++b) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += (x[3 * a + k] - x[3 * b + k]) * (x[3 * a + k] - x[3 * b + k]);
            d[a * n + b] = std::sqrt(s);
        }
    // Taken once the points and distance matrix exist, so the bytes per simplex printed at the end
    // leave them out.
    const long base_kb = status_kb("VmRSS");

    auto t0 = std::chrono::steady_clock::now();
    mosk::simplex_stream<S, double> stream;
    S s;
    // every subset of at most `top` points, lexicographically
    for (unsigned v = 0; v < n; ++v) {
        s.vertices.clear();
        s.vertices.push_back(v);
        stream.add_simplex(s, 0.0);
    }
    std::vector<unsigned> idx;
    // The bound k <= n keeps the first subset 0..k-1 within the points and n - k below from
    // wrapping.
    for (unsigned k = 2; k <= top && k <= n; ++k) {
        idx.resize(k);
        for (unsigned i = 0; i < k; ++i) idx[i] = i;
        for (;;) {
            // A simplex enters at its longest edge, so none comes before its faces.
            double value = 0;
            for (unsigned i = 0; i < k; ++i)
                for (unsigned j = i + 1; j < k; ++j) value = std::max(value, d[idx[i] * n + idx[j]]);
            s.vertices.clear();
            for (unsigned i = 0; i < k; ++i) s.vertices.push_back(idx[i]);
            stream.add_simplex(s, value);
            // Finds the rightmost index that can still grow; position i can reach at most n - k +
            // i. With n = 5, k = 3 and {0, 3, 4}, positions 2 and 1 are at their limits 4 and 3,
            // so position 0 advances and the tail restarts: {1, 2, 3}. The index is signed so that
            // -1 can mean the last subset is done.
            int i = static_cast<int>(k) - 1;
            while (i >= 0 && idx[i] == n - k + static_cast<unsigned>(i)) --i;
            if (i < 0) break;
            ++idx[i];
            for (unsigned j = static_cast<unsigned>(i) + 1; j < k; ++j) idx[j] = idx[j - 1] + 1;
        }
    }
    const double t_fill = seconds_since(t0);
    // VmHWM is a high-water mark: later readings include earlier phases and rise only when a phase
    // sets a new peak.
    const long fill_kb = status_kb("VmHWM");

    auto t1 = std::chrono::steady_clock::now();
    // Simplices were added by size, not by value, so they must be ordered before the reduction.
    mosk::sort_filtration(stream);
    const double t_sort = seconds_since(t1);
    const long sort_kb = status_kb("VmHWM");

    auto t2 = std::chrono::steady_clock::now();
    // Simplices of top vertices have dimension top - 1 and can close classes up to dimension top -
    // 2: 4 vertices give dimension 2. The test stops the unsigned subtraction from wrapping.
    mosk::persistence_algorithm<S, double> algorithm(top >= 2 ? top - 2 : 0);
    mosk::barcode_collection<double> barcode = algorithm.compute_intervals(stream);
    const double t_reduce = seconds_since(t2);
    const long peak_kb = status_kb("VmHWM");

    const double count = static_cast<double>(stream.simplices.size());
    std::printf("kvel  N=%u max_vertices=%u simplices=%.0f intervals=%llu\n", n, top, count,
                barcode.interval_count);
    std::printf("kvel  fill %.3f s  sort %.3f s  reduce %.3f s  total %.3f s\n", t_fill, t_sort, t_reduce,
                t_fill + t_sort + t_reduce);
    std::printf("kvel  peak memory: after fill %.0f MB, after sort %.0f MB, after reduce %.0f MB;"
                " %.0f bytes/simplex at peak\n",
                fill_kb / 1024.0, sort_kb / 1024.0, peak_kb / 1024.0, (peak_kb - base_kb) * 1024.0 / count);
    std::printf("RESULT kvel_seconds=%.3f kvel_peak_mb=%.0f\n", t_fill + t_sort + t_reduce, peak_kb / 1024.0);
    return 0;
}
