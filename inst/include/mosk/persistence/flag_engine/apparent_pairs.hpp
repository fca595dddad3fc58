// Apparent pairs of length 0 of a flag filtration, looked up on the
// 1-skeleton: (sigma, tau) where tau is the earliest coface of sigma and
// sigma the latest face of tau, both of one value. Such pairs are never
// stored; the reduction and the representative cycles find them here.
#ifndef MOSK_FLAG_ENGINE_APPARENT_PAIRS_HPP
#define MOSK_FLAG_ENGINE_APPARENT_PAIRS_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "../../runtime/cancellation.hpp"
#include "binomial_table.hpp"
#include "cofaces.hpp"
#include "skeleton.hpp"

namespace mosk {
namespace flag_engine {

template <typename Skeleton>
class apparent_pairs {
public:
    apparent_pairs(const Skeleton& g, const binomial_table& binomial) : g_(g), n_(g.size()), binomial_(binomial) {}

    // The earliest coface of sigma (k vertices b) when it has sigma's value,
    // with its added vertex.
    bool zero_coface(const entry& sigma, const vertex* b, std::size_t k, entry& tau, vertex& added,
                     cancellation_poller& poller) const {
        bool found = false;
        poller.tick(for_each_coface(g_, binomial_, b, k, sigma, false, [&](const entry& c, vertex u) {
            if (!(c.value == sigma.value)) return true;
            tau = c;
            added = u;
            found = true;
            return false;
        }));
        return found;
    }

    // The latest face of tau (k >= 3 vertices c, descending) when it has
    // tau's value, and the position of the vertex it leaves out. Faces
    // without a larger vertex have smaller indices, so the latest of that
    // value leaves out the first c[m] that some edge of tau's value avoids.
    bool zero_face(const entry& tau, const vertex* c, std::size_t k, entry& rho, std::size_t& m) const {
        if (k < 3) return false;
        // The positions common to every edge of tau's value, as a bit mask.
        std::uint64_t common = ~std::uint64_t(0);
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = i + 1; j < k; ++j)
                if (g_.weight(c[i], c[j]) == tau.value) common &= (std::uint64_t(1) << i) | (std::uint64_t(1) << j);
        if (common == ~std::uint64_t(0)) return false;  // no edge of tau's value
        // The first position not on every such edge.
        for (m = 0; m < k && ((common >> m) & 1) != 0; ++m) {
        }
        if (m == k) return false;
        rho = entry{tau.value, face_index(c, k, m, binomial_)};
        return true;
    }

    // Whether sigma (k >= 2 vertices b) starts an apparent pair of length 0;
    // its coface in the pair goes to tau.
    bool birth(const entry& sigma, const vertex* b, std::size_t k, entry& tau, cancellation_poller& poller) const {
        vertex u = 0;
        if (!zero_coface(sigma, b, k, tau, u, poller)) return false;
        std::size_t j = 0;  // u's position in tau
        while (j < k && b[j] > u) ++j;
        // Leaving out u, tau's first vertex, gives its face of least index,
        // and sigma has tau's value: the latest face.
        if (j == 0) return true;
        vertex c[max_simplex_vertices];
        std::copy(b, b + j, c);
        c[j] = u;
        std::copy(b + j, b + k, c + j + 1);
        entry rho{0, 0};
        std::size_t m = 0;
        return zero_face(tau, c, k + 1, rho, m) && m == j;
    }
    bool birth(const entry& sigma, const vertex* b, std::size_t k, cancellation_poller& poller) const {
        entry tau{0, 0};
        return birth(sigma, b, k, tau, poller);
    }

    // Whether tau (k vertices c) ends an apparent pair of length 0, with
    // rho, its face in the pair.
    bool face(const entry& tau, const vertex* c, std::size_t k, entry& rho, cancellation_poller& poller) const {
        std::size_t m = 0;
        if (!zero_face(tau, c, k, rho, m)) return false;
        vertex b[max_simplex_vertices];
        std::copy(c, c + m, b);
        std::copy(c + m + 1, c + k, b + m);
        entry back{0, 0};
        vertex u = 0;
        return zero_coface(rho, b, k - 1, back, u, poller) && back.index == tau.index;
    }

    // The face of tau (k vertices) in an apparent pair of length 0 with it.
    bool partner(const entry& tau, std::size_t k, entry& rho, cancellation_poller& poller) const {
        vertex c[max_simplex_vertices];
        vertices_of(tau.index, k, n_, binomial_, c);
        return face(tau, c, k, rho, poller);
    }

private:
    const Skeleton& g_;
    vertex n_;
    const binomial_table& binomial_;
};

}  // namespace flag_engine
}  // namespace mosk

#endif
