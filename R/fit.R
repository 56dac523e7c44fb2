# Maximum-likelihood fits of the two models to one tree or to several trees
# that share the parameters. The model functions below say which parameters
# a model has and how to call its likelihood; fit_model does the rest on the
# parameter table (see fit-params.R).

fit_bds <- function(tree, start = NULL, fixed = NULL, shifts = NULL, vary = "beta",
                    survival = FALSE, root_lineages = 0L, starts = 1L, bounds = NULL,
                    optimizer = c("nlminb", "Nelder-Mead"), control = list(),
                    cores = NULL, parameters = c("rates", "epi"), method = NULL, ...) {
  call <- match.call()
  opt <- fit_optimizer(optimizer, method, !missing(optimizer), "loglik_bds")
  method <- opt$optimizer
  parameters <- check_choice(parameters, "parameters")
  if (missing(vary) && parameters == "epi") vary <- "R0"
  a <- fit_setup(tree, survival, root_lineages, shifts, start, list(...),
                 c("beta", "mu", "psi", "rho"), "loglik_bds", parameters)
  co <- model_bases(c("beta", "mu", "psi", "rho"), c("beta", "mu", "psi"), parameters)
  defaults <- epi_defaults(rate_defaults(a$info), parameters)
  # The table for P rate periods and the model at given shift ages:
  # fit_at_shifts searches the ages to estimate.
  build <- function(P) {
    tab <- par_table(co$bases, co$by_period, P, vary, a$start, fixed, defaults, bounds)
    list(tab = tab, model = function(shifts) bds_model(a, shifts, tab, parameters))
  }
  fit_at_shifts(build, a, starts, method, control, cores, call)
}

bds_model <- function(a, shifts, tab, parameters) {
  fixed_args <- c(list(survival = a$survival, root_lineages = a$root_lineages),
                  if (length(shifts)) list(shifts = shifts), a$extra)
  model <- list(name = "bds", label = "birth-death-sampling",
                lik = function(tree, p) do.call(loglik_bds, c(list(tree), p, fixed_args)),
                settings = fixed_args, parameters = parameters)
  model$ridges <- if (parameters == "epi") epi_ridges(tab, a$survival) else
    bds_ridges(tab, a$survival)
  if (!length(shifts) && !length(a$extra)) {
    # The closed form takes any positive rates and any rho in [0, 1]: inside
    # the search box its likelihood never stops with an error.
    model$lik_v <- function(tree, v) {
      loglik_bds(tree, v[[1]], v[[2]], v[[3]], v[[4]], survival = a$survival,
                 root_lineages = a$root_lineages)
    }
    model$guard_free <- TRUE
  }
  if (!length(a$extra)) {
    model$prepare <- function(trees, tab) {
      bds_prepared(trees, tab, shifts, a$survival, a$root_lineages)
    }
  }
  if (parameters == "epi") model <- epi_model(model, unique(tab$base), length(shifts) + 1L)
  model
}

fit_finite <- function(tree, start = NULL, fixed = NULL, shifts = NULL, vary = "beta",
                       survival = FALSE, root_lineages = 0L, infected = 1L, starts = 1L,
                       bounds = NULL,
                       optimizer = c("nlminb", "Nelder-Mead"), control = list(),
                       cores = NULL, parameters = c("rates", "epi"), method = NULL, ...) {
  call <- match.call()
  opt <- fit_optimizer(optimizer, method, !missing(optimizer), "loglik_finite")
  method <- opt$optimizer
  parameters <- check_choice(parameters, "parameters")
  if (missing(vary) && parameters == "epi") vary <- "R0"
  a <- fit_setup(tree, survival, root_lineages, shifts, start, c(list(...), opt$likelihood),
                 c("N", "beta", "mu", "psi", "rho"), "loglik_finite", parameters)
  infected <- check_infected(infected, a$info)
  defaults <- epi_defaults(rate_defaults(a$info), parameters)
  # A population must hold every lineage of the tree; twice the number of
  # samples is a start of the right order for a sampled share of one half.
  # The cost of an evaluation grows with N and the likelihood flattens out
  # towards the birth-death-sampling limit, so the search for N stops at
  # 20 times the start unless `bounds` says otherwise.
  N0 <- max(2 * a$info$lineages, 2 * a$info$samples, infected + 1)
  defaults$start$N <- N0
  defaults$lower <- list(N = max(1, a$info$lineages))
  defaults$search <- list(N = c(infected, 20 * N0))
  co <- model_bases(c("N", "beta", "mu", "psi", "rho"), c("N", "beta", "mu", "psi"), parameters)
  build <- function(P) {
    tab <- par_table(co$bases, co$by_period, P, vary, a$start, fixed, defaults, bounds)
    # The infected at the root are hosts of the population at the root's age,
    # the oldest rate period's.
    N_root <- tab[tab$base == "N", ][sum(tab$base == "N"), ]
    if (!N_root$free && infected > floor(N_root$value)) {
      arg_error("infected", sprintf("at most %d, the population size %s at the root",
                                    as.integer(floor(N_root$value)), N_root$name), infected)
    }
    list(tab = tab, model = function(shifts) finite_model(a, shifts, tab, parameters, infected))
  }
  finite_unbounded(fit_at_shifts(build, a, starts, method, control, cores, call))
}

