# Profile log-likelihoods: one parameter held at a series of values, the
# others re-estimated at each. Each series walks out from the estimate in
# one direction, every point starting from the one before it, until the
# log-likelihood has dropped below the level asked for or the search range
# ends. Where the tree does not tell parameters apart the profile stays
# flat, and an interval has no bound on that side.

# The profile of free parameter j at eta_j (transformed scale), the others
# started from `warm`. A model with a limit at the end of a parameter's
# range (the finite model as N grows without bound) offers it through
# model$limit_at: where the re-estimated N runs to the end of its search
# range, the profile is the larger of the two, and once it has taken the
# limit (N = Inf in the point) the walk goes on in the limit, which costs a
# closed-form fit instead of evaluations at the largest N.
profile_point <- function(fit, obj, j, eta_j, warm) {
  f <- which(fit$table$free)
  k <- length(f)
  eta <- warm
  eta[j] <- eta_j
  if (k == 1L) return(list(loglik = obj$eta(eta), eta = eta))
  lim <- fit$model$limit_at
  up <- fit$table$eta_upper[f]
  # The parameter toward whose limit the model can be evaluated directly.
  iN <- match(TRUE, fit$table$name[f] %in% names(Filter(function(k) isTRUE(k$limit), par_kinds)))
  use_lim <- !is.null(lim) && !is.na(iN) && iN != j
  if (use_lim && warm[iN] >= up[iN] - 1e-4) {
    l <- lim(fit, j, eta)
    if (!is.null(l)) return(l)
  }
  others <- setdiff(seq_len(k), j)
  lo_all <- fit$table$eta_lower[f]
  best <- function(free, from) {
    if (!length(free)) return(list(loglik = obj$eta(from), eta = from))
    g <- function(e) {
      x <- from
      x[free] <- e
      obj$eta(x)
    }
    r <- tryCatch(maximise(g, at_most(at_least(from[free], lo_all[free]), up[free]),
                           lo_all[free], up[free], fit$method, fit$control),
                  error = unless_time_limit(function(e) list(loglik = -Inf, eta = from[free])))
    from[free] <- r$eta
    list(loglik = r$loglik, eta = from)
  }
  # A parameter that the previous point left on a bound of its range (a
  # removal rate of 0) cannot leave it on the transformed scale, where the
  # slope vanishes there: it is tried both held on the bound and started
  # afresh from the fit's start inside the range.
  ft <- free_rows(fit$table)
  near <- bound_next_to(ft, from_eta(warm, ft$transform))
  stuck <- intersect(others, which(!is.na(near)))
  if (!length(stuck)) {
    r <- best(others, eta)
  } else {
    held <- eta
    held[stuck] <- to_eta(near[stuck], ft$transform[stuck])
    r <- best(setdiff(others, stuck), held)
    fresh <- eta
    fresh[stuck] <- to_eta(ft$start[stuck], ft$transform[stuck])
    r2 <- best(others, fresh)
    if (r2$loglik > r$loglik) r <- r2
  }
  eta <- r$eta
  if (use_lim && eta[iN] >= up[iN] - 1e-4) {
    l <- lim(fit, j, eta)
    if (!is.null(l) && l$loglik > r$loglik) return(l)
  }
  list(loglik = r$loglik, eta = eta)
}

