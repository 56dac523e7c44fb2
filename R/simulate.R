# Epidemic simulation with sampling, and what R users do with its result:
# print, summary, a plot of the epidemic through time, the sampled tree as an
# ape "phylo" object, and Newick text of the transmission tree below a host.

simulate_epidemic <- function(beta, mu, psi, N = Inf, max_samples = 100L,
                              min_samples = 1L, max_time = Inf,
                              max_tries = 1000L) {
  beta <- check_number(beta, "beta", lower = 0)
  mu <- check_number(mu, "mu", lower = 0)
  psi <- check_number(psi, "psi", lower = 0)
  if (beta + mu + psi <= 0) {
    arg_error("beta", "positive when 'mu' and 'psi' are 0 (some event must happen)", "0")
  }
  N <- check_number(N, "N", lower = 1, finite = FALSE,
                    what = "a whole number of hosts >= 1, or Inf for an unlimited population")
  if (is.finite(N) && (N != round(N) || N > .Machine$integer.max)) {
    arg_error("N", "a whole number of hosts >= 1, or Inf for an unlimited population",
              format(N))
  }
  if (is.infinite(max_samples) && isTRUE(max_samples > 0)) max_samples <- .Machine$integer.max
  max_samples <- check_count(max_samples, "max_samples", lower = 1)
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
  max_tries <- check_count(max_tries, "max_tries", lower = 1)

  # The simulator reads N <= 0 as an unlimited population and a negative
  # time limit as none. Runs are repeated here rather than in the simulator so
  # that the number of tries is the caller's; the random stream simply runs on
  # from one try to the next, as it would inside one call.
  pars <- c(if (is.finite(N)) N else 0, beta, mu, psi)
  tmax <- if (is.finite(max_time)) max_time else -1
  tries <- 0L
  repeat {
    tries <- tries + 1L
    res <- .Call(C_RSimEpi, pars, max_samples, 0L, tmax, PACKAGE = "dravolin")
    nsampled <- length(res$ttypes) %/% 2L
    if (nsampled >= min_samples || tries >= max_tries) break
  }
  if (nsampled < min_samples) {
    warning(sprintf(paste("no run reached 'min_samples' = %d sampled hosts in %d tries;",
                          "the last run (%d sampled) is returned"),
                    min_samples, tries, nsampled), call. = FALSE)
  }
  new_sim(res, N = N, beta = beta, mu = mu, psi = psi, max_samples = max_samples,
          min_samples = min_samples, max_time = max_time, tries = tries)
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
  pop <- if (is.finite(p[["N"]])) sprintf("a population of %d hosts", as.integer(p[["N"]])) else
    "an unlimited population"
  cat(sprintf("Simulated epidemic in %s\n", pop))
  cat(sprintf("  beta = %g, mu = %g, psi = %g\n", p[["beta"]], p[["mu"]], p[["psi"]]))
  st <- table(x$hosts$status)
  cat(sprintf("  %d hosts infected: %d sampled, %d removed, %d still infected\n",
              nrow(x$hosts), st[["sampled"]], st[["removed"]], st[["infected"]]))
  cat(sprintf("  end time %g; sampled tree of %d events%s\n", x$end_time,
              length(x$tree$times),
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
  class(out) <- "summary.dravolin_sim"
  out
}

print.summary.dravolin_sim <- function(x, ...) {
  p <- x$parameters
  cat("Simulated epidemic\n")
  cat(sprintf("  population      %s\n", if (is.finite(p[["N"]])) format(p[["N"]]) else "unlimited"))
  cat(sprintf("  rates           beta = %g, mu = %g, psi = %g (R0 = %.3g)\n",
              p[["beta"]], p[["mu"]], p[["psi"]], p[["beta"]] / (p[["mu"]] + p[["psi"]])))
  lim <- x$limits
  cat(sprintf("  limits          %d samples, time %g, %d tries used\n",
              as.integer(lim[["max_samples"]]), lim[["max_time"]], x$tries))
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
                              col = "black", sample_col = "firebrick", ...) {
  curve <- infected_curve(x)
  T <- x$end_time
  graphics::plot(curve$time, curve$infected, type = "s", xlim = c(0, max(T, 1e-12)),
                 ylim = c(0, max(curve$infected)), xlab = xlab, ylab = ylab,
                 main = main, col = col, ...)
  h <- x$hosts
  st <- T - h$end_age[h$status == "sampled"]
  if (length(st)) {
    # The number infected just before each sampling, where the curve steps.
    at <- curve$infected[findInterval(st, curve$time, left.open = TRUE)]
    at[is.na(at) | length(at) == 0] <- 1
    graphics::points(st, at, pch = 19, cex = 0.6, col = sample_col)
    graphics::rug(st, col = sample_col)
    graphics::legend("topleft", legend = c("infected", "sampling"), bty = "n",
                     col = c(col, sample_col), lty = c(1, NA), pch = c(NA, 19))
  }
  invisible(curve)
}

# The sampled tree with its topology, rebuilt from the host table: every
# host's lineage runs from its infection to its sampling, removal or the end;
# a transmission is a node of the sampled tree when both the infectee's
# subtree and the rest of the infector's lineage lead to samples. Hosts are
# visited from the last infected to the first, so that every infectee is
# done before its infector.
as.phylo.dravolin_sim <- function(x, ...) {
  h <- x$hosts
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
  phy <- list(edge = edge, edge.length = len, tip.label = tip_label,
              Nnode = ntip - 1L, root.edge = x$end_time - age[root])
  class(phy) <- "phylo"
  attr(phy, "order") <- "cladewise"
  attr(phy, "youngest_age") <- min(h$end_age[sampled])
  phy
}

# Newick text of the whole transmission tree below one host, written by the
# library's Newick writer from the host table: every descendant appears,
# sampled or not; tips are labelled 'id' or 'id+' (sampled), branch lengths
# are clock time.
newick <- function(x, host = 0L) {
  if (!inherits(x, "dravolin_sim")) {
    arg_error("x", "a simulated epidemic (a \"dravolin_sim\" object)", show_value(x))
  }
  h <- x$hosts
  host <- check_count(host, "host", lower = 0, upper = nrow(h) - 1L)
  T <- x$end_time
  itime <- T - h$infection_age
  itime[1] <- 0
  ended <- T - h$end_age
  stime <- ifelse(h$status == "sampled", ended, -1)
  rtime <- ifelse(h$status == "removed", ended, -1)
  parent <- ifelse(is.na(h$parent), -1L, h$parent)
  txt <- .Call(C_RNewick, host, itime, rtime, stime, as.integer(parent), T,
               PACKAGE = "dravolin")
  paste0(txt, ";")
}
