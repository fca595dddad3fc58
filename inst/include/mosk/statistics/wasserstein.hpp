// The Wasserstein distance of order q >= 1 between two persistence
// diagrams, with an L_p ground metric (1 <= p <= inf): the q-th root of the
// least total cost, sum of d_p^q, of a matching of the points that sends
// the unmatched ones to the diagonal, the classes that never die matched by
// birth.
//
// Both methods solve the square assignment problem of the points of the
// first diagram and the diagonal copies of the second (the persons) to the
// points of the second and the diagonal copies of the first (the objects).
// A point of the first diagram costs d^q to a point of the second and its
// distance to the diagonal to the power q to any diagonal copy; a diagonal
// copy costs a point of the second the same, and another diagonal copy
// nothing. Diagonal copies of one diagram are interchangeable, so this has
// the optimum of the problem in which each point may only take its own
// projection.
//
//  * Exact: the Hungarian method as shortest augmenting paths with dual
//    potentials (see exact_assignment), each Dijkstra search reaching the
//    objects through the k-d tree and the tournament trees below rather
//    than by scanning the columns, O(n + m) memory, the costs computed as
//    they are needed. Beyond small diagrams its potentials start from the
//    prices of an auction to 1%.
//  * Auction (Bertsekas) with epsilon-scaling, after Kerber, Morozov and
//    Nigmetov (2017): persons bid for the object of least cost plus price,
//    found among the points of the other diagram by a k-d tree that keeps
//    the least price of every subtree, and among the diagonal copies by
//    tournament trees. After each round (every person assigned, each within
//    epsilon of its best) the assignment gives an upper bound U of the
//    optimal cost and the prices the dual lower bound
//    L = sum over persons of min over objects (cost + price) - sum of the
//    prices; the rounds stop once U <= (1 + relative_error)^q L (the parts
//    of the classes that never die added to both). The distance returned,
//    U^(1/q), is then at most (1 + relative_error) times the true one, and
//    never below it (up to rounding).
#ifndef MOSK_STATISTICS_WASSERSTEIN_HPP
#define MOSK_STATISTICS_WASSERSTEIN_HPP

#include "bottleneck.hpp"
#include "diagram.hpp"
#include "point_tree.hpp"
#include "../runtime/cancellation.hpp"
#include "../runtime/memory_budget.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mosk {

enum class wasserstein_method {
    automatic,  // exact for small diagrams, the auction beyond
    exact,
    auction
};

struct wasserstein_result {
    double distance = 0;  // the q-th root of the total cost found
    double lower_bound = 0;  // a lower bound of the distance (equal to it when exact)
    bool exact = true;
};

namespace diagram_detail {

// The assignment problem of two diagrams' off-diagonal points: persons
// 0..n-1 are the points of a, n..n+m-1 the diagonal copies of b; objects
// 0..m-1 the points of b, m..m+n-1 the diagonal copies of a.
class diagram_assignment {
public:
    diagram_assignment(const std::vector<diagram_point>& a, const std::vector<diagram_point>& b,
                       const ground_metric& metric)
        : a_(a), b_(b), metric_(metric) {
        diagonal_a_.resize(a.size());
        diagonal_b_.resize(b.size());
        for (std::size_t i = 0; i < a.size(); ++i) diagonal_a_[i] = metric.diagonal_cost(a[i]);
        for (std::size_t j = 0; j < b.size(); ++j) diagonal_b_[j] = metric.diagonal_cost(b[j]);
    }

    std::size_t n() const { return a_.size(); }
    std::size_t m() const { return b_.size(); }
    std::size_t size() const { return a_.size() + b_.size(); }

    double cost(std::size_t person, std::size_t object) const {
        if (person < n()) return object < m() ? metric_.cost(a_[person], b_[object]) : diagonal_a_[person];
        return object < m() ? diagonal_b_[object] : 0.0;
    }

    const std::vector<diagram_point>& a() const { return a_; }
    const std::vector<diagram_point>& b() const { return b_; }
    const ground_metric& metric() const { return metric_; }
    double diagonal_a(std::size_t i) const { return diagonal_a_[i]; }
    double diagonal_b(std::size_t j) const { return diagonal_b_[j]; }