# One side of a profile: points stepping out from the estimate of free
# parameter j until the drop from the maximum exceeds `drop`; with `refine`,
# the crossing of the drop is then found to a small tolerance. The steps are
# on the transformed scale, sized from the standard error so that a
# quadratic profile reaches the drop in about `steps` points; without a
# standard error (a flat direction) they start at 0.25 and grow, and so do
# they beyond `steps` points. A parameter estimated at a bound of its range
# (a rate of 0) is walked on its natural scale, away from the bound only.
# The walk stays within the profile range and the evaluation budget (see
# profile-budget.R). The result holds the points, the crossing `cross`
# (the bound itself where the profile stays above the cut up to a bound
# the likelihood takes, and the end of the parameter's range where the
# side is open) and, for an open side, the reason and the value `at`
# where the walk ended.
profile_side <- function(fit, j, direction, drop, steps, refine, budget = Inf) {
  obj <- make_objective(fit$model, fit$trees, fit$table)
  ft <- fit$table[fit$table$free, ]
  open_end <- if (direction > 0) ft$upper[j] else ft$lower[j]
  walk <- side_scale(fit, ft, j, direction, drop, steps)
  if (is.null(walk)) return(list(points = NULL, cross = ft$value[j]))
  open_side <- side_open_at_limit(fit, ft, j, direction, drop)
  if (open_side && refine) return(side_opened(NULL, open_end, "limit", ft$value[j]))
  end <- if (walk$at_bound) list(eta = if (direction > 0) ft$eta_upper[j] else ft$eta_lower[j],
                                 range = FALSE) else walk_end(fit, ft, j, direction)
  walk$limit <- walk$coord(end$eta)
  if (open_side && !walk$at_bound) {
    walk$limit <- walk$x_hat + direction * min(abs(walk$limit - walk$x_hat), log(10))
  }
  spend <- budget_objective(obj, fit, budget)
  w <- side_walk(fit, spend, j, direction, drop, steps, refine, walk, open_end)
  if (!is.null(w$result)) return(w$result)
  if (w$why == "search") w$why <- if (end$range) "range" else "search"
  if (!refine) return(list(points = w$points, cross = NA_real_, open = w$why, at = w$reached))
  side_closed_end(fit, ft, spend, j, direction, drop, w, open_end)
}

# The end of an open side: its points, the end of the parameter's range as
# the crossing, the reason and the value where the walk ended.
side_opened <- function(points, open_end, reason, at) {
  list(points = points, cross = open_end, open = reason, at = at)
}

# The scale of a side's walk: from a parameter estimated inside its range,
# steps on the transformed scale sized from the standard error; from one at
# a bound of its range, geometric steps on its natural scale, inward only
# (NULL for the other side). Holds the coordinates (coord, uncoord between
# the walk's scale and the transformed one), the first step h, its growth,
# the estimate on both scales and the maximum.
side_scale <- function(fit, ft, j, direction, drop, steps) {
  eta_hat <- to_eta(ft$value, ft$transform)
  tr <- ft$transform[j]
  at_bound <- !is.finite(eta_hat[j])
  if (at_bound) {
    inward <- if (ft$value[j] <= ft$lower[j]) 1 else -1
    if (direction != inward) return(NULL)
    coord <- function(eta) from_eta(eta, tr)
    uncoord <- function(x) to_eta(x, tr)
    # Geometric steps from a first one of the parameter's own size (its
    # distance from the start, at least a hundredth of the rates), so that
    # a few points span orders of magnitude.
    h <- max(abs(ft$start[j] - ft$value[j]), 0.01 * par_scale(ft, j, ft$value[j])) / steps
    grow <- 1.5
  } else {
    coord <- uncoord <- identity
    se <- sqrt(fit$vcov_eta[j, j])
    ok <- is.finite(se) && se > 0
    h <- if (ok) 1.2 * sqrt(2 * drop) * se / steps else 0.25
    grow <- if (ok) 1 else 1.25
  }
  list(at_bound = at_bound, tr = tr, coord = coord, uncoord = uncoord, h = h, grow = grow,
       eta_hat = eta_hat, x_hat = coord(eta_hat[j]), top = fit$loglik)
}

# Where the model knows the limit of the profile at the end of the range
# (N without bound, where the finite model becomes the birth-death-sampling
# one), an interval that the limit does not leave is open on that side.
# A profile for the eye stops at ten times the estimate on such a side.
side_open_at_limit <- function(fit, ft, j, direction, drop) {
  if (is.null(fit$model$limit)) return(FALSE)
  lim <- fit$model$limit(fit, ft$name[j], direction)
  !is.null(lim) && lim >= fit$loglik - drop
}

