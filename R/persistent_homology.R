#' Persistent homology of a point cloud, a distance matrix, an image, a graph or a filtration
#'
#' Computes the barcode (persistence intervals, with coefficients in the
#' field of two elements or, with `field`, in any prime field Z/p) of a
#' finite metric space by the Vietoris-Rips filtration,
#' the lazy witness filtration or the distance to measure (DTM) filtration;
#' of points in the plane or in space by the alpha filtration (`method =
#' "alpha"`, see [alpha_filtration]); of an image or other array by its
#' cubical complex (`method = "cubical"`, see [cubical_persistence]); of a
#' weighted graph by its clique filtration; of a time series by a delay
#' embedding; or of a filtration of one's own made by
#' [simplicial_filtration()]. It returns a [`kvel_barcode`][kvel_barcode]
#' data frame with one row per interval.
#'
#' @section Inputs:
#' * a numeric (or logical) **matrix** or **data frame** of points, one point
#'   per row and one coordinate per column; the distance between two points is
#'   chosen with `distance` (and `p`);
#' * a **`dist` object**, as made by [stats::dist()] or [stats::as.dist()];
#' * a square **distance matrix** given with `is_distance = TRUE`
#'   (equivalently, `as.dist(m)`). It must be symmetric, without missing or
#'   negative entries; the diagonal is ignored and `Inf` means "never joined";
#' * an undirected **igraph graph** or an **edge list** with
#'   `method = "graph"` (see Graphs);
#' * a **time series** (a `ts` object or a numeric vector) with `embedding`
#'   (see Time series);
#' * a [`kvel_filtration`][simplicial_filtration] (see [simplicial_filtration()]).
#' * an **image** (a matrix given with `method = "cubical"`) or a numeric
#'   **array** of any dimension: the barcode of its cubical complex (see
#'   [cubical_persistence]).
#'
#' @section Methods:
#' * `"rips"`: the Vietoris-Rips filtration on all points. Exact, but its size
#'   grows quickly with the number of points and with `max_dimension`.
#' * `"witness"`: the lazy witness filtration on `landmarks` points chosen by a
#'   randomised max-min selection that examines at most `candidates` random
#'   points per landmark; every point acts as a witness. An approximation whose
#'   size depends on the number of landmarks only.
#' * `"auto"` (the default): Vietoris-Rips for at most 100 points and
#'   wherever an estimate of its cost fits: about 3 seconds on one thread and
#'   half the memory limit ([kvel_memory_limit()]). The estimate samples the
#'   points: the work's cut-off (the smaller of `threshold` and a bound on
#'   the enclosing radius, beyond which nothing changes), the share of the
#'   pairs and of the sets of `max_dimension + 2` points within it, hence
#'   the number of simplices of dimension `max_dimension + 1` the reduction
#'   looks at, and the bytes of the distances and of the columns. It counts
#'   simplices, not the reduction's additions, which on points near a curve
#'   (a noisy circle, say) can take several times longer. Where exact Rips
#'   does not fit, the sparse Rips filtration with `eps = 0.5` (see Sparse
#'   Rips: every bar within a factor 2 of the exact barcode) wherever the
#'   distances are finite and its own estimate fits the same budget: its
#'   edges per point, counted on the
#'   sparse filtrations of a fixed sample of 512 points and of 256 of those
#'   and extended to all points at the rate between the two in the logarithm
#'   of the number of points (and for `max_dimension` 2 or more, the
#'   simplices of that dimension per point); it leaves `threshold` out. The
#'   barcode then records `approximation = 0.5`, as a sparse filtration asked
#'   for by name does, and `print()` and `summary()` show the bound.
#'   Otherwise the lazy
#'   witness filtration with `2 * ceiling(sqrt(n))` landmarks (for at most
#'   1000 points) or 100 landmarks (beyond), examining 1000 candidates per
#'   landmark. Neither estimate draws from R's generator. The reason for the
#'   choice, with the estimates that decided (and `eps` when it is sparse),
#'   is kept in the attribute `choice` and printed with the barcode.
#'   `landmarks` and `candidates` cannot be changed with `"auto"`.
#' * `"rips"` with `approximation = eps` above 0: the sparse Vietoris-Rips
#'   filtration (see Sparse Rips), far smaller, with a barcode within a
#'   known factor of the exact one.
#' * `"dtm"`: the distance to measure filtration (see Distance to measure),
#'   on all points.
#' * `"graph"`: for a matrix or data frame, `x` is an edge list (see Graphs).
#' * `"alpha"`: for points in the plane or in space, the alpha filtration,
#'   whose values are radii (half those of Rips); see [alpha_filtration].
#' * `"cubical"`: for a matrix or data frame, `x` is an image, and the
#'   barcode is that of its cubical complex; see [cubical_persistence].
#'
#' With `"witness"`, `landmarks` and `candidates` default to the values the
#' automatic choice takes (the number of landmarks is at most the number of
#' points).
#'
#' An argument that the method or the input does not use (`landmarks` with
#' `"rips"`, `distance` with a distance matrix, `k` with a graph) is an
#' error of class `kvel_argument_error` that names it, unless it is given
#' its default value (`landmarks = NULL`, `distance = "euclidean"`, or
#' `shorten = 0`), which asks for nothing: so a function of one's own can
#' pass its arguments on whatever the method.
#'
#' @section Sparse Rips:
#' `method = "rips", approximation = eps` (`0 < eps < 1`) computes the
#' sparse Rips filtration of Sheehy (2013) in the flag-complex form of
#' Cavanna, Jahanseir and Sheehy (2015), the construction of GUDHI's
#' `SparseRipsComplex`. The points are ordered by a greedy permutation (each
#' point the farthest from those before it, starting from the first point),
#' each with its insertion radius `l(p)`, its distance to the points before
#' it. At scale `t` a point reaches `min(t / 2, l(p) / eps)`, and the edge
#' between `p` and `q` enters when their reaches add up to their distance
#' (never if they cannot): at the distance itself while `d(p, q) <= 2 min(l(p),
#' l(q)) / eps`, later otherwise. As in Sheehy's construction, a point `q` is
#' dead from `2 l(q) / (eps (1 - eps))` on and takes no new edge: an edge
#' entering after that time for its endpoint of smaller radius is left out.
#' This changes no bar (a dead point is dominated by a nearby point of larger
#' radius, so taking it out is a strong collapse), and it leaves far fewer
#' edges. `eps = 0` (the default) is the exact Vietoris-Rips filtration.
#'
#' The bound: with `c = 1 / (1 - eps)` (2 for `eps = 0.5`), the sparse and
#' the exact filtrations are interleaved in log scale by the factor `c`, so
#' that their barcodes, in each dimension, can be matched with every matched
#' pair of bars `[b, d)` (exact) and `[b', d')` (sparse) satisfying
#' `b <= b' <= c b` and `d <= d' <= c d`, and every bar left unmatched, in
#' either barcode, satisfying `d <= c b` (a bar born at 0, as every bar of
#' dimension 0, is always matched). This holds for a metric (the distances
#' must satisfy the triangle inequality, as those of points do). The
#' filtration has about `n (1 / eps)^D` edges for `n` points of doubling
#' dimension `D`, instead of `n^2 / 2`.
#'
#' @section Vertex values:
#' `vertex_values = f`, one finite number per point (or graph vertex), turns
#' the flag filtrations (`"rips"`, `"witness"`, `"graph"`, and `"auto"`,
#' which then means Rips or witness as usual) into filtrations of a function
#' on the points: vertex `v` enters at `f(v)`, an edge at the larger of its
#' length (or weight, or witness value) and its two vertices' values, and a
#' triangle or higher simplex when the last of its edges does. For the
#' witness method a landmark takes the value of its point. With a
#' `threshold`, the vertices and simplices of larger value are left out. On
#' a graph, `weights = -Inf` (or `weights = 0` when no value is negative)
#' gives the lower-star filtration of `f`: an edge enters with the later of
#' its vertices.
#'
#' @section Distance to measure:
#' `method = "dtm"` computes the DTM filtration of Anai, Chazal, Glisse, Ike,
#' Inakoshi, Tinarrage and Umeda (2020), less sensitive to outliers than
#' Vietoris-Rips. The distance to measure of a point `x` is
#' `f(x) = sqrt(mean of the squared distances from x to its k nearest points)`,
#' `x` itself counted among them (`k` defaults to
#' `max(1, ceiling(n / 20))`). Balls about the points grow from radius 0 at
#' `t = f(x)` as `(t^power - f(x)^power)^(1 / power)`, and an edge enters
#' when its two balls meet. The values are on the scale of distances, as
#' those of Vietoris-Rips are: twice the `t` of the paper. So the vertex `x`
#' enters at `2 f(x)`, and the edge between `x` and `y`, at distance `d`, at
#' * `power = 1` (the default): `max(2 f(x), 2 f(y), f(x) + f(y) + d)`;
#' * `power = 2`: `2 max(f(x), f(y))` when `d^2 <= |f(x)^2 - f(y)^2|`, else
#'   the larger of that and
#'   `sqrt(((f(x) + f(y))^2 + d^2) * ((f(x) - f(y))^2 + d^2)) / d`;
#' * `power = Inf`: `max(2 f(x), 2 f(y), d)`.
#'
#' Higher simplices enter with their last edge. With `k = 1` every `f(x)` is
#' 0 and the DTM filtration is the Vietoris-Rips filtration. It takes
#' points, data frames, `dist` objects and distance matrices; `vertex_values`
#' do not apply.
#'
#' Anai, H., Chazal, F., Glisse, M., Ike, Y., Inakoshi, H., Tinarrage, R. and
#' Umeda, Y. (2020). DTM-based filtrations. In *Topological Data Analysis*,
#' Abel Symposia 15, 33--66. Springer.
#'
#' @section Graphs:
#' For an undirected **igraph graph** (the igraph package is needed only
#' then), the barcode of its clique (flag) filtration: a vertex enters at 0
#' (or its value, see Vertex values), an edge at its weight, and a clique
#' when its heaviest edge does. `weights` are, when `NULL`, the edge
#' attribute `weight` when the graph has one and 1 for every edge otherwise;
#' or one number per edge (in the order of `igraph::E(x)`), or one for all.
#' Weights must not be missing; an edge of weight `Inf` never enters, and
#' without vertex values no weight may be negative. Self-loops are ignored,
#' and of several edges between the same two vertices the lightest counts.
#' A directed graph is an error: make it undirected first, e.g. with
#' `igraph::as.undirected(x, mode = "collapse", edge.attr.comb = "min")`.
#' `vertex_values` may also name a numeric vertex attribute.
#'
#' An **edge list** is a two-column matrix or data frame of vertex numbers
#' 1, 2, ..., one edge per row, given with `method = "graph"`; `n` is the
#' number of vertices (by default the largest vertex number) and `weights`
#' default to 1.
#'
#' The barcode's attribute `n_points` is the number of vertices of the
#' graph, `n_edges` the number of edges of its filtration (distinct pairs
#' of distinct vertices, of finite weight, within the threshold and above
#' no vertex left out), as the library counts them. The vertices of representative cycles are
#' the graph's vertex numbers; `plot(bars, type = "cycle", data = layout)`
#' draws them on a layout of the graph, e.g. `igraph::layout_nicely(x)`.
#'
#' @section Time series:
#' A univariate `ts` object or a numeric vector `x` with
#' `embedding = c(dimension = m, delay = tau)` is taken as the points of its
#' delay embedding, point `i` being
#' `(x[i], x[i + tau], ..., x[i + (m - 1) tau])` for `i` from 1 to
#' `length(x) - (m - 1) tau`; `embedding = m` means a delay of 1. Then every
#' argument of the matrix method applies (but not `method = "graph"` nor
#' `is_distance`). The barcode keeps the points in its attribute `embedding`,
#' for `plot(bars, type = "cycle", data = attr(bars, "embedding"))`, and
#' `c(dimension, delay, length)` in `delay_embedding`. A multivariate `ts`
#' object is a matrix of points, one row per time.
#'
#' @section The lazy witness filtration:
#' The lazy witness complex of de Silva and Carlsson (2004), with `nu = 2`:
#' the vertices are the landmarks, all present from 0, and every point (a
#' landmark too) is a witness. For a witness `w`, let `m(w)` be its distance
#' to its second nearest landmark (for a landmark, the nearest other one).
#' The edge between landmarks `a` and `b` enters at
#'
#' `min over witnesses w of max(0, max(d(w, a), d(w, b)) - m(w))`,
#'
#' and a triangle or higher simplex enters when the last of its edges does
#' (the flag complex of these edges). A witness whose two nearest landmarks
#' are `a` and `b` puts their edge in at 0, so the landmarks are mostly
#' joined at 0: dimension 0 keeps few bars beyond the one that never dies,
#' and loops can be born at 0. The values are on this relaxed scale, not
#' distances between points. With a `threshold`, only the edges of value
#' strictly below it enter.
#'
#' de Silva, V. and Carlsson, G. (2004). Topological estimation using witness
#' complexes. *Eurographics Symposium on Point-Based Graphics*, 157--166.
#'
#' @section Many clouds:
#' A **list** of clouds (matrices, data frames and `dist` objects, mixed as
#' needed) gives a [`kvel_barcode_list`][kvel_barcode_list] with one barcode
#' per cloud and the names of the list. Every argument applies to every
#' cloud; `distance`, `p` and `is_distance` concern the matrices and data
#' frames only, a `dist` object holding its own distances. An element that
#' is not a cloud, or a cloud that a single call would refuse, stops the
#' whole call with an error naming the element; an empty list gives an
#' empty `kvel_barcode_list`.
#'
#' The clouds are computed by [future.apply::future_lapply()] under the
#' plan set with [future::plan()]: one after the other by default
#' (`plan(sequential)`), side by side with `plan(multisession, workers = 4)`
#' or on a cluster. The seeds of the landmark selection come from
#' `future.seed = TRUE`: each cloud draws from its own parallel-safe stream
#' of R's generator, derived from the state [set.seed()] left, so that the
#' barcodes are the same on every backend for the same seed (but not the
#' same as the barcode of that cloud computed alone). A list that is not
#' empty advances R's generator whatever the method. The memory limit of the
#' calling session ([kvel_memory_limit()] or the option `kvel.memory_limit`)
#' bounds each cloud, wherever it is computed.
#'
#' An interrupt (Ctrl-C, or a time limit) stops the call and the clouds
#' still being computed: on a multisession or local cluster plan the worker
#' processes are ended and the plan is set again with new workers (which
#' takes a moment, and loses anything else those workers held); on a
#' multicore plan the forked workers are reset. Workers on other machines
#' finish the cloud they hold.
#'
#' Each cloud runs on `threads` threads when that argument is given. When it
#' is not, a cloud gets the usual default on the sequential plan
#' ([kvel_threads()]), and **one thread**
#' on any other plan, whose workers already share the cores; give `threads`
#' to use more, e.g. with fewer workers than cores.
#'
#' Progress is reported through [progressr::progressor()], one step per
#' cloud; it is silent unless progress handlers are on, e.g. with
#' [progressr::with_progress()] or `progressr::handlers(global = TRUE)`.
#'
#' @section Reproducibility:
#' The landmark selection is random, and draws from R's random number
#' generator: [set.seed()] makes the landmarks, and so the barcode, the same
#' on every platform. Each draw is the index `sample.int(n, 1) - 1` would
#' give (`n` the number of points), so it follows [RNGkind()], its
#' `sample.kind` included. The first landmark takes one draw; each further
#' one takes `candidates` draws when there are more than `candidates`
#' points, and none otherwise (every point is examined). The draws made
#' before an error or an interrupt still advance R's random state. The Rips
#' filtration is deterministic and, for a single cloud, leaves R's random
#' state untouched (for a list of clouds, see Many clouds).
#'
#' The six `.Call` entry points (`lw_euclidean_kvel`, `default_metric_kvel`
#' and the others, for native callers) choose their landmarks with the C
#' library's `rand()` instead, as the caller left it: under the same seed
#' their witness barcodes are not those of `persistent_homology()`.
#'
#' @section Long computations:
#' A computation stops on an interrupt (Ctrl-C, or a limit set with
#' [setTimeLimit()]) within a fraction of a second and frees its memory. One
#' that would hold more memory than [kvel_memory_limit()] allows stops with
#' an error of class `kvel_memory_error` that says how much memory it needed;
#' a `threshold`, a lower `max_dimension` or `method = "witness"` needs less.
#'
#' @section Threads:
#' The distances, the landmark selection, the witness filtration and the
#' reduction run on `threads` threads. The barcode is the same, bit for bit,
#' for every number of threads, and so are the witness landmarks for a given
#' seed. Only the calling thread deals with R: an interrupt stops every
#' thread. Dimension 0 and a column of the reduction that needs many
#' additions use the threads less well than the rest.
#'
#' @section Coefficients:
#' The homology is computed with coefficients in the field Z/p of the prime
#' `field` (2, the field of two elements, by default), for every method and
#' input. Over Z/2 some spaces
#' cannot be told apart that another field separates: the real projective
#' plane has a loop and a two-dimensional class over Z/2, none over Z/3 or
#' any other odd prime (its first homology over the integers is Z/2, torsion
#' that only Z/2 sees); the Klein bottle has two loops and a
#' two-dimensional class over Z/2, one loop and nothing in dimension 2 over
#' Z/3. So the bars that appear or vanish between `field = 2` and
#' `field = 3` show torsion, and a long bar present over both fields is no
#' artefact of the field. The barcode records the field in its attribute
#' `field`; printing and [summary()][summary.kvel_barcode] name it when it
#' is not 2. Representatives are found over the same field, each simplex
#' with its coefficient (see [representative()]); the cycles of cubical
#' complexes and of the alpha filtration are found over Z/2 only.
#'
#' @section Distances:
#' `distance` takes the names of [stats::dist()], abbreviated as there:
#' `"euclidean"`, `"maximum"`, `"manhattan"`, `"canberra"`, `"binary"` and
#' `"minkowski"` (with power `p`). The Canberra distance is the sum of
#' `|x_k - y_k| / |x_k + y_k|` over the coordinates where `x_k + y_k` is not 0;
#' the binary distance is the share of coordinates non-zero in exactly one of
#' the two points among those non-zero in at least one. Unlike
#' [stats::dist()], missing coordinates are not allowed.
#'
#' Distances are computed at any scale of the coordinates, from the smallest
#' doubles to the largest: a pair whose plain sum of squares (or of powers)
#' would overflow or underflow is measured on its differences scaled by a
#' power of two, so that a cloud multiplied by `2^k` gives the barcode
#' multiplied by `2^k` exactly (the Minkowski distance to rounding). A
#' distance past the largest double (about
#' `1.8e308`), such as the maximum distance between `1e308` and `-1e308`,
#' is an error of class `kvel_input_error` naming its size, never an edge
#' that does not enter.
#'
#' @param x Points (a numeric matrix or data frame, one point per row), a
#'   `dist` object, a square distance matrix with `is_distance = TRUE`, or a
#'   list of these (see Many clouds); an igraph graph or an edge list (see
#'   Graphs); a time series (see Time series); a `kvel_filtration`.
#' @param max_dimension Highest homology dimension to compute: a whole number,
#'   0 or more. Dimension 1 (loops) is the default. A complex on `n` points
#'   (or landmarks) has no homology above dimension `n - 2`, so a larger
#'   value is lowered to `n - 2` with a message. Without a cut-off, a
#'   complex whose simplices below the top dimension alone (16 bytes each)
#'   would pass [kvel_memory_limit()] is refused at once with a
#'   `kvel_memory_error`.
#' @param threshold Filtration cut-off: no edge with a larger filtration value
#'   enters (for Vietoris-Rips: no two points farther apart are joined; for a
#'   graph: no heavier edge). A non-negative number; `Inf` (the default) for
#'   no cut-off. Classes still alive at the cut-off get `death = Inf`.
#' @param approximation `0` (the default) for the exact Vietoris-Rips
#'   filtration, or the `eps` of the sparse Rips filtration (`method =
#'   "rips"`, `0 < eps < 1`; see Sparse Rips).
#' @param method `"auto"`, `"rips"`, `"witness"` or `"dtm"`, and for a matrix
#'   or data frame also `"graph"`, `"alpha"` or `"cubical"` (see Methods).
#'   All but `"alpha"` and `"cubical"` may be abbreviated.
#' @param distance Distance between points: one of `"euclidean"`, `"maximum"`,
#'   `"manhattan"`, `"canberra"`, `"binary"`, `"minkowski"`; may be
#'   abbreviated. Only for point inputs.
#' @param p The power of the Minkowski distance, a positive number.
#' @param landmarks Number of landmarks of the witness filtration, a whole
#'   number, at least 1; `NULL` for the default. More landmarks than the
#'   distinct points of `x` are lowered to their number, with a message.
#' @param candidates Number of random points examined when choosing each
#'   landmark (all points are examined when there are no more than this);
#'   `NULL` for the default of 1000.
#' @param is_distance `TRUE` when the matrix `x` holds pairwise distances
#'   rather than points.
#' @param threads Number of threads of the computation, a whole number, 1 or
#'   more (1 starts no thread). `NULL` (the default) takes the count in
#'   force, [kvel_threads()]: the one set with it (or the option
#'   `kvel.threads`), else every core available to the R process. The
#'   result does not depend on it. For a list of clouds,
#'   the threads of each cloud; see Many clouds for the default.
#' @param ... Not used; any argument given here is an error. For a numeric
#'   vector or `ts` object, the arguments of the matrix method.
#' @param vertex_values `NULL`, or one finite number per point (graph
#'   vertex) at which it enters, for the flag filtrations (see Vertex
#'   values); for an igraph graph also the name of a numeric vertex
#'   attribute. Given by name only.
#' @param k The number of nearest points (the point itself counted) of the
#'   distance to measure, between 1 and the number of points; `NULL` for
#'   `max(1, ceiling(n / 20))`. Only for `method = "dtm"`; given by name only.
#' @param power The power of the DTM filtration: 1 (`NULL`, the default), 2 or
#'   `Inf`. Only for `method = "dtm"`; given by name only.
#' @param n For an edge list, the number of vertices: a whole number, at
#'   least the largest vertex number (its default). Given by name only.
#' @param weights For a graph, the weights of its edges: one number per edge
#'   or one for all; `NULL` for the default (see Graphs). Given by name only.
#' @param embedding For a time series, the dimension and delay of its delay
#'   embedding: `c(dimension = 3, delay = 1)`, two positive whole numbers in
#'   that order when unnamed, or the dimension alone (delay 1).
#' @param representatives `FALSE` (the default), `TRUE` or `"cycles"` to keep
#'   a representative cycle of every interval of dimension 1 or more, or
#'   `"cocycles"` for representative cocycles; read them with
#'   [representative()] and draw them with `plot(bars, type = "cycle")`.
#'   Given by name only (it follows `...`). The barcode is the same with or
#'   without them. Not for inputs that only the explicit pipeline takes
#'   (e.g. more points than the engine can number).
#' @param shorten With representative cycles, the number of passes of a
#'   heuristic that shortens them (see [representative()]), 0 for none;
#'   `NULL` (the default) for 10 with cycles over Z/2 and none otherwise.
#'   Given by name only.
#' @param field The coefficient field Z/p, given by its prime p: a whole
#'   number, a prime from 2 (the default) to 65521 (the largest prime below
#'   2^16). See Coefficients. Given by name only.
#'
#' @return A [`kvel_barcode`][kvel_barcode]: a data frame with columns
#'   `dimension` (integer), `birth` and `death` (`Inf` for classes that never
#'   die), ordered by dimension, then birth, then death (with
#'   `representatives`, their list in the same order). The order does not
#'   depend on how the barcode was found: without representatives the
#'   Vietoris-Rips filtration (exact or sparse) is first reduced by strong
#'   edge collapse where that is faster, which keeps the barcode but not the
#'   simplices that pair. The attributes are `method` (the filtration
#'   used: `"rips"`, `"witness"`, `"dtm"`, `"graph"` or `"filtration"`),
#'   `threshold`, `distance` (not for graphs and filtrations), `p`,
#'   `n_points`, `n_landmarks` (`NA` but for the witness method),
#'   `max_dimension` and `field`; `n_edges` for a graph, `dtm` (`c(k =, power =)`) for
#'   the distance to measure, `vertex_values` (`TRUE`) when they were given,
#'   `embedding` and `delay_embedding` for a time series; and with
#'   `representatives`, the attribute `representatives`: a list with one
#'   entry per row (`NULL` for dimension 0), read by [representative()].
#'   Intervals of length 0 are not reported. For a list of clouds, a
#'   [`kvel_barcode_list`][kvel_barcode_list] of them.
#'
#' @seealso [simplicial_filtration()] for filtrations of one's own,
#'   [representative()] for the cycles, [plot.kvel_barcode()], [autoplot.kvel_barcode()],
#'   [as_tda_diagram()], [summary.kvel_barcode()], [kvel_memory_limit()] for the
#'   memory bound of a computation.
#'
#' @examples
#' # 40 points near a circle: one long-lived loop in dimension 1
#' set.seed(1)
#' angle <- runif(40, 0, 2 * pi)
#' circle <- cbind(x = cos(angle), y = sin(angle)) + rnorm(80, sd = 0.05)
#' bars <- persistent_homology(circle)
#' bars
#'
#' # the same space as a dist object, or as a marked distance matrix
#' persistent_homology(dist(circle))
#' persistent_homology(as.matrix(dist(circle)), is_distance = TRUE)
#'
#' # another distance, a cut-off, and the witness filtration
#' persistent_homology(circle, distance = "manhattan", threshold = 1)
#' persistent_homology(circle, method = "witness", landmarks = 12)
#'
#' # the bundled noisy circle, as a data frame
#' noisy <- read.csv(system.file("extdata", "noisy_circle.csv", package = "kvel"))
#' summary(persistent_homology(noisy))
#'
#' # which loop is it? a representative cycle of the long bar, on the data
#' with_cycles <- persistent_homology(noisy, representatives = TRUE)
#' plot(with_cycles, type = "cycle", data = noisy)
#'
#' # many clouds at once, here on the sequential plan; with
#' # future::plan(future::multisession) they run side by side
#' clouds <- list(circle = circle, noisy = noisy, distances = dist(circle))
#' set.seed(1)
#' persistent_homology(clouds, method = "witness", landmarks = 12)
#'
#' # the distance to measure, and Rips with a function on the points
#' persistent_homology(circle, method = "dtm", k = 4)
#' persistent_homology(circle, vertex_values = circle[, "x"])
#'
#' # a graph: a cycle of 8 vertices given as an edge list, and with igraph
#' ring <- cbind(1:8, c(2:8, 1))
#' persistent_homology(ring, method = "graph", weights = 1:8)
#' if (requireNamespace("igraph", quietly = TRUE)) {
#'   g <- igraph::make_ring(8)
#'   persistent_homology(g, vertex_values = c(0, 3, 1, 4, 2, 5, 1, 3),
#'                       weights = -Inf)
#' }
#'
#' # a periodic series: its delay embedding traces a loop
#' series <- sin(seq(0, 6 * pi, length.out = 120))
#' persistent_homology(series, embedding = c(dimension = 2, delay = 5))
#'
#' # the real projective plane: 80 points spread over the upper half of the
#' # sphere, through the Veronese map (antipodal points have one image). A
#' # long loop and a long two-dimensional class over Z/2, neither over Z/3
#' i <- seq_len(160) - 0.5
#' z <- 1 - i / 80
#' xy <- sqrt(1 - z^2) * cbind(cos(pi * (1 + sqrt(5)) * i), sin(pi * (1 + sqrt(5)) * i))
#' s <- cbind(xy, z)[z > 0, ]
#' veronese <- cbind(s[, 1] * s[, 2], s[, 1] * s[, 3], s[, 2] * s[, 3],
#'                   (s[, 1]^2 - s[, 2]^2) / 2, (s[, 1]^2 + s[, 2]^2 - 2 * s[, 3]^2) / sqrt(12))
#' over_z2 <- persistent_homology(veronese, max_dimension = 2)
#' over_z3 <- persistent_homology(veronese, max_dimension = 2, field = 3)
#' over_z3
#' # the longest bar of each dimension, over both fields
#' longest <- function(bars) {
#'   tapply(bars$death - bars$birth, bars$dimension, function(p) max(p[is.finite(p)]))
#' }
#' rbind(z2 = longest(over_z2), z3 = longest(over_z3))
#' @order 1
#' @export
persistent_homology <- function(x, ...) {
  UseMethod("persistent_homology")
}

