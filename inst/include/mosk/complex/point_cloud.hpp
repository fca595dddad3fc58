// A view of points given by their coordinates: the input of the alpha
// filtration.
//
// May include: the standard library only.
#ifndef MOSK_COMPLEX_POINT_CLOUD_HPP
#define MOSK_COMPLEX_POINT_CLOUD_HPP

#include <cstddef>

namespace mosk {

// The points: point i has coordinate j at data[i * point_stride + j *
// coordinate_stride] (an R matrix, column-major: point_stride 1 and
// coordinate_stride the number of points).
struct point_cloud {
    const double* data = nullptr;
    std::size_t point_count = 0;
    unsigned dimension = 0;
    std::size_t point_stride = 0;
    std::size_t coordinate_stride = 0;

    double coordinate(std::size_t i, unsigned j) const noexcept {
        return data[i * point_stride + static_cast<std::size_t>(j) * coordinate_stride];
    }
};

}  // namespace mosk

#endif
