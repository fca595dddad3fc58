# The table of arguments against what the methods do: every argument given
# to every method of every input is refused, with an error that names it,
# exactly where the table says it does not apply.

table <- kvel:::argument_table

# Inputs of eight points (or vertices), their signature's column of the
# table (NULL for the methods with signatures of their own), the kind of
# data a matrix holds, their methods and the arguments every call gets.
set.seed(7)
points <- matrix(stats::runif(16), ncol = 2)
distances <- as.matrix(stats::dist(points))
ring <- cbind(1:8, c(2:8, 1))
filtration <- simplicial_filtration(list(1, 2, 3, 1:2, 2:3, c(1, 3)), c(0, 0, 0, 1, 1, 1))
inputs <- list(
  points = list(x = points, signature = "matrix", data = "points",
                methods = c("auto", "rips", "witness", "dtm", "alpha", "cubical")),
  frame = list(x = as.data.frame(points), signature = "matrix", data = "points",
               methods = c("auto", "rips", "witness", "dtm", "alpha", "cubical")),
  distances = list(x = distances, signature = "matrix", data = "distances",
                   methods = c("auto", "rips", "witness", "dtm"), base = list(is_distance = TRUE)),
  dist = list(x = stats::dist(points), signature = "dist", data = "distances",
              methods = c("auto", "rips", "witness", "dtm")),
  edges = list(x = ring, signature = "matrix", data = "edges", methods = "graph"),
  series = list(x = sin(1:9), signature = "series", data = "points",
                methods = c("auto", "rips", "witness", "dtm"), base = list(embedding = 2)),
  list = list(x = list(points), signature = "list", data = "points",
              methods = c("auto", "rips", "witness")),
  array = list(x = array(stats::runif(27), c(3, 3, 3)), signature = NULL, data = "points",
               methods = "cubical", own = kvel:::persistent_homology.array),
  filtration = list(x = filtration, signature = NULL, data = "points", methods = "filtration",
                    own = kvel:::persistent_homology.kvel_filtration, no_method = TRUE)
)

if (requireNamespace("igraph", quietly = TRUE)) {
  inputs$igraph <- list(x = igraph::make_ring(8), signature = NULL, data = "edges",
                        methods = "graph", own = kvel:::persistent_homology.igraph,
                        no_method = TRUE)
}

# A value of each argument that asks for something and that a method using
# it takes (with the other arguments of the call, for `shorten`).
values <- list(
  max_dimension = 0, threshold = 10, distance = "manhattan", p = 3, landmarks = 3,
  candidates = 5, is_distance = TRUE, threads = 1, embedding = 2, vertex_values = 1:8,
  k = 2, power = 2, n = 9, weights = 2, representatives = TRUE,
  shorten = 1, field = 3, approximation = 0.5, construction = "V", superlevel = TRUE,
  periodic = TRUE
)
with_value <- list(shorten = list(representatives = TRUE))

# Whether the table says the argument applies: the method uses it, the data
# leave it a meaning and the signature has it (a matrix passes `...` on to
# the cubical complex; the other inputs have signatures of their own).
applies <- function(argument, method, input) {
  in_signature <- if (is.null(input$signature)) {
    argument %in% names(formals(input$own))
  } else {
    table[argument, input$signature] || (method == "cubical" && input$signature == "matrix")
  }
  table[argument, method] && table[argument, input$data] && in_signature
}

# The message of the argument error of the call, NULL when there is none
# (other errors, of the data say, are not the question here).
argument_error_of <- function(call) {
  tryCatch({
    suppressMessages(eval(call))
    NULL
  }, kvel_argument_error = function(e) conditionMessage(e), kvel_error = function(e) NULL)
}

ph_call <- function(input, method, arguments) {
  method_argument <- if (isTRUE(input$no_method)) list() else list(method = method)
  base <- input$base[setdiff(names(input$base), names(arguments))]
  as.call(c(quote(persistent_homology), list(input$x), method_argument, base, arguments))
}