    // Everything sent to the diagonal: an upper bound of the optimum.
    double all_to_diagonal() const {
        double sum = 0;
        for (double c : diagonal_a_) sum += c;
        for (double c : diagonal_b_) sum += c;
        return sum;
    }

private:
    const std::vector<diagram_point>& a_;
    const std::vector<diagram_point>& b_;
    const ground_metric& metric_;
    std::vector<double> diagonal_a_;
    std::vector<double> diagonal_b_;
};

// Least value of a set of numbers that change one at a time, with the
// position of the least and the second least.
class tournament {
public:
    void assign(std::size_t count, double value) {
        leaves_ = 1;
        while (leaves_ < count) leaves_ *= 2;
        node_.assign(2 * leaves_, std::numeric_limits<double>::infinity());
        for (std::size_t k = 0; k < count; ++k) node_[leaves_ + k] = value;
        for (std::size_t k = leaves_ - 1; k >= 1; --k) node_[k] = std::min(node_[2 * k], node_[2 * k + 1]);
    }

    double value(std::size_t k) const { return node_[leaves_ + k]; }

    void set(std::size_t k, double value) {
        std::size_t at = leaves_ + k;
        node_[at] = value;
        for (at /= 2; at >= 1; at /= 2) node_[at] = std::min(node_[2 * at], node_[2 * at + 1]);
    }

    double least() const { return node_[1]; }

    // The least, its position, and the least of the others.
    void least_two(double& first, std::size_t& position, double& second) const {
        first = node_[1];
        second = std::numeric_limits<double>::infinity();
        std::size_t at = 1;
        while (at < leaves_) {
            const std::size_t left = 2 * at;
            if (node_[left] == node_[at]) {
                second = std::min(second, node_[left + 1]);
                at = left;
            } else {
                second = std::min(second, node_[left]);
                at = left + 1;
            }
        }
        position = at - leaves_;
    }

private:
    std::size_t leaves_ = 1;
    std::vector<double> node_;
};

// The auction with epsilon-scaling.
class wasserstein_auction {
public:
    wasserstein_auction(const diagram_assignment& problem, double infinite_cost, double relative_error,
                        memory_account& account)
        : problem_(problem), infinite_cost_(infinite_cost), relative_error_(relative_error), account_(account) {
        const std::size_t n = problem.n();
        const std::size_t m = problem.m();
        // The vectors below and the trees': about 12 words per object.
        charged_ = static_cast<std::uint64_t>(n + m) * 12 * sizeof(double);
        account_.charge(charged_, "the Wasserstein auction");
        slot_of_.resize(m);
        tree_.build(problem.b(), slot_of_.data());
        keys_.assign(m, 0.0);
        for (std::size_t j = 0; j < m; ++j) keys_.set(j, problem.diagonal_b(j));
        diagonal_prices_.assign(n, 0.0);
        price_.assign(n + m, 0.0);
        owner_.assign(n + m, none);
        assigned_.assign(n + m, none);
    }

    wasserstein_auction(const wasserstein_auction&) = delete;
    wasserstein_auction& operator=(const wasserstein_auction&) = delete;
    ~wasserstein_auction() { account_.release(charged_); }

    // Runs rounds until the bound holds; false when epsilon can no longer
    // shrink before it does (costs below the rounding of the prices).
    bool run(double& upper, double& lower) {
        const double q = problem_.metric().q();
        const double factor = std::pow(1.0 + relative_error_, q);
        double largest = 0;
        for (std::size_t i = 0; i < problem_.n(); ++i) largest = std::max(largest, problem_.diagonal_a(i));
        for (std::size_t j = 0; j < problem_.m(); ++j) largest = std::max(largest, problem_.diagonal_b(j));
        upper = std::numeric_limits<double>::infinity();
        lower = 0;
        double epsilon = largest / 4;
        for (;;) {
            round(epsilon);
            upper = std::min(upper, assignment_cost());
            lower = std::max(lower, dual_bound());
            if (upper == 0 || upper <= lower) {
                lower = upper;
                return true;
            }
            if (upper + infinite_cost_ <= factor * (lower + infinite_cost_)) return true;
            epsilon /= scaling;
            if (epsilon < largest_price_ * 0x1p-40 || epsilon < largest * 0x1p-60) return false;
        }
    }

    // The prices of the objects, in the order of the assignment problem.
    const std::vector<double>& prices() const { return price_; }
    // The object of each person, after run().
    const std::vector<std::size_t>& assignment() const { return assigned_; }

private:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    static constexpr double scaling = 5;

    std::size_t n() const { return problem_.n(); }
    std::size_t m() const { return problem_.m(); }