# Anything else: an error that says what is accepted.
#' @export
#' @noRd
persistent_homology.default <- function(x, ...) {
  # With the cubical method, anything as.array() turns into an array.
  if (identical(list(...)[["method"]], "cubical")) {
    a <- tryCatch(unclass(as.array(x)), error = function(e) NULL)
    if (is.atomic(a) && !is.null(dim(a))) return(persistent_homology.array(a, ...))
  }
  argument_error(not_an_input_message(x))
}

not_an_input_message <- function(x) {
  hint <- if (is.atomic(x) && is.null(dim(x)) && is.numeric(x)) {
    paste0("; for points on a line use a one-column matrix, e.g. `cbind(x)`, ",
           "and for a time series a delay `embedding`, e.g. ",
           "`embedding = c(dimension = 3, delay = 1)`")
  } else {
    ""
  }
  sprintf(
    paste0("`x` must be a numeric matrix or data frame of points, a `dist` ",
           "object, a distance matrix with `is_distance = TRUE`, or a list ",
           "of these, not %s%s. It may also be an igraph graph, an edge list ",
           "with `method = \"graph\"`, a `kvel_filtration`, or an image or ",
           "other array with `method = \"cubical\"`."),
    describe_object(x), hint
  )
}

#' @rdname persistent_homology
#' @order 2
#' @export
persistent_homology.matrix <- function(x, ...) {
  given <- given_arguments(supplied_arguments())
  if (identical(method, "alpha")) {
    # Points in the plane or in space: the alpha filtration (alpha_filtration).
    check_applicable(given, "alpha", "points")
    return(alpha_barcode(x, max_dimension = if (!missing(max_dimension)) max_dimension,
                         threshold = threshold, threads = threads,
                         representatives = representatives, field = field, ...))
  }
  if (identical(method, "cubical")) {
    # An image: the cubical complex of the matrix (cubical_persistence).
    check_applicable(given, "cubical", "points")
    return(cubical_barcode(x, max_dimension = if (!missing(max_dimension)) max_dimension,
                           threshold = threshold, threads = threads,
                           representatives = representatives, field = field, ...))
  }
  check_dots_empty(...)
  check_flag(is_distance, "is_distance")
  if (length(dim(x)) != 2L) {
    argument_error(sprintf("`x` must be a matrix with two dimensions, not %d.",
                       length(dim(x))))
  }
  if (!(is.numeric(x) || is.logical(x))) {
    argument_error(sprintf("`x` must be numeric, not a %s matrix.", typeof(x)))
  }
  method <- match_method(method, c(point_methods, "graph"))
  check_applicable(given, method,
                   if (method == "graph") "edges" else if (is_distance) "distances" else "points")
  if (method == "graph") {
    edges <- check_edge_list(x, n)
    return(graph_barcode(edges$n, edges$from, edges$to, weights,
                         weight_name = "`weights`",
                         vertex_values = vertex_values,
                         max_dimension = max_dimension, threshold = threshold,
                         threads = threads, representatives = representatives,
                         shorten = shorten, field = field))
  }
  # `distance` and `p` are not read for distances.
  compute_barcode(if (is_distance) check_distance_matrix(x) else check_points(x),
                  input_kind = if (is_distance) "distances" else "points",
                  max_dimension = max_dimension, threshold = threshold,
                  method = method, distance = distance, p = p,
                  landmarks = landmarks, candidates = candidates,
                  threads = threads, representatives = representatives,
                  shorten = shorten, vertex_values = vertex_values, k = k,
                  power = power, methods = point_methods, field = field,
                  approximation = approximation)
}
formals(persistent_homology.matrix) <- signature_of("matrix")