test_that("every argument given to every method is refused, naming it, exactly where the table says", {
  arguments <- setdiff(rownames(table), c("method", "..."))
  expect_setequal(arguments, names(values))
  for (label in names(inputs)) {
    input <- inputs[[label]]
    for (method in input$methods) {
      for (argument in arguments) {
        # R matches a name to the start of a formal before `...` (`p` is
        # `periodic` for an array): the table is not asked then.
        if (!is.null(input$own) && !argument %in% names(formals(input$own))) {
          before <- names(formals(input$own))
          before <- before[seq_len(match("...", before) - 1L)]
          if (!is.na(pmatch(argument, before))) next
        }
        given <- c(values[argument], with_value[[argument]])
        message <- argument_error_of(ph_call(input, method, given))
        names_it <- !is.null(message) && grepl(paste0("`", argument, "`"), message, fixed = TRUE)
        expect_identical(names_it, !applies(argument, method, input),
                         info = sprintf("%s, method %s, %s: %s", label, method, argument,
                                        if (is.null(message)) "no argument error" else message))
      }
    }
  }
})

test_that("an argument given its default asks for nothing and is taken wherever the signature has it", {
  neutral <- list(distance = "euclidean", p = 2L, landmarks = NULL, candidates = NULL,
                  is_distance = FALSE, vertex_values = NULL, k = NULL, power = NULL,
                  n = NULL, weights = NULL, shorten = 0, approximation = 0L)
  for (label in c("points", "edges", "distances", "dist", "series", "list")) {
    input <- inputs[[label]]
    for (method in input$methods) {
      # The same landmarks for every call of the witness method.
      run <- function(arguments) {
        set.seed(3)
        suppressMessages(eval(ph_call(input, method, arguments)))
      }
      plain <- run(list())
      for (argument in names(neutral)) {
        if (!table[argument, input$signature]) next
        if (label == "distances" && argument == "is_distance") next
        info <- sprintf("%s, method %s, %s", label, method, argument)
        bars <- run(neutral[argument])
        expect_identical(as.data.frame(bars), as.data.frame(plain), info = info)
      }
    }
  }
  # The cubical method refused such arguments before; the alpha method
  # refused `p = 2L` and `approximation = 0L`.
  expect_identical(persistent_homology(points, method = "cubical", distance = "euclidean",
                                       landmarks = NULL, is_distance = FALSE),
                   persistent_homology(points, method = "cubical"))
  expect_identical(persistent_homology(points, method = "alpha", p = 2L, approximation = 0L),
                   persistent_homology(points, method = "alpha"))
})

test_that("an error names the whole group of the first argument refused, the data's refusals first", {
  cases <- list(
    list(quote(persistent_homology(points, method = "rips", candidates = 2, power = 1)),
         "`landmarks` and `candidates` apply to `method = \"witness\"` only, not \"rips\"."),
    list(quote(persistent_homology(distances, is_distance = TRUE, k = 2, p = 3)),
         "`distance` and `p` apply to points only; `x` already holds distances (`is_distance = TRUE`)."),
    list(quote(persistent_homology(ring, method = "graph", approximation = 0.5)),
         "`approximation` applies to `method = \"rips\"` only, not \"graph\"."),
    list(quote(persistent_homology(points, method = "alpha", landmarks = 2, n = 3, shorten = 1)),
         "`landmarks`, `n`, `shorten` do not apply to the alpha method."),
    list(quote(persistent_homology(filtration, shorten = 2)),
         "A user filtration (`kvel_filtration`) has no representative cycles. `representatives` and `shorten` do not apply.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "kvel_argument_error",
                 info = deparse(case[[1]]))
  }
})

test_that("a series takes `approximation`, as the matrix of its embedding does", {
  series <- sin(seq(0, 6 * pi, length.out = 60))
  bars <- persistent_homology(series, embedding = c(dimension = 2, delay = 3), method = "rips",
                              approximation = 0.5)
  direct <- persistent_homology(attr(bars, "embedding"), method = "rips", approximation = 0.5)
  expect_identical(as.data.frame(bars), as.data.frame(direct))
  expect_identical(attr(bars, "approximation"), 0.5)
})

test_that("every argument of every method of persistent_homology() is in the table", {
  methods <- c("matrix", "data.frame", "dist", "numeric", "list", "igraph", "array",
               "kvel_filtration")
  for (class in methods) {
    f <- getS3method("persistent_homology", class)
    expect_true(all(setdiff(names(formals(f)), "x") %in% rownames(table)), info = class)
  }
})
