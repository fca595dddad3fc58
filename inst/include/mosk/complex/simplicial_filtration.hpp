// Filtrations written down by the caller: a list of simplices with their
// values, checked (and completed with their missing faces when asked), then
// poured into a simplex stream for the explicit pipeline.
#ifndef MOSK_SIMPLICIAL_FILTRATION_HPP
#define MOSK_SIMPLICIAL_FILTRATION_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../runtime/cancellation.hpp"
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

inline std::string simplex_name(std::size_t position, const simplex<unsigned long long>& s) {
    return "simplex " + std::to_string(position + 1) + " (vertices " +
           vertex_list_text(s.vertices.data(), s.vertices.size()) + ")";
}

// The position in `sorted` (listed simplices in simplex order) of s, or
// sorted.size().
inline std::size_t find_listed(const std::vector<listed_simplex>& sorted, const simplex<unsigned long long>& s) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), s,
                               [](const listed_simplex& a, const simplex<unsigned long long>& b) { return a.s < b; });
    if (it != sorted.end() && !(s < it->s)) return static_cast<std::size_t>(it - sorted.begin());
    return sorted.size();
}

// The facet of s without its vertex `skip`.
inline void facet_of(const simplex<unsigned long long>& s, std::size_t skip, simplex<unsigned long long>& facet) {
    const std::size_t k = s.vertices.size();
    facet.vertices.resize(k - 1);
    std::size_t out = 0;
    for (std::size_t v = 0; v < k; ++v)
        if (v != skip) facet.vertices[out++] = s.vertices[v];
}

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
    detail::refuse_unaffordable(static_cast<std::uint64_t>(m) * 2 * sizeof(listed_simplex), "the simplices of the filtration");

    cancellation_poller poller;
    detail::first_problem problem;
    std::vector<char> sound(m, 1);  // no problem of its own: takes part in the face checks
    std::vector<listed_simplex> sorted(m);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < m; ++i) {
        poller.tick(4);
        const std::size_t k = list.sizes[i];
        unsigned long long* v = list.vertices.data() + offset;
        offset += k;
        std::sort(v, v + k);
        simplex_type& s = sorted[i].s;
        sorted[i].position = i;
        s.vertices.resize(k);
        for (std::size_t j = 0; j < k; ++j) s.vertices[j] = v[j];
        if (k == 0) {
            problem.note(i, "simplex " + std::to_string(i + 1) + " has no vertex");
            sound[i] = 0;
            continue;
        }
        for (std::size_t j = 1; j < k; ++j)
            if (v[j] == v[j - 1]) {
                problem.note(i, detail::simplex_name(i, s) + " repeats vertex " + std::to_string(v[j]));
                sound[i] = 0;
                break;
            }
        if (list.values[i] != list.values[i]) {
            problem.note(i, detail::simplex_name(i, s) + " has a NaN value");
            sound[i] = 0;
        }
    }
    std::sort(sorted.begin(), sorted.end(), [](const listed_simplex& a, const listed_simplex& b) {
        if (a.s < b.s) return true;
        if (b.s < a.s) return false;
        return a.position < b.position;
    });
    // Of a simplex listed more than once, every listing after the first offends.
    std::size_t distinct = 0;
    for (std::size_t j = 0; j < m; ++j) {
        if (j > 0 && !(sorted[j - 1].s < sorted[j].s)) {
            const std::size_t first = sorted[distinct - 1].position;
            const std::size_t again = sorted[j].position;
            problem.note(again, detail::simplex_name(again, sorted[j].s) + " is listed twice: also as simplex " +
                                    std::to_string(first + 1));
            sound[again] = 0;
            continue;
        }
        sorted[distinct++] = std::move(sorted[j]);
    }
    sorted.resize(distinct);

    // Every face of every sound simplex: listed and no later, or missing.
    std::vector<listed_simplex> missing;  // (face, the smallest value of its cofaces as position-less value)
    std::vector<double> missing_values;
    simplex_type facet;
    for (std::size_t j = 0; j < sorted.size(); ++j) {
        const listed_simplex& c = sorted[j];
        const std::size_t i = c.position;
        if (!sound[i] || problem.before(i) || c.s.vertices.size() < 2) continue;
        poller.tick(c.s.vertices.size());
        const double value = list.values[i];
        for (std::size_t skip = 0; skip < c.s.vertices.size(); ++skip) {
            detail::facet_of(c.s, skip, facet);
            const std::size_t at = detail::find_listed(sorted, facet);
            if (at == sorted.size()) {
                if (!complete) {
                    problem.note(i, detail::simplex_name(i, c.s) + " lacks its face (" +
                                        detail::vertex_list_text(facet.vertices.data(), facet.vertices.size()) + ")");
                    break;
                }
                missing.push_back(listed_simplex{facet, 0});
                missing_values.push_back(value);
                continue;
            }
            const double face_value = list.values[sorted[at].position];
            if (face_value > value) {
                problem.note(i, detail::simplex_name(i, c.s) + " enters at " + detail::value_text(value) +
                                    ", before its face (" +
                                    detail::vertex_list_text(facet.vertices.data(), facet.vertices.size()) + ") at " +
                                    detail::value_text(face_value));
                break;
            }
        }
    }
    if (problem.found()) problem.raise();
    if (missing.empty()) return;

    // The missing faces, each at the smallest value of its cofaces, and
    // then their own missing faces, one dimension down at a time.
    std::vector<listed_simplex> added;
    std::vector<double> added_values;
    while (!missing.empty()) {
        std::vector<std::size_t> order(missing.size());
        for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return missing[a].s < missing[b].s; });
        std::vector<listed_simplex> level;
        std::vector<double> level_values;
        for (std::size_t j = 0; j < order.size(); ++j) {
            const listed_simplex& f = missing[order[j]];
            const double v = missing_values[order[j]];
            if (!level.empty() && !(level.back().s < f.s)) {
                if (v < level_values.back()) level_values.back() = v;
                continue;
            }
            level.push_back(f);
            level_values.push_back(v);
        }
        missing.clear();
        missing_values.clear();
        for (std::size_t j = 0; j < level.size(); ++j) {
            poller.tick(4);
            const simplex_type& s = level[j].s;
            if (s.vertices.size() < 2) continue;
            for (std::size_t skip = 0; skip < s.vertices.size(); ++skip) {
                detail::facet_of(s, skip, facet);
                const std::size_t at = detail::find_listed(sorted, facet);
                if (at == sorted.size()) {
                    missing.push_back(listed_simplex{facet, 0});
                    missing_values.push_back(level_values[j]);
                } else if (list.values[sorted[at].position] > level_values[j]) {
                    // A listed face later than the value its added coface takes.
                    const std::size_t i = sorted[at].position;
                    throw filtration_input_error(detail::simplex_name(i, sorted[at].s) + " enters at " +
                                                 detail::value_text(list.values[i]) +
                                                 ", after its added coface (" +
                                                 detail::vertex_list_text(s.vertices.data(), s.vertices.size()) +
                                                 ") at " + detail::value_text(level_values[j]));
                }
            }
        }
        for (std::size_t j = 0; j < level.size(); ++j) {
            added.push_back(std::move(level[j]));
            added_values.push_back(level_values[j]);
        }
    }
    // In simplex order; a face reached from cofaces of several dimensions
    // keeps its smallest value.
    std::vector<std::size_t> order(added.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return added[a].s < added[b].s; });
    std::size_t j = 0;
    while (j < order.size()) {
        const simplex_type& s = added[order[j]].s;
        double v = added_values[order[j]];
        std::size_t end = j + 1;
        while (end < order.size() && !(s < added[order[end]].s)) {
            if (added_values[order[end]] < v) v = added_values[order[end]];
            ++end;
        }
        list.vertices.insert(list.vertices.end(), s.vertices.begin(), s.vertices.end());
        list.sizes.push_back(s.vertices.size());
        list.values.push_back(v);
        j = end;
    }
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
    std::size_t offset = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t k = list.sizes[i];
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
