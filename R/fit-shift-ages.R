# Shift ages as parameters. An NA in `shifts` is a shift age to estimate.
# The log-likelihood is smooth in a shift age between the ages of the
# tree's events and jumps where the shift passes an event (a branching or a
# sample then falls in the other period), so a gradient search over the
# ages goes astray. Instead each free age is profiled: for a given age the
# rates are re-estimated, and the profile is scanned over the event ages and
# the midpoints between them, then refined by a golden-section search inside
# the smooth pieces next to the best point. Several free ages are searched
# one at a time, each within its neighbours, until a round moves none.
# The fit is then made at the best ages, and the free ages are reported as
# shift1, shift2, ... after their place in `shifts`.

# How many rounds over several free ages at most, and the step off an event
# age, relative to the range of a shift, that reads the profile on one side
# of its jump.
shift_rounds <- 5L
shift_side_step <- 1e-9
# How near the end of its search range (on the transformed scale) a rate of
# a warm start counts as stuck there.
shift_stuck <- 3
# Every how many pieces the scan also estimates the rates afresh from the
# fit's start, in case the warm walk has stayed on a lower ridge.
shift_fresh_every <- 3L
# The tolerance of the refined shift age, relative to its smooth piece.
shift_age_tol <- 1e-4

# Start values of shift ages to estimate (start$shift2 for shifts[2]) go to
# the search, the rest of `start` to the parameter table.
shift_start <- function(start, shifts) {
  nm <- names(start)
  is_age <- grepl("^shift[0-9]+$", nm)
  if (!any(is_age)) return(list(start = start, ages = NULL))
  k <- as.integer(sub("^shift", "", nm[is_age]))
  bad <- !k %in% which(is.na(shifts))
  if (any(bad)) {
    arg_error("start", "naming shift ages to estimate (an NA in 'shifts')", nm[is_age][bad][1])
  }
  ages <- vapply(start[is_age], function(v) {
    check_number(v, "start$shift", lower = 0, lower_open = TRUE)
  }, 0)
  list(start = start[!is_age], ages = stats::setNames(ages, k))
}

# The ages of the trees' events inside (0, the oldest root age).
event_ages <- function(trees) {
  ages <- sort(unique(unlist(lapply(trees, `[[`, "times"))))
  ages[ages > 0]
}

# The points of a scan over (lo, hi): in each smooth piece between the
# event ages inside, its midpoint and its two ends just inside it (the
# profile often climbs towards an event, where the rates next to it can
# take extreme values, so a piece's best point may lie at either end), with
# the ends of the pieces.
scan_points <- function(events, lo, hi) {
  ends <- c(lo, events[events > lo & events < hi], hi)
  n <- length(ends)
  eps <- shift_side_step * (hi - lo)
  list(mid = (ends[-1] + ends[-n]) / 2, left = ends[-n] + eps, right = ends[-1] - eps,
       ends = ends)
}

