// The pipelines in the shapes of the six entry points' interface: a metric
// space to a barcode_collection by the Vietoris-Rips or the lazy witness
// filtration or the default choice between them (vr_, lw_, planned_ and
// default_persistent_homology), and the same with representatives (the
// *_with_representatives). They reach the metric-space engine of
// pipelines.hpp below its seam, so that their barcodes are the ones the
// engine finds, without a copy into rows and back; new code calls
// compute_persistence. to_barcode_collection gives a persistence_result in
// the entry points' barcode type.
//
// May include: the standard library, pipelines.hpp (this header only, of
// legacy/).
#ifndef MOSK_LEGACY_ENTRY_POINT_PIPELINES_HPP
#define MOSK_LEGACY_ENTRY_POINT_PIPELINES_HPP

#include <cmath>
#include <type_traits>
#include <vector>

#include "../pipelines.hpp"

namespace mosk {

// The rows of `result` as a barcode_collection.
inline barcode_collection<double> to_barcode_collection(const persistence_result& result) {
    barcode_collection<double> out;
    for (const barcode_row& row : result.rows) {
        if (row.never_ends) out.add_interval(row.dimension, right_open_interval<double>(row.birth));
        else out.add_interval(row.dimension, right_open_interval<double>(row.birth, row.death));
    }
    return out;
}

// `result` as a barcode_collection with its representatives.
inline barcode_with_representatives to_barcode_with_representatives(persistence_result result) {
    barcode_with_representatives out;
    out.barcode = to_barcode_collection(result);
    out.representatives = std::move(result.representatives);
    return out;
}

namespace detail {

template <typename T>
barcode_collection<T> flag_persistence(flag_complex<T>& complex, unsigned long long max_dimension) {
    return explicit_flag_barcode(complex, complex.create_1_skeleton(), max_dimension);
}

// The Rips pipeline: the engine takes every input whose simplices it can
// number and whose distances under the cut-off are plain (numbers >= 0, sign
// bit clear), its work cut at the enclosing radius; the explicit pipeline,
// on the same edges, takes the rest.
template <typename T>
barcode_collection<T> vr_barcode(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                 T max_filtration_value, flag_pipeline_figures* figures) {
    if constexpr (std::is_same<T, double>::value) {
        enclosed_rips_filtration_source source(space, max_filtration_value, expansion_dimension(max_dimension));
        return flag_filtration_barcode(source, max_dimension, nullptr, figures).barcode;
    } else {
        vietoris_rips_complex<T> complex(space, max_filtration_value, expansion_dimension(max_dimension));
        return flag_persistence(complex, max_dimension);
    }
}

// Any flag complex that makes its own graph (the lazy witness complex): the
// graph is built as always, then the engine takes it on the same terms as
// in vr_barcode.
inline barcode_collection<double> graph_barcode(flag_complex<double>& complex, unsigned long long max_dimension,
                                                flag_pipeline_figures* figures) {
    complex_filtration_source source(complex);
    return flag_filtration_barcode(source, max_dimension, nullptr, figures).barcode;
}

}  // namespace detail

// The Vietoris-Rips persistent homology of `space` in dimensions 0 to
// max_dimension, on the edges of length at most max_filtration_value.
template <typename T>
barcode_collection<T> vr_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value) {
    return detail::vr_barcode(space, max_dimension, max_filtration_value, static_cast<flag_pipeline_figures*>(nullptr));
}

// The lazy witness persistent homology of `space` in dimensions 0 to
// max_dimension on the given landmarks (point indices of `space`), every
// point a witness, nu = pipeline_witness_nu, the edges of value below
// max_filtration_value.
template <typename T>
barcode_collection<T> lw_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value, const std::vector<unsigned long long>& landmarks) {
    static_assert(std::is_same<T, double>::value, "the pipelines compute in double");
    witness_filtration_source source(space, max_filtration_value, detail::expansion_dimension(max_dimension),
                                     landmarks, pipeline_witness_nu, true);
    return flag_filtration_barcode(source, max_dimension, nullptr).barcode;
}

