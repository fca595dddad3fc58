// Filtrations written down by the caller: a list of simplices with their
// values, checked (and completed with their missing faces when asked), then
// poured into a simplex stream for the explicit pipeline.
#ifndef MOSK_SIMPLICIAL_FILTRATION_HPP
#define MOSK_SIMPLICIAL_FILTRATION_HPP

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/cancellation.hpp"
#include "../detail/sort_keys.hpp"
#include "edge_filtration.hpp"
#include "simplex_stream.hpp"

namespace mosk {

// Simplex i has the vertices vertices[offset(i) .. offset(i) + sizes[i])
// and enters at values[i].
struct simplex_list {
    std::vector<unsigned long long> vertices;
    std::vector<std::size_t> sizes;
    std::vector<double> values;

    std::size_t size() const noexcept { return sizes.size(); }
};

namespace detail {

// A simplex of a simplex_list with its position in the list.
struct listed_simplex {
    simplex<unsigned long long> s;
    std::size_t position;
};

inline std::string vertex_list_text(const unsigned long long* v, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(v[i]);
    }
    return text;
}

inline std::string value_text(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", x);
    return text;
}

// What completing a list can add, counted before anything is built: at most
// the 2^k - 2 proper faces of each simplex of k vertices that lacks a facet
// (every missing face lies in such a simplex: below a simplex whose facets
// are all listed, the facets carry on), and at least those of the largest
// such simplex that are not listed. The bytes are what those faces take as
// they are found and appended to the list. Counts saturate.
class completion_bound {
public:
    void add(std::size_t k) {
        if (k < 2) return;
        if (by_size_.size() <= k) by_size_.resize(k + 1, 0);
        ++by_size_[k];
    }

    // The proper faces of the simplices added, at most.
    std::uint64_t faces() const noexcept {
        std::uint64_t total = 0;
        for (std::size_t k = 2; k < by_size_.size(); ++k)
            total = saturating_add(total, saturating_multiply(by_size_[k], proper_faces(k)));
        return total;
    }

    // The faces that must be added, with `listed` simplices in the list.
    double certain_faces(std::size_t listed) const noexcept {
        const double largest = by_size_.empty() ? 0 : std::ldexp(1.0, static_cast<int>(by_size_.size() - 1)) - 2;
        return largest > static_cast<double>(listed) ? largest - static_cast<double>(listed) : 0;
    }

    // The bytes the faces take while the completion runs: each face found is
    // held as a simplex with its value (its vertices on the heap past four),
    // copied once into the faces of its dimension, and appended (vertices,
    // size and value).
    double bytes() const noexcept {
        double total = 0;
        for (std::size_t k = 2; k < by_size_.size(); ++k) {
            if (by_size_[k] == 0) continue;
            double per_simplex = 0;
            double choose = 1;  // C(k, j)
            for (std::size_t j = 1; j < k; ++j) {
                choose = choose * static_cast<double>(k - j + 1) / static_cast<double>(j);
                const double held = static_cast<double>(sizeof(simplex<unsigned long long>) + sizeof(double) +
                                                        (j > 4 ? j * sizeof(unsigned long long) : 0));
                const double appended =
                    static_cast<double>(j * sizeof(unsigned long long) + sizeof(std::size_t) + sizeof(double));
                per_simplex += choose * (2 * held + appended);
            }
            total += per_simplex * static_cast<double>(by_size_[k]);
        }
        return total;
    }

private:
    static std::uint64_t proper_faces(std::size_t k) noexcept {
        return k >= 64 ? UINT64_MAX : (std::uint64_t(1) << k) - 2;
    }
    static std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
        return a > UINT64_MAX - b ? UINT64_MAX : a + b;
    }
    static std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) noexcept {
        return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
    }

    std::vector<std::uint64_t> by_size_;  // simplices lacking a facet, by vertex count
};