fit_at_shifts <- function(build, a, starts, method, control, cores, call) {
  shifts <- a$shifts
  P <- length(shifts) + 1L
  b <- build(P)
  if (!anyNA(shifts)) {
    return(fit_model(b$model(shifts), a$trees, b$tab, a$info, starts, method, control, cores,
                     call))
  }
  free <- which(is.na(shifts))
  events <- event_ages(a$trees)
  root <- max(events)
  tab <- b$tab
  f <- tab$free
  lower <- tab$eta_lower[f]
  upper <- tab$eta_upper[f]
  eta_start <- to_eta(tab$value[f], tab$transform[f])
  evaluations <- 0
  # The profile at given ages, the rates re-estimated from `warm` (the
  # transformed free rates), and the free rates it reached.
  # A rate that ran towards 0 at one age stays there on the log scale, where
  # the slope vanishes, so a warm start puts such rates back at their start.
  # At one age the rates can have several local maxima (a ridge of high
  # turnover beside the low one), and the one a warm start climbs need not
  # be the highest: with `fresh`, the rates are also estimated from the
  # fit's start, and the higher of the two is kept.
  profile_at <- function(ages, warm = eta_start, fresh = FALSE, quick = FALSE) {
    stuck <- warm - lower < shift_stuck | upper - warm < shift_stuck
    warm[stuck] <- eta_start[stuck]
    model <- b$model(ages)
    obj <- make_objective(model, a$trees, tab)
    if (!any(f)) return(list(loglik = obj$eta(numeric(0)), eta = numeric(0)))
    climb <- function(e0) {
      e0 <- at_most(at_least(e0, lower), upper)
      r <- tryCatch(if (quick) quick_climb(obj$eta, e0, lower, upper) else
        maximise_guarded(obj, isTRUE(model$guard_free), e0, lower, upper, method, control),
        error = unless_time_limit(function(e) list(loglik = -Inf, eta = e0)))
      if (!is.finite(r$loglik)) r$loglik <- -Inf
      r
    }
    r <- climb(warm)
    if (fresh && any(warm != eta_start)) {
      r2 <- climb(eta_start)
      if (r2$loglik > r$loglik) r <- r2
    }
    evaluations <<- evaluations + obj$calls$n
    list(loglik = r$loglik, eta = r$eta)
  }
  # The scan and its refinement need the profile to well within the
  # differences between its points, not to the optimiser's full precision:
  # they climb with forward differences (quick_climb); the final fit at the
  # best ages takes the fitter's own optimiser.
  quick <- method == "nlminb" && !length(control)
  scan_at <- function(ages, warm, fresh) profile_at(ages, warm, fresh = fresh, quick = quick)
  ages <- initial_shift_ages(shifts, a$shift_start, events, root)
  best <- profile_at(ages)
  scans <- list()
  for (round in seq_len(shift_rounds)) {
    moved <- FALSE
    for (j in free) {
      s <- scan_shift(scan_at, profile_at, ages, j, events, root, best)
      scans[[as.character(j)]] <- s$scan
      if (s$best$loglik >= best$loglik - 1e-9) {
        moved <- moved || abs(s$age - ages[j]) > 1e-9 * root
        ages[j] <- s$age
        best <- s$best
      }
    }
    if (!moved || length(free) == 1L) break
  }
  # The fit at the best ages starts from the rates the search found there.
  tab_best <- tab
  tab_best$value[f] <- from_eta(best$eta, tab$transform[f])
  fit <- fit_model(b$model(ages), a$trees, tab_best, a$info, starts, method, control, cores,
                   call)
  fit$table$start <- tab$value
  names_free <- paste0("shift", free)
  fit$shift_ages <- stats::setNames(ages[free], names_free)
  fit$shift_scans <- stats::setNames(scans[as.character(free)], names_free)
  fit$shift_profile <- function(j, age) {
    x <- ages
    x[j] <- age
    profile_at(x, to_eta(fit$coefficients, tab$transform[f]))$loglik
  }
  fit$shift_index <- stats::setNames(free, names_free)
  fit$shift_range <- lapply(free, function(j) shift_range(ages, j, root))
  names(fit$shift_range) <- names_free
  fit$shift_notes <- unlist(lapply(names_free, function(nm) spike_note(fit, nm, events)))
  fit$df <- fit$df + length(free)
  fit$evaluations[["optimisation"]] <- fit$evaluations[["optimisation"]] + evaluations
  fit
}

# Where free shift j may lie: between its neighbours in `ages`, the present
# and the oldest root.
shift_range <- function(ages, j, root) {
  lo <- if (j > 1L) ages[j - 1L] else 0
  hi <- if (j < length(ages)) ages[j + 1L] else root
  c(lo, hi)
}

