// The cubical complex of an n-dimensional array, addressed by index
// arithmetic: no list of cells is built.
//
// Cells live on the doubled grid. Along axis i a cell has the coordinate
// c_i in [0, m_i): an even c_i is a vertex position, an odd one an edge of
// the axis between c_i - 1 and c_i + 1. The dimension of a cell is its number
// of odd coordinates, and its number is sum c_i * stride_i with the first axis
// fastest (the element order of an R array). The faces of a cell are its
// neighbours at +-stride_i along its odd axes, its cofaces those along its
// even axes that stay on the grid.
//
// With the T-construction the array's entries are the top cells (m_i =
// 2 n_i + 1) and a lower cell takes the least value of the top cells about
// it; with the V-construction the entries are the vertices (m_i = 2 n_i - 1)
// and a cell takes the largest value of its vertices. A missing (NaN) entry
// is absent: no top cell there (T), no cell on that vertex (V). Cells above
// the cut-off are absent too. Absent cells hold NaN.
//
// A periodic axis (of at least two entries) wraps around: m_i = 2 n_i for
// either construction, the last edge of the axis joining its last vertex to
// its first, and neighbours are taken modulo m_i.
#ifndef MOSK_CUBICAL_GRID_HPP
#define MOSK_CUBICAL_GRID_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../runtime/cancellation.hpp"
#include "../../runtime/memory_budget.hpp"
#include "../../runtime/parallel.hpp"

namespace mosk {
namespace cubical_engine {

enum class construction { top_cells, vertices };

using cell = std::uint64_t;

class cubical_grid {
public:
    // The complex of the array of `shape` (entries first axis fastest) by
    // `how`, the cells above cut_off left out, the axes marked in `periodic`
    // (none when it is empty) wrapping around. The cell values are charged
    // to `account`.
    cubical_grid(const std::vector<std::size_t>& shape, const double* entries, construction how, double cut_off,
                 memory_account& account, cancellation_poller& poller, const std::vector<bool>& periodic = {})
        : values_(account, "the cubical complex") {
        if (shape.empty()) throw std::invalid_argument("the array has no dimensions");
        if (!periodic.empty() && periodic.size() != shape.size())
            throw std::invalid_argument("the array has " + std::to_string(shape.size()) + " axes, not " +
                                        std::to_string(periodic.size()));
        std::uint64_t count = 1;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const std::size_t n = shape[i];
            if (n == 0) throw std::invalid_argument("the array has an axis of length 0");
            const bool wraps = !periodic.empty() && periodic[i];
            if (wraps && n < 2) throw std::invalid_argument("a periodic axis needs at least two entries");
            periodic_.push_back(wraps);
            const std::uint64_t m = wraps ? 2 * std::uint64_t(n)
                                          : (how == construction::top_cells ? 2 * std::uint64_t(n) + 1
                                                                            : 2 * std::uint64_t(n) - 1);
            if (count > std::numeric_limits<std::uint64_t>::max() / 4 / m)
                throw std::length_error("the array has too many cells");
            extent_.push_back(m);
            stride_.push_back(count);
            count *= m;
        }
        const std::size_t cells = static_cast<std::size_t>(count);
        values_.reserve(cells);
        values_.items().assign(cells, std::numeric_limits<double>::quiet_NaN());
        fill(shape, entries, how, cut_off, poller);
    }

    std::size_t axis_count() const noexcept { return extent_.size(); }
    bool periodic(std::size_t axis) const noexcept { return periodic_[axis] != 0; }
    bool any_periodic() const noexcept {
        for (char p : periodic_)
            if (p) return true;
        return false;
    }
    std::uint64_t cell_count() const noexcept { return values_.size(); }
    std::uint64_t extent(std::size_t axis) const noexcept { return extent_[axis]; }
    std::uint64_t stride(std::size_t axis) const noexcept { return stride_[axis]; }
    double value(cell c) const noexcept { return values_[static_cast<std::size_t>(c)]; }
    bool present(cell c) const noexcept { return value(c) == value(c); }

    // Filtration order: by value, then by number (faces come first among
    // cells of one value through their values and dimensions).
    bool before(cell a, cell b) const noexcept {
        const double x = value(a), y = value(b);
        return x < y || (x == y && a < b);
    }

    // The coordinates of `c` (at least axis_count() of them).
    void coordinates(cell c, std::uint64_t* out) const noexcept {
        for (std::size_t i = 0; i < extent_.size(); ++i) {
            out[i] = c % extent_[i];
            c /= extent_[i];
        }
    }

    unsigned dimension(cell c) const noexcept {
        unsigned d = 0;
        for (std::size_t i = 0; i < extent_.size(); ++i) {
            d += static_cast<unsigned>((c % extent_[i]) & 1);
            c /= extent_[i];
        }
        return d;
    }