// Refuses a completion that cannot be held: a filtration_input_error when
// the faces it must add are more than a simplex list can index, a
// memory_limit_exceeded when the faces it may add, with the list, pass the
// memory limit.
inline void refuse_impossible_completion(const completion_bound& bound, const simplex_list& list) {
    const std::uint64_t most = bound.faces();
    const double certain = bound.certain_faces(list.size());
    const std::size_t indexable = std::vector<simplex<unsigned long long>>().max_size();
    if (certain >= static_cast<double>(indexable - list.size())) {
        char count[40];
        std::snprintf(count, sizeof count, "%.3g", certain);
        throw filtration_input_error(std::string("the completion would add at least ") + count +
                                     " faces, more than a filtration can hold");
    }
    const double held = static_cast<double>(list.vertices.size() * sizeof(unsigned long long) +
                                            list.size() * (sizeof(std::size_t) + sizeof(double)));
    const double needed = bound.bytes() + held;
    const std::uint64_t limit = memory_limit();
    if (needed > static_cast<double>(limit)) {
        const std::uint64_t bytes = needed >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(needed);
        throw memory_limit_exceeded(bytes, limit,
                                    "completing the filtration, which may add up to " + std::to_string(most) + " faces");
    }
}

// The first problem found, by position in the list.
class first_problem {
public:
    void note(std::size_t position, std::string text) {
        if (found_ && position >= position_) return;
        found_ = true;
        position_ = position;
        text_ = std::move(text);
    }
    bool found() const noexcept { return found_; }
    bool before(std::size_t position) const noexcept { return found_ && position_ < position; }
    [[noreturn]] void raise() const { throw filtration_input_error(text_); }

private:
    bool found_ = false;
    std::size_t position_ = 0;
    std::string text_;
};

// The position in `sorted` (listed simplices in simplex order) of s, or
// sorted.size().
inline std::size_t find_listed(const std::vector<listed_simplex>& sorted, const simplex<unsigned long long>& s) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), s,
                               [](const listed_simplex& a, const simplex<unsigned long long>& b) { return a.s < b; });
    if (it != sorted.end() && !(s < it->s)) return static_cast<std::size_t>(it - sorted.begin());
    return sorted.size();
}

}  // namespace detail

namespace detail {

// The distinct simplices of a simplex_list, each with the first position
// at which it is listed, and a look-up of a vertex array among them.
// Simplices are packed into 64-bit keys, held in a hash table, whenever
// the vertices of the longest simplex fit 64 bits (the vertex count is
// held beside the key); otherwise they are held as simplex objects in
// simplex order.
class listed_simplices {
public:
    static constexpr std::size_t none = ~std::size_t(0);

    // The simplices i with present[i]; `offsets[i]` is where simplex i
    // starts in list.vertices (each sorted). Listings after the first of a
    // simplex go to `repeats` as (position, first position).
    listed_simplices(const simplex_list& list, const std::vector<std::size_t>& offsets, const std::vector<char>& present,
                     std::vector<std::pair<std::size_t, std::size_t>>& repeats, cancellation_poller& poller)
    {
        const std::size_t m = list.size();
        unsigned long long largest = 0;
        std::size_t longest = 0;
        for (std::size_t i = 0; i < m; ++i) {
            if (!present[i]) continue;
            if (list.sizes[i] > longest) longest = list.sizes[i];
            const unsigned long long last = list.vertices[offsets[i] + list.sizes[i] - 1];
            if (last > largest) largest = last;
        }
        unsigned bits = 1;
        while (bits < 64 && (largest >> bits) != 0) ++bits;
        // The vertex counts of the listed simplices: a face of another
        // count is not listed, and is not looked for.
        counts_.assign(longest + 1, 0);
        for (std::size_t i = 0; i < m; ++i)
            if (present[i]) counts_[list.sizes[i]] = 1;
        keyed_ = longest > 0 && longest * bits <= 64;
        bits_ = bits;
        if (keyed_) {
            // An open-addressing table of the keys, filled in list order.
            std::size_t slots = 16;
            while (slots < 2 * m) slots *= 2;
            mask_ = slots - 1;
            table_.assign(slots, keyed_position{0, empty});
            for (std::size_t i = 0; i < m; ++i) {
                poller.tick(8);
                if (!present[i]) continue;
                const std::size_t count = list.sizes[i];
                const std::uint64_t k = key(&list.vertices[offsets[i]], count);
                std::size_t at = slot_of(k, count);
                while (table_[at].tagged != empty && !table_[at].holds(k, count)) at = (at + 1) & mask_;
                if (table_[at].tagged != empty) {
                    repeats.emplace_back(i, table_[at].position());
                    continue;
                }
                table_[at] = keyed_position{k, (static_cast<std::uint64_t>(i) << 6) | (count - 1)};
                positions_.push_back(i);
            }
            return;
        }
        objects_.reserve(m);
        for (std::size_t i = 0; i < m; ++i) {
            poller.tick(list.sizes[i]);
            if (!present[i]) continue;
            listed_simplex e;
            e.position = i;
            e.s.vertices.assign(&list.vertices[offsets[i]], &list.vertices[offsets[i]] + list.sizes[i]);
            objects_.push_back(std::move(e));
        }
        std::sort(objects_.begin(), objects_.end(), polled(poller, [](const listed_simplex& a, const listed_simplex& b) {
                      if (a.s < b.s) return true;
                      if (b.s < a.s) return false;
                      return a.position < b.position;
                  }));
        std::size_t out = 0;
        for (std::size_t j = 0; j < objects_.size(); ++j) {
            if (out > 0 && !(objects_[out - 1].s < objects_[j].s)) {
                repeats.emplace_back(objects_[j].position, objects_[out - 1].position);
                continue;
            }
            objects_[out++] = std::move(objects_[j]);
        }
        objects_.resize(out);
    }