finite_model <- function(a, shifts, tab, parameters, infected) {
  fixed_args <- c(list(survival = a$survival, root_lineages = a$root_lineages, infected = infected),
                  if (length(shifts)) list(shifts = shifts), a$extra)
  model <- list(name = "finite", label = "finite-population",
                lik = function(tree, p) {
                  unname(do.call(loglik_finite, c(list(tree), p, fixed_args)))
                },
                settings = fixed_args, ridges = list(), limit = finite_limit,
                limit_at = finite_limit_at, parameters = parameters,
                cost = finite_cost(tab, a$trees))
  if (!length(shifts) && !length(a$extra)) {
    model$lik_v <- function(tree, v) {
      unname(loglik_finite(tree, N = v[[1]], beta = v[[2]], mu = v[[3]], psi = v[[4]],
                           rho = v[[5]], survival = a$survival, root_lineages = a$root_lineages,
                           infected = infected))
    }
  }
  if (parameters == "epi") model <- epi_model(model, unique(tab$base), length(shifts) + 1L)
  model
}

# The profile of a single N as N grows without bound: the population then
# never fills, and the likelihood tends to the birth-death-sampling one,
# maximised over the same free rates.
finite_limit <- function(fit, name, direction) {
  if (name != "N" || direction < 0 || any(!is.na(fit$table$period))) return(NULL)
  co <- fit$coefficients[names(fit$coefficients) != "N"]
  fx <- as.list(fit$fixed[names(fit$fixed) != "N"])
  limit_fit(fit, limit_start(fit, co), fx)$loglik
}

# The same limit at one point of another parameter's profile: free
# parameter j held at eta[j], the other rates re-estimated from eta, N
# without bound (Inf in the returned point).
finite_limit_at <- function(fit, j, eta) {
  ft <- fit$table[fit$table$free, ]
  if (any(!is.na(fit$table$period))) return(NULL)
  theta <- stats::setNames(from_eta(eta, ft$transform), ft$name)
  free <- setdiff(ft$name, c("N", ft$name[j]))
  fx <- c(as.list(fit$fixed[names(fit$fixed) != "N"]), as.list(theta[j]))
  lim <- limit_fit(fit, limit_start(fit, theta[free]), fx)
  if (is.null(lim)) return(NULL)
  eta[match(free, ft$name)] <- to_eta(lim$coefficients[free], ft$transform[match(free, ft$name)])
  eta[match("N", ft$name)] <- Inf
  list(loglik = lim$loglik, eta = eta)
}

# The closed-form fit of the limit N = Inf with the fit's own settings, NULL
# when it fails (a time limit still ends the call).
limit_fit <- function(fit, start, fixed) {
  s <- fit$model$settings
  tryCatch(suppressWarnings(
    fit_bds(fit$trees, start = start, fixed = fixed, survival = s$survival,
            root_lineages = s$root_lineages, optimizer = fit$method,
            parameters = fit_parameters(fit))),
    error = unless_time_limit(function(e) NULL))
}

