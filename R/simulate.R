# Epidemic simulation with sampling, and what R users do with its result:
# print, summary, a plot of the epidemic through time, the sampled tree as an
# ape "phylo" object, and Newick text of the transmission tree below a host.

simulate_epidemic <- function(beta, mu, psi, N = Inf, max_samples = 100L,
                              min_samples = 1L, max_time = Inf,
                              max_tries = 1000L, max_hosts = 1e7,
                              shift_times = NULL, shift_rho = 0, rho = 0) {
  periods <- sim_periods(beta, mu, psi, N, shift_times, shift_rho)
  P <- nrow(periods)
  beta <- periods$beta[1]; mu <- periods$mu[1]; psi <- periods$psi[1]; N <- periods$N[1]
  max_samples <- check_count(unlimited(max_samples), "max_samples", lower = 1)
  min_samples <- check_count(min_samples, "min_samples", lower = 0)
  if (min_samples > max_samples) {
    arg_error("min_samples", sprintf("at most 'max_samples' (%d)", max_samples),
              format(min_samples))
  }
  max_time <- check_number(max_time, "max_time", lower = 0, lower_open = TRUE,
                           finite = FALSE)
  if (is.infinite(max_time) && max_samples == .Machine$integer.max) {
    stop("'max_samples' and 'max_time' cannot both be unlimited", call. = FALSE)
  }
  rho <- check_number(rho, "rho", lower = 0, upper = 1)
  if (rho > 0 && is.infinite(max_time)) {
    arg_error("rho", paste("0 when 'max_time' is unlimited (hosts are sampled with",
                           "probability 'rho' when the run stops at 'max_time')"),
              format(rho))
  }
  # Without sampling along the way, hosts are sampled only once 'max_samples'
  # of them are infected at the same time; a smaller population never gets
  # there, and without a clock limit its runs end only by extinction, which
  # can take longer than any computer runs, and sample nobody.
  if (all(periods$psi == 0) && all(is.finite(periods$N)) && max(periods$N) < max_samples &&
      is.infinite(max_time)) {
    N <- max(periods$N)
    arg_error("max_samples",
              sprintf(paste("at most N = %d when 'psi' is 0 and 'max_time' is unlimited",
                            "(the hosts are sampled only when 'max_samples' of them are",
                            "infected at once)"), as.integer(N)),
              format(max_samples))
  }
  max_tries <- check_count(max_tries, "max_tries", lower = 1)
  max_hosts <- check_count(unlimited(max_hosts), "max_hosts", lower = 1)

  # The simulator reads N <= 0 as an unlimited population and a negative
  # time limit as none. Runs are repeated here rather than in the simulator so
  # that the number of tries is the caller's; the random stream simply runs on
  # from one try to the next, as it would inside one call. The host budget
  # travels as an attribute, which the simulator's other callers need not set.
  # A run that reaches 'max_time' stops there: the simulator is asked for
  # the exact end (the attribute end_rho), so that no event lies past it and
  # the present is at 'max_time'.
  pars <- structure(c(if (is.finite(N)) N else 0, beta, mu, psi), max_hosts = max_hosts,
                    end_rho = rho)
  if (P > 1) attr(pars, "shifts") <- sim_shift_matrix(periods)
  tmax <- if (is.finite(max_time)) max_time else -1
  tries <- 0L
  repeat {
    tries <- tries + 1L
    # Running out of memory is told as the error below, not also as the
    # simulator's own warning.
    res <- withCallingHandlers(
      .Call(C_RSimEpi, pars, max_samples, 0L, tmax),
      warning = function(w) {
        if (startsWith(conditionMessage(w), "RSimEpi: out of memory")) {
          invokeRestart("muffleWarning")
        }
      })
    if (identical(attr(res, "stopped"), "max_hosts")) {
      stop(sprintf(paste("the simulation passed 'max_hosts' = %s hosts infected in one run;",
                         "raise 'max_hosts' (a host takes about 200 bytes) or end the runs",
                         "sooner with 'max_samples' or 'max_time'"), format(max_hosts)),
           call. = FALSE)
    }
    # Every run has its index case: no host row means the simulator could
    # not finish (it ran out of memory and said so).
    if (length(res$itimes) == 0) {
      stop("the simulation ran out of memory; lower 'max_hosts', 'max_samples' or 'max_time'",
           call. = FALSE)
    }
    nsampled <- length(res$ttypes) %/% 2L
    if (nsampled >= min_samples || tries >= max_tries) break
  }
  if (nsampled < min_samples) {
    warning(sprintf(paste("no run reached 'min_samples' = %s in %s;",
                          "the last run (%d sampled) is returned"),
                    count_text(min_samples, "sampled host"), count_text(tries, "try", "tries"),
                    nsampled), call. = FALSE)
  }
  out <- new_sim(res, N = periods$N[1], beta = beta, mu = mu, psi = psi,
                 max_samples = max_samples, min_samples = min_samples, max_time = max_time,
                 tries = tries)
  out$periods <- periods
  out$rho <- rho
  # The shifts as the likelihoods take them: ages before the end of the run,
  # for the shifts that the run reached.
  reached <- periods$start[-1] < out$end_time
  out$shift_ages <- out$end_time - periods$start[-1][reached]
  out$shift_rho <- periods$rho[-1][reached]
  out
}

