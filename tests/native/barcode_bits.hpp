// Barcodes compared bit for bit, for the native tests.
#ifndef KVEL_BARCODE_BITS_HPP
#define KVEL_BARCODE_BITS_HPP

#include <mosk/legacy/barcode_collection.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace kvel_test {

// The endpoint matrix (Inf for the deaths that never happen) as rows of
// three doubles.
inline std::vector<std::vector<double>> rows_of(const mosk::barcode_collection<double>& b) {
    const mosk::basic_matrix<double> m = b.get_endpoint_matrix(std::numeric_limits<double>::infinity());
    std::vector<std::vector<double>> out;
    for (unsigned long long i = 0; i < m.row_count; ++i) out.push_back({m.rows[i][0], m.rows[i][1], m.rows[i][2]});
    return out;
}

// The same rows in the same order, compared by their bits.
inline ::testing::AssertionResult same_bits(const mosk::barcode_collection<double>& engine,
                                            const mosk::barcode_collection<double>& oracle) {
    const auto a = rows_of(engine);
    const auto b = rows_of(oracle);
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " rows against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(a[i].data(), b[i].data(), 3 * sizeof(double)) != 0)
            return ::testing::AssertionFailure() << "row " << i << ": (" << a[i][0] << ", " << a[i][1] << ", "
                                                 << a[i][2] << ") against (" << b[i][0] << ", " << b[i][1] << ", "
                                                 << b[i][2] << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace kvel_test

#endif