# Start values of the closed-form fit in the limit: a rate on a bound of
# its range cannot start a search, and starts where the fit started.
limit_start <- function(fit, theta) {
  ft <- fit$table[match(names(theta), fit$table$name), ]
  inside <- theta > ft$lower & theta < ft$upper
  theta[!inside] <- ft$start[!inside]
  as.list(theta)
}

# The arguments both fitters share, checked once: the trees, the likelihood's
# own settings, the shift ages (with the start values of those to estimate
# taken out of `start`), and further arguments for the likelihood
# (named arguments of the likelihood `lik`, which must not name the
# model's parameters).
fit_setup <- function(tree, survival, root_lineages, shifts, start, dots, pars, lik,
                      parameters) {
  trees <- as_tree_list(tree)
  root_lineages <- check_root_lineages(root_lineages)
  info <- trees_info(trees, root_lineages)
  check_fit_height(trees)
  # One tip is one observed lineage: it cannot tell transmission from
  # removal and sampling, and every rate would run to a bound.
  if (info$tips < 2) {
    arg_error("tree", if (info$trees > 1) "trees with at least 2 tips in all" else
      "a tree with at least 2 tips for a fit", count_text(info$tips, "tip"))
  }
  shifts <- check_shifts(shifts)
  start <- shift_start(as_par_list(start, "start"), shifts)
  list(trees = trees, survival = check_flag(survival, "survival"),
       root_lineages = root_lineages, shifts = shifts, start = start$start,
       shift_start = start$ages,
       extra = check_extra(dots, c(pars, model_bases(pars, pars, parameters)$bases, "tree",
                                   "periods"), lik),
       info = info)
}

# The rates are searched on the scale of the trees (of the order of one per
# tree height); their products and squares must stay inside the range of a
# double, which heights far from 1 time unit would leave.
max_fit_height <- 1e100

check_fit_height <- function(trees) {
  height <- max(vapply(trees, function(tr) max(tr$times), 0))
  if (height > max_fit_height || height > 0 && height < 1 / max_fit_height) {
    arg_error("tree", sprintf(paste("a tree of height between %g and %g time units for a fit",
                                    "(rescale its branch lengths, e.g. to years or days)"),
                              1 / max_fit_height, max_fit_height),
              sprintf("height %s", format(height, digits = 3)))
  }
}

# One tree, or several that share the parameters: a list of trees or an ape
# "multiPhylo". A list that is itself a tree (event ages and codes) stays one.
as_tree_list <- function(tree) {
  if (inherits(tree, "multiPhylo")) {
    tree <- lapply(seq_along(tree), function(i) tree[[i]])
  } else if (!is.list(tree) || inherits(tree, c("dravolin_tree", "dravolin_sim", "phylo")) ||
             is.data.frame(tree) || any(c("times", "ttypes", "time", "ttype") %in% names(tree)) ||
             length(tree) == 0L) {
    tree <- list(tree)
  }
  if (all(vapply(tree, is.atomic, TRUE))) tree <- list(tree)
  lapply(seq_along(tree), function(i) {
    tryCatch(likelihood_tree(tree[[i]]), error = function(e) {
      if (length(tree) == 1L) stop(e)
      stop(sprintf("tree %d of 'tree': %s", i, conditionMessage(e)), call. = FALSE)
    })
  })
}

# What the defaults and the summaries need to know about the trees: samples
# (tips), branchings, the lineage time (the sum of branch lengths), the most
# lineages at any age and just below the root, and whether any lineage is
# extant at the present.
trees_info <- function(trees, root_lineages) {
  one <- function(tr) {
    lin <- check_tree_lineages(tr, root_lineages)
    n <- length(tr$times)
    gaps <- diff(tr$times)
    time <- lin$present * tr$times[1] + sum(lin$between[-n] * gaps)
    c(samples = sum(tr$ttypes %in% c(0L, 2L)), present = max(0, lin$present),
      branchings = sum(tr$ttypes == 1L), time = time,
      lineages = max(c(lin$present, lin$between)),
      below_root = if (n > 1) lin$between[n - 1] else lin$present)
  }
  m <- vapply(trees, one, numeric(6))
  list(trees = length(trees), samples = sum(m["samples", ]), present = sum(m["present", ]),
       branchings = sum(m["branchings", ]), time = sum(m["time", ]),
       lineages = max(m["lineages", ]), tips = sum(m["samples", ] + m["present", ]),
       below_root = max(m["below_root", ]))
}

