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

# The persistence call of persistent_homology() on a matrix: `kind`
# "points" (Euclidean distance) or "distances"; `...` adds to the request.
persistence_call <- function(x, kind, method, max_dimension = 1L, cut = Inf, ...) {
  request <- list(input = kind, method = method, max_dimension = as.integer(max_dimension),
                  threshold = as.double(cut), ...)
  if (kind == "points") request <- c(request, list(distance_code = 1L, power = 2))
  kvel:::native_persistence(x, request, 1L)
}

# The witness run of the persistence call with `landmark_count` landmarks
# and `candidate_count` candidates, from the state R's generator is in.
witness_call <- function(x, landmark_count, candidate_count, kind = "distances", ...) {
  persistence_call(x, kind, "witness", landmarks = as.integer(landmark_count),
                   candidates = as.integer(candidate_count), ...)
}

# The landmarks the library chooses from R's generator, as
# persistent_homology() does: list(landmarks = the distinct 1-based point
# indices, ascending; count = the number used; state = .Random.seed after).
# Each witness run below starts from the generator's state on entry; with
# vertex value n + 1 on the landmarks found so far and i on any other point
# i, the earliest birth of dimension 0 is the smallest landmark not yet
# found (a landmark enters with the value of its point), n + 1 once all are.
chosen_landmarks <- function(x, landmark_count, candidate_count, kind = "distances") {
  n <- nrow(x)
  start <- get(".Random.seed", envir = globalenv())
  found <- integer(0)
  repeat {
    assign(".Random.seed", start, envir = globalenv())
    values <- as.double(seq_len(n))
    values[found] <- n + 1
    r <- witness_call(x, landmark_count, candidate_count, kind, max_dimension = 0L,
                      vertex_values = values)
    first <- if (nrow(r$barcode) == 0L) n + 1 else min(r$barcode[, 2])
    if (first > n) break
    found <- c(found, as.integer(first))
  }
  list(landmarks = found, count = r$landmark_count,
       state = get(".Random.seed", envir = globalenv()))
}

# The values of the lazy witness filtration (nu = 2) on the 1-based
# landmarks of the distance matrix d, written out from its definition: for a
# witness w (every point), m(w) is its distance to its second nearest
# landmark; the edge between landmarks a and b enters at the least over the
# witnesses of max(0, max(d(w, a), d(w, b)) - m(w)). Returns the matrix of
# these values between the landmarks, 0 on its diagonal.
literal_witness_values <- function(d, landmarks) {
  to <- d[, landmarks, drop = FALSE]
  k <- length(landmarks)
  e <- matrix(0, k, k)
  if (k < 2L) return(e)
  second <- apply(to, 1L, function(r) sort(r)[2L])
  for (a in seq_len(k - 1L)) {
    for (b in (a + 1L):k) {
      e[a, b] <- e[b, a] <- min(pmax(0, pmax(to[, a], to[, b]) - second))
    }
  }
  e
}

# The witness barcode (endpoint matrix) on the given distinct 1-based
# landmarks of the distance matrix d: the flag filtration of the literal
# witness values, as the persistence call computes a Rips barcode of them,
# with `infinite_death` for the deaths that never happen (as.matrix() of a
# barcode with layout = "entry_points" puts the threshold there).
literal_witness <- function(d, landmarks, max_dimension = 1L, cut = Inf, infinite_death = Inf) {
  b <- persistence_call(literal_witness_values(d, landmarks), "distances", "rips",
                        max_dimension, cut)$barcode
  b[b[, 3] == Inf, 3] <- infinite_death
  b
}