# A count given as Inf means no limit: the largest 32-bit count.
unlimited <- function(x) {
  if (is.numeric(x) && length(x) == 1 && isTRUE(x == Inf)) .Machine$integer.max else x
}

# The simulator's named list as the package's object. Host times are ages,
# time before the end of the simulation like the tree's, so that the two fit
# together without rounding.
new_sim <- function(res, N, beta, mu, psi, max_samples, min_samples, max_time, tries) {
  end_time <- res$itimes[1]
  status <- factor(res$dtypes, levels = c(0L, -1L, 1L),
                   labels = c("sampled", "removed", "infected"))
  hosts <- data.frame(id = res$id,
                      parent = ifelse(res$parent < 0L, NA_integer_, res$parent),
                      infection_age = res$itimes,
                      end_age = ifelse(status == "infected", NA_real_, res$dtimes),
                      status = status)
  s <- sort_events(res$times, res$ttypes)
  structure(list(tree = new_tree(s$times, s$ttypes), hosts = hosts, end_time = end_time,
                 parameters = c(N = N, beta = beta, mu = mu, psi = psi),
                 limits = c(max_samples = max_samples, min_samples = min_samples,
                            max_time = max_time),
                 tries = tries),
            class = "dravolin_sim")
}

print.dravolin_sim <- function(x, ...) {
  p <- x$parameters
  pop <- if (is.finite(p[["N"]])) paste("a population of", count_text(p[["N"]], "host")) else
    "an unlimited population"
  cat(sprintf("Simulated epidemic in %s\n", pop))
  per <- x$periods
  if (is.data.frame(per) && nrow(per) > 1) {
    print_sim_periods(per)
  } else {
    cat(sprintf("  beta = %g, mu = %g, psi = %g\n", p[["beta"]], p[["mu"]], p[["psi"]]))
  }
  if (isTRUE(x$rho > 0)) cat(sprintf("  rho = %g at the end of the run\n", x$rho))
  st <- table(x$hosts$status)
  cat(sprintf("  %s infected: %d sampled, %d removed, %d still infected\n",
              count_text(nrow(x$hosts), "host"), st[["sampled"]], st[["removed"]],
              st[["infected"]]))
  cat(sprintf("  end time %g; sampled tree of %s%s\n", x$end_time,
              count_text(length(x$tree$times), "event"),
              if (x$tries > 1) sprintf(", from try %d", x$tries) else ""))
  invisible(x)
}

summary.dravolin_sim <- function(object, ...) {
  h <- object$hosts
  curve <- infected_curve(object)
  samp <- h$end_age[h$status == "sampled"]
  out <- list(parameters = object$parameters, limits = object$limits,
              tries = object$tries, end_time = object$end_time,
              hosts = nrow(h), status = table(h$status),
              peak = max(curve$infected),
              peak_time = curve$time[which.max(curve$infected)],
              sampling_ages = if (length(samp)) range(samp) else c(NA_real_, NA_real_),
              root_age = if (length(object$tree$times)) max(object$tree$times) else NA_real_,
              generation = mean(h$infection_age[h$parent[!is.na(h$parent)] + 1L] -
                                  h$infection_age[!is.na(h$parent)]))
  out$periods <- object$periods
  out$rho <- object$rho
  class(out) <- "summary.dravolin_sim"
  out
}