#' @rdname persistent_homology
#' @order 3
#' @export
persistent_homology.data.frame <- function(x, ...) {
  ok <- vapply(x, function(column) {
    is.null(dim(column)) && (is.numeric(column) || is.logical(column)) &&
      !is.factor(column)
  }, logical(1))
  if (!all(ok)) {
    bad <- names(x)[!ok]
    kinds <- vapply(x[!ok], function(column) class(column)[1L], character(1))
    argument_error(sprintf(
      "Every column of `x` must be numeric; %s %s.",
      if (length(bad) == 1L) "column" else "columns",
      paste0("`", bad, "` (", kinds, ")", collapse = ", ")
    ))
  }
  m <- matrix(as.double(unlist(x, use.names = FALSE)), nrow = nrow(x),
              ncol = ncol(x), dimnames = list(NULL, names(x)))
  # The matrix method, given what this one was given.
  do.call(persistent_homology.matrix, c(list(m), supplied_arguments(), list(...)))
}
formals(persistent_homology.data.frame) <- signature_of("matrix")

#' @rdname persistent_homology
#' @order 4
#' @export
persistent_homology.dist <- function(x, ...) {
  check_dots_empty(...)
  method <- match_method(method, point_methods)
  check_applicable(given_arguments(supplied_arguments()), method, "distances")
  if (!is.numeric(x)) {
    argument_error(sprintf("The `dist` object `x` must be numeric, not %s.",
                       typeof(x)))
  }
  n <- attr(x, "Size")
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || n != round(n) ||
      n > .Machine$integer.max) {
    input_error(sprintf(
      "`x` is not a valid `dist` object: its \"Size\" must be one whole number, not %s.",
      describe_value(n)))
  }
  if (length(x) != n * (n - 1) / 2) {
    input_error("`x` is not a valid `dist` object: its length does not match its \"Size\".")
  }
  if (anyNA(x)) {
    input_error("`x` contains missing distances (NA or NaN).")
  }
  if (any(x < 0)) {
    input_error("`x` contains negative distances.")
  }
  values <- as.double(x)
  attributes(values) <- NULL
  m <- .Call(kvel_dist_matrix_internal, values, as.integer(n))
  result <- compute_barcode(m, input_kind = "distances",
                            max_dimension = max_dimension,
                            threshold = threshold, method = method,
                            landmarks = landmarks, candidates = candidates,
                            threads = threads,
                            representatives = representatives,
                            shorten = shorten, vertex_values = vertex_values,
                            k = k, power = power, methods = point_methods,
                            field = field, approximation = approximation)
  # Keep the name of the distance that made the object, when it has one.
  made_by <- attr(x, "method")
  if (is_string(made_by)) {
    attr(result, "distance") <- made_by
    if (identical(made_by, "minkowski") && is.numeric(attr(x, "p"))) {
      attr(result, "p") <- attr(x, "p")
    }
  }
  result
}
formals(persistent_homology.dist) <- signature_of("dist")

