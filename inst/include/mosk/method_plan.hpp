// The methods of the metric-space pipelines, their plan (the method and its
// parameters) and the default choice between them.
//
// May include: the standard library only.
#ifndef MOSK_METHOD_PLAN_HPP
#define MOSK_METHOD_PLAN_HPP

#include <cmath>
#include <stdexcept>

namespace mosk {

// The filtration a pipeline computes; the names are those under which the R
// package offers them. `automatic` is asked for only: the pipeline reports
// the method it chose instead (choose_method_by_cost, cost_model.hpp).
enum class filtration_method {
    vietoris_rips,
    lazy_witness,
    graph,
    distance_to_measure,
    simplicial,
    sparse_rips,
    cubical,
    alpha,
    automatic
};

inline const char* method_name(filtration_method method) noexcept {
    switch (method) {
        case filtration_method::vietoris_rips: return "rips";
        case filtration_method::lazy_witness: return "witness";
        case filtration_method::graph: return "graph";
        case filtration_method::distance_to_measure: return "dtm";
        case filtration_method::sparse_rips: return "sparse_rips";
        case filtration_method::cubical: return "cubical";
        case filtration_method::alpha: return "alpha";
        case filtration_method::automatic: return "auto";
        case filtration_method::simplicial: default: return "filtration";
    }
}

// What to compute: the method; for the lazy witness filtration how many
// landmarks to choose (0 means 1) examining how many random candidates
// each; for the distance to measure the neighbours k and the power p; for
// the sparse Rips filtration its eps (complex/sparse_rips.hpp).
struct method_plan {
    filtration_method method = filtration_method::vietoris_rips;
    unsigned long long landmark_count = 0;
    unsigned long long candidate_count = 0;
    unsigned long long dtm_neighbours = 0;
    double dtm_power = 1;
    double approximation = 0;

    static method_plan rips() { return {filtration_method::vietoris_rips, 0, 0, 0, 1}; }
    static method_plan witness(unsigned long long landmarks, unsigned long long candidates) {
        return {filtration_method::lazy_witness, landmarks, candidates, 0, 1};
    }
    static method_plan graph() { return {filtration_method::graph, 0, 0, 0, 1}; }
    static method_plan distance_to_measure(unsigned long long k, double p) {
        return {filtration_method::distance_to_measure, 0, 0, k, p};
    }
    static method_plan simplicial() { return {filtration_method::simplicial, 0, 0, 0, 1}; }
    // The method chosen by an estimate of its cost on the points.
    static method_plan automatic() { return {filtration_method::automatic, 0, 0, 0, 1}; }
    // The sparse Rips filtration for 0 < eps < 1; eps = 0 is the exact
    // Vietoris-Rips filtration.
    static method_plan sparse_rips(double eps) {
        if (eps == 0) return rips();
        if (!(eps > 0 && eps < 1)) throw std::invalid_argument("the approximation must be at least 0 and below 1");
        return {filtration_method::sparse_rips, 0, 0, 0, 1, eps};
    }
};

// What a pipeline did: the method; for the lazy witness filtration its
// landmarks (point indices, in the order of the vertices) and the candidate
// count of their selection (0 when the landmarks were given); the vertices
// and edges of a flag filtration given by its edges (a graph, vertex
// values, the distance to measure; edges are not counted for the others),

// The number of random candidates per landmark of the default choice.
constexpr unsigned long long default_candidate_count = 1000;

// The landmark counts of the lazy witness filtration on n points when none
// are given: 2 * ceil(sqrt(n)) in double precision up to 1000 points, 100
// above, never more than n; 1000 candidates per landmark, so that up to 1000
// points every selection pass examines every point. The bands and the double
// arithmetic are kept for the entry points' results (COMPATIBILITY.md,
// `default-witness-bands`).
inline method_plan default_witness_plan(unsigned long long n) noexcept {
    unsigned long long landmarks =
        n <= 1000 ? static_cast<unsigned long long>(2.0 * std::ceil(std::sqrt(static_cast<double>(n)))) : 100;
    if (landmarks > n) landmarks = n;
    return method_plan::witness(landmarks, default_candidate_count);
}

// The default choice for n points: the Vietoris-Rips filtration up to 100
// points, the lazy witness filtration of default_witness_plan beyond (the
// switch at 100 is kept for the entry points' results: COMPATIBILITY.md,
// `default-switch-100`).
inline method_plan default_method_plan(unsigned long long n) noexcept {
    return n <= 100 ? method_plan::rips() : default_witness_plan(n);
}

// The number of landmarks of the default choice for n points (0 for the
// Vietoris-Rips filtration).
inline unsigned long long default_landmark_count(unsigned long long n) noexcept {
    return default_method_plan(n).landmark_count;
}


// The nu of the pipelines' lazy witness filtration: each witness's second
// nearest landmark. Kept for the entry points' results (COMPATIBILITY.md,
// `witness-nu-2`).
constexpr unsigned long long pipeline_witness_nu = 2;

}  // namespace mosk

#endif