    void set_price(std::size_t object, double value) {
        price_[object] = value;
        largest_price_ = std::max(largest_price_, value);
        if (object < m()) {
            tree_.set_price(slot_of_[object], value);
            keys_.set(object, problem_.diagonal_b(object) + value);
        } else {
            diagonal_prices_.set(object - m(), value);
        }
    }

    // The object of least cost + price for `person`, its value and the
    // second least value.
    void best_objects(std::size_t person, std::size_t& object, double& first, double& second) const {
        double diagonal_first;
        double diagonal_second;
        std::size_t diagonal_at;
        diagonal_prices_.least_two(diagonal_first, diagonal_at, diagonal_second);
        double point_first;
        double point_second;
        std::size_t point_at;
        if (person < n()) {
            const priced_point_tree::best_two found = tree_.search(problem_.a()[person], problem_.metric());
            point_first = found.first;
            point_second = found.second;
            point_at = found.first_id < 0 ? none : static_cast<std::size_t>(found.first_id);
            const double to_diagonal = problem_.diagonal_a(person);
            diagonal_first += to_diagonal;
            diagonal_second += to_diagonal;
        } else {
            if (m() > 0) {
                keys_.least_two(point_first, point_at, point_second);
            } else {
                point_first = point_second = std::numeric_limits<double>::infinity();
                point_at = none;
            }
        }
        if (n() == 0) diagonal_first = diagonal_second = std::numeric_limits<double>::infinity();
        if (point_first <= diagonal_first && point_at != none) {
            object = point_at;
            first = point_first;
            second = std::min(point_second, diagonal_first);
        } else {
            if (n() == 0) throw std::logic_error("the auction found no object to bid for");
            object = m() + diagonal_at;
            first = diagonal_first;
            second = std::min(diagonal_second, point_first);
        }
    }

    // Every person assigned, each within epsilon of its best object.
    void round(double epsilon) {
        std::fill(owner_.begin(), owner_.end(), none);
        std::fill(assigned_.begin(), assigned_.end(), none);
        waiting_.clear();
        for (std::size_t person = problem_.size(); person-- > 0;) waiting_.push_back(person);
        while (!waiting_.empty()) {
            const std::size_t person = waiting_.back();
            waiting_.pop_back();
            std::size_t object;
            double first;
            double second;
            best_objects(person, object, first, second);
            double bid = price_[object] + (second - first) + epsilon;
            if (!(bid > price_[object])) bid = std::nextafter(price_[object], std::numeric_limits<double>::infinity());
            set_price(object, bid);
            const std::size_t previous = owner_[object];
            owner_[object] = person;
            assigned_[person] = object;
            if (previous != none) {
                assigned_[previous] = none;
                waiting_.push_back(previous);
            }
            poller_.tick(32);
        }
    }

    double assignment_cost() const {
        double total = 0;
        for (std::size_t person = 0; person < problem_.size(); ++person)
            total += problem_.cost(person, assigned_[person]);
        return total;
    }

    double dual_bound() const {
        double total = 0;
        const double diagonal_least = n() > 0 ? diagonal_prices_.least() : std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < n(); ++i) {
            const double to_points = m() > 0 ? tree_.least_total(problem_.a()[i], problem_.metric())
                                             : std::numeric_limits<double>::infinity();
            total += std::min(to_points, problem_.diagonal_a(i) + diagonal_least);
        }
        const double copies = std::min(m() > 0 ? keys_.least() : std::numeric_limits<double>::infinity(),
                                       diagonal_least);
        total += static_cast<double>(m()) * copies;
        for (double p : price_) total -= p;
        return total;
    }

    const diagram_assignment& problem_;
    double infinite_cost_;
    double relative_error_;
    priced_point_tree tree_;
    std::vector<std::uint32_t> slot_of_;
    tournament keys_;             // cost of a diagonal copy + price, for each point of b
    tournament diagonal_prices_;  // price of each diagonal copy of a
    std::vector<double> price_;
    std::vector<std::size_t> owner_;
    std::vector<std::size_t> assigned_;
    std::vector<std::size_t> waiting_;
    double largest_price_ = 0;
    cancellation_poller poller_;
    memory_account& account_;
    std::uint64_t charged_ = 0;
};

