test_that("a simulation object prints, summarises and plots to a file device", {
  sim <- hand_sim()
  expect_output(print(sim), "3 hosts infected: 2 sampled, 1 removed, 0 still infected")
  expect_output(print(summary(sim)), "peak infected   3 at time 2")
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  curve <- plot(sim)
  grDevices::dev.off()
  expect_true(file.exists(f) && file.size(f) > 0)
  # infections at 0, 1, 2; removal at 2.5, samplings at 3 and 4
  expect_equal(curve$time, c(0, 1, 2, 2.5, 3, 4, 4))
  expect_equal(curve$infected, c(1, 2, 3, 2, 1, 0, 0))
  expect_identical(levels(sim$hosts$status), c("sampled", "removed", "infected"))
  expect_identical(sim$hosts$parent, c(NA, 0L, 0L))
})

test_that("the sampled tree of a hand-made epidemic as a phylo object", {
  skip_if_not_installed("ape")
  phy <- ape::as.phylo(hand_sim())
  ref <- ape::read.tree(text = "(0:3,1:2):1;")
  expect_true(ape::all.equal.phylo(phy, ref, use.tip.label = TRUE))
  expect_valid_phylo(phy)
  expect_equal(phy$root.edge, 1)
  tr <- as_dravolin_tree(phy)
  expect_equal(tr$times, hand_sim()$tree$times)
})

test_that("the simulator wrapper agrees with the native routine from the same seed", {
  set.seed(11)
  sim <- simulate_epidemic(beta = 2, mu = 0.3, psi = 0.6, N = 200, max_samples = 30)
  set.seed(11)
  raw <- .Call("RSimEpi", c(200, 2, 0.3, 0.6), 30L, 0L, -1, PACKAGE = "dravolin")
  o <- order(raw$times, raw$ttypes == 1L)
  expect_identical(sim$tree$times, raw$times[o])
  expect_identical(sim$tree$ttypes, raw$ttypes[o])
  expect_false(is.unsorted(sim$tree$times))
  expect_identical(sim$hosts$infection_age, raw$itimes)
  expect_identical(sim$end_time, raw$itimes[1])
  expect_identical(sum(sim$hosts$status == "sampled"), length(raw$ttypes) %/% 2L)

  # Tries in R follow the same random stream as the simulator's own retries.
  set.seed(5)
  a <- simulate_epidemic(beta = 1.2, mu = 0.8, psi = 0.4, max_samples = 15, min_samples = 10)
  after_r <- .Random.seed
  set.seed(5)
  raw <- .Call("RSimEpi", c(0, 1.2, 0.8, 0.4), 15L, 10L, -1, PACKAGE = "dravolin")
  expect_identical(a$hosts$infection_age, raw$itimes)
  expect_gte(sum(a$hosts$status == "sampled"), 10)
  expect_identical(after_r, .Random.seed)

  expect_warning(b <- simulate_epidemic(beta = 0.1, mu = 2, psi = 0.1, max_samples = 50,
                                        min_samples = 20, max_tries = 3),
                 "no run reached 'min_samples' = 20 sampled hosts in 3 tries")
  expect_identical(b$tries, 3L)
})

test_that("a simulated tree as object, data frame and phylo gives one likelihood", {
  skip_if_not_installed("ape")
  set.seed(3)
  sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.5, max_samples = 40)
  phy <- ape::as.phylo(sim)
  expect_valid_phylo(phy)
  expect_equal(length(phy$tip.label), 40)
  ll <- loglik_bds(sim, 2, 0.4, 0.5, survival = TRUE)
  expect_equal(loglik_bds(phy, 2, 0.4, 0.5, survival = TRUE), ll, tolerance = 1e-12)
  expect_identical(loglik_bds(as.data.frame(sim$tree), 2, 0.4, 0.5, survival = TRUE), ll)
  f <- loglik_finite(sim, N = 300, beta = 2, mu = 0.4, psi = 0.5, infected = 1)
  expect_equal(loglik_finite(phy, N = 300, beta = 2, mu = 0.4, psi = 0.5, infected = 1), f,
               tolerance = 1e-10)
})

test_that("Newick text of the transmission tree comes from the library's writer", {
  expect_identical(newick(hand_sim()), "(('0+':2,'2':0.5):1,'1+':2):1;")
  expect_identical(newick(hand_sim(), host = 1), "'1+':2;")
  expect_error(newick(hand_sim(), host = 3), "'host' must be a whole number between 0 and 2")
})