# The walk of a side from the estimate to walk$limit. Returns `result` when
# the walk has its answer (the drop crossed, or the budget spent while the
# crossing was sought); otherwise the points, the last point's eta and value
# (`last`, `reached`) and why the walk stopped: "steps", "budget", "flat" or
# "search" (the limit reached).
side_walk <- function(fit, spend, j, direction, drop, steps, refine, walk, open_end) {
  obj <- spend$obj
  top <- walk$top
  uncoord <- walk$uncoord
  limit <- walk$limit
  pts <- list()
  prev <- list(loglik = top, eta = walk$eta_hat, x = walk$x_hat)
  change <- numeric(0)
  x <- walk$x_hat
  last <- list(eta = walk$eta_hat, x = walk$x_hat)
  why <- "steps"
  for (s in seq_len(4L * steps)) {
    # Past `steps` points the profile is far from quadratic (a near ridge):
    # the steps grow, so that the walk reaches a distant crossing.
    x <- x + direction * walk$h * walk$grow^(s - 1) * 1.5^max(0, s - steps)
    if (direction * (x - limit) > 0) x <- limit
    p <- profile_point(fit, obj, j, uncoord(x), prev$eta)
    if (spend$state$hit) {
      why <- "budget"
      break
    }
    pts[[length(pts) + 1L]] <- c(eta = uncoord(x), loglik = p$loglik, p$eta)
    if (p$loglik < top - drop) {
      cross <- NA_real_
      if (refine && is.finite(prev$loglik)) {
        cross <- side_crossing(fit, obj, j, drop, walk, prev, x, p$loglik)
        if (spend$state$hit) {
          return(list(result = side_opened(do.call(rbind, pts), open_end, "budget",
                                           from_eta(uncoord(prev$x), walk$tr))))
        }
      }
      return(list(result = list(points = do.call(rbind, pts), cross = cross)))
    }
    last <- list(eta = p$eta, x = x)
    if (x == limit) {
      why <- "search"
      break
    }
    # A profile that has stopped falling is on a plateau (a ridge, or N
    # approaching the unbounded population): further points only cost. On
    # geometric steps from a bound the first changes are small however
    # steep the profile: there a plateau is also small against the drop so
    # far. An interval walks on (within its range and budget): a profile
    # that is flat next to an estimate on the edge of the search range (N
    # near the unbounded population) falls further on.
    if (is.finite(p$loglik)) {
      change <- c(change, prev$loglik - p$loglik)
      prev <- list(loglik = p$loglik, eta = p$eta, x = x)
    }
    k <- length(change)
    small <- 0.01 * if (walk$at_bound) min(drop, top - prev$loglik) else drop
    if (!refine && s >= max(2L, steps %/% 2L) && k >= 2L && all(abs(change[k - 0:1]) < small)) {
      why <- "flat"
      break
    }
  }
  list(points = do.call(rbind, pts), last = last, reached = from_eta(uncoord(last$x), walk$tr),
       why = why)
}

# The crossing of the cut between the last two points of a walk (prev above
# it, x with value `loglik` below), on the parameter's natural scale; NA
# when the root search fails.
side_crossing <- function(fit, obj, j, drop, walk, prev, x, loglik) {
  cut <- walk$top - drop
  target <- function(y) {
    max(profile_point(fit, obj, j, walk$uncoord(y), prev$eta)$loglik - cut, -1e10)
  }
  ends <- c(prev$x, x)
  vals <- c(prev$loglik, max(loglik, -1e10)) - cut
  o <- order(ends)
  cross <- tryCatch(stats::uniroot(target, ends[o], f.lower = vals[o][1],
                                   f.upper = vals[o][2], tol = 1e-9)$root,
                    error = unless_time_limit(function(e) NA_real_))
  from_eta(walk$uncoord(cross), walk$tr)
}

# The walk ended above the cut. Where it ended next to a bound that the
# likelihood takes (a removal rate of 0, rho of 0 or 1, N at the number of
# lineages), the profile at the bound itself decides: above the cut, the
# bound is the end of the interval; below it, the crossing lies between.
side_closed_end <- function(fit, ft, spend, j, direction, drop, w, open_end) {
  obj <- spend$obj
  top <- fit$loglik
  tr <- ft$transform[j]
  b <- open_end
  why <- w$why
  closed <- if (direction > 0) closed_upper(ft)[j] else closed_lower(ft)[j]
  if (why %in% c("search", "range") && isTRUE(b == closed)) {
    at_b <- profile_point(fit, obj, j, to_eta(b, tr), w$last$eta)
    if (!spend$state$hit) {
      if (at_b$loglik >= top - drop) return(list(points = w$points, cross = b))
      above_cut <- function(v) {
        max(profile_point(fit, obj, j, to_eta(v, tr), w$last$eta)$loglik - (top - drop), -1e10)
      }
      ends <- sort(c(w$reached, b))
      cross <- tryCatch(stats::uniroot(above_cut, ends, tol = 1e-12 * max(1, abs(b)))$root,
                        error = unless_time_limit(function(e) NA_real_))
      if (!spend$state$hit && is.finite(cross)) return(list(points = w$points, cross = cross))
    }
    why <- "budget"
  }
  side_opened(w$points, open_end, why, w$reached)
}