// The least total cost of the assignment, by shortest augmenting paths
// (the Hungarian method in the form of Jonker and Volgenant) on the sparse
// structure of the problem: the persons are matched one at a time, each by
// a Dijkstra search in the reduced costs c - u - v (non-negative on every
// pair, 0 on the pairs matched), and the columns are never scanned whole.
// The search from the persons it has reached to the objects it has not is
// a priced nearest-neighbour query: points of a against the k-d tree of
// the points of b whose price is -v (the objects reached leave the tree for
// the rest of the search); a diagonal copy of b costs a point of b its
// distance to the diagonal and a diagonal copy of a nothing, whatever the
// person, so the copies reached need only the least of their distances
// and two tournament trees. A search that reaches k objects takes
// O(k log(n + m)) time (k-d tree queries, at worst linear each), and the
// potentials move only on what it reached. For order 1 the tree bounds its
// subtrees by tilted prices as well, since the prices near an optimum
// follow the costs' slopes there.
//
// The start is from an auction's prices and assignment, or from zero
// prices (start_from_prices). The worst case stays cubic; the benchmark
// bench/wasserstein_exact.sh measures the common ones.
class exact_assignment {
public:
    exact_assignment(const diagram_assignment& problem, memory_account& account) : problem_(problem) {
        const std::size_t size = problem.size();
        // The vectors below and the tree's: about 14 words per object.
        charged_ = static_cast<std::uint64_t>(size) * 14 * sizeof(double);
        account.charge(charged_, "the exact Wasserstein matching");
        account_ = &account;
        slot_of_.resize(problem.m());
        tree_.build(problem.b(), slot_of_.data());
        keys_.assign(problem.m(), 0.0);
        diagonal_prices_.assign(problem.n(), 0.0);
        free_keys_.assign(problem.m(), 0.0);
        free_diagonal_prices_.assign(problem.n(), 0.0);
        price_.assign(size, 0.0);
        u_.assign(size, 0.0);
        row_of_.assign(size, none);
        col_of_.assign(size, none);
        distance_column_.assign(size, 0.0);
        distance_row_.assign(size, 0.0);
        way_.assign(size, none);
        reached_.assign(size, 0);
        heap_.reserve(size);
    }

    exact_assignment(const exact_assignment&) = delete;
    exact_assignment& operator=(const exact_assignment&) = delete;
    ~exact_assignment() { account_->release(charged_); }

    // From the diagonal, or from an auction's prices and assignment.
    double solve(const std::vector<double>* prices = nullptr, const std::vector<std::size_t>* assigned = nullptr) {
        if (prices == nullptr) {
            start_from_prices(std::vector<double>(problem_.size(), 0.0), nullptr);
        } else {
            start_from_prices(*prices, assigned);
        }
        const std::size_t size = problem_.size();
        for (std::size_t i = 0; i < size; ++i)
            if (col_of_[i] == none) augment(i);
        double total = 0;
        for (std::size_t i = 0; i < size; ++i) total += problem_.cost(i, col_of_[i]);
        return total;
    }

private:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    static constexpr double inf = std::numeric_limits<double>::infinity();

    // From prices (an auction's, or 0) and, when given, the auction's
    // assignment. The diagonal copies of b are all alike, so with an
    // assignment they keep the objects the auction gave them, each object's
    // price lowered until it costs them the least cost + price of their row
    // (which leaves every price feasible for them, and keeps a plateau of
    // identical persons out of the paths). Every other person then takes
    // its best free object if that has reduced cost 0.
    void start_from_prices(const std::vector<double>& prices, const std::vector<std::size_t>* assigned) {
        const std::size_t size = problem_.size();
        const std::size_t n = this->n();
        price_ = prices;
        for (std::size_t j = 0; j < size; ++j) restore(j);
        std::size_t object;
        const std::size_t kept = assigned != nullptr ? n : size;  // persons from here on keep their objects
        if (assigned != nullptr) {
            const double least = best_object(n, object);  // the same for every diagonal copy of b
            for (std::size_t r = n; r < size; ++r) {
                const std::size_t o = (*assigned)[r];
                price_[o] = std::min(price_[o], least - problem_.cost(r, o));
                row_of_[o] = r;
                col_of_[r] = o;
                u_[r] = least;
            }
            for (std::size_t j = 0; j < size; ++j) restore(j);
        }
        // Feasible potentials: u at most the least cost + price of its row
        // (for the copies, also against the rounding of the lowered prices).
        for (std::size_t r = kept; r < size; ++r) u_[r] = std::min(u_[r], best_object(r, object));
        for (std::size_t i = 0; i < kept; ++i) {
            u_[i] = best_object(i, object);
            poller_.tick(64);
        }
        for (std::size_t r = kept; r < size; ++r) remove(col_of_[r]);
        std::vector<std::size_t> taken;
        for (std::size_t i = 0; i < kept; ++i) {
            const double value = best_object(i, object);
            if (object != none && value <= u_[i]) {
                row_of_[object] = i;
                col_of_[i] = object;
                remove(object);
                taken.push_back(object);
            }
            poller_.tick(64);
        }
        for (std::size_t j : taken) restore(j);
        for (std::size_t r = kept; r < size; ++r) restore(col_of_[r]);
    }

