# Prevalence through time: the distribution of the number of infected hosts
# at given ages, conditioned on the whole tree under the finite-population
# model. The native routine multiplies the probability of the tree below an
# age (the likelihood's walk from the present) by that of the tree above it
# (the transposed walk from the root), entry by entry in log space; here the
# products are normalised and summarised.

prevalence <- function(x, ages = NULL, ...) UseMethod("prevalence")

prevalence.default <- function(x, ages = NULL, N, beta, mu, psi, rho = 0, shifts = NULL,
                               periods = NULL, root_lineages = 0L, infected = 1L,
                               prior = NULL, level = 0.95, distribution = FALSE,
                               rho_sampled = NULL, threads = NULL, ...) {
  r <- given_rates(environment(), c("N", "beta", "mu", "psi"), periods)
  # Further arguments are the tree's (tip dates of a "phylo" tree, ...).
  tree <- tryCatch(as_dravolin_tree(x, rho_sampled = rho_sampled, ...), error = function(e) {
    stop(sub("'tree'", "'x'", conditionMessage(e), fixed = TRUE), call. = FALSE)
  })
  if (!length(tree$times)) arg_error("x", "a tree with at least one event")
  pr <- rate_periods(r$N, r$beta, r$mu, r$psi, shifts, periods)
  rho <- check_number(rho, "rho", lower = 0, upper = 1)
  level <- check_level(level)
  distribution <- check_flag(distribution, "distribution")
  root_lineages <- check_count(root_lineages, "root_lineages")
  threads <- if (is.null(threads)) finite_threads() else
    check_count(threads, "threads", lower = 1, upper = 64)
  prep <- prevalence_walk(tree, pr, rho, root_lineages, ages, infected, prior, threads)
  out <- prevalence_result(prep, posterior_matrix(prep), level, distribution, NULL)
  attr(out, "loglik") <- prevalence_loglik(prep)
  out
}

prevalence.dravolin_fit <- function(x, ages = NULL, tree = 1L, draws = 0L, level = 0.95,
                                    distribution = FALSE, seed = NULL, bootstrap = NULL, ...) {
  extra <- names(list(...))
  if (length(extra)) {
    unknown_argument_error(extra[1], "the rates are the fit's")
  }
  if (x$model$name != "finite") {
    arg_error("x", "a fit of the finite-population model (fit_finite)",
              sprintf("a fit of the %s model", x$model$label))
  }
  tree <- check_count(tree, "tree", lower = 1, upper = length(x$trees))
  draws <- check_count(draws, "draws")
  level <- check_level(level)
  distribution <- check_flag(distribution, "distribution")
  s <- x$model$settings
  # The likelihood's further settings of the fit (method, rescale, ...) do
  # not change the model, except rho_sampled, which reads the tree.
  tr <- x$trees[[tree]]
  if (!is.null(s$rho_sampled)) tr <- as_dravolin_tree(tr, rho_sampled = s$rho_sampled)
  tab <- x$table
  rates_of <- function(value) {
    v <- base_values(tab, value)
    list(pr = rate_periods(v$N, v$beta, v$mu, v$psi, s$shifts, NULL), rho = v$rho)
  }
  at <- rates_of(tab$value)
  prep <- prevalence_walk(tr, at$pr, at$rho, s$root_lineages, ages,
                          s$infected, NULL)
  if (draws == 0L) {
    out <- prevalence_result(prep, posterior_matrix(prep), level, distribution, NULL)
    attr(out, "loglik") <- prevalence_loglik(prep)
    return(out)
  }
  etas <- if (is.null(bootstrap)) parameter_draws(x, draws, seed) else
    bootstrap_draws(x, bootstrap, draws, seed)
  f <- tab$free
  rates <- lapply(seq_len(draws), function(i) {
    value <- tab$value
    value[f] <- from_eta(etas[i, ], tab$transform[f])
    tryCatch(rates_of(value), error = unless_time_limit(function(e) NULL))
  })
  # The effective reproduction number differs from draw to draw in R0 and
  # N as well as in I: its distribution is accumulated on a grid of
  # kRBins bins from 0 to the largest R0 of any draw.
  top <- max(vapply(rates, function(r) {
    if (is.null(r)) 0 else max(r$pr$beta / (r$pr$mu + r$pr$psi))
  }, 0))
  rgrid <- list(mass = matrix(0, length(prep$ages), prevalence_r_bins), mean = 0,
                width = top / prevalence_r_bins)
  # Each draw's posterior over its own state space, padded with zeros to the
  # widest one.
  total <- matrix(0, length(prep$ages), 1L)
  kept <- 0L
  tick <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = draws)
  } else {
    function(...) NULL
  }
  for (r in rates) {
    p <- if (!is.null(r)) tryCatch(
      prevalence_walk(tr, r$pr, r$rho, s$root_lineages, prep$ages, s$infected, NULL),
      error = unless_time_limit(function(e) NULL))
    d <- if (!is.null(p)) tryCatch(posterior_matrix(p), error = unless_time_limit(function(e) NULL))
    tick()
    if (is.null(d)) next
    w <- max(ncol(d), ncol(total))
    total <- pad_columns(total, w) + pad_columns(d, w)
    R <- reproduction_by_count(p, ncol(d) - 1L)
    rgrid$mean <- rgrid$mean + rowSums(d * R)
    bin <- pmin(prevalence_r_bins, 1L + floor(R / rgrid$width))
    cell <- row(d) + nrow(d) * (bin - 1L)
    live <- d > 0
    rgrid$mass[] <- rgrid$mass + tabulate_weighted(cell[live], d[live], length(rgrid$mass))
    kept <- kept + 1L
  }
  if (kept == 0L) stop("no parameter draw gave a posterior of the number infected", call. = FALSE)
  rgrid$mass <- rgrid$mass / kept
  rgrid$mean <- rgrid$mean / kept
  info <- list(draws = draws, used = kept,
               source = if (is.null(bootstrap)) {
                 "normal approximation of the estimates on the fit's transformed scale"
               } else {
                 sprintf("refitted estimates of a parametric bootstrap of %d replicates",
                         sum(stats::complete.cases(bootstrap$replicates)))
               })
  prevalence_result(prep, total / kept, level, distribution, info, rgrid)
}