    // Whether every simplex packs into a key: then so does any array of
    // fewer vertices among theirs, and key() orders the arrays of one
    // length as the simplex order does.
    bool keyed() const noexcept { return keyed_; }

    // The vertices one after the other, bits_ bits each.
    std::uint64_t key(const unsigned long long* v, std::size_t count) const noexcept {
        std::uint64_t packed = static_cast<std::uint64_t>(v[0]);
        for (std::size_t i = 1; i < count; ++i) packed = (packed << bits_) | static_cast<std::uint64_t>(v[i]);
        return packed;
    }

    // The distinct simplices, each by the first position it is listed at.
    std::size_t size() const noexcept { return keyed_ ? positions_.size() : objects_.size(); }
    std::size_t position(std::size_t j) const noexcept { return keyed_ ? positions_[j] : objects_[j].position; }

    // The first position at which the simplex with these vertices
    // (ascending) is listed, or none.
    std::size_t find_position(const unsigned long long* v, std::size_t count) const {
        if (count >= counts_.size() || !counts_[count]) return none;
        if (keyed_) {
            for (std::size_t i = 0; i < count; ++i)
                if (bits_ < 64 && (v[i] >> bits_) != 0) return none;
            const std::uint64_t k = key(v, count);
            std::size_t at = slot_of(k, count);
            while (table_[at].tagged != empty) {
                if (table_[at].holds(k, count)) return table_[at].position();
                at = (at + 1) & mask_;
            }
            return none;
        }
        simplex<unsigned long long> probe;
        probe.vertices.assign(v, v + count);
        const std::size_t at = find_listed(objects_, probe);
        return at == objects_.size() ? none : objects_[at].position;
    }

private:
    // The packed vertices, and the position (times 64) plus the vertex
    // count minus one (at most 63: the vertices fit 64 bits).
    struct keyed_position {
        std::uint64_t key;
        std::uint64_t tagged;
        bool holds(std::uint64_t k, std::size_t count) const noexcept {
            return key == k && (tagged & 63) == count - 1;
        }
        std::size_t position() const noexcept { return static_cast<std::size_t>(tagged >> 6); }
    };
    static constexpr std::uint64_t empty = ~std::uint64_t(0);

    std::size_t slot_of(std::uint64_t k, std::size_t count) const noexcept {
        return static_cast<std::size_t>(mix_key(k ^ (static_cast<std::uint64_t>(count) << 58))) & mask_;
    }