    std::size_t n() const { return problem_.n(); }
    std::size_t m() const { return problem_.m(); }

    // An object leaves the structures (its price there +inf) or comes back.
    // The free objects are in the structures a second time, in
    // free_keys_ and free_diagonal_prices_.
    void remove(std::size_t object) {
        if (object < m()) {
            tree_.set_price(slot_of_[object], inf);
            keys_.set(object, inf);
            free_keys_.set(object, inf);
        } else {
            diagonal_prices_.set(object - m(), inf);
            free_diagonal_prices_.set(object - m(), inf);
        }
    }
    void restore(std::size_t object) {
        const bool free = row_of_[object] == none;
        if (object < m()) {
            tree_.set_price(slot_of_[object], price_[object]);
            const double key = problem_.diagonal_b(object) + price_[object];
            keys_.set(object, key);
            free_keys_.set(object, free ? key : inf);
        } else {
            diagonal_prices_.set(object - m(), price_[object]);
            free_diagonal_prices_.set(object - m(), free ? price_[object] : inf);
        }
    }

    // The least cost + price of `person` over the objects in the
    // structures, and that object (none when there is none).
    double best_object(std::size_t person, std::size_t& object) const {
        double diagonal;
        double ignored;
        std::size_t at;
        diagonal_prices_.least_two(diagonal, at, ignored);
        std::size_t diagonal_object = m() + at;
        double point;
        std::size_t point_object;
        if (person < n()) {
            const priced_point_tree::best_two found = tree_.least(problem_.a()[person], problem_.metric());
            point = found.first;
            point_object = found.first_id < 0 ? none : static_cast<std::size_t>(found.first_id);
            diagonal += problem_.diagonal_a(person);
        } else {
            keys_.least_two(point, point_object, ignored);
        }
        if (point <= diagonal && point < inf) {
            object = point_object;
            return point;
        }
        object = diagonal < inf ? diagonal_object : none;
        return diagonal;
    }

    // The two least cost + price of `person` over the objects in the
    // structures, and the object of the least (none when there is none).
    void best_two_objects(std::size_t person, std::size_t& object, double& first, double& second) const {
        double diagonal_first;
        double diagonal_second;
        std::size_t at;
        diagonal_prices_.least_two(diagonal_first, at, diagonal_second);
        double point_first;
        double point_second;
        std::size_t point_object;
        if (person < n()) {
            const priced_point_tree::best_two found = tree_.search(problem_.a()[person], problem_.metric());
            point_first = found.first;
            point_second = found.second;
            point_object = found.first_id < 0 ? none : static_cast<std::size_t>(found.first_id);
            diagonal_first += problem_.diagonal_a(person);
            diagonal_second += problem_.diagonal_a(person);
        } else {
            keys_.least_two(point_first, point_object, point_second);
        }
        if (point_first <= diagonal_first && point_first < inf) {
            object = point_object;
            first = point_first;
            second = std::min(point_second, diagonal_first);
        } else if (diagonal_first < inf) {
            object = m() + at;
            first = diagonal_first;
            second = std::min(diagonal_second, point_first);
        } else {
            object = none;
            first = second = inf;
        }
    }

    struct entry {
        double key;
        std::size_t person;
        std::size_t object;
        bool operator<(const entry& other) const { return key > other.key; }  // a min-heap
    };