# --- the computation -------------------------------------------------------

# The codes of the library's calls by name (distance functions, methods,
# input kinds), as the library reports them; read once per session.
call_codes <- local({
  codes <- NULL
  function() {
    if (is.null(codes)) codes <<- .Call(kvel_call_codes_internal)
    codes
  }
})

# The names of the distance functions for points, in the library's order.
distance_names <- function() names(call_codes()$distance)

# The passes that shorten representative cycles when `shorten` is not given:
# on clouds near a circle or a torus they stop changing after three or
# four, at a few per cent of the time of the cycles.
default_shorten <- 10L

# The arguments that do not depend on the cloud, checked and normalised:
# the same checks, in the same order, for one cloud and for a list of them.
# `threads = NULL` stands for the default count; `methods` are those the
# input takes.
check_shared_arguments <- function(max_dimension, threshold, method,
                                   points, distance = NULL, p = 2,
                                   landmarks = NULL, candidates = NULL,
                                   threads = NULL, representatives = FALSE,
                                   shorten = NULL, methods = method_names,
                                   field = 2) {
  max_dimension <- check_count(max_dimension, "max_dimension", minimum = 0)
  threads <- resolve_threads(threads)
  threshold <- check_threshold(threshold)
  method <- match_method(method, methods)
  if (points) {
    distance <- match_choice(distance, distance_names(), "distance")
    p <- check_positive(p, "p")
  } else {
    distance <- "precomputed"
    p <- 2
  }
  # Taken by the witness method only (check_applicable()).
  if (method == "witness") {
    if (!is.null(landmarks)) landmarks <- check_count(landmarks, "landmarks", minimum = 1)
    if (!is.null(candidates)) candidates <- check_count(candidates, "candidates", minimum = 1)
  }
  representatives <- check_representatives(representatives)
  field <- check_field(field)
  if (is.null(shorten)) {
    # The default: cycles shortened (over Z/2, where the library shortens
    # them), nothing else.
    shorten <- if (representatives == "cycles" && field == 2L) default_shorten else 0L
  }
  shorten <- check_count(shorten, "shorten", minimum = 0)
  if (shorten > 0L && representatives != "cycles") {
    argument_error(sprintf(
      "`shorten` applies to representative cycles only, not %s.",
      if (representatives == "none") "to a barcode without representatives" else "to cocycles"
    ))
  }
  list(max_dimension = max_dimension, threshold = threshold, method = method,
       distance = distance, p = p, landmarks = landmarks,
       candidates = candidates, threads = threads,
       representatives = representatives, shorten = shorten, field = field)
}