    bool keyed_ = false;
    unsigned bits_ = 0;
    std::vector<char> counts_;  // counts_[k]: a simplex of k vertices is listed
    std::size_t mask_ = 0;
    std::vector<keyed_position> table_;
    std::vector<std::size_t> positions_;
    std::vector<listed_simplex> objects_;
};

}  // namespace detail

// Checks that `list` is a filtration: every simplex has vertices, none
// twice, and a value that is a number; no simplex is listed twice; every
// face of a simplex is listed (or, with `complete`, is added with the
// smallest value of its cofaces) and enters no later than it. Sorts each
// simplex's vertices and appends the faces added, in simplex order. The
// first offending simplex, by position, is named in a
// filtration_input_error.
inline void check_simplicial_filtration(simplex_list& list, bool complete) {
    using detail::listed_simplex;
    using simplex_type = simplex<unsigned long long>;
    const std::size_t m = list.size();
    if (list.values.size() != m) throw filtration_input_error("there must be one value per simplex");
    std::size_t total = 0;
    for (std::size_t i = 0; i < m; ++i) total += list.sizes[i];
    if (total != list.vertices.size()) throw filtration_input_error("the simplex sizes do not add up to the vertices given");
    detail::refuse_unaffordable(static_cast<std::uint64_t>(m) * 48, "the simplices of the filtration");

    cancellation_poller poller;
    detail::first_problem problem;
    std::vector<std::size_t> offsets(m);
    std::vector<char> sound(m, 1);  // no problem of its own: takes part in the face checks
    std::size_t offset = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t k = list.sizes[i];
        poller.tick(k * k);
        offsets[i] = offset;
        unsigned long long* v = list.vertices.data() + offset;
        offset += k;
        std::sort(v, v + k);
        auto named = [&]() {
            return "simplex " + std::to_string(i + 1) + " (vertices " + detail::vertex_list_text(v, k) + ")";
        };
        if (k == 0) {
            problem.note(i, "simplex " + std::to_string(i + 1) + " has no vertex");
            sound[i] = 0;
            continue;
        }
        for (std::size_t j = 1; j < k; ++j)
            if (v[j] == v[j - 1]) {
                problem.note(i, named() + " repeats vertex " + std::to_string(v[j]));
                sound[i] = 0;
                break;
            }
        if (list.values[i] != list.values[i]) {
            problem.note(i, named() + " has a NaN value");
            sound[i] = 0;
        }
    }
    auto named_at = [&](std::size_t i) {
        return "simplex " + std::to_string(i + 1) + " (vertices " +
               detail::vertex_list_text(list.vertices.data() + offsets[i], list.sizes[i]) + ")";
    };
    // Of a simplex listed more than once, every listing after the first
    // offends. Every simplex with vertices is looked up as a face, even one
    // with a problem of its own.
    std::vector<char> present(m);
    for (std::size_t i = 0; i < m; ++i) present[i] = list.sizes[i] > 0;
    std::vector<std::pair<std::size_t, std::size_t>> repeats;
    const detail::listed_simplices listed(list, offsets, present, repeats, poller);
    for (const auto& r : repeats) {
        problem.note(r.first, named_at(r.first) + " is listed twice: also as simplex " + std::to_string(r.second + 1));
        sound[r.first] = 0;
    }

    // Every face of every sound simplex: listed and no later, or missing.
    std::vector<simplex_type> missing;
    std::vector<double> missing_values;
    std::vector<unsigned long long> facet;
    detail::completion_bound bound;
    std::size_t missing_coface = m;  // the simplex whose facet was last found missing
    for (std::size_t j = 0; j < listed.size(); ++j) {
        const std::size_t i = listed.position(j);
        const std::size_t k = list.sizes[i];
        poller.tick(k * k);
        if (!sound[i] || problem.before(i) || k < 2) continue;
        const unsigned long long* v = list.vertices.data() + offsets[i];
        const double value = list.values[i];
        facet.resize(k - 1);
        for (std::size_t skip = 0; skip < k; ++skip) {
            std::size_t out = 0;
            for (std::size_t x = 0; x < k; ++x)
                if (x != skip) facet[out++] = v[x];
            const std::size_t at = listed.find_position(facet.data(), k - 1);
            if (at == detail::listed_simplices::none) {
                if (!complete) {
                    problem.note(i, named_at(i) + " lacks its face (" + detail::vertex_list_text(facet.data(), k - 1) + ")");
                    break;
                }
                if (missing_coface != i) bound.add(k);
                missing_coface = i;
                simplex_type f;
                f.vertices.assign(facet.data(), facet.data() + (k - 1));
                missing.push_back(std::move(f));
                missing_values.push_back(value);
                continue;
            }
            const double face_value = list.values[at];
            if (face_value > value) {
                problem.note(i, named_at(i) + " enters at " + detail::value_text(value) + ", before its face (" +
                                    detail::vertex_list_text(facet.data(), k - 1) + ") at " +
                                    detail::value_text(face_value));
                break;
            }
        }
    }
    if (problem.found()) problem.raise();
    if (missing.empty()) return;
    detail::refuse_impossible_completion(bound, list);

    // The positions of faces (of the listed simplices' vertices) in simplex
    // order; equal faces in any order. By radix sorts of their keys and
    // then their vertex counts when the simplices are keyed.
    auto simplex_order = [&](const std::vector<simplex_type>& faces) {
        std::vector<std::size_t> order(faces.size());
        if (!listed.keyed()) {
            for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
            std::sort(order.begin(), order.end(),
                      detail::polled(poller, [&](std::size_t a, std::size_t b) { return faces[a] < faces[b]; }));
            return order;
        }
        // The position below bit 58, the vertex count (below 64) above.
        struct keyed_face {
            std::uint64_t key;
            std::uint64_t tagged;
        };
        std::vector<keyed_face> keys(faces.size());
        for (std::size_t j = 0; j < faces.size(); ++j) {
            poller.tick(2);
            const std::size_t k = faces[j].vertices.size();
            keys[j] = keyed_face{listed.key(faces[j].vertices.data(), k), (static_cast<std::uint64_t>(k) << 58) | j};
        }
        auto passed = [&](std::size_t work) { poller.tick(work); };
        detail::radix_sort(keys, [](const keyed_face& f) { return f.key; }, passed);
        detail::radix_sort(keys, [](const keyed_face& f) { return f.tagged >> 58; }, passed);
        for (std::size_t j = 0; j < order.size(); ++j)
            order[j] = static_cast<std::size_t>(keys[j].tagged & ((std::uint64_t(1) << 58) - 1));
        return order;
    };

    // The missing faces, each at the smallest value of its cofaces, and
    // then their own missing faces, one dimension down at a time.
    std::vector<simplex_type> added;
    std::vector<double> added_values;
    while (!missing.empty()) {
        const std::vector<std::size_t> order = simplex_order(missing);
        std::vector<simplex_type> level;
        std::vector<double> level_values;
        for (std::size_t j = 0; j < order.size(); ++j) {
            const simplex_type& f = missing[order[j]];
            const double v = missing_values[order[j]];
            if (!level.empty() && !(level.back() < f)) {
                if (v < level_values.back()) level_values.back() = v;
                continue;
            }
            level.push_back(f);
            level_values.push_back(v);
        }
        missing.clear();
        missing_values.clear();
        for (std::size_t j = 0; j < level.size(); ++j) {
            const simplex_type& s = level[j];
            const std::size_t k = s.vertices.size();
            poller.tick(k * k);
            if (k < 2) continue;
            facet.resize(k - 1);
            for (std::size_t skip = 0; skip < k; ++skip) {
                std::size_t out = 0;
                for (std::size_t x = 0; x < k; ++x)
                    if (x != skip) facet[out++] = s.vertices[x];
                const std::size_t at = listed.find_position(facet.data(), k - 1);
                if (at == detail::listed_simplices::none) {
                    simplex_type f;
                    f.vertices.assign(facet.data(), facet.data() + (k - 1));
                    missing.push_back(std::move(f));
                    missing_values.push_back(level_values[j]);
                } else if (list.values[at] > level_values[j]) {
                    // A listed face later than the value its added coface takes.
                    const std::size_t i = at;
                    throw filtration_input_error(named_at(i) + " enters at " + detail::value_text(list.values[i]) +
                                                 ", after its added coface (" +
                                                 detail::vertex_list_text(s.vertices.data(), k) + ") at " +
                                                 detail::value_text(level_values[j]));
                }
            }
        }
        for (std::size_t j = 0; j < level.size(); ++j) {
            poller.tick();
            added.push_back(std::move(level[j]));
            added_values.push_back(level_values[j]);
        }
    }
    // In simplex order; a face reached from cofaces of several dimensions
    // keeps its smallest value.
    const std::vector<std::size_t> order = simplex_order(added);
    std::size_t j = 0;
    while (j < order.size()) {
        poller.tick(added[order[j]].vertices.size());
        const simplex_type& s = added[order[j]];
        double v = added_values[order[j]];
        std::size_t end = j + 1;
        while (end < order.size() && !(s < added[order[end]])) {
            if (added_values[order[end]] < v) v = added_values[order[end]];
            ++end;
        }
        list.vertices.insert(list.vertices.end(), s.vertices.begin(), s.vertices.end());
        list.sizes.push_back(s.vertices.size());
        list.values.push_back(v);
        j = end;
    }
}