# Bins of the grid on which the effective reproduction number of parameter
# draws is accumulated: its quantiles are read to 1/4096 of the largest R0.
prevalence_r_bins <- 4096L

pad_columns <- function(m, width) {
  if (ncol(m) >= width) return(m)
  cbind(m, matrix(0, nrow(m), width - ncol(m)))
}

# Sums of the weights w over the cells idx of a vector of n cells.
tabulate_weighted <- function(idx, w, n) {
  out <- numeric(n)
  s <- rowsum(w, idx, reorder = FALSE)
  out[as.integer(rownames(s))] <- s[, 1]
  out
}

# The effective reproduction number at every age (rows) and count 0..K
# (columns): R0 of the period in force times (1 - I/N), N the first
# period's size, as the model's contact rate beta (1 - I/N) takes it.
reproduction_by_count <- function(prep, K) {
  pr <- prep$rates
  per <- prep$period
  R0 <- pr$beta[per] / (pr$mu[per] + pr$psi[per])
  outer(R0, pmax(0, 1 - (0:K) / pr$N[1]))
}

# Runs `expr` with the random numbers seeded by `seed` (NULL: the session's
# own), leaving the session's stream as it was.
with_seed <- function(seed, expr) {
  if (is.null(seed)) return(expr)
  seed <- check_count(seed, "seed")
  if (exists(".Random.seed", envir = globalenv())) {
    old <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", old, envir = globalenv()))
  } else {
    on.exit(rm(".Random.seed", envir = globalenv()))
  }
  set.seed(seed)
  expr
}

# Parameter draws from a bootstrap of the fit: its refitted estimates, on
# the fit's transformed scale, drawn with replacement (all of them, in
# order, when draws is their number).
bootstrap_draws <- function(fit, boot, draws, seed) {
  if (!inherits(boot, "dravolin_bootstrap")) {
    arg_error("bootstrap", "a bootstrap of the fit (from bootstrap())", show_value(boot))
  }
  if (!identical(boot$call, fit$call) ||
      !identical(names(boot$estimate), names(fit$coefficients))) {
    arg_error("bootstrap", "a bootstrap of this fit (the same call)")
  }
  rep <- boot$replicates[stats::complete.cases(boot$replicates), , drop = FALSE]
  if (!nrow(rep)) arg_error("bootstrap", "a bootstrap with at least one refitted replicate")
  rows <- if (draws == nrow(rep)) seq_len(draws) else
    with_seed(seed, sample.int(nrow(rep), draws, replace = TRUE))
  tab <- fit$table
  f <- tab$free
  nm <- tab$name[f]
  matrix(vapply(rows, function(i) to_eta(rep[i, nm], tab$transform[f]), numeric(length(nm))),
         ncol = length(nm), byrow = TRUE)
}