# Starts from the tree's own rates: branchings and samples per unit of
# lineage time are of the order of the transmission and sampling rates.
# Sampling at the present is held at 0 unless some lineage reaches the
# present. The removal rate starts at half the sampling rate, or, on a tree
# without serial samples (where that rate is only a floor and may well be
# fixed at 0), at half the transmission rate: a start far below the rates of
# the tree sits where the likelihood is flat on the log scale.
rate_defaults <- function(info) {
  per <- function(k) max(k, 1) / max(info$time, .Machine$double.eps)
  psi <- per(info$samples)
  beta <- per(info$branchings) + psi
  mu <- if (info$samples > 0) psi / 2 else beta / 2
  list(start = list(beta = beta, mu = mu, psi = psi, rho = 0.5),
       fixed = if (info$present == 0) list(rho = 0) else list())
}

# Parameters that only combinations of which the birth-death-sampling
# likelihood depends on (Stadler 2009, 2010): with survival conditioning and
# no sampling at the present, beta - mu - psi and beta psi; with survival
# conditioning and no serial sampling, beta rho and beta - mu.
bds_ridges <- function(tab, survival) {
  if (!survival || any(!is.na(tab$period))) return(list())
  free <- tab$name[tab$free]
  val <- stats::setNames(tab$value, tab$name)
  out <- list()
  if (val[["rho"]] == 0 && !"rho" %in% free && all(c("beta", "mu", "psi") %in% free)) {
    out[[1]] <- list(pars = c("beta", "mu", "psi"),
                     why = "without sampling at the present and with survival conditioning",
                     combos = list("beta - mu - psi" = quote(beta - mu - psi),
                                   "beta * psi" = quote(beta * psi)))
  }
  if (val[["psi"]] == 0 && !"psi" %in% free && all(c("beta", "mu", "rho") %in% free)) {
    out[[length(out) + 1L]] <- list(pars = c("beta", "mu", "rho"),
                                    why = "without serial sampling and with survival conditioning",
                                    combos = list("beta * rho" = quote(beta * rho),
                                                  "beta - mu" = quote(beta - mu)))
  }
  out
}