# Free ages start where `start` puts them, else spread evenly over the
# events between their fixed neighbours.
initial_shift_ages <- function(shifts, given, events, root) {
  ages <- shifts
  if (length(given)) ages[as.integer(names(given))] <- given
  runs <- rle(is.na(shifts) & is.na(ages))
  pos <- 0L
  for (r in seq_along(runs$lengths)) {
    idx <- pos + seq_len(runs$lengths[r])
    pos <- pos + runs$lengths[r]
    if (!runs$values[r]) next
    lo <- if (idx[1] > 1L) ages[idx[1] - 1L] else 0
    hi <- if (max(idx) < length(ages)) ages[max(idx) + 1L] else root
    inside <- events[events > lo & events < hi]
    q <- seq_along(idx) / (length(idx) + 1)
    ages[idx] <- if (length(inside) >= length(idx)) {
      stats::quantile(inside, q, type = 1, names = FALSE)
    } else {
      lo + q * (hi - lo)
    }
  }
  if (anyNA(ages) || any(diff(ages) <= 0) || ages[1] <= 0) {
    arg_error("shifts", "ages to estimate with room between their fixed neighbours and the root",
              show_value(shifts))
  }
  ages
}

# The profile of free shift j over its scan points (scan_at), every point
# started from the rates of the one before, then refined inside the pieces
# next to the best point (profile_at). `best` is the profile at the current
# ages.
scan_shift <- function(scan_at, profile_at, ages, j, events, root, best) {
  rng <- shift_range(ages, j, root)
  sp <- scan_points(events, rng[1], rng[2])
  at <- function(age, warm, fresh) {
    x <- ages
    x[j] <- age
    scan_at(x, warm, fresh)
  }
  # The midpoints walk from piece to piece, each started from the one before
  # (and, every few pieces, afresh); the ends of a piece start from its midpoint, as their
  # rates may run far towards a neighbouring event.
  age <- c(sp$left, sp$mid, sp$right)
  ll <- rep(-Inf, length(age))
  fits <- vector("list", length(age))
  n <- length(sp$mid)
  warm <- best$eta
  # Progress through progressr's handlers, where the user has turned them
  # on: a scan of a finite-population fit can take minutes.
  tick <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = n, label = sprintf("shift%d", j))
  } else {
    function(...) NULL
  }
  for (k in seq_len(n)) {
    tick()
    m <- at(sp$mid[k], warm, k %% shift_fresh_every == 1L)
    if (is.finite(m$loglik)) warm <- m$eta
    for (i in c(k, n + k, 2L * n + k)) {
      p <- if (i == n + k) m else at(age[i], warm, FALSE)
      ll[i] <- p$loglik
      fits[[i]] <- p
    }
  }
  i <- which.max(ll)
  top <- list(age = age[i], best = fits[[i]])
  # The smooth piece of the best point.
  pieces <- findInterval(top$age, sp$ends, rightmost.closed = TRUE)
  refined <- NULL
  for (k in pieces) {
    lo <- sp$ends[k]
    hi <- sp$ends[k + 1L]
    g <- function(t) {
      x <- ages
      x[j] <- t
      scan_at(x, top$best$eta, FALSE)$loglik
    }
    o <- stats::optimize(g, c(lo, hi), maximum = TRUE, tol = shift_age_tol * (hi - lo))
    refined <- rbind(refined, c(o$maximum, o$objective))
    if (is.finite(o$objective) && o$objective > top$best$loglik) {
      x <- ages
      x[j] <- o$maximum
      top <- list(age = o$maximum, best = profile_at(x, top$best$eta))
    }
  }
  scan <- data.frame(age = c(age, refined[, 1]), loglik = c(ll, refined[, 2]))
  scan <- scan[order(scan$age), ]
  rownames(scan) <- NULL
  attr(scan, "ends") <- sp$ends
  list(age = top$age, best = top$best, scan = scan)
}

