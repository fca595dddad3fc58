// End-to-end persistent homology pipelines.
#ifndef MOSK_PIPELINES_HPP
#define MOSK_PIPELINES_HPP

#include <cmath>
#include <cstdint>

#include "barcode_collection.hpp"
#include "flag_complex.hpp"
#include "lazy_witness_complex.hpp"
#include "metric_spaces.hpp"
#include "persistence_algorithm.hpp"
#include "simplex_stream.hpp"
#include "vietoris_rips_complex.hpp"

namespace mosk {

namespace detail {

// max_dimension + 1 formed in signed 32-bit arithmetic on the low 32 bits of
// max_dimension and widened with its sign: the plain sum for every
// max_dimension up to 2^31 - 2, and 0 when the low 32 bits are all ones.
inline unsigned long long expansion_dimension(unsigned long long max_dimension) noexcept {
    const std::uint32_t sum = static_cast<std::uint32_t>(max_dimension) + 1u;
    const std::int64_t widened = sum <= 0x7fffffffu ? static_cast<std::int64_t>(sum)
                                                    : static_cast<std::int64_t>(sum) - (std::int64_t(1) << 32);
    return static_cast<unsigned long long>(widened);
}

// The steps shared by the pipelines once the complex is made: its 1-skeleton,
// the expansion up to max_simplex_dimension, the sort into filtration order,
// the graph deleted before the reduction, and the intervals.
template <typename T>
barcode_collection<T> flag_persistence(flag_complex<T>& complex, unsigned long long max_dimension) {
    typename flag_complex<T>::graph_type* graph = complex.create_1_skeleton();
    try {
        complex.incremental_expansion(graph, complex.max_simplex_dimension);
        if (!complex.simplices.empty()) sort_filtration(complex);
    } catch (...) {
        delete graph;
        throw;
    }
    delete graph;
    persistence_algorithm<simplex<unsigned long long>, T> algorithm(max_dimension);
    return algorithm.compute_intervals(complex);
}

}  // namespace detail

// The Vietoris-Rips persistent homology of `space` in dimensions 0 to
// max_dimension, on the edges of length at most max_filtration_value.
template <typename T>
barcode_collection<T> vr_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value) {
    vietoris_rips_complex<T> complex(space, max_filtration_value, detail::expansion_dimension(max_dimension));
    return detail::flag_persistence(complex, max_dimension);
}

// The lazy witness persistent homology of `space` in dimensions 0 to
// max_dimension: landmark_count landmarks (at least one) chosen by
// select_landmarks with candidate_count, every point a witness, nu = 2, the
// edges of value below max_filtration_value. An empty space has no landmark
// and gives the barcode of the empty filtration, without a draw.
template <typename T>
barcode_collection<T> lw_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value, unsigned long long landmark_count,
                                             unsigned long long candidate_count) {
    const std::vector<unsigned long long> landmarks = select_landmarks(space, landmark_count, candidate_count);
    lazy_witness_complex<T> complex(space, max_filtration_value, detail::expansion_dimension(max_dimension),
                                    &landmarks, 2);
    return detail::flag_persistence(complex, max_dimension);
}

// The number of landmarks of the default choice for n points: 0 (the
// Vietoris-Rips pipeline) up to 100 points, 2 * ceil(sqrt(n)) in double
// precision up to 1000 points, 100 above.
inline unsigned long long default_landmark_count(unsigned long long n) noexcept {
    if (n <= 100) return 0;
    if (n <= 1000) return static_cast<unsigned long long>(2.0 * std::ceil(std::sqrt(static_cast<double>(n))));
    return 100;
}

// The number of random candidates per landmark of the default choice. Equal
// to the upper bound of the middle band: up to 1000 points every selection
// pass examines every point, above it draws 1000 candidates.
constexpr unsigned long long default_candidate_count = 1000;

// Persistent homology by the method that suits the size of `space`: the
// Vietoris-Rips pipeline for at most 100 points, otherwise the lazy witness
// pipeline with default_landmark_count(n) landmarks and 1000 candidates.
template <typename T>
barcode_collection<T> default_persistent_homology(const finite_metric_space<T>& space,
                                                  unsigned long long max_dimension, T max_filtration_value) {
    const unsigned long long n = space.size();
    if (n <= 100) return vr_persistent_homology(space, max_dimension, max_filtration_value);
    return lw_persistent_homology(space, max_dimension, max_filtration_value, default_landmark_count(n),
                                  default_candidate_count);
}

}  // namespace mosk

#endif