fit_model <- function(model, trees, tab, info, starts, method, control, cores, call) {
  cores <- check_cores(cores)
  if (!is.list(control)) arg_error("control", "a list of optimiser settings", show_value(control))
  t0 <- proc.time()[["elapsed"]]
  obj <- make_objective(model, trees, tab)
  f <- tab$free
  k <- sum(f)
  eta0 <- to_eta(tab$value[f], tab$transform[f])
  names(eta0) <- tab$name[f]
  # The start values must give a likelihood: a mistake there is the user's
  # and is reported as it is, not turned into -Inf.
  ll0 <- start_loglik(obj, tab, model)
  lower <- tab$eta_lower[f]
  upper <- tab$eta_upper[f]
  start_set <- start_points(eta0, free_rows(tab), starts)
  runs <- if (k == 0L) list() else run_jobs(start_set, function(e0) {
    obj$calls$n <- 0
    r <- tryCatch(maximise_guarded(obj, isTRUE(model$guard_free), e0, lower, upper, method,
                                   control),
                  error = unless_time_limit(function(e) {
                    list(eta = e0, loglik = -Inf, convergence = 99L, message = conditionMessage(e),
                         iterations = NA_integer_)
                  }))
    r$evaluations <- obj$calls$n
    r
  }, cores = cores)
  tab$start <- tab$value
  if (k == 0L) {
    best <- list(eta = numeric(0), loglik = ll0, convergence = 0L,
                 message = "no free parameters", iterations = 0L, evaluations = 1)
    runs <- list(best)
  } else {
    lls <- vapply(runs, function(r) r$loglik, 0)
    if (all(!is.finite(lls))) {
      stop("no start reached a finite log-likelihood: ", runs[[1]]$message, call. = FALSE)
    }
    ib <- which.max(lls)
    guard_free <- isTRUE(model$guard_free)
    best <- continue_search(obj, guard_free, runs[[ib]], lower, upper, method, control)
    best <- check_bounds_inside(obj, guard_free, tab, best, lower, upper, method, control)
    runs[[ib]] <- best
    best <- snap_to_bounds(obj, tab, best)
    warn_not_converged(best)
    tab$value[f] <- from_eta(best$eta, tab$transform[f])
  }
  eta_hat <- stats::setNames(best$eta, tab$name[f])
  edge <- !is.finite(eta_hat) | abs(eta_hat - lower) < 1e-4 | abs(eta_hat - upper) < 1e-4
  # The curvature is taken over the parameters inside their range, the
  # others held where they are.
  obj$calls$n <- 0
  H <- matrix(NA_real_, k, k)
  inner <- which(!edge)
  pol <- newton_polish(function(e) {
    x <- eta_hat
    x[inner] <- e
    obj$eta(x)
  }, eta_hat[inner], best$loglik, lower[inner], upper[inner])
  if (pol$loglik > best$loglik) {
    eta_hat[inner] <- pol$eta
    best$loglik <- pol$loglik
    tab$value[f] <- from_eta(eta_hat, tab$transform[f])
  }
  H[inner, inner] <- pol$H
  hess_evals <- obj$calls$n
  cov <- eta_covariance(H, tab$name[f], edge, model$ridges)
  theta <- stats::setNames(tab$value[f], tab$name[f])
  J <- eta_slope(theta, tab$transform[f])
  V <- cov$V * outer(J, J)
  dimnames(V) <- dimnames(cov$V)
  combos <- ridge_combinations(model$ridges, tab)
  structure(list(
    coefficients = theta,
    fixed = stats::setNames(tab$value[!f], tab$name[!f]),
    loglik = best$loglik, df = k, nobs = info$tips,
    vcov = V, vcov_eta = cov$V, hessian = H,
    table = tab, starts = start_table(start_set, runs, tab, f),
    convergence = best$convergence, message = best$message,
    evaluations = c(optimisation = sum(vapply(runs, function(r) r$evaluations, 0)),
                    hessian = hess_evals),
    at_edge = names(eta_hat)[edge], flat = cov$flat, not_maximum = cov$not_maximum,
    ridges = model$ridges, combinations = combos,
    model = model, trees = trees, info = info, method = method, control = control,
    call = call, time = proc.time()[["elapsed"]] - t0),
    class = "dravolin_fit")
}

# An estimate that the optimiser left next to a bound that the likelihood
# can take (a removal rate of 0, rho of 0 or 1, N equal to the number of
# lineages) is moved onto the bound when that is no worse: on the log scale
# the optimiser can only creep towards 0 while the likelihood stops changing.
snap_to_bounds <- function(obj, tab, best) {
  ft <- free_rows(tab)
  near <- bound_next_to(ft, from_eta(best$eta, ft$transform))
  for (j in which(!is.na(near))) {
    eta <- best$eta
    eta[j] <- to_eta(near[j], ft$transform[j])
    ll <- obj$eta(eta)
    if (ll >= best$loglik - 1e-8) {
      best$eta <- eta
      best$loglik <- max(ll, best$loglik)
    }
  }
  best
}

values_text <- function(v, nm) paste(sprintf("%s = %s", nm, format(v, digits = 4)), collapse = ", ")

