# What a profile walk may look at, and what it may spend. Along a ridge
# (the finite model's beta and mu rising together) a profile can walk to
# rates and population sizes where one evaluation costs thousands of times
# what it costs at the estimate. A walk therefore stays within a range of
# the rates, relative to the estimate and to the tree's own time scale, and
# within a budget of time for its evaluations; an interval whose walk ends
# at either before the cut is crossed is open on that side, and says why.

# A rate's profile walks at most this factor above the larger of its
# estimate and one event per tree height, and this factor below its
# estimate (a closed bound such as a removal rate of 0 is then looked at
# itself); N at most this factor above its estimate.
profile_reach <- 1000

# The end of the walk of free parameter j on the transformed scale in one
# direction, and whether the profile range (rather than the search range)
# sets it.
walk_end <- function(fit, ft, j, direction) {
  end <- if (direction > 0) ft$eta_upper[j] else ft$eta_lower[j]
  if (ft$transform[j] != "log") return(list(eta = end, range = FALSE))
  est <- ft$value[j]
  scale <- if (ft$base[j] == "N") est else max(est, 1 / trees_height(fit$trees))
  reach <- if (direction > 0) log(scale * profile_reach) else log(est / profile_reach)
  if (direction * (reach - end) < 0) return(list(eta = reach, range = TRUE))
  list(eta = end, range = FALSE)
}

trees_height <- function(trees) max(vapply(trees, function(tr) max(tr$times), 0))

# The relative cost of one finite-population evaluation at the table values
# `value`: the states carried grow with N, and the matrix-vector products
# per unit of time with the rates times N; the measured time per unit of
# this cost (see budget_objective) turns it into seconds.
finite_cost <- function(tab, trees) {
  height <- trees_height(trees)
  isN <- tab$base == "N"
  rates <- tab$base %in% c("beta", "mu", "psi")
  function(value) {
    N <- max(value[isN])
    N * N * max(1, sum(value[rates]) * height)
  }
}

# The objective `obj` with a budget of `seconds` for its evaluations: each
# evaluation is timed, and one whose predicted time (its relative cost, see
# finite_cost, times the time per unit of cost last measured) would take the
# spending past the budget is not started: it gives -Inf and marks the
# budget as spent, which ends the walk.
budget_objective <- function(obj, fit, seconds) {
  state <- new.env(parent = emptyenv())
  state$spent <- 0
  state$per_unit <- 0
  state$hit <- FALSE
  cost <- fit$model$cost
  if (is.null(cost) || !is.finite(seconds)) return(list(obj = obj, state = state))
  f <- which(fit$table$free)
  tr <- fit$table$transform[f]
  value0 <- fit$table$value
  inner <- obj$eta
  eta <- function(e) {
    if (state$hit) return(-Inf)
    v <- value0
    v[f] <- from_eta(e, tr)
    units <- cost(v)
    if (state$spent + units * state$per_unit > seconds) {
      state$hit <- TRUE
      return(-Inf)
    }
    t0 <- proc.time()[["elapsed"]]
    out <- inner(e)
    dt <- proc.time()[["elapsed"]] - t0
    state$spent <- state$spent + dt
    # Times below the clock's resolution say little; the latest measurable
    # one follows the cost as the walk moves.
    if (dt >= 0.01 || state$per_unit == 0) state$per_unit <- dt / units
    out
  }
  obj$eta <- eta
  list(obj = obj, state = state)
}

# Why a side of an interval is open, for print and summary.
open_reason_text <- function(reason, at, budget) {
  switch(reason,
         limit = "the unbounded-population limit lies within the cut",
         range = sprintf("its profile range ends at %s", format(at, digits = 4)),
         search = sprintf("its search range ends at %s", format(at, digits = 4)),
         budget = sprintf("the evaluation budget (%s s per side) ran out at %s", format(budget),
                          format(at, digits = 4)),
         flat = sprintf("the profile is flat from %s on", format(at, digits = 4)),
         steps = sprintf("the walk's steps ran out at %s", format(at, digits = 4)),
         reason)
}

# Notes on the open sides of profile intervals (attribute "open" of
# confint()).
open_notes <- function(open, budget) {
  if (is.null(open) || !nrow(open)) return(character(0))
  sprintf("the profile interval of %s is open %s: %s", open$parameter,
          ifelse(open$side == "lower", "below", "above"),
          mapply(open_reason_text, open$reason, open$at, MoreArgs = list(budget = budget)))
}

# The default evaluation budget of a profile side, in seconds: 3, or the
# option dravolin.profile_budget (the test suite sets it to Inf, so that no
# result of a test depends on the speed of the machine it runs on).
profile_budget <- function() {
  b <- getOption("dravolin.profile_budget", 3)
  if (is.null(b)) 3 else b
}