# `method` among `methods`. The default of a method's signature (the
# choices, their first few, or more: a matrix's go on to "alpha" and
# "cubical", which it takes before the match) is the first choice. The message names the
# flag methods as one list and the other filtrations the input takes apart.
match_method <- function(value, methods) {
  if (is.character(value) && length(value) > 1L &&
      (identical(value, methods[seq_along(value)]) ||
       identical(value[seq_along(methods)], methods))) {
    return(methods[1L])
  }
  others <- setdiff(methods, method_names)
  if (!length(others)) return(match_choice(value, methods, "method"))
  if (is_string(value)) {
    index <- pmatch(value, methods)
    if (!is.na(index)) return(methods[index])
  }
  also <- c(dtm = "the distance to measure is \"dtm\"",
            graph = "an edge list takes \"graph\"")[others]
  argument_error(sprintf(
    "`method` must be one of %s, not %s. Besides, %s.",
    paste0("\"", method_names, "\"", collapse = ", "), describe_value(value),
    paste(also, collapse = " and ")
  ))
}

# FALSE, TRUE, "cycles" or "cocycles" as "none", "cycles" or "cocycles".
check_representatives <- function(value) {
  if (is.logical(value) && length(value) == 1L && !is.na(value)) {
    return(if (value) "cycles" else "none")
  }
  if (is_string(value)) {
    index <- pmatch(value, c("cycles", "cocycles"))
    if (!is.na(index)) return(c("cycles", "cocycles")[index])
    if (nzchar(value) && startsWith("cycles", value) && startsWith("cocycles", value)) {
      argument_error(sprintf(
        "`representatives` \"%s\" is ambiguous: it could be \"cycles\" or \"cocycles\".", value))
    }
  }
  argument_error(sprintf(
    "`representatives` must be TRUE, FALSE, \"cycles\" or \"cocycles\", not %s.",
    describe_value(value)
  ))
}