print.summary.dravolin_sim <- function(x, ...) {
  p <- x$parameters
  cat("Simulated epidemic\n")
  cat(sprintf("  population      %s\n", if (is.finite(p[["N"]])) format(p[["N"]]) else "unlimited"))
  if (is.data.frame(x$periods) && nrow(x$periods) > 1) {
    print_sim_periods(x$periods)
  } else {
    cat(sprintf("  rates           beta = %g, mu = %g, psi = %g (R0 = %.3g)\n",
                p[["beta"]], p[["mu"]], p[["psi"]], p[["beta"]] / (p[["mu"]] + p[["psi"]])))
  }
  if (isTRUE(x$rho > 0)) cat(sprintf("  rho             %g at the end of the run\n", x$rho))
  lim <- x$limits
  cat(sprintf("  limits          %s, time %g, %s used\n",
              count_text(lim[["max_samples"]], "sample"), lim[["max_time"]],
              count_text(x$tries, "try", "tries")))
  cat(sprintf("  end time        %g\n", x$end_time))
  cat(sprintf("  hosts           %d (%d sampled, %d removed, %d still infected)\n",
              x$hosts, x$status[["sampled"]], x$status[["removed"]], x$status[["infected"]]))
  cat(sprintf("  peak infected   %d at time %g\n", as.integer(x$peak), x$peak_time))
  if (!is.na(x$sampling_ages[1])) {
    cat(sprintf("  sampling ages   %g to %g before the end\n", x$sampling_ages[1],
                x$sampling_ages[2]))
  }
  if (is.finite(x$generation)) {
    cat(sprintf("  mean time between an infector's and an infectee's infection %g\n", x$generation))
  }
  invisible(x)
}

# The number of infected hosts as a step function of clock time (0 = the
# infection of the index case, end_time = the end of the simulation).
infected_curve <- function(x) {
  h <- x$hosts
  T <- x$end_time
  ended <- !is.na(h$end_age)
  t <- c(T - h$infection_age, T - h$end_age[ended])
  d <- c(rep(1L, nrow(h)), rep(-1L, sum(ended)))
  o <- order(t, -d)
  data.frame(time = c(t[o], T), infected = c(cumsum(d[o]), sum(d)))
}

plot.dravolin_sim <- function(x, xlab = "time since the first infection",
                              ylab = "number infected", main = NULL,
                              col = "black", sample_col = "firebrick",
                              xlim = NULL, ylim = NULL, log = "", legend = TRUE,
                              max_markers = 300L, ...) {
  curve <- infected_curve(x)
  T <- x$end_time
  max_markers <- check_count(max_markers, "max_markers", lower = 1)
  # On a log axis the curve can show no stretch without infected hosts (the
  # end of an epidemic that died out).
  logy <- is.character(log) && grepl("y", log, fixed = TRUE)
  shown <- if (logy) curve[curve$infected > 0, , drop = FALSE] else curve
  if (is.null(xlim)) xlim <- c(0, max(T, 1e-12))
  top <- max(1, curve_height(curve, min(xlim), max(xlim)))
  # Headroom above the curve for the legend.
  if (is.null(ylim)) ylim <- if (logy) c(1, top^1.15 * 1.3) else c(0, top * 1.3)
  graphics::plot(shown$time, shown$infected, type = "s", xlim = xlim, ylim = ylim,
                 log = log, xlab = xlab, ylab = ylab, main = main, col = col, ...)
  # The rate shifts that the run reached, as dotted lines.
  shifts <- if (is.data.frame(x$periods)) x$periods$start[-1] else numeric(0)
  shifts <- shifts[shifts < T]
  if (length(shifts)) graphics::abline(v = shifts, lty = 3, col = "grey40")
  h <- x$hosts
  st <- sort(T - h$end_age[h$status == "sampled"])
  n <- length(st)
  if (n) {
    # The number infected just before each sampling, where the curve steps;
    # above a few hundred samples the markers would hide the curve, so an
    # evenly spread subset is drawn (the rug shows them all).
    at <- curve$infected[pmax(1L, findInterval(st, curve$time, left.open = TRUE))]
    pick <- if (n > max_markers) unique(round(seq(1, n, length.out = max_markers))) else seq_len(n)
    graphics::points(st[pick], at[pick], pch = 19, cex = 0.6, col = sample_col)
    graphics::rug(st[st >= min(xlim) & st <= max(xlim)], col = sample_col)
    if (legend) {
      label <- if (length(pick) < n) sprintf("sampling (%d of %d shown)", length(pick), n) else
        "sampling"
      key <- length(shifts) > 0
      graphics::legend(quiet_corner(curve, xlim), bty = "n",
                       legend = c("infected", label, if (key) "rate shift"),
                       col = c(col, sample_col, if (key) "grey40"),
                       lty = c(1, NA, if (key) 3), pch = c(NA, 19, if (key) NA))
    }
  }
  invisible(curve)
}