    // Calls f(face) for every face of `c` (all are present when c is).
    template <typename F>
    void for_each_face(cell c, F&& f) const {
        cell rest = c;
        for (std::size_t i = 0; i < extent_.size(); ++i) {
            const std::uint64_t x = rest % extent_[i];
            rest /= extent_[i];
            if (x & 1) {
                f(c - stride_[i]);
                f(x + 1 < extent_[i] ? c + stride_[i] : c - x * stride_[i]);
            }
        }
    }

    // Calls f(coface) for every present coface of `c`.
    template <typename F>
    void for_each_coface(cell c, F&& f) const {
        cell rest = c;
        for (std::size_t i = 0; i < extent_.size(); ++i) {
            const std::uint64_t x = rest % extent_[i];
            rest /= extent_[i];
            if (x & 1) continue;
            if (x > 0) {
                if (present(c - stride_[i])) f(c - stride_[i]);
            } else if (periodic_[i]) {
                const cell t = c + (extent_[i] - 1) * stride_[i];
                if (present(t)) f(t);
            }
            if (x + 1 < extent_[i] && present(c + stride_[i])) f(c + stride_[i]);
        }
    }

    // Calls f(coface, sign) for every present coface t of `c`, sign (+1 or
    // -1) the coefficient of c in the boundary of t. The boundary of a cell
    // is the sum over its odd axes i of (-1)^(odd axes before i) times its
    // face above along i minus its face below (the face above of the last
    // edge of a periodic axis is its first vertex).
    template <typename F>
    void for_each_signed_coface(cell c, F&& f) const {
        cell rest = c;
        int before = 1;  // (-1)^(odd axes of c before axis i)
        for (std::size_t i = 0; i < extent_.size(); ++i) {
            const std::uint64_t x = rest % extent_[i];
            rest /= extent_[i];
            if (x & 1) {
                before = -before;
                continue;
            }
            // c is the face above of the coface below it, the face below of
            // the one above.
            if (x > 0) {
                if (present(c - stride_[i])) f(c - stride_[i], before);
            } else if (periodic_[i]) {
                const cell t = c + (extent_[i] - 1) * stride_[i];
                if (present(t)) f(t, before);
            }
            if (x + 1 < extent_[i] && present(c + stride_[i])) f(c + stride_[i], -before);
        }
    }

    // The earliest present coface of `c` in filtration order; false when it
    // has none.
    bool earliest_coface(cell c, cell& out) const {
        bool found = false;
        for_each_coface(c, [&](cell t) {
            if (!found || before(t, out)) out = t;
            found = true;
        });
        return found;
    }

    // Whether c, of coordinates x, starts an apparent pair of length 0:
    // its earliest present coface tau has its value, and c is the latest
    // face of tau. The same as finding the two by earliest_coface and
    // latest_face, without a division.
    bool apparent_coface(cell c, const std::uint64_t* x, cell& tau) const {
        std::size_t axis = 0;
        std::uint64_t along = 0;
        if (!earliest_coface_at(c, x, tau, axis, along) || value(tau) != value(c)) return false;
        cell latest = 0;
        std::size_t unused_axis = 0;
        std::uint64_t unused_along = 0;
        latest_face_at(tau, x, axis, along, latest, unused_axis, unused_along);
        return latest == c;
    }

    // Whether tau ends an apparent pair of length 0 with sigma: its latest
    // face sigma has its value, and tau is the earliest present coface of
    // sigma. One division per axis.
    bool apparent_face(cell tau, cell& sigma) const {
        std::uint64_t own[64];
        std::vector<std::uint64_t> more;
        std::uint64_t* x = own;
        if (extent_.size() > 64) {
            more.resize(extent_.size());
            x = more.data();
        }
        coordinates(tau, x);
        std::size_t axis = 0;
        std::uint64_t along = 0;
        if (!latest_face_at(tau, x, extent_.size(), 0, sigma, axis, along) || value(tau) != value(sigma)) return false;
        const std::uint64_t kept = x[axis];
        x[axis] = along;
        cell back = 0;
        std::size_t unused_axis = 0;
        std::uint64_t unused_along = 0;
        const bool found = earliest_coface_at(sigma, x, back, unused_axis, unused_along);
        x[axis] = kept;
        return found && back == tau;
    }

    // The latest face of `c` in filtration order; false for a vertex.
    bool latest_face(cell c, cell& out) const {
        bool found = false;
        for_each_face(c, [&](cell s) {
            if (!found || before(out, s)) out = s;
            found = true;
        });
        return found;
    }

private:
    // The earliest present coface of c, of coordinates x: its number, the
    // axis it lies along and its coordinate on that axis.
    bool earliest_coface_at(cell c, const std::uint64_t* x, cell& tau, std::size_t& axis,
                            std::uint64_t& along) const {
        bool found = false;
        auto consider = [&](cell t, std::size_t i, std::uint64_t xt) {
            if (present(t) && (!found || before(t, tau))) {
                tau = t;
                axis = i;
                along = xt;
                found = true;
            }
        };
        for (std::size_t i = 0; i < extent_.size(); ++i) {
            const std::uint64_t xi = x[i], m = extent_[i];
            if (xi & 1) continue;
            if (xi > 0) consider(c - stride_[i], i, xi - 1);
            else if (periodic_[i]) consider(c + (m - 1) * stride_[i], i, m - 1);
            if (xi + 1 < m) consider(c + stride_[i], i, xi + 1);
        }
        return found;
    }