    // The Dijkstra search from the free person `start` to a free object,
    // the potentials moved and the path augmented.
    void augment(std::size_t start) {
        reached_columns_.clear();
        reached_rows_.clear();
        heap_.clear();
        // The least d - u (+ the distance to the diagonal, for points of
        // a) of the persons reached, for the diagonal copies' costs.
        double points_least = inf;  // points of a: d - u + their diagonal cost
        std::size_t points_person = none;
        double copies_least = inf;  // diagonal copies of b: d - u
        std::size_t copies_person = none;
        auto query = [&](std::size_t person) {
            const priced_point_tree::best_two found = tree_.least(problem_.a()[person], problem_.metric());
            if (found.first_id < 0) return;
            const double d = distance_row_[person];
            heap_.push_back(entry{std::max(d, d - u_[person] + found.first), person,
                                  static_cast<std::size_t>(found.first_id)});
            std::push_heap(heap_.begin(), heap_.end());
        };
        auto reach_row = [&](std::size_t person, double d) {
            distance_row_[person] = d;
            reached_rows_.push_back(person);
            if (person < n()) {
                query(person);
                const double value = d - u_[person] + problem_.diagonal_a(person);
                if (value < points_least) {
                    points_least = value;
                    points_person = person;
                }
            } else if (d - u_[person] < copies_least) {
                copies_least = d - u_[person];
                copies_person = person;
            }
        };
        reach_row(start, 0.0);
        double total;
        std::size_t sink;
        for (;;) {
            poller_.tick(64);
            // The heap's least entry whose object the search has not reached.
            while (!heap_.empty() && reached_[heap_.front().object]) {
                const std::size_t person = heap_.front().person;
                std::pop_heap(heap_.begin(), heap_.end());
                heap_.pop_back();
                query(person);
            }
            double key = heap_.empty() ? inf : heap_.front().key;
            std::size_t object = heap_.empty() ? none : heap_.front().object;
            std::size_t from = heap_.empty() ? none : heap_.front().person;
            bool from_heap = !heap_.empty();
            double diagonal;
            double ignored;
            std::size_t at;
            diagonal_prices_.least_two(diagonal, at, ignored);
            const double diagonal_from = std::min(points_least, copies_least);
            if (diagonal < inf && diagonal_from + diagonal < key) {
                const std::size_t person = points_least <= copies_least ? points_person : copies_person;
                key = std::max(distance_row_[person], diagonal_from + diagonal);
                object = m() + at;
                from = person;
                from_heap = false;
            }
            double to_point;
            std::size_t point_at;
            keys_.least_two(to_point, point_at, ignored);
            if (copies_person != none && to_point < inf && copies_least + to_point < key) {
                key = std::max(distance_row_[copies_person], copies_least + to_point);
                object = point_at;
                from = copies_person;
                from_heap = false;
            }
            // A free object reached through the diagonal copies at no more
            // than the least key ends the search at once: among objects
            // of equal distance the search may take any, and the free ones
            // spare it the plateaus of ties that diagonal copies make.
            const double free_diagonal = free_diagonal_prices_.least();
            if (free_diagonal < inf && diagonal_from < inf && diagonal_from + free_diagonal <= key) {
                std::size_t position;
                free_diagonal_prices_.least_two(diagonal, position, ignored);
                const std::size_t person = points_least <= copies_least ? points_person : copies_person;
                key = std::max(distance_row_[person], diagonal_from + free_diagonal);
                object = m() + position;
                from = person;
                from_heap = false;
            }
            const double free_point = free_keys_.least();
            if (copies_person != none && free_point < inf && copies_least + free_point <= key) {
                std::size_t position;
                free_keys_.least_two(to_point, position, ignored);
                key = std::max(distance_row_[copies_person], copies_least + free_point);
                object = position;
                from = copies_person;
                from_heap = false;
            }
            if (object == none) throw std::logic_error("the exact matching found no object to reach");
            if (from_heap) {
                std::pop_heap(heap_.begin(), heap_.end());
                heap_.pop_back();
            }
            reached_[object] = 1;
            distance_column_[object] = key;
            way_[object] = from;
            reached_columns_.push_back(object);
            remove(object);
            if (from_heap) query(from);
            if (row_of_[object] == none) {
                total = key;
                sink = object;
                break;
            }
            reach_row(row_of_[object], key);
        }
        // Potentials: what was reached closer than the sink moves by the
        // difference, which keeps every reduced cost non-negative and makes
        // the path's pairs 0.
        for (std::size_t object : reached_columns_) {
            price_[object] += total - distance_column_[object];
            reached_[object] = 0;
            restore(object);
        }
        for (std::size_t person : reached_rows_) u_[person] += total - distance_row_[person];
        for (std::size_t object = sink;;) {
            const std::size_t person = way_[object];
            const std::size_t previous = col_of_[person];
            row_of_[object] = person;
            col_of_[person] = object;
            if (person == start) break;
            object = previous;
        }
        restore(sink);  // no longer free
    }