# The barcode of points or distances: validates the arguments, calls the
# library (whose landmark selection draws from R's generator) and wraps its
# result.
compute_barcode <- function(m, input_kind, max_dimension, threshold, method,
                            distance = NULL, p = 2, landmarks = NULL,
                            candidates = NULL, threads = NULL,
                            representatives = FALSE, shorten = NULL,
                            vertex_values = NULL, k = NULL, power = NULL,
                            methods = method_names, field = 2, approximation = 0) {
  shared <- check_shared_arguments(max_dimension, threshold, method,
                                   points = input_kind == "points",
                                   distance = distance, p = p,
                                   landmarks = landmarks,
                                   candidates = candidates, threads = threads,
                                   representatives = representatives,
                                   shorten = shorten, methods = methods,
                                   field = field)
  max_dimension <- shared$max_dimension
  threshold <- shared$threshold
  method <- shared$method
  distance <- shared$distance
  p <- shared$p
  n <- nrow(m)
  vertex_values <- check_vertex_values(vertex_values, n, "point")
  dtm <- check_dtm_arguments(k, power, n, method)

  max_dimension <- cap_max_dimension(max_dimension, n, "points")
  approximation <- check_approximation(approximation, vertex_values)
  landmarks <- 0L
  candidates <- 0L
  choice <- NULL
  ask <- method
  if (method %in% c("auto", "witness")) {
    # The library's choices for this size: whether the automatic method takes
    # Vietoris-Rips whatever the points (else it decides on them), and the
    # counts of the witness method when none are given.
    defaults <- .Call(kvel_method_defaults_internal, as.double(n),
                      as.integer(max_dimension))
    if (method == "auto" && defaults$rips) ask <- "rips"
  }
  if (method == "witness") {
    if (n == 0L) {
      input_error("The witness method needs at least one point; `x` has none.")
    }
    landmarks <- if (is.null(shared$landmarks)) defaults$landmarks else shared$landmarks
    if (landmarks > 1L) {
      # No more landmarks than distinct points: the rest could only repeat them.
      distinct <- distinct_points(m, input_kind)
      if (landmarks > distinct) {
        message(sprintf(
          "`landmarks` lowered from %d to %d, the number of distinct points.",
          landmarks, distinct))
        landmarks <- distinct
      }
    }
    candidates <- if (is.null(shared$candidates)) defaults$candidates else shared$candidates
    max_dimension <- cap_max_dimension(max_dimension, landmarks, "landmarks")
  }

  request <- persistence_request(
    input = input_kind, method = ask, max_dimension = max_dimension,
    threshold = threshold, landmarks = landmarks, candidates = candidates,
    # the code is not read for distances
    distance_code = call_codes()$distance[[if (input_kind == "points") distance else 1L]],
    power = p, vertex_values = vertex_values,
    dtm_k = if (is.null(dtm)) 1L else dtm$k,
    dtm_power = if (is.null(dtm)) 1 else dtm$power,
    representatives = shared$representatives, shorten = shared$shorten,
    field = shared$field
  )
  if (approximation > 0) request$approximation <- approximation
  result <- native_persistence(m, request, shared$threads)
  # What the library reports it did (and, for "auto", why).
  if (method == "auto") {
    choice <- attr(result, "choice")
    if (is.null(choice)) choice <- defaults$reason
  }
  used <- as.integer(result$landmark_count)
  ran <- attr(result, "method")
  new_kvel_barcode(
    result$barcode,
    method = ran,
    threshold = threshold,
    distance = distance,
    p = if (identical(distance, "minkowski")) p else NULL,
    n_points = n,
    n_landmarks = if (identical(ran, "witness")) used else NA_integer_,
    max_dimension = max_dimension,
    choice = choice,
    representatives = result$representatives,
    representative_kind = shared$representatives,
    dtm = if (!is.null(dtm)) c(k = dtm$k, power = dtm$power),
    vertex_values = !is.null(vertex_values),
    field = shared$field,
    approximation = attr(result, "approximation")
  )
}

