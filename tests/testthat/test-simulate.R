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
  expect_identical(newick(hand_sim()), "((0+:2,2:0.5):1,1+:2):1;")
  expect_identical(newick(hand_sim(), host = 1), "1+:2;")
  # The library's own form: six digits, labels in quotes.
  expect_identical(newick(hand_sim(), digits = 6, quote = TRUE), "(('0+':2,'2':0.5):1,'1+':2):1;")
  expect_error(newick(hand_sim(), host = 3), "'host' must be a whole number between 0 and 2")
  expect_error(newick(hand_sim(), digits = 0), "'digits' must be a whole number between 1 and 17")
  expect_error(newick(hand_sim(), quote = NA), "'quote' must be TRUE or FALSE")
})

test_that("Newick lengths read back to the doubles of the host table", {
  skip_if_not_installed("ape")
  set.seed(8)
  sim <- simulate_epidemic(beta = 1.5, mu = 0.3, psi = 0.4, max_samples = 25)
  h <- sim$hosts
  # Every label is the tip at the end of its host's lineage, at the host's
  # end (clock time) below the index case's infection.
  end_clock <- sim$end_time - ifelse(is.na(h$end_age), 0, h$end_age)
  depth_error <- function(txt) {
    full <- ape::read.tree(text = txt)
    d <- ape::node.depth.edgelength(full)[seq_along(full$tip.label)] + full$root.edge
    id <- as.integer(sub("\\+$", "", gsub("'", "", full$tip.label)))
    max(abs(d - end_clock[id + 1L]))
  }
  expect_lt(depth_error(newick(sim)), 1e-13)
  expect_gt(depth_error(newick(sim, digits = 6)), 1e-9)
  # The shortest exact text: no length written with more digits than it needs.
  num <- regmatches(newick(sim), gregexpr("(?<=:)[^,);]+", newick(sim), perl = TRUE))[[1]]
  x <- as.numeric(num)
  shorter <- vapply(seq_along(x), function(i) {
    any(as.numeric(sprintf(paste0("%.", 15:16, "g"), x[i])) == x[i] &
          nchar(sprintf(paste0("%.", 15:16, "g"), x[i])) < nchar(num[i]))
  }, TRUE)
  expect_false(any(shorter))
})

test_that("newick() and as.phylo() refuse an edited, inconsistent host table", {
  edit <- function(col, value) { s <- hand_sim(); s$hosts[[col]] <- value; s }
  cases <- list(
    list(edit("parent", c(NA, 0L, 5L)), "'x\\$hosts\\$parent' must be NA for the index case"),
    list(edit("parent", c(NA, 2L, 0L)), "'x\\$hosts\\$parent' must be"),
    list(edit("parent", c(0L, 0L, 0L)), "'x\\$hosts\\$parent' must be"),
    list(edit("id", c(0L, 2L, 1L)), "'x\\$hosts\\$id' must be the host numbers 0, 1, 2"),
    list(edit("status", factor(c("sampled", NA, "removed"))), "'x\\$hosts\\$status' must be"),
    list(edit("end_age", c(0, NA, 1.5)), "'x\\$hosts\\$end_age' must be NA for hosts still infected"),
    list(edit("end_age", c(0, 3.5, 1.5)), "'x\\$hosts\\$end_age' must be"),
    list(edit("infection_age", c(4, 2, 3)), "'x\\$hosts\\$infection_age' must be non-increasing"),
    list(local({ s <- hand_sim(); s$hosts$parent[3] <- 1L; s$hosts$infection_age[3] <- 0.8
                 s$hosts$end_age[3] <- 0.5; s }), "host 2 infected after its infector 1 ended"),
    list(edit("infection_age", c(NA, 3, 2)), "'x\\$hosts\\$infection_age' must be ages from 0"),
    list(edit("status", NULL), "'x\\$hosts' must be a host table with columns"),
    list(replace(hand_sim(), "hosts", list(hand_sim()$hosts[0, ])), "at least one host"),
    list(replace(hand_sim(), "end_time", list(NA)), "'x\\$end_time' must be free of missing")
  )
  for (cs in cases) {
    expect_error(newick(cs[[1]]), cs[[2]])
    if (requireNamespace("ape", quietly = TRUE)) expect_error(ape::as.phylo(cs[[1]]), cs[[2]])
  }
})

