// The Vietoris-Rips complex: the flag complex of the graph joining every two
// points within the filtration cut-off.
#ifndef MOSK_VIETORIS_RIPS_COMPLEX_HPP
#define MOSK_VIETORIS_RIPS_COMPLEX_HPP

#include <cstddef>
#include <memory>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "flag_complex.hpp"
#include "rips_edges.hpp"
#include "../metric/metric_spaces.hpp"
#include "../runtime/parallel.hpp"

namespace mosk {

template <typename T>
class vietoris_rips_complex : public flag_complex<T> {
public:
    using typename flag_complex<T>::graph_type;
    using typename flag_complex<T>::neighbour_map;
    using typename flag_complex<T>::vertex_type;

    vietoris_rips_complex(const finite_metric_space<T>& space, T max_filtration_value_,
                          unsigned long long max_simplex_dimension_)
        : flag_complex<T>(&space, max_filtration_value_, max_simplex_dimension_, space.size()) {}

    ~vietoris_rips_complex() override = default;

    // Joins every pair of the edges of rips_edges.hpp (the smaller index
    // first, the cut-off inclusive, NaN never an edge), weighted by its
    // distance. The inner map of i collects the lower neighbours c in
    // ascending order.
    //
    // On one thread the pairs are measured row c by row c (c the outer
    // index). On several, consecutive ranges of rows i go to the threads: the
    // lower neighbours of a point i are measured together, c ascending, and
    // its map is made and filled by one thread. The maps are the same either
    // way.
    graph_type* create_1_skeleton() override {
        std::unique_ptr<graph_type> graph(new graph_type());
        const finite_metric_space<T>& space = *this->metric_space;
        const unsigned long long n = space.size();
        if (n == 0) return graph.release();

        // The maps go into the outer map, ascending, once complete.
        std::vector<neighbour_map*> inner(static_cast<std::size_t>(n), nullptr);
        struct release_on_throw {
            std::vector<neighbour_map*>& maps;
            bool armed = true;
            ~release_on_throw() {
                if (armed)
                    for (neighbour_map* m : maps) delete m;
            }
        } guard{inner};
        auto join = [&](unsigned long long c, unsigned long long i, T x) {
            neighbour_map*& m = inner[static_cast<std::size_t>(i)];
            if (m == nullptr) m = new neighbour_map();
            m->insert_or_assign(c, x);
        };

        const bool split = thread_count() > 1 && !thread_team::in_worker();
        const rips_edges<T> edges(space, this->max_filtration_value, split ? rips_rows::by_upper : rips_rows::by_lower,
                                  split);
        cancellation_poller poller;
        if (!split) {
            edges.scan(0, poller, join);
        } else {
            rips_edges<T>::on_threads(edges.ranges(), poller,
                                      [&](std::size_t k, cancellation_poller& check) { edges.scan(k, check, join); });
        }

        std::size_t keys = 0;
        for (neighbour_map* m : inner)
            if (m != nullptr) ++keys;
        auto& outer = graph->lower_neighbours;
        outer.reserve(keys);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == nullptr) continue;
            inner[i]->shrink_to_fit();
            outer.insert_or_assign(static_cast<vertex_type>(i), inner[i]);
            inner[i] = nullptr;  // owned by the graph now
        }
        guard.armed = false;
        return graph.release();
    }
};

}  // namespace mosk

#endif
