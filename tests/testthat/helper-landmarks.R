# The randomised max-min landmark selection written out from its definition,
# on a full distance matrix d (d[i, j] = distance from point i to point j),
# with the draws of R's generator: a draw is sample.int(n, 1) - 1, an index
# in [0, n). Returns 1-based point indices in the order chosen.
#
# The first landmark is one draw. Each further landmark is the winner of a
# pass over the candidates: every point in ascending order when n <=
# candidate_count, otherwise candidate_count draws. A candidate's distance to
# the landmarks is the running minimum over the list (distance to the first
# landmark, replaced only by a strictly smaller one, so NaN never replaces
# and a NaN first distance stays); the first candidate strictly farther than
# every earlier one wins, point 0 when none is at a positive distance.
literal_landmarks <- function(d, landmark_count, candidate_count) {
  n <- nrow(d)
  if (n == 0L) return(integer(0))
  draw <- function(count) sample.int(n, count, replace = TRUE) - 1L
  chosen <- draw(1L)
  while (length(chosen) < max(landmark_count, 1L)) {
    candidates <- if (n <= candidate_count) seq_len(n) - 1L else draw(candidate_count)
    nearest <- d[chosen[1L] + 1L, candidates + 1L]
    for (landmark in chosen[-1L]) {
      other <- d[landmark + 1L, candidates + 1L]
      closer <- (other < nearest) %in% TRUE
      nearest[closer] <- other[closer]
    }
    # The first strictly largest positive value wins; NaN never does.
    farthest <- ifelse(is.na(nearest), -Inf, nearest)
    winner <- if (any(farthest > 0)) candidates[which.max(farthest)] else 0L
    chosen <- c(chosen, winner)
  }
  chosen + 1L
}

# The landmarks the library chooses from R's generator, as
# persistent_homology() does; `kind` 0 for points, 1 for distances.
native_landmarks <- function(x, landmark_count, candidate_count, kind = 1L,
                             distance_code = 1L, power = 2) {
  .Call("kvel_landmarks_internal", x, kind, as.integer(landmark_count),
        as.integer(candidate_count), distance_code, power, PACKAGE = "kvel")
}

# The witness barcode (endpoint matrix) on the given 1-based landmarks, with
# `infinite_death` for the deaths that never happen (as.matrix() of a
# barcode with layout = "entry_points" puts the threshold there).
native_witness <- function(x, landmarks, max_dimension = 1L, cut = Inf,
                           kind = 1L, distance_code = 1L, power = 2,
                           infinite_death = Inf) {
  b <- .Call("kvel_witness_internal", x, kind, as.integer(landmarks),
             as.integer(max_dimension), as.double(cut), distance_code, power,
             PACKAGE = "kvel")
  b[b[, 3] == Inf, 3] <- infinite_death
  b
}