test_that("the full transmission tree reduces to the sampled tree", {
  skip_if_not_installed("ape")
  set.seed(8)
  sim <- simulate_epidemic(beta = 1.5, mu = 0.3, psi = 0.4, max_samples = 25)
  full <- ape::read.tree(text = newick(sim))
  lab <- gsub("'", "", full$tip.label)
  reduced <- ape::drop.tip(full, which(!grepl("\\+$", lab)), collapse.singles = TRUE)
  reduced$tip.label <- sub("\\+$", "", gsub("'", "", reduced$tip.label))
  phy <- ape::as.phylo(sim)
  expect_true(ape::all.equal.phylo(ape::unroot(reduced), ape::unroot(phy),
                                   use.tip.label = TRUE, tolerance = 1e-4))
})

test_that("bad simulation settings give an R error that names the argument", {
  cases <- list(
    list(quote(simulate_epidemic(-1, 0.1, 0.1)), "'beta' must be a number >= 0"),
    list(quote(simulate_epidemic(1, 0.1, NA)), "'psi' must be free of missing values"),
    list(quote(simulate_epidemic(0, 0, 0)), "'beta' must be positive when"),
    list(quote(simulate_epidemic(1, 0.1, 0.1, N = 2.5)), "'N' must be a whole number of hosts"),
    list(quote(simulate_epidemic(1, 0.1, 0.1, N = 0)), "'N' must be a whole number of hosts"),
    list(quote(simulate_epidemic(1, 0.1, 0.1, max_samples = 0)), "'max_samples' must be a whole number between 1"),
    list(quote(simulate_epidemic(1, 0.1, 0.1, max_samples = 5, min_samples = 6)),
         "'min_samples' must be at most 'max_samples' \\(5\\)"),
    list(quote(simulate_epidemic(1, 0.1, 0.1, max_time = 0)), "'max_time' must be a number > 0"),
    list(quote(simulate_epidemic(1, 0.1, 0.1, max_samples = Inf)), "cannot both be unlimited"),
    list(quote(simulate_epidemic(1, 0.1, 0.1, max_tries = 0)), "'max_tries' must be a whole number"),
    list(quote(newick(list())), "'x' must be a simulated epidemic")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]])
})

test_that("the Newick entry point answers a malformed host table with NA", {
  call <- function(...) .Call("RNewick", ..., PACKAGE = "dravolin")
  ok <- list(0L, c(0, 1), c(-1, -1), c(2, 3), c(-1L, 0L), 4)
  expect_identical(do.call(call, ok), "('0+':1,'1+':2):1")
  bad <- list(
    replace(ok, 2, list("a")),                 # not numeric
    replace(ok, 1, list(2L)),                  # no such host
    replace(ok, 1, list(NA_integer_)),
    replace(ok, 5, list(c(-1L, 5L))),          # infector out of range
    replace(ok, 5, list(c(-1L, 1L))),          # a host infecting itself
    replace(ok, 4, list(2)),                   # lengths differ
    replace(ok, 2, list(numeric(0)))
  )
  for (b in bad) expect_identical(do.call(call, b), NA_character_)
})

test_that("sampling everyone at the end: tips at the present sampled with rho", {
  set.seed(9)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0, max_samples = 10)
  expect_identical(sum(sim$tree$ttypes == 0L & sim$tree$times == 0), 10L)
  expect_identical(loglik_bds(sim, 2, 0.5, 0), -Inf)
  tr <- as_dravolin_tree(sim, rho_sampled = TRUE)
  expect_identical(tr$ttypes, rep(1L, 10))
  expect_identical(loglik_bds(tr, 2, 0.5, 0, rho = 1),
                   native_bds(c(2, 0.5, 0, 1), tr, 0L))
  expect_true(is.finite(loglik_finite(tr, N = 50, beta = 2, mu = 0.5, psi = 0, rho = 1,
                                      infected = 1)))
  skip_if_not_installed("ape")
  phy <- ape::as.phylo(sim)
  expect_equal(loglik_bds(as_dravolin_tree(phy, rho_sampled = TRUE), 2, 0.5, 0, rho = 1),
               loglik_bds(tr, 2, 0.5, 0, rho = 1), tolerance = 1e-12)
})
