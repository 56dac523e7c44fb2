# Rate periods of a simulation: per-period rates and population sizes, the
# shift times (from the start of the run) at which each next period begins,
# the sampling probabilities at the shifts and at the end of the run, as the
# simulator takes them.

# The rates of every period, checked and recycled: a table with one row per
# period (start, N, beta, mu, psi, and rho, the sampling probability at the
# period's start, 0 for the first).
sim_periods <- function(beta, mu, psi, N, shift_times, shift_rho) {
  shift_times <- if (is.null(shift_times) || !length(shift_times)) numeric(0) else
    check_number(shift_times, "shift_times", len = NULL, lower = 0, lower_open = TRUE)
  if (any(diff(shift_times) <= 0)) {
    arg_error("shift_times", "strictly increasing times of the rate shifts",
              show_value(shift_times))
  }
  P <- length(shift_times) + 1L
  per_period <- function(x, arg, ...) {
    if (is.numeric(x) && length(x) == 1L) x <- rep(x, P)
    if (length(x) != P) {
      arg_error(arg, if (P == 1) "a single number" else
        sprintf("one number, or one per rate period (%d, from 'shift_times')", P),
        paste("length", length(x)))
    }
    check_number(x, arg, len = P, ...)
  }
  beta <- per_period(beta, "beta", lower = 0)
  mu <- per_period(mu, "mu", lower = 0)
  psi <- per_period(psi, "psi", lower = 0)
  dead <- which(beta + mu + psi <= 0)
  if (length(dead)) {
    arg_error("beta", paste0("positive when 'mu' and 'psi' are 0 (some event must happen)",
                             if (P > 1) sprintf(" in every period; period %d", dead[1]) else ""),
              "0")
  }
  what <- "a whole number of hosts >= 1, or Inf for an unlimited population"
  N <- per_period(N, "N", lower = 1, finite = FALSE, what = what)
  bad <- is.finite(N) & (N != round(N) | N > .Machine$integer.max)
  if (any(bad)) arg_error("N", what, format(N[bad][1]))
  if (P == 1) {
    if (length(shift_rho) && !identical(as.double(shift_rho), 0)) {
      arg_error("shift_rho", "0 when there are no rate shifts", show_value(shift_rho))
    }
    shift_rho <- numeric(0)
  } else {
    if (length(shift_rho) == 1L && is.numeric(shift_rho)) shift_rho <- rep(shift_rho, P - 1L)
    shift_rho <- check_number(shift_rho, "shift_rho", len = P - 1L, lower = 0, upper = 1)
  }
  data.frame(start = c(0, shift_times), N = N, beta = beta, mu = mu, psi = psi,
             rho = c(0, shift_rho))
}

# The periods after the first as the simulator's attribute "shifts": one row
# per shift, time, N (0 for an unlimited population), beta, mu, psi, rho.
sim_shift_matrix <- function(periods) {
  p <- periods[-1, , drop = FALSE]
  m <- cbind(p$start, ifelse(is.finite(p$N), p$N, 0), p$beta, p$mu, p$psi, p$rho)
  storage.mode(m) <- "double"
  dimnames(m) <- NULL
  m
}

# The periods as a short table in print() and summary().
print_sim_periods <- function(per) {
  shown <- data.frame(from = format(per$start), N = ifelse(is.finite(per$N), format(per$N), "Inf"),
                      beta = format(per$beta), mu = format(per$mu), psi = format(per$psi),
                      rho_at_start = c("", format(per$rho[-1])))
  cat("  rate periods (from = time since the start of the run):\n")
  lines <- utils::capture.output(print(shown, row.names = FALSE))
  cat(paste0("    ", lines, "\n"), sep = "")
}
