# Benchmark of loglik_grid (not a test): a 15 x 15 finite-population grid
# on the vignette's simulated epidemic, sequentially and on a warm
# multisession plan of 4 workers (started, and used once, before the
# timing), side by side in one run; speed is read as the ratio. Each
# timing is the median of `reps` runs.
#   Rscript bench.R LIB [reps]
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(dravolin, lib.loc = args[[1]]))
reps <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
.libPaths(c(args[[1]], .libPaths()))

set.seed(7)
sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 200, max_samples = 100)
grid <- expand.grid(beta = seq(1.2, 3.6, length.out = 15), N = seq(60, 300, length.out = 15))
run <- function(...) loglik_grid(loglik_finite, grid, tree = sim, mu = 0.5, psi = 0.5,
                                 infected = 1, progress = FALSE, ...)
timed <- function(f) median(replicate(reps, system.time(f())[["elapsed"]]))

future::plan(future::sequential)
seq_out <- run()
t_seq <- timed(run)

future::plan(future::multisession, workers = 4)
par_out <- run()  # warms the workers: the package is loaded there
t_par <- timed(run)
future::plan(future::sequential)

# The same plan with TCP_NODELAY on this session's sockets: without it, each
# message of some kilobytes waits some 40 ms for the worker's delayed
# acknowledgement (Nagle's algorithm).
old <- options(socketOptions = "no-delay")
future::plan(future::multisession, workers = 4)
nodelay_out <- run()
t_nodelay <- timed(run)
future::plan(future::sequential)
options(old)

t_cores <- timed(function() run(cores = 4))

stopifnot(identical(seq_out$loglik, par_out$loglik), identical(seq_out$loglik, nodelay_out$loglik))
cat(sprintf("grid of %d finite-population evaluations (N up to %d), median of %d runs\n",
            nrow(grid), max(grid$N), reps))
cat(sprintf("  sequential                   %6.3f s\n", t_seq))
cat(sprintf("  multisession, 4 workers      %6.3f s  (%.2fx)\n", t_par, t_seq / t_par))
cat(sprintf("  the same, socketOptions no-delay %6.3f s  (%.2fx)\n", t_nodelay, t_seq / t_nodelay))
cat(sprintf("  cores = 4 (forked, per call) %6.3f s  (%.2fx)\n", t_cores, t_seq / t_cores))
