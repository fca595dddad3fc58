// An interval's representative in the caller's terms, one shape for every
// engine: its cells one after the other in `vertices`, `dimension` + 1
// numbers each for a simplex (its vertices, ascending) or, when axis_count
// is above 0, axis_count numbers each for a cubical cell (its coordinates
// on the doubled grid, cubical_engine/cubical_grid.hpp); their values, in
// filtration order (flag_engine/representatives.hpp; a cubical cycle's last
// cell is its birth cell); and over Z/p their coefficients in 1 .. p - 1
// (a simplex oriented by its ascending vertices; none over Z/2). Empty for
// an interval of dimension 0.
//
// May include: the standard library only.
#ifndef MOSK_REPRESENTATIVE_HPP
#define MOSK_REPRESENTATIVE_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mosk {

struct representative {
    unsigned long long dimension = 0;
    std::vector<unsigned long long> vertices;
    std::vector<double> values;
    std::vector<std::uint32_t> coefficients;
    std::size_t axis_count = 0;
    std::size_t simplex_count() const noexcept { return values.size(); }
    std::size_t cell_count() const noexcept { return values.size(); }
};

}  // namespace mosk

#endif
