// Explicit instantiations of the mosk templates for the types the library is
// used with: double values, unsigned 64-bit vertex indices and
// mosk::simplex<unsigned long long> as the simplex type. They put every
// member function and function template into kvel.so, whose symbols are
// exported, so native code can link against them as well as include them.
// The helpers of mosk::detail are implementation details and are left to
// implicit instantiation.
#include <list>
#include <vector>

#include <mosk/mosk.hpp>

namespace mosk {

using vertex_index = unsigned long long;
using simplex_type = simplex<vertex_index>;
using graph_type = basic_graph<double, vertex_index>;
using neighbour_map = graph_type::neighbour_map;

// Dense matrices and small arrays.
template class basic_matrix<double>;
template class small_vector<vertex_index, 4>;
template class sorted_vector_map<vertex_index, double>;
template class sorted_vector_map<vertex_index, neighbour_map*>;

// Metric spaces.
template class finite_metric_space<double>;
template class euclidean_metric_space<double>;
template class explicit_metric_space<double>;

// Simplices, the filtration container and the filtration order.
template class simplex<vertex_index>;
template unsigned long long simplex_dimension<vertex_index>(const simplex_type&) noexcept;
template class filtration_map<simplex_type, double>;
template class simplex_stream<simplex_type, double>;
template class auxilary_comparison<simplex_type, double>;
template void sort_filtration<simplex_type, double>(simplex_stream<simplex_type, double>&);

// The weighted graph, the flag expansion and the two complexes.
template class basic_graph<double, vertex_index>;
template void store_edge<double, vertex_index>(graph_type&, vertex_index, vertex_index, double);
template struct lower_neighbour_set<double>;
template class flag_complex<double>;
template class vietoris_rips_complex<double>;
template class lazy_witness_complex<double>;
template std::vector<unsigned long long> select_landmarks<double>(const finite_metric_space<double>&,
                                                                  unsigned long long, unsigned long long);

// Intervals, barcodes and the persistence algorithm.
template class right_open_interval<double>;
template class barcode_collection<double>;
template class persistence_algorithm<simplex_type, double>;

// The pipelines.
template barcode_collection<double> vr_persistent_homology<double>(const finite_metric_space<double>&,
                                                                   unsigned long long, double);
template barcode_collection<double> lw_persistent_homology<double>(const finite_metric_space<double>&,
                                                                   unsigned long long, double,
                                                                   unsigned long long, unsigned long long);
template barcode_collection<double> lw_persistent_homology<double>(const finite_metric_space<double>&,
                                                                   unsigned long long, double,
                                                                   const std::vector<unsigned long long>&);
template barcode_collection<double> default_persistent_homology<double>(const finite_metric_space<double>&,
                                                                        unsigned long long, double);
template barcode_collection<double> planned_persistent_homology<double, c_library_landmarks>(
    const finite_metric_space<double>&, unsigned long long, double, const method_plan&, persistence_report&,
    c_library_landmarks);
template persistence_result compute_persistence<c_library_landmarks>(const persistence_request&, persistence_report&,
                                                                     c_library_landmarks, flag_pipeline_figures*);

}  // namespace mosk
