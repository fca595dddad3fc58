// A filtered simplicial complex held dimension by dimension, with the
// facets of every simplex: what a builder that knows its complex's
// incidences (the alpha complex of a Delaunay triangulation) hands to the
// graded engine (persistence/graded_persistence_engine.hpp), with no
// look-up of faces.
#ifndef MOSK_GRADED_COMPLEX_HPP
#define MOSK_GRADED_COMPLEX_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mosk {

// The simplices of one dimension k, in the lexicographic order of their
// vertex arrays: k + 1 ascending vertex numbers each in `vertices`, their
// values in `values`, and for k >= 2 the positions in the level below of
// their k + 1 facets in `facets` (k + 1 each, in any order; an edge's
// facets are its vertices).
struct graded_level {
    std::vector<std::uint32_t> vertices;
    std::vector<double> values;
    std::vector<std::uint32_t> facets;
    std::size_t size() const noexcept { return values.size(); }
};

// levels[k] holds the simplices of dimension k; every face of a simplex is
// there, with a value no larger. Vertex v of levels[0] (vertex number v,
// at position v) is called rows[v] in what the engine reports.
struct graded_complex {
    std::vector<graded_level> levels;
    std::vector<std::uint32_t> rows;

    std::size_t simplex_count() const noexcept {
        std::size_t total = 0;
        for (const auto& l : levels) total += l.size();
        return total;
    }
};

}  // namespace mosk

#endif