profile.dravolin_fit <- function(fitted, which = names(coef(fitted)), level = 0.99,
                                 steps = 8L, cores = NULL, progress = FALSE,
                                 budget = NULL, ...) {
  fit <- fitted
  if (!length(stats::coef(fit))) {
    arg_error("fitted", "a fit with free parameters to profile",
              sprintf("every parameter fixed: %s", paste(names(fit$fixed), collapse = ", ")))
  }
  which <- check_which(which, names(stats::coef(fit)))
  ages <- intersect(which, names(fit$shift_ages))
  which <- setdiff(which, ages)
  if (!length(which)) return(shift_profiles(fit, ages))
  nm <- names(fit$coefficients)
  level <- check_level(level)
  steps <- check_count(steps, "steps", lower = 2, upper = 1000)
  budget <- check_budget(budget)
  drop <- stats::qchisq(level, 1) / 2
  jobs <- expand.grid(direction = c(-1, 1), j = match(which, nm))
  sides <- run_jobs(split(jobs, seq_len(nrow(jobs))), function(job) {
    profile_side(fit, job$j, job$direction, drop, steps, refine = FALSE, budget = budget)$points
  }, cores = check_cores(cores), progress = check_flag(progress, "progress"))
  f <- fit$table$free
  eta_hat <- to_eta(fit$table$value[f], fit$table$transform[f])
  out <- lapply(seq_along(which), function(w) {
    j <- match(which[w], nm)
    pts <- rbind(sides[[2 * w - 1]], c(eta = eta_hat[j], loglik = fit$loglik, eta_hat),
                 sides[[2 * w]])
    theta <- from_eta(pts[, -(1:2), drop = FALSE], rep(fit$table$transform[f], each = nrow(pts)))
    theta <- matrix(theta, nrow(pts), dimnames = list(NULL, nm))
    d <- data.frame(value = theta[, j], loglik = pts[, "loglik"], theta[, -j, drop = FALSE],
                    check.names = FALSE)
    d <- d[order(d$value), ]
    rownames(d) <- NULL
    d
  })
  names(out) <- which
  higher <- max(vapply(out, function(d) max(d$loglik), 0)) - fit$loglik
  if (higher > 1e-3) {
    warning(sprintf(paste("the profile reached a log-likelihood %s above the fit's:",
                          "the fit stopped short of the maximum;",
                          "refit from the profile's best point"),
                    format(higher, digits = 3)), call. = FALSE)
  }
  # Where the profile tends to a known limit at the top of the range (N
  # without bound), the plot draws it: the open end of the interval.
  limits <- if (!is.null(fit$model$limit)) {
    unlist(lapply(which, function(p) {
      l <- fit$model$limit(fit, p, 1)
      if (!is.null(l)) stats::setNames(l, p)
    }))
  }
  out <- structure(out, fit_loglik = fit$loglik, estimate = fit$coefficients[which],
                   flat = intersect(fit$flat, which), limit = limits,
                   class = "profile.dravolin_fit")
  if (length(ages)) out <- shift_profiles(fit, ages, out)
  out
}

# Intervals in the fit's own coordinates or the other set (fit-epi.R), and
# of estimated shift ages (fit-shift-ages.R).
confint.dravolin_fit <- function(object, parm, level = 0.95, method = c("profile", "wald"),
                                 cores = NULL, parameters = NULL, budget = NULL,
                                 progress = interactive(), ...) {
  method <- check_choice(method, "method")
  level <- check_level(level)
  parameters <- check_parameters(parameters, object)
  if (parameters != fit_parameters(object)) {
    return(converted_confint(object, parameters, if (!missing(parm)) parm, level, method))
  }
  all <- names(stats::coef(object))
  parm <- if (missing(parm)) all else check_which(parm, all, "parm")
  ages <- intersect(parm, names(object$shift_ages))
  rest <- setdiff(parm, ages)
  ci <- if (length(rest)) confint_free(object, rest, level, method, cores, budget, progress)
  if (length(ages)) ci <- shift_confint(ci, object, ages, level)
  keep <- attributes(ci)[c("segments", "notes", "open", "budget", "refused")]
  ci <- ci[parm, , drop = FALSE]
  attributes(ci) <- c(attributes(ci), keep[!vapply(keep, is.null, TRUE)])
  ci
}