// A digest of a list, bit for bit (its vertices, sizes and values, the
// signs of zeros and the payloads of NaNs included), by which a list that
// check_simplicial_filtration has passed is known again unchanged and need
// not be checked twice. Four lanes of the multiply-rotate rounds of
// xxHash64 over every word, then the lanes mixed with the lengths.
inline std::uint64_t simplex_list_digest(const simplex_list& list) {
    constexpr std::uint64_t p1 = 0x9e3779b185ebca87ULL;
    constexpr std::uint64_t p2 = 0xc2b2ae3d27d4eb4fULL;
    std::uint64_t lane[4] = {p1 + p2, p2, 0, 0 - p1};
    std::size_t next = 0;
    auto round = [&](std::uint64_t word) {
        std::uint64_t& h = lane[next];
        next = (next + 1) & 3;
        h += word * p2;
        h = (h << 31) | (h >> 33);
        h *= p1;
    };
    cancellation_poller poller;
    for (std::size_t i = 0; i < list.vertices.size(); ++i) {
        poller.tick();
        round(static_cast<std::uint64_t>(list.vertices[i]));
    }
    for (std::size_t i = 0; i < list.sizes.size(); ++i) {
        poller.tick();
        round(static_cast<std::uint64_t>(list.sizes[i]));
    }
    for (std::size_t i = 0; i < list.values.size(); ++i) {
        poller.tick();
        std::uint64_t bits;
        std::memcpy(&bits, &list.values[i], sizeof bits);
        round(bits);
    }
    std::uint64_t h = static_cast<std::uint64_t>(list.vertices.size());
    h = detail::mix_key(h ^ static_cast<std::uint64_t>(list.sizes.size()) * p1);
    h = detail::mix_key(h ^ static_cast<std::uint64_t>(list.values.size()) * p2);
    for (std::uint64_t x : lane) h = detail::mix_key(h ^ x);
    return h;
}

// The simplices of a checked list whose values are at most cut_off, added
// to `stream` in list order.
template <typename Stream>
void fill_stream(const simplex_list& list, double cut_off, Stream& stream) {
    const std::size_t m = list.size();
    detail::refuse_unaffordable(static_cast<std::uint64_t>(m) * 160, "the simplices of the filtration");
    stream.simplices.reserve(stream.simplices.size() + m);
    stream.filtration_values.reserve(stream.simplices.size() + m);
    simplex<unsigned long long> s;
    cancellation_poller poller;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t k = list.sizes[i];
        poller.tick(k);
        if (list.values[i] <= cut_off) {
            s.vertices.resize(k);
            for (std::size_t j = 0; j < k; ++j) s.vertices[j] = list.vertices[offset + j];
            stream.add_simplex(s, list.values[i]);
        }
        offset += k;
    }
}

}  // namespace mosk

#endif