# The profile interval of a free shift age at `level`: the ages whose
# profile lies within the chi-squared drop of the maximum. The profile
# jumps at event ages, so the set may be several pieces; its crossings
# inside a piece are found by root finding. Returns a matrix of segments
# (lower, upper) and whether it reaches an end of the shift's range.
shift_interval <- function(fit, name, level) {
  scan <- fit$shift_scans[[name]]
  j <- fit$shift_index[[name]]
  rng <- fit$shift_range[[name]]
  cut <- max(fit$loglik, max(scan$loglik)) - stats::qchisq(level, 1) / 2
  above <- scan$loglik >= cut
  age <- scan$age
  prof <- function(t) fit$shift_profile(j, t) - cut
  ends <- attr(scan, "ends")
  eps <- shift_side_step * diff(range(ends))
  # Crossing between two neighbouring scan points, which lie in one piece.
  crossing <- function(x0, x1) {
    lo <- min(x0, x1) + if (min(x0, x1) %in% ends) eps else 0
    hi <- max(x0, x1) - if (max(x0, x1) %in% ends) eps else 0
    flo <- prof(lo)
    fhi <- prof(hi)
    if (!is.finite(flo) || !is.finite(fhi) || sign(flo) == sign(fhi)) {
      return(if (above[match(x0, age)]) x1 else x0)
    }
    stats::uniroot(prof, c(lo, hi), f.lower = flo, f.upper = fhi, tol = 1e-8 * diff(rng))$root
  }
  segs <- NULL
  n <- length(age)
  i <- 1L
  while (i <= n) {
    if (!above[i]) {
      i <- i + 1L
      next
    }
    start <- i
    while (i < n && above[i + 1L]) i <- i + 1L
    lower <- if (start == 1L) rng[1] else crossing(age[start], age[start - 1L])
    upper <- if (i == n) rng[2] else crossing(age[i], age[i + 1L])
    # A scan point on an event age reads one side of the jump there: a
    # segment that ends where the next begins is one segment.
    if (!is.null(segs) && lower - segs[nrow(segs), 2] <= 2 * eps) {
      segs[nrow(segs), 2] <- upper
    } else {
      segs <- rbind(segs, c(lower, upper))
    }
    i <- i + 1L
  }
  # No scanned age within the cut: the maximum is a spike narrower than the
  # scan (a shift at an event, or two shifts at one age), and the interval
  # is the estimate alone.
  if (is.null(segs)) {
    est <- fit$coefficients[[name]]
    segs <- cbind(est, est)
  }
  colnames(segs) <- c("lower", "upper")
  list(segments = segs, lower_open = segs[1, 1] <= rng[1],
       upper_open = segs[nrow(segs), 2] >= rng[2],
       range = rng)
}

# A sentence on an interval that is not one plain range.
shift_interval_note <- function(name, iv) {
  out <- character(0)
  if (nrow(iv$segments) > 1L) {
    out <- c(out, sprintf("the interval of %s is disconnected: %s", name,
                          paste(sprintf("[%s, %s]", format(iv$segments[, 1], digits = 4),
                                        format(iv$segments[, 2], digits = 4)), collapse = " and ")))
  }
  ends <- c(if (iv$lower_open) sprintf("the lower end of its range (%s)",
                                       format(iv$range[1], digits = 4)),
            if (iv$upper_open) sprintf("the upper end of its range (%s)",
                                       format(iv$range[2], digits = 4)))
  if (length(ends)) {
    out <- c(out, sprintf("the interval of %s is one-sided: it reaches %s", name,
                          paste(ends, collapse = " and ")))
  }
  out
}

# Rows and columns of NA for the shift ages: their profile is not smooth,
# so they have no curvature-based standard error.
with_shift_rows <- function(V, ages) {
  if (!length(ages)) return(V)
  nm <- c(rownames(V), names(ages))
  out <- matrix(NA_real_, length(nm), length(nm), dimnames = list(nm, nm))
  out[rownames(V), colnames(V)] <- V
  out
}