    const diagram_assignment& problem_;
    memory_account* account_ = nullptr;
    std::uint64_t charged_ = 0;
    priced_point_tree tree_;
    std::vector<std::uint32_t> slot_of_;
    tournament keys_;             // cost of a diagonal copy + price, for each point of b
    tournament diagonal_prices_;  // price of each diagonal copy of a
    tournament free_keys_;        // the same for the free objects alone
    tournament free_diagonal_prices_;
    std::vector<double> price_;   // -v of each object
    std::vector<double> u_;
    std::vector<std::size_t> row_of_;
    std::vector<std::size_t> col_of_;
    std::vector<double> distance_column_;
    std::vector<double> distance_row_;
    std::vector<std::size_t> way_;
    std::vector<unsigned char> reached_;
    std::vector<std::size_t> reached_columns_;
    std::vector<std::size_t> reached_rows_;
    std::vector<entry> heap_;
    cancellation_poller poller_;
};

inline double exact_assignment_cost(const diagram_assignment& problem, memory_account& account,
                                    const std::vector<double>* prices = nullptr,
                                    const std::vector<std::size_t>* assigned = nullptr) {
    exact_assignment solver(problem, account);
    return solver.solve(prices, assigned);
}

// Up to this many persons the exact method is the faster.
constexpr std::size_t exact_assignment_limit = 100;

// The q-th power of the distance and of its lower bound, of diagrams
// already scaled (see wasserstein_distance_detailed), the classes that
// never die included; `exact` as in wasserstein_result.
// `upper` bounds the optimal cost (+inf when unknown): every cost is capped
// at twice it, which no optimal matching comes near, and at a value low
// enough that no sum of the costs of a problem overflows. The cap also
// keeps the auction's prices, and so its epsilon, on the scale of the
// optimum.
inline void scaled_wasserstein_cost(const persistence_diagram& x, const persistence_diagram& y, double q, double p,
                                    double relative_error, wasserstein_method method, double upper, double& cost,
                                    double& lower, bool& exact) {
    ground_metric metric(p, q);
    const std::vector<diagram_point> a = x.off_diagonal_points();
    const std::vector<diagram_point> b = y.off_diagonal_points();
    if (a.size() >= std::numeric_limits<std::uint32_t>::max() || b.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a diagram has too many points");
    const double terms = static_cast<double>(a.size() + b.size() + x.infinite_births().size()) + 1;
    double cap = std::numeric_limits<double>::max() / (8 * terms);
    metric.set_cap(cap);
    if (!(upper < cap / 2)) {
        // Everything to the diagonal, the classes that never die matched.
        upper = infinite_wasserstein_cost(x, y, metric);
        for (const diagram_point& point : a) upper += metric.diagonal_cost(point);
        for (const diagram_point& point : b) upper += metric.diagonal_cost(point);
    }
    if (upper < cap / 2) cap = std::max(2 * upper, std::numeric_limits<double>::min());
    metric.set_cap(cap);
    const double infinite_cost = infinite_wasserstein_cost(x, y, metric);
    const diagram_assignment problem(a, b, metric);
    memory_account account;
    if (method == wasserstein_method::automatic)
        method = relative_error == 0 || problem.size() <= exact_assignment_limit ? wasserstein_method::exact
                                                                                 : wasserstein_method::auction;
    exact = true;
    if (a.empty() || b.empty() || problem.all_to_diagonal() == 0) {
        cost = lower = problem.all_to_diagonal();
    } else if (method == wasserstein_method::exact) {
        if (problem.size() <= exact_assignment_limit) {
            cost = lower = exact_assignment_cost(problem, account);
        } else {
            // The prices of an auction to 1% start the Hungarian method.
            wasserstein_auction auction(problem, infinite_cost, 0.01, account);
            double ignored;
            const bool priced = auction.run(cost, ignored);
            cost = lower = priced ? exact_assignment_cost(problem, account, &auction.prices(), &auction.assignment())
                                  : exact_assignment_cost(problem, account);
        }
    } else {
        wasserstein_auction auction(problem, infinite_cost, relative_error, account);
        if (auction.run(cost, lower)) {
            exact = cost == lower;
        } else {
            cost = lower = exact_assignment_cost(problem, account);
        }
    }
    cost += infinite_cost;
    lower = std::max(lower, 0.0) + infinite_cost;
    if (cost == lower) exact = true;
}

}  // namespace diagram_detail