test_that("a round trip through Newick text keeps the likelihood", {
  skip_if_not_installed("ape")
  set.seed(1)
  by_count <- simulate_epidemic(2, 0.5, 0.5, max_samples = 30, min_samples = 30)
  set.seed(1)
  by_time <- simulate_epidemic(2, 0.5, 0.5, max_samples = 1000, max_time = 2.5, min_samples = 5)
  set.seed(3)
  extinct <- simulate_epidemic(1, 0.8, 0.4, max_samples = 1000, min_samples = 5)
  expect_gt(sum(by_time$hosts$status == "infected"), 0)
  # the run ends with the first event past max_time, which was no sampling
  expect_gte(by_time$end_time, 2.5)
  expect_gt(min(by_time$tree$times), 0)
  expect_identical(sum(extinct$hosts$status == "infected"), 0L)
  expect_gt(min(extinct$tree$times), 0)
  for (sim in list(by_count, by_time, extinct)) {
    ll <- loglik_bds(sim, 2, 0.5, 0.5)
    lf <- loglik_finite(sim, N = 150, beta = 2, mu = 0.5, psi = 0.5, infected = 1:3)
    txt <- ape::write.tree(ape::as.phylo(sim, tip_dates = TRUE), digits = 17)
    back <- as_dravolin_tree(ape::read.tree(text = txt), tip_dates = "\\|(.*)$",
                             present = sim$end_time)
    expect_equal(loglik_bds(back, 2, 0.5, 0.5), ll, tolerance = 1e-12)
    expect_equal(loglik_finite(back, N = 150, beta = 2, mu = 0.5, psi = 0.5, infected = 1:3), lf,
                 tolerance = 1e-12)
    # Without the dates, the offset of the youngest sample must be given.
    plain <- ape::read.tree(text = ape::write.tree(ape::as.phylo(sim), digits = 17))
    young <- min(sim$tree$times[sim$tree$ttypes == 0L])
    expect_equal(loglik_bds(as_dravolin_tree(plain, youngest = young), 2, 0.5, 0.5), ll,
                 tolerance = 1e-12)
  }
  # The labels carry the sampling times, exactly.
  phy <- ape::as.phylo(by_time, tip_dates = TRUE)
  id <- as.integer(sub("\\|.*", "", phy$tip.label))
  date <- as.numeric(sub(".*\\|", "", phy$tip.label))
  expect_identical(date, by_time$end_time - by_time$hosts$end_age[id + 1L])
  expect_error(ape::as.phylo(by_time, tip_dates = NA), "'tip_dates' must be TRUE or FALSE")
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
                                   use.tip.label = TRUE, tolerance = 1e-10))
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
  text <- function(...) .Call("RNewickText", ..., PACKAGE = "dravolin")
  expect_identical(do.call(text, c(ok, list(c(0L, 0L)))), "(0+:1,1+:2):1")
  for (f in list(c(18L, 0L), c(-1L, 0L), c(NA, 0L), c(0L, NA), 0L, c(0, 0), "a")) {
    expect_identical(do.call(text, c(ok, list(f))), NA_character_)
  }
})

test_that("sampling everyone at the end: tips at the present sampled with rho", {
  set.seed(9)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0, max_samples = 10)
  expect_identical(sum(sim$tree$ttypes == 0L & sim$tree$times == 0), 10L)
  expect_warning(v <- loglik_bds(sim, 2, 0.5, 0), "'rho' is 0 but the tree has 10 lineages")
  expect_identical(v, -Inf)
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
