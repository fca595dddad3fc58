// Command-line front end of the Rips pipeline, for the GUDHI oracle test and
// the benchmarks.
//
//   kvel_rips_cli [--dim D] [--threshold T] [--format point-cloud|distance]
//                 [--metric CODE] [--power P] [--threads N] [--field P] [--phases] [FILE|-]
//
// Reads a point cloud (one point per line) or a square distance matrix
// (one row per line); numbers are separated by blanks, tabs or commas.
// Prints one interval per line, "dimension birth death", with the cut-off
// as the death of the classes that never die (the default cut-off is
// infinity). With --phases, the time of the 1-skeleton and of each
// dimension's reduction, the engine's counts (columns, apparent and
// emergent pairs, columns reduced, additions) and the peak memory go to
// stderr. With --field P (a prime), coefficients in Z/P, through the
// request pipeline.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <mosk/legacy/barcode_collection.hpp>
#include <mosk/metric/metric_spaces.hpp>
#include <mosk/runtime/parallel.hpp>
#include <mosk/persistence/persistence_algorithm.hpp>
#include <mosk/legacy/entry_point_pipelines.hpp>
#include <mosk/pipelines.hpp>
#include <mosk/complex/vietoris_rips_complex.hpp>

namespace {

// Also reports bad input, not just bad options. It never returns, so callers go on without a
// fallback value; the exit status is 2 and nothing has yet been written to stdout when it is
// called.
[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr, "kvel_rips_cli: %s\n", message);
    std::fprintf(stderr,
                 "usage: kvel_rips_cli [--dim D] [--threshold T] [--format point-cloud|distance]\n"
                 "                     [--metric CODE] [--power P] [--threads N] [--field P] [--phases] [FILE|-]\n");
    std::exit(2);
}