    // The latest face of t, whose coordinates are x but `changed` (an axis,
    // or axis_count() for none) at `to`: as for earliest_coface_at.
    bool latest_face_at(cell t, const std::uint64_t* x, std::size_t changed, std::uint64_t to, cell& sigma,
                        std::size_t& axis, std::uint64_t& along) const {
        bool any = false;
        for (std::size_t i = 0; i < extent_.size(); ++i) {
            const std::uint64_t xi = i == changed ? to : x[i];
            if (!(xi & 1)) continue;
            const bool wraps = xi + 1 == extent_[i];
            const cell below = t - stride_[i];
            const cell above = wraps ? t - xi * stride_[i] : t + stride_[i];
            if (!any || before(sigma, below)) {
                sigma = below;
                axis = i;
                along = xi - 1;
            }
            any = true;
            if (before(sigma, above)) {
                sigma = above;
                axis = i;
                along = wraps ? 0 : xi + 1;
            }
        }
        return any;
    }

    // The values of the top cells (T) or vertices (V), then one pass per
    // axis that gives every cell even (T) or odd (V) along the axis the least
    // (T) or largest (V) of its two neighbours along it: the least over the
    // top cells about a cell, the largest over its vertices.
    //
    // Each pass is split over thread_count() threads in blocks of cells;
    // a block writes only the cells it owns, from cells no block of the
    // pass writes.
    void fill(const std::vector<std::size_t>& shape, const double* entries, construction how, double cut_off,
              cancellation_poller& poller) {
        const std::size_t axes = shape.size();
        const std::uint64_t first = how == construction::top_cells ? 1 : 0;
        std::uint64_t entry_count = 1;
        for (std::size_t n : shape) entry_count *= n;
        double* v = values_.items().data();
        constexpr std::size_t block = std::size_t(1) << 16;
        // The poller of the thread that runs a block: the caller's, or one
        // of the block's own on a worker.
        auto poll = [&](unsigned worker, std::uint64_t work) {
            if (worker == 0) {
                poller.tick(work);
            } else {
                cancellation_poller own;
                own.check();
            }
        };
        parallel_for(static_cast<std::size_t>(entry_count), block, [&](std::size_t lo, std::size_t hi, unsigned worker) {
            std::vector<std::uint64_t> at(axes);
            std::uint64_t rest = lo;
            for (std::size_t i = 0; i < axes; ++i) {
                at[i] = rest % shape[i];
                rest /= shape[i];
            }
            for (std::size_t e = lo; e < hi; ++e) {
                cell c = 0;
                for (std::size_t i = 0; i < axes; ++i) c += (2 * at[i] + first) * stride_[i];
                v[static_cast<std::size_t>(c)] = entries[e];
                for (std::size_t i = 0; i < axes && ++at[i] == shape[i]; ++i) at[i] = 0;
            }
            poll(worker, hi - lo);
        });
        const std::uint64_t parity = how == construction::top_cells ? 0 : 1;
        const std::uint64_t count = values_.size();
        for (std::size_t i = 0; i < axes; ++i) {
            const std::uint64_t s = stride_[i], m = extent_[i];
            const bool wraps = periodic_[i] != 0;
            parallel_for(static_cast<std::size_t>(count), block, [&](std::size_t lo, std::size_t hi, unsigned worker) {
                const double none = std::numeric_limits<double>::quiet_NaN();
                for (cell c = lo; c < hi; ++c) {
                    const std::uint64_t x = (c / s) % m;
                    if ((x & 1) != parity) continue;
                    const double below = x > 0 ? v[c - s] : (wraps ? v[c + (m - 1) * s] : none);
                    const double above = x + 1 < m ? v[c + s] : (wraps ? v[c - x * s] : none);
                    if (how == construction::top_cells) {
                        v[c] = below != below ? above : (above != above ? below : (above < below ? above : below));
                    } else {
                        v[c] = (below != below || above != above) ? none : (above > below ? above : below);
                    }
                }
                poll(worker, hi - lo);
            });
        }
        parallel_for(static_cast<std::size_t>(count), block, [&](std::size_t lo, std::size_t hi, unsigned worker) {
            for (std::size_t c = lo; c < hi; ++c)
                if (v[c] > cut_off) v[c] = std::numeric_limits<double>::quiet_NaN();
            poll(worker, hi - lo);
        });
    }

    std::vector<std::uint64_t> extent_;
    std::vector<std::uint64_t> stride_;
    std::vector<char> periodic_;
    accounted_vector<double> values_;
};

}  // namespace cubical_engine
}  // namespace mosk

#endif