# Parameter draws from the fit's approximate distribution: normal on the
# optimiser's scale (log rates and N, logit rho), with the inverse Hessian
# as covariance. Parameters at an edge of their range or on a flat ridge
# have no curvature and stay at their estimates.
parameter_draws <- function(fit, draws, seed) {
  tab <- fit$table
  f <- tab$free
  eta <- to_eta(tab$value[f], tab$transform[f])
  V <- fit$vcov_eta
  if (is.null(V) || !length(eta)) {
    stop("the fit has no free parameters to draw", call. = FALSE)
  }
  ok <- is.finite(diag(V)) & diag(V) > 0
  ok <- ok & apply(is.finite(V), 1, all)
  out <- matrix(eta, draws, length(eta), byrow = TRUE)
  if (any(ok)) {
    S <- V[ok, ok, drop = FALSE]
    R <- tryCatch(chol(S), error = function(e) {
      ev <- eigen((S + t(S)) / 2, symmetric = TRUE)
      t(ev$vectors %*% diag(sqrt(pmax(ev$values, 0)), length(ev$values)))
    })
    z <- with_seed(seed, matrix(stats::rnorm(draws * sum(ok)), draws, sum(ok)))
    out[, ok] <- out[, ok, drop = FALSE] + z %*% R
  }
  # The draws stay in the search box of the fit.
  lo <- tab$eta_lower[f]
  hi <- tab$eta_upper[f]
  out <- sweep(sweep(out, 2, lo, function(a, b) ifelse(a < b, b, a)), 2, hi,
               function(a, b) ifelse(a > b, b, a))
  out
}

# The tree, its events with the rate shifts among them, the requested ages
# and the prior at the root, checked, and the native walk run: the result
# holds log f + log b for every age and state.
prevalence_walk <- function(tree, pr, rho, root_lineages, ages, infected, prior,
                            threads = finite_threads()) {
  big <- which(ceiling(pr$N) > finite_max_N)
  if (length(big)) {
    arg_error(paste0(pr$arg, "N"), sprintf("at most %d (see ?prevalence)", finite_max_N),
              format(pr$N[big[1]]))
  }
  lin <- check_tree_lineages(tree, root_lineages, "x")
  n <- length(tree$times)
  root <- tree$times[n]
  if (is.null(ages)) ages <- seq(0, root, length.out = 101L)
  ages <- check_number(ages, "ages", len = NULL, lower = 0, upper = root,
                       what = sprintf("ages from 0 (the present) to %s (the root)", format(root)))
  ev <- finite_events(tree, pr, lin)
  pr <- ev$pr
  P <- ev$P
  times <- ev$times
  ttypes <- ev$ttypes
  cnt <- ev$cnt
  m <- length(times)
  K <- floor(pr$N[P])
  if (is.null(prior)) {
    infected <- check_count(infected, "infected", upper = K)
    if (infected < cnt[m]) {
      arg_error("infected", sprintf("at least %d, the lineages just below the root", cnt[m]),
                infected)
    }
    prior <- replace(numeric(K + 1L), infected + 1L, 1)
  } else {
    prior <- check_number(prior, "prior", len = K + 1L, lower = 0)
    if (!any(prior > 0)) arg_error("prior", "weights with a positive sum")
    prior <- prior / sum(prior)
  }
  o <- order(ages)
  pars <- cbind(pr$N, pr$beta, pr$mu, pr$psi, rho)
  logw <- .Call(C_finitePosterior, pars, times, ttypes, as.integer(lin$present), prior,
                ages[o], threads)
  if (is.null(logw)) {
    stop("the walk over the tree failed for these rates (the tree may be too long for them)",
         call. = FALSE)
  }
  logw[o, ] <- logw
  # The period in force at each age; at the age of a shift the state is the
  # one presentwards of it, in the younger period.
  at <- pmax(1L, findInterval(ages, pr$start, left.open = TRUE))
  list(ages = ages, logw = logw, tree = tree, rates = pr, rho = rho, prior = prior,
       period = at, lineages = lineages_at(tree, lin, ages))
}

# The sampled lineages at each age: the count just presentwards of the
# events at that age, as the posterior takes the state there; at the root,
# the count below the root event itself.
lineages_at <- function(tree, lin, ages) {
  ltt <- c(lin$present, lin$between)
  n <- length(tree$times)
  i <- findInterval(ages, tree$times, left.open = TRUE)
  i[ages >= tree$times[n]] <- n - 1L
  ltt[i + 1L]
}

# Rows of probabilities from the log weights: every row normalised.
posterior_matrix <- function(prep) {
  lw <- prep$logw
  top <- lw[cbind(seq_len(nrow(lw)), max.col(lw, ties.method = "first"))]
  if (any(!is.finite(top))) {
    stop("the tree has no probability under these rates (every state has weight 0)",
         call. = FALSE)
  }
  w <- exp(lw - top)
  w / rowSums(w)
}