# `approximation`: one number at least 0 and below 1, above 0 only without
# vertex values (the filtrations other than Vietoris-Rips refuse it in
# check_applicable()).
check_approximation <- function(value, vertex_values) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) ||
      !(value >= 0 && value < 1)) {
    argument_error(sprintf("`approximation` must be one number at least 0 and below 1, not %s.",
                       describe_value(value)))
  }
  if (value > 0 && !is.null(vertex_values)) {
    argument_error("`approximation` does not apply with `vertex_values`.")
  }
  as.double(value)
}

# The number of distinct points of `m`: points, or a distance matrix in
# which a point at distance 0 from an earlier one repeats it.
distinct_points <- function(m, input_kind) {
  n <- nrow(m)
  if (input_kind == "points") return(n - sum(duplicated(m)))
  repeats <- logical(n)
  for (j in seq_len(n - 1L)) {
    later <- (j + 1L):n
    repeats[later] <- repeats[later] | m[later, j] == 0
  }
  n - sum(repeats)
}

# `max_dimension` at most n - 2 for a complex on n vertices, which has no
# homology above that (dimension 1, the default, is kept for fewer than
# four); a message tells when it was lowered.
cap_max_dimension <- function(max_dimension, n, what) {
  top <- max(as.integer(n) - 2L, 1L)
  if (max_dimension <= top) return(max_dimension)
  message(sprintf(
    "`max_dimension` lowered from %d to %d: a complex on %d %s has no homology above dimension %d.",
    max_dimension, top, n, what, top))
  top
}

