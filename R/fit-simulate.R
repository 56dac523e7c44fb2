# Trees simulated from a fitted model with the data's sampling design: what
# the parametric bootstrap refits and what the adequacy check compares the
# data with.
#
# Each tree of the fit gets its own design. A tree without lineages at the
# present and a model without shifts is a sample of its size: runs stop at
# the tree's number of samples, and the present is the last sample, as in
# the data. Otherwise the run lasts as long as the tree is old (its root or
# origin age), its periods begin at the tree's shift ages counted from that
# start, and every host still infected at the end is sampled with the
# fitted rho; when the tree has lineages at the present, only runs that
# last until then with a sample there count. A crown tree (no root edge)
# is simulated as two epidemics from its root.

# The value of every model parameter in every rate period of the fit, one
# row per period from the present (period 1) to the root.
fit_period_values <- function(fit) {
  tab <- fit$table
  P <- max(1L, tab$period, na.rm = TRUE)
  bases <- unique(tab$base)
  out <- vapply(bases, function(b) {
    rows <- tab[tab$base == b, , drop = FALSE]
    if (nrow(rows) == 1L) rep(rows$value, P) else rows$value[order(rows$period)]
  }, numeric(P))
  as.data.frame(matrix(out, nrow = P, dimnames = list(NULL, bases)))
}

# The fit's shift ages: those given, with estimated ones (NA in 'shifts',
# reported as shift1, shift2, ... among the coefficients) filled in.
fit_shift_ages <- function(fit) {
  s <- fit$model$settings$shifts
  if (!length(s) || !anyNA(s)) return(s)
  all <- coef(fit, complete = TRUE)
  est <- all[grepl("^shift[0-9]+$", names(all))]
  est <- est[order(as.integer(sub("shift", "", names(est))))]
  s[is.na(s)] <- est[seq_len(sum(is.na(s)))]
  sort(unname(s))
}

fit_designs <- function(fit) {
  vals <- fit_period_values(fit)
  ages <- fit_shift_ages(fit)
  shift_rho <- fit$model$settings$shift_rho
  if (is.null(shift_rho)) shift_rho <- 0
  shift_rho <- rep_len(shift_rho, length(ages))
  N <- if ("N" %in% names(vals)) vals$N else rep(Inf, nrow(vals))
  rho <- vals$rho[1]
  lapply(fit$trees, function(tr) {
    lin <- tree_lineages(tr)
    samples <- sum(tr$ttypes %in% c(0L, 2L))
    tips <- samples + max(0L, lin$present)
    if (lin$present <= 0 && !length(ages)) {
      return(list(beta = vals$beta, mu = vals$mu, psi = vals$psi, N = N,
                  max_samples = samples, min_samples = samples, tips = tips))
    }
    # Periods from the root towards the present; shifts above the root never
    # apply.
    T0 <- max(tr$times)
    inside <- which(ages < T0)
    use <- rev(c(seq_along(inside), length(inside) + 1L))
    list(beta = vals$beta[use], mu = vals$mu[use], psi = vals$psi[use], N = N[use],
         shift_times = if (length(inside)) T0 - rev(ages[inside]) else NULL,
         shift_rho = if (length(inside)) rev(shift_rho[inside]) else 0,
         rho = rho, max_time = T0, max_samples = Inf, min_samples = 2L, tips = tips,
         at_present = lin$present > 0, crown = is_crown(tr))
  })
}

# Tries of a design whose data tree has lineages at the present: the
# epidemic is known to have lasted until then, so runs that die out
# earlier, or leave nobody sampled at the end, are simulated afresh.
kMaxPresentTries <- 1000L

simulate_design <- function(d, max_hosts) {
  args <- d[!names(d) %in% c("tips", "at_present", "crown")]
  # A run that grows far past the data's size says enough about the fit;
  # the host budget keeps it from filling the memory.
  args$max_hosts <- max_hosts
  args$max_tries <- 1000L
  if (isTRUE(d$crown)) {
    # A crown tree starts at its root with two lineages that both lead to
    # samples: two epidemics from the root age, each with a sample (and
    # one at the present when the data has some there), joined at the
    # root. Their origins, both at the root age, are the crown encoding's
    # root branching and origin.
    args$min_samples <- 1L
    halves <- lapply(1:2, function(i) simulate_run(args, d))
    both <- sort_events(c(halves[[1]]$times, halves[[2]]$times),
                        c(halves[[1]]$ttypes, halves[[2]]$ttypes))
    return(new_tree(both$times, both$ttypes))
  }
  simulate_run(args, d)
}

simulate_run <- function(args, d) {
  if (!isTRUE(d$at_present)) return(as_dravolin_tree(do.call(simulate_epidemic, args)))
  for (i in seq_len(kMaxPresentTries)) {
    sim <- do.call(simulate_epidemic, args)
    tr <- as_dravolin_tree(sim)
    if (sim$end_time == d$max_time && tree_lineages(tr)$present > 0) return(tr)
  }
  stop(sprintf("no run of %d lasted until the present with a sample there", kMaxPresentTries),
       call. = FALSE)
}

# One simulated data set: a tree per design, or an error.
simulate_designs <- function(designs, max_hosts) {
  lapply(designs, simulate_design, max_hosts = max_hosts)
}

# stats::simulate for a fit: `nsim` data sets from the fitted model with the
# data's design, each a list of trees (one per tree of the fit) or, for a
# fit of one tree, the tree itself.
simulate.dravolin_fit <- function(object, nsim = 1, seed = NULL, max_hosts = NULL, ...) {
  no_extra(list(...))
  nsim <- check_count(nsim, "nsim", lower = 1)
  if (!is.null(seed)) set.seed(seed)
  designs <- fit_designs(object)
  max_hosts <- check_max_hosts(max_hosts, designs)
  out <- lapply(seq_len(nsim), function(i) {
    trees <- simulate_designs(designs, max_hosts)
    if (length(trees) == 1L) trees[[1]] else trees
  })
  out
}