# log sum_k prior(k) L(k), L the likelihood of loglik_finite: the normaliser
# of the posterior, the same at every age (the first is taken), with the
# factors that the walk leaves out: the lineages sampled at the present and
# the root split of a crown tree.
prevalence_loglik <- function(prep) {
  lw <- prep$logw[1, ]
  top <- max(lw)
  pr <- prep$rates
  P <- length(pr$N)
  tr <- prep$tree
  present <- tree_lineages(tr)$present
  sampled <- if (present > 0) present * log(prep$rho) else 0
  crown <- if (is_crown(tr)) log(pr$beta[P]) + log(2) + log(1 - 1 / pr$N[P]) else 0
  top + log(sum(exp(lw - top))) + sampled - crown
}

# Quantiles of distributions over 0..N (or over bins), one per row of m:
# for each probability p the smallest count whose cumulative probability
# reaches p (to 1e-12, so that rounding of the sums does not move it). A
# matrix with a row per probability and a column per row of m.
row_quantiles <- function(m, probs) {
  mt <- t(m)
  target <- probs - 1e-12 * (probs < 1)
  matrix(vapply(seq_len(ncol(mt)), function(j) {
    findInterval(target, cumsum(mt[, j]), left.open = TRUE)
  }, numeric(length(probs))), length(probs), dimnames = list(names(probs), NULL))
}

prevalence_result <- function(prep, dist, level, distribution, draws, rgrid = NULL) {
  counts <- 0:(ncol(dist) - 1L)
  a <- (1 - level) / 2
  probs <- c(median = 0.5, lower = a, upper = 1 - a, q1 = 0.25, q3 = 0.75)
  qI <- as.data.frame(t(row_quantiles(dist, probs)))
  if (is.null(rgrid)) {
    # R0 (1 - I/N) falls with I: its quantiles are those of I, mapped.
    R <- reproduction_by_count(prep, 0L)[, 1]
    K <- prep$rates$N[1]
    reff <- function(I) R * pmax(0, 1 - I / K)
    Rmean <- reff(drop(dist %*% counts))
    qR <- list(median = reff(qI$median), lower = reff(qI$upper), upper = reff(qI$lower),
               q1 = reff(qI$q3), q3 = reff(qI$q1))
  } else {
    # Quantiles on the grid of the draws: the upper edge of the bin where the
    # cumulative mass reaches p.
    Rmean <- rgrid$mean
    bins <- t(row_quantiles(rgrid$mass, probs))
    qR <- as.data.frame(pmin(bins + 1, ncol(rgrid$mass)) * rgrid$width)
  }
  out <- data.frame(age = prep$ages, mean = drop(dist %*% counts), median = qI$median,
                    lower = qI$lower, upper = qI$upper, lineages = prep$lineages,
                    R = Rmean, R_median = qR$median, R_lower = qR$lower, R_upper = qR$upper)
  attr(out, "level") <- level
  attr(out, "quartiles") <- cbind(lower = qI$q1, upper = qI$q3)
  attr(out, "R_quartiles") <- cbind(lower = qR$q1, upper = qR$q3)
  attr(out, "tree") <- prep$tree
  attr(out, "draws") <- draws
  if (distribution) {
    dimnames(dist) <- list(format(prep$ages), as.character(counts))
    attr(out, "distribution") <- dist
  }
  class(out) <- c("dravolin_prevalence", "data.frame")
  out
}

print.dravolin_prevalence <- function(x, digits = max(3L, getOption("digits") - 3L),
                                      n = 10L, ...) {
  lev <- attr(x, "level")
  cat(sprintf("Number infected at %d ages, conditioned on the tree (finite-population model)\n",
              nrow(x)))
  cat(sprintf("median and %g%% interval", 100 * lev))
  d <- attr(x, "draws")
  if (!is.null(d)) cat(sprintf("; averaged over %d parameter draws (%s)", d$used, d$source))
  cat("\n\n")
  y <- as.data.frame(unclass(x)[c("age", "mean", "median", "lower", "upper", "lineages", "R",
                                  "R_median", "R_lower", "R_upper")])
  attributes(y)[c("level", "quartiles", "R_quartiles", "tree", "draws", "distribution")] <- NULL
  shown <- if (nrow(y) > n) unique(round(seq(1, nrow(y), length.out = n))) else seq_len(nrow(y))
  print(format(y[shown, , drop = FALSE], digits = digits), row.names = FALSE)
  if (length(shown) < nrow(y)) cat(sprintf("... %d ages in all\n", nrow(y)))
  invisible(x)
}