format_bytes <- function(bytes) {
  units <- c("bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB")
  power <- if (bytes < 1024) 0 else min(floor(log(bytes, 1024)), length(units) - 1L)
  if (power == 0) return(sprintf("%.0f bytes", bytes))
  sprintf("%.1f %s", bytes / 1024^power, units[power + 1L])
}

# The settings of one computation, as the library's persistence call reads
# them: every element named, of length one and of its type (vertex values
# NULL or a double vector). `representatives` is "none", "cycles" or
# "cocycles"; `field` the prime of the coefficient field.
persistence_request <- function(input, method, max_dimension,
                                threshold = Inf, landmarks = 0L,
                                candidates = 0L, distance_code = 1L,
                                power = 2, vertex_values = NULL, dtm_k = 1L,
                                dtm_power = 1, representatives = "none",
                                shorten = 0L, complete = FALSE, field = 2L,
                                digest = NULL) {
  request <- list(input = as.character(input), method = as.character(method),
       max_dimension = as.integer(max_dimension),
       threshold = as.double(threshold), landmarks = as.integer(landmarks),
       candidates = as.integer(candidates),
       distance_code = as.integer(distance_code), power = as.double(power),
       vertex_values = if (!is.null(vertex_values)) as.double(vertex_values),
       dtm_k = as.integer(dtm_k), dtm_power = as.double(dtm_power),
       representatives = match(representatives, c("none", "cycles", "cocycles")) - 1L,
       shorten = as.integer(shorten), complete = as.logical(complete),
       field = as.integer(field))
  # A filtration's digest as the library reported it when it checked it.
  if (is.character(digest)) request$digest <- digest
  request
}

# The calls into the library, kept apart so that the rest is plain R.

# Sets the library's thread count (NA: leaves it) and returns
# c(count before, cores available to the process).
native_threads <- function(count) {
  .Call(kvel_threads_internal, as.integer(count))
}

# Every barcode comes from here: the library's persistence of `input` (points,
# distances, a graph or a filtration, as `request$input` says) on `threads`
# threads, under the memory limit of the option kvel.memory_limit.
native_persistence <- function(input, request, threads) {
  if (is.matrix(input)) input <- as_doubles(input)
  # The thread count of this call; the entry points' setting comes back after.
  previous_threads <- native_threads(threads)[1L]
  on.exit(native_threads(previous_threads), add = TRUE)
  # options(kvel.memory_limit = bytes) sets the limit for this call only.
  limit <- memory_limit_option()
  if (!is.null(limit)) {
    previous <- .Call(kvel_memory_limit_internal, as.double(limit))[1L]
    on.exit(.Call(kvel_memory_limit_internal, previous), add = TRUE)
  }
  library_errors(.Call(kvel_persistence_internal, input, request),
                 advice = memory_advice(request$input, request$method))
}

# What needs less memory, for an error of memory of a computation on that
# input by that method.
memory_advice <- function(input, method) {
  if (identical(input, "array") || identical(method, "alpha")) {
    return("A cut-off (`threshold`) or a lower `max_dimension` needs less.")
  }
  if (identical(input, "filtration")) {
    return("A cut-off (`threshold`), a lower `max_dimension` or fewer simplices need less.")
  }
  "A cut-off (`threshold`), a lower `max_dimension` or the witness method needs less."
}

# Evaluates a call into the library. The binding raises the library's
# errors already classed (kvel_argument_error, kvel_input_error,
# kvel_memory_error, kvel_internal_error), without the name of the R
# function that made the call; an error of memory also says what needs less
# (`advice`). R's own conditions (interrupts, time limits, R's own errors of
# allocation) pass unchanged: the class of an error is the binding's, never
# guessed from its message.
library_errors <- function(call, advice = NULL) {
  if (is.null(advice)) return(call)
  tryCatch(
    call,
    kvel_memory_error = function(e) {
      message <- conditionMessage(e)
      message <- paste0(message, if (!grepl("[.]$", message)) ".", " ", advice)
      stop(errorCondition(message, class = c("kvel_memory_error", "kvel_error"), call = NULL))
    }
  )
}

# The option kvel.memory_limit, checked; NULL when it is not set.
memory_limit_option <- function() {
  limit <- getOption("kvel.memory_limit")
  if (!is.null(limit) && !valid_memory_limit(limit)) {
    argument_error(sprintf(
      "The option `kvel.memory_limit` must be a number of bytes, at least 1 (or 0 for the default), not %s.",
      describe_value(limit)))
  }
  limit
}

# A square matrix of distances, checked, as the library reads it.
check_distance_matrix <- function(x) {
  x <- as_doubles(x)
  if (nrow(x) != ncol(x)) {
    input_error(sprintf(
      "A distance matrix must be square; `x` has %d rows and %d columns.",
      nrow(x), ncol(x)
    ))
  }
  # The diagonal is ignored, missing values on it included.
  diag(x) <- 0
  # One pass in the library: missing values, negative distances off the
  # diagonal, symmetry; the matrix comes back with its upper triangle copied
  # from the lower one (the library reads both) and a zero diagonal.
  checked <- .Call(kvel_distance_matrix_internal, x)
  switch(checked$problem + 1L,
         checked$matrix,
         input_error("`x` contains missing distances (NA or NaN)."),
         input_error("`x` contains negative distances."),
         input_error("A distance matrix must be symmetric; `x` is not."))
}
