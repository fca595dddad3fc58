// Pinned rules of the library (inst/include/mosk/COMPATIBILITY.md) that no
// other native test holds on its own: small literal fixtures, each showing
// its rule so that a change to it fails here.
#include <gtest/gtest.h>

#include <mosk/mosk.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using ull = unsigned long long;
using S = mosk::simplex<ull>;
using stream_t = mosk::simplex_stream<S, double>;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

S mk(std::initializer_list<ull> v) {
    S s;
    for (ull x : v) s.vertices.push_back(x);
    return s;
}

// `nan-values-sort-last`: NaN values after every number (+infinity
// included), among themselves in simplex order; -0 and +0 are one value, so
// simplex order decides between them.
TEST(PinnedRules, NotANumberValuesSortLastInSimplexOrder) {
    struct sort_case {
        const char* what;
        std::vector<std::pair<S, double>> added;
        std::vector<S> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<sort_case> cases = {
        {"NaN after infinity, then by dimension and vertices",
         {{mk({0, 1}), nan_value}, {mk({2}), inf}, {mk({0}), nan_value}, {mk({1}), 0.5}},
         {mk({1}), mk({2}), mk({0}), mk({0, 1})}},
        {"signed zeros tie",
         {{mk({5}), -0.0}, {mk({3}), 0.0}, {mk({1}), -0.0}, {mk({4}), 0.0}},
         {mk({1}), mk({3}), mk({4}), mk({5})}},
        {"NaN never before a number, whatever the insertion order",
         {{mk({0}), nan_value}, {mk({1}), nan_value}, {mk({2}), -inf}, {mk({0, 1}), 1.0}},
         {mk({2}), mk({0, 1}), mk({0}), mk({1})}},
    };
    for (const sort_case& c : cases) {
        stream_t stream;
        for (const auto& a : c.added) stream.add_simplex(a.first, a.second);
        mosk::sort_filtration(stream);
        EXPECT_EQ(stream.simplices, c.expected) << c.what;
    }
}

// `memory-error-text`: the words and the byte figures of the memory bound's
// message, which the entry points pass on.
TEST(PinnedRules, MemoryLimitMessageWordForWord) {
    const std::uint64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    const struct {
        std::uint64_t bytes;
        const char* text;
    } figures[] = {
        {0, "0.0 KiB"},          {1536, "1.5 KiB"},         {MiB - 1, "1024.0 KiB"},
        {MiB, "1.0 MiB"},        {GiB - 1, "1024.0 MiB"},   {GiB, "1.0 GiB"},
        {5 * 1024 * GiB, "5120.0 GiB"},
    };
    for (const auto& f : figures) EXPECT_EQ(mosk::memory_limit_exceeded::bytes_text(f.bytes), f.text) << f.bytes;

    const mosk::memory_limit_exceeded e(3 * MiB + 512 * KiB, 2 * GiB, "the landmark list");
    EXPECT_STREQ(e.what(),
                 "the computation needs more than 3.5 MiB of memory (the landmark list), over the limit of 2.0 GiB");
    EXPECT_EQ(e.needed, 3 * MiB + 512 * KiB);
    EXPECT_EQ(e.limit, 2 * GiB);
}

}  // namespace