namespace detail {
inline persistence_request space_request(const finite_metric_space<double>& space, unsigned long long max_dimension,
                                         double max_filtration_value, const method_plan& plan,
                                         const representative_request* representatives) {
    persistence_request r;
    r.input = metric_space_input{&space};
    r.plan = plan;
    r.max_dimension = max_dimension;
    r.cut_off = max_filtration_value;
    if (representatives != nullptr) r.representatives = *representatives;
    return r;
}
}  // namespace detail

// The persistent homology of `space` by `plan`, the landmarks (if any)
// chosen by `choose` (called as choose(space, landmark_count,
// candidate_count)), and what was done in `report`.
template <typename T, typename Choose = c_library_landmarks>
barcode_collection<T> planned_persistent_homology(const finite_metric_space<T>& space,
                                                  unsigned long long max_dimension, T max_filtration_value,
                                                  const method_plan& plan, persistence_report& report,
                                                  Choose choose = Choose{}) {
    static_assert(std::is_same<T, double>::value, "the pipelines compute in double");
    report = persistence_report();
    return detail::metric_space_barcode(
               space, detail::space_request(space, max_dimension, max_filtration_value, plan, nullptr), report, choose,
               nullptr)
        .barcode;
}

// The same on landmark_count landmarks (at least one) chosen by
// select_landmarks with candidate_count and the C library's generator. An
// empty space has no landmark and gives the barcode of the empty filtration,
// without a draw.
template <typename T>
barcode_collection<T> lw_persistent_homology(const finite_metric_space<T>& space, unsigned long long max_dimension,
                                             T max_filtration_value, unsigned long long landmark_count,
                                             unsigned long long candidate_count) {
    persistence_report report;
    return planned_persistent_homology(space, max_dimension, max_filtration_value,
                                       method_plan::witness(landmark_count, candidate_count), report);
}

// Persistent homology by the method that suits the size of `space`
// (default_method_plan).
template <typename T>
barcode_collection<T> default_persistent_homology(const finite_metric_space<T>& space,
                                                  unsigned long long max_dimension, T max_filtration_value) {
    persistence_report report;
    return planned_persistent_homology(space, max_dimension, max_filtration_value, default_method_plan(space.size()),
                                       report);
}

// vr_persistent_homology with a representative of every interval of
// dimension 1 or more (flag_engine/representatives.hpp); the barcode is the
// same, bit for bit. Vertices are the points' positions in `space`.
inline barcode_with_representatives vr_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const representative_request& request, flag_pipeline_figures* figures = nullptr) {
    rips_filtration_source source(space, max_filtration_value, detail::expansion_dimension(max_dimension));
    return flag_filtration_barcode(source, max_dimension, &request, figures);
}

// lw_persistent_homology with representatives; their vertices are the
// landmarks' positions in `space` (their rows), not their places in the
// landmark list.
inline barcode_with_representatives lw_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const std::vector<unsigned long long>& landmarks, const representative_request& request,
    flag_pipeline_figures* figures = nullptr) {
    witness_filtration_source source(space, max_filtration_value, detail::expansion_dimension(max_dimension),
                                     landmarks, pipeline_witness_nu);
    return flag_filtration_barcode(source, max_dimension, &request, figures);
}

// planned_persistent_homology with representatives.
template <typename Choose = c_library_landmarks>
barcode_with_representatives planned_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    const method_plan& plan, const representative_request& request, persistence_report& report,
    Choose choose = Choose{}) {
    report = persistence_report();
    return detail::metric_space_barcode(
        space, detail::space_request(space, max_dimension, max_filtration_value, plan, &request), report, choose,
        nullptr);
}

// The same on landmark_count landmarks chosen by select_landmarks with
// candidate_count and the C library's generator.
inline barcode_with_representatives lw_persistent_homology_with_representatives(
    const finite_metric_space<double>& space, unsigned long long max_dimension, double max_filtration_value,
    unsigned long long landmark_count, unsigned long long candidate_count, const representative_request& request,
    flag_pipeline_figures* figures = nullptr) {
    const std::vector<unsigned long long> landmarks = select_landmarks(space, landmark_count, candidate_count);
    return lw_persistent_homology_with_representatives(space, max_dimension, max_filtration_value, landmarks, request,
                                                       figures);
}

}  // namespace mosk

#endif