plot.dravolin_prevalence <- function(x, what = c("infected", "R"), xlim = NULL, ylim = NULL,
                                     xlab = "age (time before the present)", ylab = NULL,
                                     main = NULL, col = "steelblue4", truth = NULL,
                                     legend = TRUE, ...) {
  what <- check_choice(what, "what")
  o <- order(x$age)
  age <- x$age[o]
  q <- attr(x, "quartiles")[o, , drop = FALSE]
  tr <- attr(x, "tree")
  if (what == "infected") {
    mid <- x$median[o]
    band95 <- cbind(x$lower[o], x$upper[o])
    band50 <- q
    if (is.null(ylab)) ylab <- "number infected"
  } else {
    mid <- x$R_median[o]
    band95 <- cbind(x$R_lower[o], x$R_upper[o])
    band50 <- attr(x, "R_quartiles")[o, , drop = FALSE]
    if (is.null(ylab)) ylab <- "effective reproduction number"
  }
  if (inherits(truth, "dravolin_sim")) {
    cur <- infected_curve(truth)
    truth <- data.frame(age = truth$end_time - cur$time, infected = cur$infected)
  } else if (!is.null(truth) && !all(c("age", "infected") %in% names(truth))) {
    arg_error("truth", "a simulated epidemic or a data frame with columns age and infected",
              show_value(truth))
  }
  if (is.null(xlim)) xlim <- c(max(age), 0)
  if (is.null(ylim)) {
    top <- max(band95, if (!is.null(truth) && what == "infected") truth$infected)
    ylim <- c(0, top * 1.08)
  }
  graphics::plot(NA, xlim = xlim, ylim = ylim, xlab = xlab, ylab = ylab, main = main, ...)
  shade <- function(b, alpha) {
    graphics::polygon(c(age, rev(age)), c(b[, 1], rev(b[, 2])), border = NA,
                      col = grDevices::adjustcolor(col, alpha.f = alpha))
  }
  shade(band95, 0.2)
  shade(band50, 0.35)
  graphics::lines(age, mid, col = col, lwd = 2)
  if (what == "R") graphics::abline(h = 1, lty = 3, col = "grey40")
  if (!is.null(truth) && what == "infected") {
    graphics::lines(truth$age, truth$infected, type = "s", col = "firebrick", lwd = 1.5)
  }
  ltt <- ltt(tr)
  if (what == "infected") {
    graphics::lines(ltt$age, ltt$lineages, type = "s", col = "grey35", lty = 2)
  }
  # Sample times as ticks inside the age axis (rug() refuses a reversed axis).
  samp <- tr$times[tr$ttypes %in% c(0L, 2L)]
  graphics::axis(1, at = samp, labels = FALSE, tcl = 0.5, lwd = 0, lwd.ticks = 1,
                 col.ticks = "grey25")
  # Lineages sampled at the present, on the lineage curve at age 0.
  present <- tree_lineages(tr)$present
  if (present > 0 && what == "infected") {
    graphics::points(0, present, pch = 19, cex = 0.8, col = "grey25")
  }
  if (legend) {
    lev <- attr(x, "level")
    labs <- c("median", "50% band", sprintf("%g%% band", 100 * lev),
              if (what == "infected") "sampled lineages", if (!is.null(truth)) "true number",
              if (length(samp)) "sample times",
              if (present > 0 && what == "infected") "sampled at the present")
    graphics::legend(if (what == "infected") "topleft" else "bottomleft", legend = labs, bty = "n",
                     cex = 0.85,
                     col = c(col, grDevices::adjustcolor(col, 0.5),
                             grDevices::adjustcolor(col, 0.25),
                             if (what == "infected") "grey35",
                             if (!is.null(truth)) "firebrick", if (length(samp)) "grey25",
                             if (present > 0 && what == "infected") "grey25"),
                     lwd = c(2, 8, 8, if (what == "infected") 1,
                             if (!is.null(truth)) 1.5, if (length(samp)) 1,
                             if (present > 0 && what == "infected") NA),
                     lty = c(1, 1, 1, if (what == "infected") 2,
                             if (!is.null(truth)) 1, if (length(samp)) 1,
                             if (present > 0 && what == "infected") NA),
                     pch = c(NA, NA, NA, if (what == "infected") NA, if (!is.null(truth)) NA,
                             if (length(samp)) NA, if (present > 0 && what == "infected") 19))
  }
  invisible(x)
}
