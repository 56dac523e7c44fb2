# The R interface at work: simulate an epidemic from a seed, evaluate both
# likelihoods of its sampled tree, fit the transmission rate and plot a
# slice through both log-likelihoods along it (the other rates held at their
# true values: a slice, not a profile, which would re-estimate them).

cat("Fitting the transmission rate to a simulated epidemic\n")
truth <- c(N = 100, beta = 2, mu = 0.5, psi = 0.5)
set.seed(2024)
sim <- simulate_epidemic(beta = truth[["beta"]], mu = truth[["mu"]],
                         psi = truth[["psi"]], N = truth[["N"]],
                         max_samples = 40, min_samples = 20)
print(sim)

cat(sprintf("  log L at the true rates: birth-death-sampling %.6f, finite population %.6f\n",
            loglik_bds(sim, beta = 2, mu = 0.5, psi = 0.5),
            loglik_finite(sim, N = 100, beta = 2, mu = 0.5, psi = 0.5, infected = 1)))

ll_bds <- function(b) loglik_bds(sim, beta = b, mu = 0.5, psi = 0.5)
ll_fin <- function(b) loglik_finite(sim, N = 100, beta = b, mu = 0.5, psi = 0.5,
                                    infected = 1)
fit_bds <- optimize(ll_bds, c(0.6, 6), maximum = TRUE)
fit_fin <- optimize(ll_fin, c(0.6, 6), maximum = TRUE)
cat(sprintf("  fitted beta (true %g): birth-death-sampling %.4f, finite population %.4f\n",
            truth[["beta"]], fit_bds$maximum, fit_fin$maximum))

betas <- data.frame(beta = seq(1, 3.5, by = 0.05))
prof_bds <- loglik_grid(loglik_bds, betas, tree = sim, mu = 0.5, psi = 0.5,
                        cores = 2, progress = FALSE)
prof_fin <- loglik_grid(loglik_finite, betas, tree = sim, N = 100, mu = 0.5,
                        psi = 0.5, infected = 1, cores = 2, progress = FALSE)

dir.create("build", showWarnings = FALSE)
png_file <- file.path("build", "demo-fit-slice.png")
grDevices::png(png_file, width = 800, height = 560, res = 110)
rel <- function(p) p$loglik - max(p$loglik)
plot(prof_bds$beta, rel(prof_bds), type = "l", lwd = 2, col = "steelblue",
     ylim = c(-8, 0), xlab = expression(beta), ylab = "log-likelihood - maximum",
     main = "Slice through the log-likelihood (mu and psi held at their true values)",
     cex.main = 0.95)
lines(prof_fin$beta, rel(prof_fin), lwd = 2, col = "darkorange")
abline(v = truth[["beta"]], lty = 2)
legend("topright", bty = "n", lwd = c(2, 2, 1), lty = c(1, 1, 2),
       col = c("steelblue", "darkorange", "black"),
       legend = c("birth-death-sampling", "finite population (N = 100)", "true value"))
invisible(grDevices::dev.off())
cat(sprintf("  slice plot written to %s\n", normalizePath(png_file)))