// The Wasserstein distance of order q with the L_p ground metric (see the
// top of the file). relative_error = 0 or wasserstein_method::exact gives
// the exact distance; otherwise the automatic method is exact up to
// diagram_detail::exact_assignment_limit points in all and the auction
// beyond, whose result is at most (1 + relative_error) times the distance.
// +inf when the diagrams have different numbers of classes that never die.
//
// The distance is homogeneous, so it is computed on the diagrams divided
// twice: by a power of two of the largest |coordinate|, after which no
// difference of coordinates overflows; then by a scale near the distance.
// Up to order 512 that is first the power of two above U, the largest of
// the distances to the diagonal and of the births of the classes that
// never die matched: W <= 2 N^(1/q) U for N points in all, so no cost of
// an optimal matching overflows, and unless the total is tiny beside U
// nothing is lost by underflow. Otherwise (a total below 2^-800, or a
// larger order) the scale is the bottleneck distance B of the diagrams (a
// power of two of it up to order 512): B <= W <= N^(1/q) B, so every cost
// of an optimal matching is at most N 2^q and the total at least 1. The
// q-th powers then neither overflow nor lose anything by underflow, for
// every finite order and ground metric. Powers of two keep the arithmetic
// exact.
inline wasserstein_result wasserstein_distance_detailed(const persistence_diagram& x, const persistence_diagram& y,
                                                        double q = 1.0,
                                                        double p = std::numeric_limits<double>::infinity(),
                                                        double relative_error = 0.01,
                                                        wasserstein_method method = wasserstein_method::automatic) {
    if (!(relative_error >= 0) || std::isinf(relative_error))
        throw std::invalid_argument("the relative error must be a finite number, at least 0");
    const ground_metric checked(p, q);
    wasserstein_result result;
    if (x.infinite_births().size() != y.infinite_births().size()) {
        result.distance = result.lower_bound = std::numeric_limits<double>::infinity();
        return result;
    }
    const double magnitude = std::max(x.largest_magnitude(), y.largest_magnitude());
    if (magnitude == 0) return result;
    const double first = std::ldexp(1.0, std::ilogb(magnitude));
    const persistence_diagram sx = x.scaled(first);
    const persistence_diagram sy = y.scaled(first);
    double cost;
    double lower;
    bool exact;
    auto finish = [&](double second) {
        result.distance = std::pow(cost, 1.0 / q) * second * first;
        result.lower_bound = std::pow(lower, 1.0 / q) * second * first;
        result.exact = exact;
        return result;
    };
    if (q <= 512) {
        double upper = infinite_bottleneck(sx, sy);
        for (const persistence_diagram* d : {&sx, &sy})
            for (const diagram_point& point : d->points()) upper = std::max(upper, linf_to_diagonal(point));
        if (upper == 0) return result;
        const double second = std::ldexp(1.0, std::ilogb(upper) + 1);
        diagram_detail::scaled_wasserstein_cost(sx.scaled(second), sy.scaled(second), q, p, relative_error, method,
                                                std::numeric_limits<double>::infinity(), cost, lower, exact);
        if (cost >= 0x1p-800) return finish(second);
    }
    const double bottleneck = bottleneck_distance(sx, sy);
    if (bottleneck == 0) return result;
    // The L_p distances are at most 2^(1/p) times the L_inf ones, so the
    // bottleneck matching costs at most N (2^(1/p) B / second)^q.
    const double widening = std::isinf(p) ? 1.0 : std::pow(2.0, 1.0 / p);
    const double second = q <= 512 ? std::ldexp(1.0, std::ilogb(bottleneck)) : bottleneck * widening;
    const double points = static_cast<double>(sx.points().size() + sy.points().size() + sx.infinite_births().size());
    const double upper = points * std::pow(widening * bottleneck / second, q);
    diagram_detail::scaled_wasserstein_cost(sx.scaled(second), sy.scaled(second), q, p, relative_error, method, upper,
                                            cost, lower, exact);
    return finish(second);
}

inline double wasserstein_distance(const persistence_diagram& x, const persistence_diagram& y, double q = 1.0,
                                   double p = std::numeric_limits<double>::infinity(),
                                   double relative_error = 0.01,
                                   wasserstein_method method = wasserstein_method::automatic) {
    return wasserstein_distance_detailed(x, y, q, p, relative_error, method).distance;
}

}  // namespace mosk

#endif