# The profile intervals of shift ages as rows of a confint matrix (the
# hull of each interval), the segments and the notes on disconnected or
# one-sided intervals as attributes.
shift_confint <- function(ci, fit, ages, level) {
  a <- (1 - level) / 2
  cols <- sprintf("%s %%", format(100 * c(a, 1 - a), trim = TRUE, digits = 3))
  rows <- matrix(NA_real_, length(ages), 2L, dimnames = list(ages, cols))
  segments <- list()
  notes <- character(0)
  for (nm in ages) {
    iv <- shift_interval(fit, nm, level)
    rows[nm, ] <- c(iv$segments[1, 1], iv$segments[nrow(iv$segments), 2])
    segments[[nm]] <- iv$segments
    notes <- c(notes, shift_interval_note(nm, iv))
  }
  out <- rbind(ci, rows)
  attr(out, "segments") <- segments
  attr(out, "notes") <- notes
  out
}

# The profiles of shift ages from the search's scan, added to a profile
# object (or making one).
shift_profiles <- function(fit, ages, out = NULL) {
  est <- if (is.null(out)) numeric(0) else attr(out, "estimate")
  flat <- if (is.null(out)) character(0) else attr(out, "flat")
  res <- if (is.null(out)) list() else unclass(out)[names(out)]
  for (nm in ages) {
    sc <- fit$shift_scans[[nm]]
    res[[nm]] <- data.frame(value = sc$age, loglik = sc$loglik)
  }
  structure(res, fit_loglik = fit$loglik, estimate = c(est, fit$shift_ages[ages]), flat = flat,
            class = "profile.dravolin_fit")
}

# nlminb over the free rates with forward-difference gradients, which cost
# half the central ones, to a relative change of 1e-7 in the log-likelihood:
# what a scan over ages needs.
quick_climb <- function(f, e0, lower, upper, h = 1e-7) {
  last_e <- NULL
  last_v <- NA_real_
  value <- function(e) {
    v <- f(e)
    last_e <<- e
    last_v <<- v
    -v
  }
  gradient <- function(e) {
    v0 <- if (identical(e, last_e)) last_v else f(e)
    g <- numeric(length(e))
    for (i in seq_along(e)) {
      x <- e
      step <- if (e[i] + h > upper[i]) -h else h
      x[i] <- e[i] + step
      g[i] <- (f(x) - v0) / step
    }
    g[!is.finite(g)] <- 0
    -g
  }
  r <- stats::nlminb(e0, value, gradient, lower = lower, upper = upper,
                     control = list(rel.tol = 1e-7, iter.max = 40))
  list(eta = r$par, loglik = -r$objective)
}

# Next to an event age the likelihood can rise without bound: with both
# rates of a period free, a shift just beside a branching lets that period
# take ever larger rates of nearly equal size, under which a branching at
# its edge becomes ever more likely (a pull of the present within the
# period). An estimate there is a spike, not a change the tree supports;
# it is recognised by the profile falling away a short step from the
# event.
spike_note <- function(fit, name, events) {
  age <- fit$shift_ages[[name]]
  rng <- fit$shift_range[[name]]
  d <- abs(events - age)
  k <- which.min(d)
  if (!length(k) || d[k] > 1e-6 * diff(rng)) return(NULL)
  ends <- attr(fit$shift_scans[[name]], "ends")
  piece <- findInterval(age, ends, rightmost.closed = TRUE)
  width <- ends[piece + 1L] - ends[piece]
  step <- age + sign(age - events[k]) * 1e-3 * width
  drop <- fit$loglik - fit$shift_profile(fit$shift_index[[name]], step)
  if (!is.finite(drop) || drop < 1) return(NULL)
  sprintf(paste("%s lies at the event age %s, where the log-likelihood rises without bound",
                "as the shift approaches it (%s lower a step of %s away), with extreme rates",
                "beside it: a spike, not an estimate of a change; hold a rate equal across",
                "periods (vary) or fix the shift age"),
          name, format(events[k], digits = 6), format(drop, digits = 3),
          format(1e-3 * width, digits = 2))
}
