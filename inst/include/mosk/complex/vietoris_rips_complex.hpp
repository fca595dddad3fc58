// The Vietoris-Rips complex: the flag complex of the graph joining every two
// points within the filtration cut-off.
#ifndef MOSK_VIETORIS_RIPS_COMPLEX_HPP
#define MOSK_VIETORIS_RIPS_COMPLEX_HPP

#include <cstddef>
#include <memory>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "flag_complex.hpp"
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

    // Measures every pair c < i once (the smaller index first) and joins
    // it, weighted by the distance x, when max_filtration_value >= x; a NaN
    // distance never makes an edge. The inner map of i collects the lower
    // neighbours c in ascending order. Which of distance(c, i) and
    // distance(i, c) is read, the cut-off taken inclusively and NaN never an
    // edge: kept for the entry points' results (COMPATIBILITY.md,
    // `rips-pair-order` and `rips-cut-off-inclusive`).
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
        const T cut_off = this->max_filtration_value;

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
        auto join = [&](unsigned long long c, unsigned long long i) {
            const T x = space.distance(c, i);
            if (cut_off >= x) {
                neighbour_map*& m = inner[static_cast<std::size_t>(i)];
                if (m == nullptr) m = new neighbour_map();
                m->insert_or_assign(c, x);
            }
        };

        // Row i holds i pairs; a range of rows at least 2^16 of them (a
        // fraction of a millisecond).
        std::vector<unsigned long long> first{1};
        if (thread_count() > 1 && !thread_team::in_worker()) {
            unsigned long long taken = 0;
            for (unsigned long long i = 1; i + 1 < n; ++i) {
                taken += i;
                if (taken >= (1ull << 16)) {
                    first.push_back(i + 1);
                    taken = 0;
                }
            }
        }
        first.push_back(n);

        cancellation_poller poller;
        if (first.size() == 2) {
            for (unsigned long long c = 0; c + 1 < n; ++c) {
                poller.tick(n - c);
                for (unsigned long long i = c + 1; i < n; ++i) join(c, i);
            }
        } else {
            parallel_for(first.size() - 1, 1, [&](std::size_t begin, std::size_t end, unsigned worker) {
                cancellation_poller own;
                cancellation_poller& check = worker == 0 ? poller : own;
                for (std::size_t k = begin; k < end; ++k)
                    for (unsigned long long i = first[k]; i < first[k + 1]; ++i) {
                        check.tick(i);
                        for (unsigned long long c = 0; c < i; ++c) join(c, i);
                    }
            });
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