# The height of the curve between times a and b, the step in force at a
# included.
curve_height <- function(curve, a, b) {
  inside <- curve$time >= a & curve$time <= b
  before <- curve$infected[curve$time < a]
  max(0, curve$infected[inside], if (length(before)) before[length(before)])
}

# The upper corner of the plot where the curve stays lowest, for the legend.
quiet_corner <- function(curve, xlim) {
  lo <- min(xlim)
  w <- diff(range(xlim)) / 3
  left <- curve_height(curve, lo, lo + w)
  right <- curve_height(curve, lo + 2 * w, lo + 3 * w)
  if (xor(left <= right, xlim[1] > xlim[2])) "topleft" else "topright"
}

# The sampled tree with its topology, rebuilt from the host table: every
# host's lineage runs from its infection to its sampling, removal or the end;
# a transmission is a node of the sampled tree when both the infectee's
# subtree and the rest of the infector's lineage lead to samples. Hosts are
# visited from the last infected to the first, so that every infectee is
# done before its infector.
#
# Newick text holds no ages, only lengths, so the time from the youngest
# sample to the end of the run is lost on the way through it; with tip_dates
# each label carries its sampling time as "id|time" (clock time since the
# first infection), which as_dravolin_tree reads back with tip_dates and
# the present at end_time.
as.phylo.dravolin_sim <- function(x, tip_dates = FALSE, ...) {
  tip_dates <- check_flag(tip_dates, "tip_dates")
  h <- check_hosts(x)
  n <- nrow(h)
  if (sum(h$status == "sampled") < 2) {
    stop("a \"phylo\" tree needs at least two sampled hosts", call. = FALSE)
  }
  kids <- split(seq_len(n), factor(h$parent + 1L, levels = seq_len(n)))
  sampled <- h$status == "sampled"
  ntip <- sum(sampled)
  # Nodes: age, two children (0 for tips), parent, the host of a tip.
  size <- 2L * ntip - 1L
  age <- numeric(size); left <- integer(size); right <- integer(size)
  up <- integer(size); host <- integer(size)
  k <- 0L
  top <- integer(n)
  for (i in rev(seq_len(n))) {
    cur <- 0L
    if (sampled[i]) {
      k <- k + 1L; age[k] <- h$end_age[i]; host[k] <- h$id[i]; cur <- k
    }
    for (c in rev(kids[[i]])) {
      sub <- top[c]
      if (sub == 0L) next
      if (cur == 0L) {
        cur <- sub
      } else {
        k <- k + 1L; age[k] <- h$infection_age[c]
        left[k] <- cur; right[k] <- sub; up[c(cur, sub)] <- k; cur <- k
      }
    }
    top[i] <- cur
  }
  root <- top[1]
  # Preorder numbering: tips 1..ntip, the root ntip + 1, then the other
  # internal nodes as they are met.
  num <- integer(size)
  edge <- matrix(0L, 2L * (ntip - 1L), 2L)
  len <- numeric(nrow(edge))
  tip_label <- character(ntip)
  next_tip <- 0L; next_node <- ntip; e <- 0L
  stack <- root
  while (length(stack)) {
    v <- stack[length(stack)]
    stack <- stack[-length(stack)]
    if (left[v] == 0L) {
      next_tip <- next_tip + 1L; num[v] <- next_tip
      tip_label[next_tip] <- as.character(host[v])
    } else {
      next_node <- next_node + 1L; num[v] <- next_node
    }
    if (v != root) {
      e <- e + 1L
      edge[e, ] <- c(num[up[v]], num[v])
      len[e] <- age[up[v]] - age[v]
    }
    if (left[v] != 0L) stack <- c(stack, right[v], left[v])
  }
  if (tip_dates) {
    ids <- as.integer(tip_label)
    tip_label <- paste0(tip_label, "|", shortest_text(x$end_time - h$end_age[ids + 1L]))
  }
  phy <- list(edge = edge, edge.length = len, tip.label = tip_label,
              Nnode = ntip - 1L, root.edge = x$end_time - age[root])
  class(phy) <- "phylo"
  attr(phy, "order") <- "cladewise"
  attr(phy, "youngest_age") <- min(h$end_age[sampled])
  phy
}

# Numbers as the shortest text that reads back to the same double.
shortest_text <- function(x) {
  out <- sprintf("%.15g", x)
  for (p in 16:17) {
    redo <- as.numeric(out) != x
    if (!any(redo)) break
    out[redo] <- sprintf(paste0("%.", p, "g"), x[redo])
  }
  out
}