confint_free <- function(object, parm, level, method, cores, budget, progress) {
  nm <- names(object$coefficients)
  ci <- ci_matrix(parm, level)
  if (method == "wald") return(wald_intervals(object, parm, ci, level))
  budget <- check_budget(budget)
  drop <- stats::qchisq(level, 1) / 2
  jobs <- expand.grid(direction = c(-1, 1), j = match(parm, nm))
  sides <- run_jobs(split(jobs, seq_len(nrow(jobs))), function(job) {
    r <- profile_side(object, job$j, job$direction, drop, steps = 4L, refine = TRUE,
                      budget = budget)
    r$points <- NULL
    r
  }, cores = check_cores(cores), progress = check_flag(progress, "progress"))
  for (w in seq_along(parm)) ci[w, ] <- c(sides[[2 * w - 1]]$cross, sides[[2 * w]]$cross)
  open <- Filter(function(r) !is.null(r$open), Map(function(r, j, d) {
    if (!is.null(r$open)) c(r, parameter = nm[j], side = if (d < 0) "lower" else "upper") else r
  }, sides, jobs$j, jobs$direction))
  if (length(open)) {
    open <- unname(open)
    attr(ci, "open") <- data.frame(parameter = vapply(open, `[[`, "", "parameter"),
                                   side = vapply(open, `[[`, "", "side"),
                                   reason = vapply(open, `[[`, "", "open"),
                                   at = vapply(open, `[[`, 0, "at"), stringsAsFactors = FALSE)
    attr(ci, "budget") <- budget
  }
  ci
}

plot.profile.dravolin_fit <- function(x, which = names(x), level = 0.95, ...) {
  which <- check_which(which, names(x))
  level <- check_level(level)
  # Stacked panels are short: a y label that fits them, tick labels read
  # across, and margins that leave the panels their height.
  old <- graphics::par(mar = c(3.4, 4.1, 1.4, 0.8), mgp = c(2.2, 0.6, 0), las = 1)
  on.exit(graphics::par(old), add = TRUE)
  if (length(which) > 1L) graphics::par(mfrow = grDevices::n2mfrow(length(which)))
  top <- attr(x, "fit_loglik")
  est <- attr(x, "estimate")
  cut <- -stats::qchisq(level, 1) / 2
  for (nm in which) {
    d <- x[[nm]]
    y <- d$loglik - top
    ok <- is.finite(y)
    args <- utils::modifyList(list(x = d$value[ok], y = y[ok], type = "b", pch = 20,
                                   xlab = nm, ylab = "profile log L - max",
                                   ylim = c(min(c(y[ok], 1.3 * cut)), max(0, y[ok]))),
                              list(...))
    do.call(graphics::plot, args)
    graphics::abline(h = cut, lty = 2, col = "grey40")
    graphics::abline(v = est[[nm]], lty = 3)
    lim <- attr(x, "limit")[nm]
    has_lim <- !is.null(lim) && isTRUE(is.finite(lim))
    if (has_lim) graphics::abline(h = lim - top, lty = 4, col = "steelblue")
    legend_above(lty = c(2, 3, if (has_lim) 4),
                 col = c("grey40", "black", if (has_lim) "steelblue"),
                 legend = c(sprintf("%g%% cut-off", 100 * level), "estimate",
                            if (has_lim) sprintf("limit as %s grows without bound", nm)))
    if (nm %in% attr(x, "flat")) {
      graphics::mtext("on a ridge: not identifiable on its own", side = 3, line = 0.2, cex = 0.8)
    }
  }
  invisible(x)
}

# A legend in one row in the top margin, clear of the curve; each entry as
# wide as its own text (text.width = NA; older R makes them all as wide as
# the longest).
legend_above <- function(legend, ...) {
  graphics::legend("bottom", inset = c(0, 1), xpd = NA, bty = "n", horiz = TRUE, cex = 0.8,
                   legend = legend, text.width = if (getRversion() >= "4.2.0") NA, ...)
}

# A fit plots as the profiles of its free parameters.
plot.dravolin_fit <- function(x, which = names(coef(x)), level = 0.95, steps = 8L,
                              cores = NULL, ...) {
  if (!x$df) stop("the fit has no free parameters to profile", call. = FALSE)
  level <- check_level(level)
  # The profile reaches past the cut-off drawn, so that its crossing shows.
  pr <- stats::profile(x, which = which, level = max(level, 0.99), steps = steps, cores = cores)
  graphics::plot(pr, level = level, ...)
  invisible(pr)
}