# The first start is the given one; further ones spread over a box around
# it (see start_spread) along a Halton sequence, so that
# they are the same in every run and draw no random numbers. `starts` may
# also be a data frame of start values, one row per start, in which columns
# missing keep the first start's value.
start_points <- function(eta0, ftab, starts) {
  k <- length(eta0)
  if (is.data.frame(starts)) {
    bad <- setdiff(names(starts), names(eta0))
    if (length(bad)) arg_error("starts", sprintf("columns named after free parameters (%s)",
                                                 paste(names(eta0), collapse = ", ")), bad[1])
    rows <- lapply(seq_len(nrow(starts)), function(i) {
      e <- eta0
      for (nm in names(starts)) {
        j <- match(nm, names(eta0))
        v <- check_number(starts[[nm]][i], sprintf("starts$%s[%d]", nm, i))
        if (!(v > ftab$lower[j] && v < ftab$upper[j])) {
          arg_error(sprintf("starts$%s[%d]", nm, i),
                    range_text(ftab$lower[j], ftab$upper[j], TRUE, TRUE), format(v))
        }
        e[j] <- to_eta(v, ftab$transform[j])
      }
      e
    })
    return(c(list(eta0), rows))
  }
  n <- check_count(starts, "starts", lower = 1, upper = 1000)
  if (k == 0L) return(list(eta0))
  spread <- start_spread(ftab)
  out <- list(eta0)
  for (i in seq_len(n - 1L)) {
    base <- first_primes[(seq_len(k) - 1L) %% length(first_primes) + 1L]
    u <- vapply(seq_len(k), function(j) halton(i, base[j]), 0)
    e <- eta0 + spread * (2 * u - 1)
    out[[i + 1L]] <- pmin(pmax(e, ftab$eta_lower), ftab$eta_upper)
  }
  out
}

first_primes <- c(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47)

halton <- function(i, b) {
  f <- 1
  r <- 0
  while (i > 0) {
    f <- f / b
    r <- r + f * (i %% b)
    i <- i %/% b
  }
  r
}

start_table <- function(start_set, runs, tab, f) {
  if (!any(f)) {
    return(data.frame(loglik = runs[[1]]$loglik, convergence = 0L, evaluations = 1))
  }
  tr <- tab$transform[f]
  nm <- tab$name[f]
  from <- function(etas) {
    matrix(from_eta(unlist(etas), rep(tr, length(etas))), ncol = length(nm), byrow = TRUE)
  }
  s <- from(start_set[seq_along(runs)])
  e <- from(lapply(runs, `[[`, "eta"))
  cols <- c(stats::setNames(lapply(seq_along(nm), function(j) s[, j]), paste0("start_", nm)),
            stats::setNames(lapply(seq_along(nm), function(j) e[, j]), nm),
            list(loglik = vapply(runs, `[[`, 0, "loglik"),
                 convergence = vapply(runs, function(r) as.integer(r$convergence), 0L),
                 evaluations = vapply(runs, function(r) as.double(r$evaluations), 0)))
  structure(cols, class = "data.frame", row.names = seq_along(runs))
}

# The covariance of the transformed estimates from the curvature at the
# maximum. Directions with (numerically) no curvature are where the tree
# does not tell the parameters apart: parameters with weight in them get no
# standard error, and neither do parameters at the edge of the search range,
# where the maximum is not a stationary point; the rest are treated as if
# those were fixed.
eta_covariance <- function(H, nm, edge, ridges) {
  k <- length(nm)
  V <- matrix(NA_real_, k, k, dimnames = list(nm, nm))
  flat <- unique(unlist(lapply(ridges, `[[`, "pars")))
  flat <- intersect(flat, nm)
  not_max <- FALSE
  inner <- !edge & !nm %in% flat
  if (!any(inner) || any(!is.finite(H[inner, inner]))) {
    return(list(V = V, flat = flat, not_maximum = not_max))
  }
  info <- -H[inner, inner, drop = FALSE]
  e <- eigen(info, symmetric = TRUE)
  top <- max(abs(e$values))
  tiny <- e$values <= 1e-7 * top
  not_max <- any(e$values < -1e-7 * top)
  if (any(tiny)) {
    w <- abs(e$vectors[, tiny, drop = FALSE]) > 0.1
    flat <- union(flat, nm[inner][rowSums(w) > 0])
  }
  keep <- inner & !nm %in% flat
  if (any(keep)) {
    V[keep, keep] <- tryCatch(solve(-H[keep, keep, drop = FALSE]),
                              error = unless_time_limit(function(e) NA_real_))
  }
  list(V = V, flat = flat, not_maximum = not_max)
}

# The combinations that a ridge leaves identifiable, at the estimates.
ridge_combinations <- function(ridges, tab) {
  if (!length(ridges)) return(numeric(0))
  env <- as.list(stats::setNames(tab$value, tab$name))
  unlist(lapply(ridges, function(r) vapply(r$combos, eval, 0, envir = env)))
}