// Turns each line that holds numbers into one row and skips blank lines, so empty lines neither
// count as points nor upset the check for equal lengths.
std::vector<std::vector<double>> read_rows(std::istream& in) {
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Semicolons separate numbers as well as commas. Repeated separators collapse, so "1,,2;3"
        // reads as 1, 2 and 3, not as a row with a gap.
        for (char& ch : line)
            if (ch == ',' || ch == ';') ch = ' ';
        std::vector<double> row;
        const char* p = line.c_str();
        while (*p != '\0') {
            while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
            if (*p == '\0') break;
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            // strtod leaves end at p when no number starts there. In "1.5x" the 1.5 is read first,
            // and the x then stops the program on the next pass.
            if (end == p) usage("cannot parse a number");
            row.push_back(v);
            p = end;
        }
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// On Linux ru_maxrss is in KiB. It is the highest value over the life of the process, so it also
// covers reading the input.
long peak_rss_kib() {
    struct rusage usage_now;
    getrusage(RUSAGE_SELF, &usage_now);
    return usage_now.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long dim = 1;
    double threshold = std::numeric_limits<double>::infinity();
    bool distance_input = false;
    int metric = 1;
    double power = 2;
    bool phases = false;
    unsigned long long field = 2;
    const char* file = "-";
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        // Takes the value after an option by advancing the loop's own index, captured by
        // reference, so the loop does not see that value as an argument of its own. It must be
        // called exactly once per option.
        auto next = [&]() -> const char* {
            if (a + 1 >= argc) usage("missing value");
            return argv[++a];
        };
        if (arg == "--dim") {
            dim = std::strtoull(next(), nullptr, 10);
        } else if (arg == "--threshold") {
            threshold = std::strtod(next(), nullptr);
        } else if (arg == "--format") {
            const std::string f = next();
            if (f == "distance") distance_input = true;
            else if (f == "point-cloud") distance_input = false;
            else usage("unknown format");
        } else if (arg == "--metric") {
            metric = std::atoi(next());
        } else if (arg == "--power") {
            power = std::strtod(next(), nullptr);
        } else if (arg == "--threads") {
            // Takes effect while the arguments are still being parsed, so it is in place before
            // any work on the input starts.
            mosk::set_thread_count(static_cast<unsigned>(std::strtoul(next(), nullptr, 10)));
        } else if (arg == "--field") {
            field = std::strtoull(next(), nullptr, 10);
        } else if (arg == "--phases") {
            phases = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            usage("unknown option");
        } else {
            // Anything that does not begin with two dashes is a file name, including a lone "-"
            // for standard input. If several are given, the last one counts.
            file = argv[a];
        }
    }

    std::vector<std::vector<double>> rows;
    if (std::strcmp(file, "-") == 0) {
        rows = read_rows(std::cin);
    } else {
        std::ifstream in(file);
        if (!in) usage("cannot open the input file");
        rows = read_rows(in);
    }
    const std::size_t n = rows.size();
    // The first row sets the width for all the others. Empty input gives a matrix of 0 by 0 and is
    // not refused here.
    const std::size_t columns = n == 0 ? 0 : rows[0].size();
    for (const auto& row : rows)
        if (row.size() != columns) usage("rows of different lengths");
    // Pairs of points index both rows and columns, so fewer columns than rows would leave
    // distances without an entry. Extra columns pass this check.
    if (distance_input && columns < n) usage("a distance matrix needs as many columns as rows");

    // The matrix is handed to the metric space below, and main does not delete it itself, only the
    // space.
    auto* matrix = new mosk::basic_matrix<double>(n, columns);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < columns; ++j) matrix->rows[i][j] = rows[i][j];
    // Drops the parsed copy before the pipeline runs, so that the points are not held twice during
    // the reduction. clear() frees the rows, and shrink_to_fit() asks for the outer array's
    // storage back too.
    rows.clear();
    rows.shrink_to_fit();

    mosk::finite_metric_space<double>* space = nullptr;
    if (distance_input) space = new mosk::explicit_metric_space<double>(matrix);
    else space = new mosk::euclidean_metric_space<double>(matrix, metric, power);

    mosk::barcode_collection<double> barcode;
    // The Rips pipeline of `figures`, over Z/field.
    auto rips = [&](mosk::flag_pipeline_figures* figures) {
        if (field == 2) return mosk::detail::vr_barcode(*space, dim, threshold, figures);
        mosk::persistence_request request;
        request.input = mosk::metric_space_input{space};
        request.max_dimension = dim;
        request.cut_off = threshold;
        request.field = field;
        mosk::persistence_report report;
        return mosk::to_barcode_collection(mosk::compute_persistence(request, report, mosk::c_library_landmarks(), figures));
    };
    if (!phases) {
        // Without --phases, Z/2 goes through the library's entry point rather than the lambda, so
        // the plain run exercises the same call as a user of the library.
        barcode = field == 2 ? mosk::vr_persistent_homology(*space, dim, threshold) : rips(nullptr);
    } else {
        // The pipeline with its figures: the 1-skeleton, then each
        // dimension's reduction with its counts.
        const auto t0 = std::chrono::steady_clock::now();
        mosk::flag_pipeline_figures figures;
        barcode = rips(&figures);
        // All figures go to stderr, which leaves stdout with nothing but intervals for a program
        // that reads them.
        std::fprintf(stderr, "points %zu edges %llu engine %d dense %d skeleton-bytes %llu\n", n,
                     static_cast<unsigned long long>(figures.edges), figures.engine ? 1 : 0, figures.dense ? 1 : 0,
                     static_cast<unsigned long long>(figures.skeleton_bytes));
        for (std::size_t d = 0; d < figures.reduction.by_dimension.size(); ++d) {
            const auto& f = figures.reduction.by_dimension[d];
            std::fprintf(stderr,
                         "dimension %zu simplices %llu columns %llu apparent %llu emergent %llu first-pivot %llu "
                         "reduced %llu additions %llu stored %llu shared %llu essential %llu reduction-bytes %llu seconds %.4f\n",
                         d, static_cast<unsigned long long>(f.simplices), static_cast<unsigned long long>(f.columns),
                         static_cast<unsigned long long>(f.apparent),
                         static_cast<unsigned long long>(f.emergent), static_cast<unsigned long long>(f.first_pivot),
                         static_cast<unsigned long long>(f.reduced), static_cast<unsigned long long>(f.additions),
                         static_cast<unsigned long long>(f.stored), static_cast<unsigned long long>(f.shared),
                         static_cast<unsigned long long>(f.essential),
                         static_cast<unsigned long long>(f.reduction_bytes), f.seconds);
        }
        std::fprintf(stderr, "phase skeleton %.4f reduction %.4f total %.4f engine-peak-bytes %llu\n",
                     figures.skeleton_seconds, figures.reduction_seconds, seconds_since(t0),
                     static_cast<unsigned long long>(figures.reduction.peak_bytes));
    }

    // The threshold stands in as the death of the classes that never die; with the default it is
    // printed as "inf".
    const mosk::basic_matrix<double> endpoints = barcode.get_endpoint_matrix(threshold);
    std::string out;
    // Large enough for a line: a double printed with %.17g takes at most 24 characters, so two of
    // them with the separators need 51, which leaves ample room for the dimension.
    char buffer[96];
    for (unsigned long long r = 0; r < endpoints.row_count; ++r) {
        // 17 significant digits let a reader recover each double exactly, so results can be
        // compared without rounding from the text.
        const int len = std::snprintf(buffer, sizeof buffer, "%.0f %.17g %.17g\n", endpoints.rows[r][0],
                                      endpoints.rows[r][1], endpoints.rows[r][2]);
        out.append(buffer, static_cast<std::size_t>(len));
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Read last, so that the peak also includes building the output text.
    if (phases) std::fprintf(stderr, "peak-rss-kib %ld\n", peak_rss_kib());
    delete space;
    return 0;
}
