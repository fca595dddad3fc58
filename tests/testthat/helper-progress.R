# A progressr handler that records the step counts and messages it gets
# (with_progress() needs `enable = TRUE` outside an interactive session).
recording_handler <- function(log) {
  progressr::make_progression_handler("record", reporter = list(
    initiate = function(config, state, progression, ...) {
      log$max_steps <- config$max_steps
    },
    update = function(config, state, progression, ...) {
      log$steps <- c(log$steps, state$step)
      log$messages <- c(log$messages, state$message)
    }
  ), enable = TRUE, interval = 0, times = Inf)
}
