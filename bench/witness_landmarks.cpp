// The lazy witness pipeline with many landmarks, with and without the edges
// above the cone value left out (the same rows, checked here):
//
//   witness_landmarks <cloud_NxD.f64> <landmarks> <threads> <cone 0|1>
//
// Prints "seconds S edges E intervals I checksum C" for the whole pipeline
// (landmark selection with 1000 candidates, edges, persistence in dimension
// 1), the checksum summing the rows' bits.
#include <mosk/mosk.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: witness_landmarks CLOUD_NxD.f64 LANDMARKS THREADS CONE\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::size_t under = path.find_last_of('_');
    const std::size_t times = path.find('x', under);
    const unsigned long long n = std::stoull(path.substr(under + 1, times - under - 1));
    const unsigned long long d = std::stoull(path.substr(times + 1));
    std::ifstream in(path, std::ios::binary);
    auto* points = new mosk::basic_matrix<double>(n, d);
    for (unsigned long long i = 0; i < n; ++i)
        in.read(reinterpret_cast<char*>(points->rows[i]), static_cast<std::streamsize>(d * sizeof(double)));
    mosk::euclidean_metric_space<double> space(points, 1, 0);
    mosk::set_thread_count(static_cast<unsigned>(std::atoi(argv[3])));
    std::srand(1);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<unsigned long long> landmarks = mosk::select_landmarks(space, std::stoull(argv[2]), 1000);
    mosk::witness_filtration_source source(space, INFINITY, 2, landmarks, mosk::pipeline_witness_nu,
                                           std::atoi(argv[4]) != 0);
    mosk::flag_pipeline_figures figures;
    const mosk::barcode_collection<double> bars = mosk::flag_filtration_barcode(source, 1, nullptr, &figures).barcode;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const mosk::basic_matrix<double> m = bars.get_endpoint_matrix(INFINITY);
    std::uint64_t sum = 0;
    for (unsigned long long i = 0; i < m.row_count; ++i)
        for (int k = 0; k < 3; ++k) {
            std::uint64_t bits;
            std::memcpy(&bits, &m.rows[i][k], sizeof bits);
            sum = sum * 1000003u + bits;
        }
    std::printf("seconds %.4f edges %llu intervals %llu checksum %016llx\n", seconds,
                static_cast<unsigned long long>(figures.edges), static_cast<unsigned long long>(m.row_count),
                static_cast<unsigned long long>(sum));
    return 0;
}
