// R's own random number generator as the random source of the landmark
// selection of persistent_homology() (and of its representatives), so that
// set.seed() gives the same landmarks on every platform. The six entry
// points keep the C library's generator (inst/include/mosk/COMPATIBILITY.md,
// `landmark-c-rand`).
#ifndef KVEL_R_GENERATOR_H
#define KVEL_R_GENERATOR_H

#include "r_boundary.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <R_ext/Random.h>

#include <mosk/metric/landmark_selection.hpp>
#include <mosk/metric/metric_spaces.hpp>

namespace kvel_boundary {

// R's generator held for the draws of one selection: GetRNGstate() when
// made, PutRNGstate() on every way out, so that the draws taken before an
// error or an interrupt still advance .Random.seed. finish() saves the state
// on success (an R error there is reported as usual); the destructor saves
// it when an exception leaves the selection.
class r_generator_scope {
public:
    r_generator_scope() {
        auto get = []() -> SEXP {
            GetRNGstate();
            return R_NilValue;
        };
        call_r(get);
    }
    ~r_generator_scope() {
        if (saved_) return;
        auto put = []() -> SEXP {
            PutRNGstate();
            return R_NilValue;
        };
        (void)call_r_in_cleanup(put);
    }
    r_generator_scope(const r_generator_scope&) = delete;
    r_generator_scope& operator=(const r_generator_scope&) = delete;

    void finish() {
        saved_ = true;
        auto put = []() -> SEXP {
            PutRNGstate();
            return R_NilValue;
        };
        call_r(put);
    }

private:
    bool saved_ = false;
};

// One draw from R's generator: R_unif_index(n), the index that
// sample.int(n, 1) - 1 gives from the same state, under the sample.kind in
// force (rejection sampling on random bits, R's default since 3.6.0, or
// floor(n * unif_rand()) under "Rounding"). R_unif_index returns less than
// n; a user-supplied generator that returns 1 would give n under "Rounding",
// which is taken as n - 1. unif_rand raises no R error. Only the thread that
// made the r_draw may call it: the selection draws on the calling thread,
// and any other thread is refused before it reaches R.
class r_draw {
public:
    unsigned long long operator()(unsigned long long n) const {
        if (std::this_thread::get_id() != owner_)
            throw std::logic_error("R's random number generator was called from a worker thread");
        const double index = R_unif_index(static_cast<double>(n));
        const unsigned long long k = index > 0 ? static_cast<unsigned long long>(index) : 0;
        return k < n ? k : n - 1;
    }

private:
    std::thread::id owner_ = std::this_thread::get_id();
};

// The randomised max-min selection drawing from R's generator; an empty
// space has no landmark and leaves the generator alone. The landmark choice
// that persistent_homology() hands to the library's pipelines.
struct r_landmarks {
    std::vector<unsigned long long> operator()(const mosk::finite_metric_space<double>& space,
                                               unsigned long long landmark_count,
                                               unsigned long long candidate_count) const {
        if (space.size() == 0) return {};
        r_generator_scope generator;
        std::vector<unsigned long long> landmarks =
            mosk::select_landmarks(space, landmark_count, candidate_count, r_draw());
        generator.finish();
        return landmarks;
    }
};

}  // namespace kvel_boundary

#endif