# Newick text of the whole transmission tree below one host, written by the
# library's Newick writer from the host table: every descendant appears,
# sampled or not; tips are labelled id or id+ (sampled), branch lengths
# are clock time, by default the shortest text that reads back exactly.
newick <- function(x, host = 0L, digits = NULL, quote = FALSE) {
  if (!inherits(x, "dravolin_sim")) {
    arg_error("x", "a simulated epidemic (a \"dravolin_sim\" object)", show_value(x))
  }
  h <- check_hosts(x)
  host <- check_count(host, "host", lower = 0, upper = nrow(h) - 1L)
  digits <- if (is.null(digits)) 0L else check_count(digits, "digits", lower = 1, upper = 17)
  quote <- check_flag(quote, "quote")
  T <- x$end_time
  itime <- T - h$infection_age
  itime[1] <- 0
  ended <- T - h$end_age
  stime <- ifelse(h$status == "sampled", ended, -1)
  rtime <- ifelse(h$status == "removed", ended, -1)
  parent <- ifelse(is.na(h$parent), -1L, h$parent)
  txt <- .Call(C_RNewickText, host, itime, rtime, stime, as.integer(parent), T,
               c(digits, as.integer(quote)))
  if (is.na(txt)) stop("the Newick writer could not read the host table of 'x'", call. = FALSE)
  paste0(txt, ";")
}

# The host table of a simulation as the tree writers read it: one row per
# host in order of infection (ids 0, 1, ...), every infector before its
# infectees, and ages that fit together (an infection while the infector was
# infected, an end after the infection). A table edited into anything else
# would give negative branch lengths or no tree at all.
check_hosts <- function(x, arg = "x") {
  a <- function(nm) paste0(arg, "$", nm)
  h <- x[["hosts"]]
  need <- c("id", "parent", "infection_age", "end_age", "status")
  if (!is.data.frame(h) || !all(need %in% names(h))) {
    arg_error(a("hosts"), paste("a host table with columns", paste(need, collapse = ", ")),
              if (is.data.frame(h)) paste("columns", paste(names(h), collapse = ", ")) else
                show_value(h))
  }
  n <- nrow(h)
  if (n == 0L) arg_error(a("hosts"), "a table with at least one host (the index case)", "no rows")
  T <- check_number(x[["end_time"]], a("end_time"), lower = 0)
  if (!is.numeric(h$id) || anyNA(h$id) || any(h$id != seq_len(n) - 1L)) {
    arg_error(a("hosts$id"), "the host numbers 0, 1, 2, ... in order of infection")
  }
  par <- h$parent
  later <- seq_len(n - 1L)
  if (!(is.numeric(par) || all(is.na(par))) || !is.na(par[1]) ||
      anyNA(par[-1]) || any(par[-1] != round(par[-1]) | par[-1] < 0 | par[-1] >= later)) {
    arg_error(a("hosts$parent"),
              "NA for the index case and, for every other host, the id of an earlier host")
  }
  status <- as.character(h$status)
  if (anyNA(status) || !all(status %in% c("sampled", "removed", "infected"))) {
    arg_error(a("hosts$status"), "\"sampled\", \"removed\" or \"infected\" for every host")
  }
  ia <- h$infection_age
  if (!is.numeric(ia) || anyNA(ia) || any(ia < 0 | ia > T)) {
    arg_error(a("hosts$infection_age"), sprintf("ages from 0 to the end time (%s)", format(T)))
  }
  if (any(diff(ia) > 0)) arg_error(a("hosts$infection_age"),
                                   "non-increasing (hosts in order of infection)")
  ea <- h$end_age
  live <- status == "infected"
  if (!(is.numeric(ea) || all(is.na(ea))) || any(is.na(ea) != live) ||
      any(ea[!live] < 0 | ea[!live] > ia[!live])) {
    arg_error(a("hosts$end_age"),
              "NA for hosts still infected and, for the others, an age from 0 to the infection age")
  }
  if (n > 1L) {
    inf_end <- ea[par[-1] + 1L]
    early <- which(!is.na(inf_end) & ia[-1] < inf_end)
    if (length(early)) {
      arg_error(a("hosts"), "a table in which every host infects only while infected",
                sprintf("host %d infected after its infector %d ended", early[1],
                        as.integer(par[early[1] + 1L])))
    }
  }
  h
}
