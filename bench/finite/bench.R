# Time of one finite-population evaluation against the same likelihood
# assembled from general tools (scipy's expm_multiply on a sparse generator,
# and R's expm::expAtv for the smaller cases).
# Usage: Rscript bench.R LIBDIR PRODUCTS_BINARY
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(dravolin, lib.loc = args[1]))
suppressPackageStartupMessages(library(Matrix))
suppressPackageStartupMessages(library(expm))
counter <- args[2]
python <- "/usr/bin/python3"
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
scipy_script <- file.path(here, "scipy_reference.py")

source(file.path(here, "synthetic_tree.R"))

# Same likelihood with expm::expAtv on a sparse generator (see the model in
# scipy_reference.py).
expatv_loglik <- function(N, beta, mu, psi, times, codes) {
  lam <- function(I) ifelse(I <= 0, 0, pmax(0, beta * (1 - I / N)))
  gen <- function(ki) {
    I <- 0:N
    act <- I >= ki
    d <- ifelse(act, -I * (lam(I) + mu + psi), 0)
    up <- ifelse(act[-(N + 1)], (I[-(N + 1)] + ki) * lam(I[-(N + 1)]), 0)
    lo <- ifelse(act[-1], (I[-1] - ki) * mu, 0)
    bandSparse(N + 1, k = c(-1, 0, 1), diagonals = list(lo, d, up))
  }
  v <- c(0, rep(psi, N)); ki <- 1; scale <- 0; tprev <- times[1]
  for (i in seq_along(times)[-1]) {
    dt <- times[i] - tprev
    if (dt > 0) {
      v <- as.vector(expAtv(gen(ki), v, dt)$eAtv)
      v[v < 0] <- 0
      s <- sqrt(sum(v^2)); scale <- scale + log(s); v <- v / s
    }
    if (i < length(times)) {
      out <- numeric(N + 1)
      if (codes[i] == 0) { out[3:(N + 1)] <- psi * v[2:N]; ki <- ki + 1 }
      if (codes[i] == 1) { out[2:N] <- 2 * lam(1:(N - 1)) * v[3:(N + 1)]; ki <- ki - 1 }
      v <- out
      s <- sqrt(sum(v^2)); scale <- scale + log(s); v <- v / s
    }
    tprev <- times[i]
  }
  log(v) + scale
}

# Largest difference over the entries that carry weight (within 1e6 of the
# largest likelihood).
largest_diff <- function(a, b) {
  top <- max(b)
  use <- is.finite(b) & b > top + log(1e-6)
  max(abs(a[use] - b[use]))
}

timed <- function(expr, min_time = 0.5) {
  reps <- 0; start <- proc.time()[["elapsed"]]
  repeat {
    val <- force(expr()); reps <- reps + 1
    el <- proc.time()[["elapsed"]] - start
    if (el >= min_time || reps >= 20) break
  }
  list(value = val, secs = el / reps)
}

set.seed(42)
beta <- 1.5; mu <- 0.3; psi <- 0.4; rho <- 0.5
rows <- list()
cat("Finite-population likelihood: one dravolinEval against general tools\n")
cat(sprintf("rates beta = %g, mu = %g, psi = %g (likelihood mode, SI contact rate)\n\n", beta, mu, psi))
cat(sprintf("%7s %5s %6s %10s %10s %10s %10s %9s %10s %9s %10s\n", "N", "tips", "height", "products",
            "dravolin", "scipy", "scipy/dr", "max|dll|", "expAtv", "expAtv/dr", "max|dll|"))
for (ntips in c(50, 200, 1000)) {
  tree <- synthetic_tree(ntips)
  for (N in c(100, 1000, 10000)) {
    pars <- c(N, beta, mu, psi, rho)
    # The default walk: the window over the live states (fifth flag).
    ev <- function() .Call("dravolinEval", pars, tree$times, tree$ttypes,
                           c(0L, 0L, 1L, 0L, 1L), PACKAGE = "dravolin")
    dr <- timed(ev, if (N >= 10000) 0 else 0.5)
    file <- tempfile(fileext = ".tree")
    writeLines(c(paste(pars, collapse = " "), paste(tree$times, tree$ttypes)), file)
    prod <- scan(text = system2(counter, c(file, 1), stdout = TRUE), quiet = TRUE)
    out <- tempfile()
    sp_secs <- as.numeric(system2(python, c(scipy_script, file, out), stdout = TRUE))
    sp_ll <- scan(out, quiet = TRUE)
    ex <- if (N <= 1000 && ntips <= 200) {
      e <- timed(function() expatv_loglik(N, beta, mu, psi, tree$times, tree$ttypes), 0)
      c(e$secs, e$secs / dr$secs, largest_diff(e$value, dr$value))
    } else c(NA, NA, NA)
    cat(sprintf("%7d %5d %6.1f %10.0f %9.4fs %9.4fs %10.1f %9.1e %9s %9s %10s\n", N, ntips,
                max(tree$times), prod[1],
                dr$secs, sp_secs, sp_secs / dr$secs, largest_diff(sp_ll, dr$value),
                if (is.na(ex[1])) "-" else sprintf("%.3fs", ex[1]),
                if (is.na(ex[2])) "-" else sprintf("%.1f", ex[2]),
                if (is.na(ex[3])) "-" else sprintf("%.1e", ex[3])))
  }
}
cat("\nproducts: generator products per evaluation (Taylor terms and norm estimates)\n")
cat("ratios: time of the general tool over the time of one dravolinEval\n")
cat("height: age of the root; expAtv runs with its default tolerance\n")
cat("max|dll|: largest difference of the log-likelihoods over the states within 1e6 of the most likely\n")
