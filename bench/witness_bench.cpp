// Phase timings of the lazy witness pipeline on one point cloud.
//
//   witness_bench <cloud> [landmarks=100] [candidates=1000] [dimension=1] [cutoff=inf]
//
// <cloud> is either raw little-endian doubles named <name>_<n>x<d>.f64 (n
// points of d coordinates, row by row) or a text file of whitespace-separated
// coordinates, one point per line. Prints one line of key=value pairs: the
// seconds of each phase (selection, table, relaxations, edges, expansion,
// sort, reduction), the whole pipeline in one call, the complex size, the
// interval count and the peak resident memory of the process.
#define MOSK_WITNESS_PROFILE 1

#include <mosk/mosk.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

mosk::basic_matrix<double>* read_cloud(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".f64") == 0) {
        const std::size_t under = name.find_last_of('_');
        const std::size_t times = name.find('x', under);
        if (under == std::string::npos || times == std::string::npos)
            throw std::runtime_error("raw cloud name must end in _<n>x<d>.f64");
        const unsigned long long n = std::stoull(name.substr(under + 1, times - under - 1));
        const unsigned long long d = std::stoull(name.substr(times + 1));
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + path);
        auto* points = new mosk::basic_matrix<double>(n, d);
        for (unsigned long long i = 0; i < n; ++i)
            in.read(reinterpret_cast<char*>(points->rows[i]), static_cast<std::streamsize>(d * sizeof(double)));
        if (!in) throw std::runtime_error("short file " + path);
        return points;
    }
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double x;
        while (fields >> x) row.push_back(x);
        if (row.empty()) continue;
        if (!rows.empty() && row.size() != rows.front().size()) throw std::runtime_error("ragged rows in " + path);
        rows.push_back(std::move(row));
    }
    const unsigned long long d = rows.empty() ? 0 : rows.front().size();
    auto* points = new mosk::basic_matrix<double>(rows.size(), d);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (unsigned long long k = 0; k < d; ++k) points->rows[i][k] = rows[i][k];
    return points;
}

// Peak resident memory of this process image: VmHWM (getrusage's maxrss
// would carry over the parent's peak across exec).
double peak_megabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6)) / 1024.0;  // kB
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <cloud> [landmarks] [candidates] [dimension] [cutoff] [threads]\n", argv[0]);
        return 2;
    }
    const unsigned long long landmark_count = argc > 2 ? std::stoull(argv[2]) : 100;
    const unsigned long long candidate_count = argc > 3 ? std::stoull(argv[3]) : 1000;
    const unsigned long long dimension = argc > 4 ? std::stoull(argv[4]) : 1;
    const double cutoff = argc > 5 ? std::stod(argv[5]) : std::numeric_limits<double>::infinity();
    mosk::set_thread_count(argc > 6 ? static_cast<unsigned>(std::stoul(argv[6])) : 1u);

    mosk::euclidean_metric_space<double> space(read_cloud(argv[1]), 1, 2.0);
    const double cloud_mb = peak_megabytes();

    // The pipeline's steps one by one, as lw_persistent_homology runs them.
    std::srand(1);
    mosk::detail::witness_profile::reset();
    auto start = clock_type::now();
    const std::vector<unsigned long long> landmarks = mosk::select_landmarks(space, landmark_count, candidate_count);
    const double selection = seconds_since(start);

    mosk::lazy_witness_complex<double> complex(space, cutoff, mosk::detail::expansion_dimension(dimension),
                                               &landmarks, 2);
    start = clock_type::now();
    auto* graph = complex.create_1_skeleton();
    const double skeleton = seconds_since(start);
    std::size_t edges = 0;
    for (auto entry : graph->lower_neighbours) edges += entry.second->size();

    start = clock_type::now();
    complex.incremental_expansion(graph, complex.max_simplex_dimension);
    const double expansion = seconds_since(start);
    start = clock_type::now();
    if (!complex.simplices.empty()) mosk::sort_filtration(complex);
    const double sort = seconds_since(start);
    delete graph;
    start = clock_type::now();
    mosk::persistence_algorithm<mosk::simplex<unsigned long long>, double> algorithm(dimension);
    const mosk::barcode_collection<double> pieces = algorithm.compute_intervals(complex);
    const double reduction = seconds_since(start);
    const std::size_t simplex_count = complex.simplices.size();
    const double table = mosk::detail::witness_profile::table;
    const double relaxations = mosk::detail::witness_profile::relaxations;
    const double edge_step = mosk::detail::witness_profile::edges;

    // The same call in one piece, from the same generator state.
    std::srand(1);
    start = clock_type::now();
    const mosk::barcode_collection<double> whole =
        mosk::lw_persistent_homology<double>(space, dimension, cutoff, landmark_count, candidate_count);
    const double pipeline = seconds_since(start);
    if (whole.interval_count != pieces.interval_count) {
        std::fprintf(stderr, "pipeline and pieces disagree: %llu vs %llu intervals\n", whole.interval_count,
                     pieces.interval_count);
        return 1;
    }

    std::printf(
        "n=%llu landmarks=%zu selection=%.4f table=%.4f relaxations=%.4f edges=%.4f skeleton=%.4f "
        "expansion=%.4f sort=%.4f reduction=%.4f pipeline=%.4f edges_kept=%zu simplices=%zu intervals=%llu "
        "cloud_mb=%.1f peak_mb=%.1f\n",
        space.size(), landmarks.size(), selection, table, relaxations, edge_step, skeleton, expansion, sort,
        reduction, pipeline, edges, simplex_count, whole.interval_count, cloud_mb, peak_megabytes());
    return 0;
}
