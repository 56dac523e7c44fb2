test_that("a tree as data frame, list, tree object and phylo gives one likelihood", {
  skip_if_not_installed("ape")
  phy <- ape::read.tree(text = small_newick)
  forms <- list(small_df, as.list(small_df), unname(as.list(small_df)),
                dravolin_tree(small_df$times, small_df$ttypes), phy,
                list(time = small_df$times, type = small_df$ttypes))
  ref <- native_bds(c(1.2, 0.3, 0.6, 0.2), small_df, c(1L, 0L, 0L))
  for (f in forms) {
    tr <- as_dravolin_tree(f)
    expect_equal(tr$times, small_df$times, tolerance = 1e-14)
    expect_identical(tr$ttypes, small_df$ttypes)
    expect_equal(loglik_bds(f, 1.2, 0.3, 0.6, rho = 0.2, survival = TRUE), ref,
                 tolerance = 1e-13)
  }
  # and that value is the model's, from the backward equations
  expect_equal(ref, bdss_ode_loglik(1.2, 0.3, 0.6, 0.2, c(0, 0.3, 0.8), c(1.3, 2), 2.3,
                                    survival = TRUE), tolerance = 1e-8)
})

test_that("phylo objects: root edge, multifurcations, the present and its offset", {
  skip_if_not_installed("ape")
  # Without a root edge the tree starts at its root with two lineages: the
  # origin sits at the root age beside the root branching.
  tr <- as_dravolin_tree(ape::read.tree(text = "((A:1,B:0.5):0.7,C:2);"))
  expect_equal(tr$times, c(0, 0.3, 0.8, 1.3, 2, 2), tolerance = 1e-14)
  expect_identical(tr$ttypes, c(0L, 0L, 0L, 1L, 1L, 1L))
  # A node with three children is two branchings at its age.
  tr <- as_dravolin_tree(ape::read.tree(text = "(A:1,B:1.5,C:2):0.5;"))
  expect_equal(tr$times, c(0, 0.5, 1, 2, 2, 2.5), tolerance = 1e-14)
  expect_identical(tr$ttypes, c(0L, 0L, 0L, 1L, 1L, 1L))
  # The youngest tip need not be at the present.
  tr <- as_dravolin_tree(ape::read.tree(text = small_newick), youngest = 0.25)
  expect_equal(tr$times, small_df$times + 0.25, tolerance = 1e-14)
  # Tips at the present may be lineages sampled with probability rho.
  phy <- ape::read.tree(text = "((A:1,B:1):1,C:2):0.5;")
  tr <- as_dravolin_tree(phy, rho_sampled = TRUE)
  expect_equal(tr$times, c(1, 2, 2.5))
  expect_identical(tr$ttypes, c(1L, 1L, 1L))
  expect_equal(loglik_bds(tr, 1.5, 0.2, 0.3, rho = 0.4),
               bdss_ode_loglik(1.5, 0.2, 0.3, 0.4, numeric(0), c(1, 2), 2.5, present = 3),
               tolerance = 1e-8)
})

test_that("tree objects print and convert back to a data frame", {
  tr <- as_dravolin_tree(small_df)
  expect_s3_class(tr, "dravolin_tree")
  expect_output(print(tr), "6 events")
  expect_output(print(tr), "branching/origin +3")
  expect_output(print(dravolin_tree(0.5, 1)), "infections: 1 event\n")
  expect_identical(as.data.frame(tr), small_df)
})

# hivtree.newick (ape): 193 tips sampled at the present, written with six
# decimals, so that the tip depths differ by up to 1.1e-5.
hivtree <- function() {
  env <- new.env()
  utils::data("hivtree.newick", package = "ape", envir = env)
  ape::read.tree(text = env$hivtree.newick)
}

# The same tree with every tip branch lengthened to put it exactly at the
# depth of the deepest tip.
stretched <- function(phy) {
  d <- ape::node.depth.edgelength(phy)
  n <- length(phy$tip.label)
  e <- match(seq_len(n), phy$edge[, 2])
  phy$edge.length[e] <- phy$edge.length[e] + (max(d[1:n]) - d[1:n])
  phy
}

test_that("a rounded ultrametric tree from Newick text is a tree sampled at the present", {
  skip_if_not_installed("ape")
  phy <- hivtree()
  tr <- as_dravolin_tree(phy)
  expect_false(any(tr$ttypes == 0L))
  expect_identical(dravolin:::tree_lineages(tr)$present, 193L)
  ll <- loglik_bds(phy, 10, 1, 0, rho = 1)
  expect_true(is.finite(ll))
  expect_equal(ll, loglik_bds(stretched(phy), 10, 1, 0, rho = 1), tolerance = 1e-6)
  expect_equal(loglik_bds(phy, 10, 1, 0, rho = 0.3, survival = TRUE),
               loglik_bds(stretched(phy), 10, 1, 0, rho = 0.3, survival = TRUE),
               tolerance = 1e-6)
  expect_equal(loglik_finite(phy, N = 400, beta = 10, mu = 1, psi = 0, rho = 1, infected = 193),
               loglik_finite(stretched(phy), N = 400, beta = 10, mu = 1, psi = 0, rho = 1,
                             infected = 193), tolerance = 1e-6)
  # Read exactly, the tips are serial samples; with psi = 0 the warning names
  # the remedy instead of a silent -Inf.
  exact <- as_dravolin_tree(phy, tol = 0)
  expect_identical(sum(exact$ttypes == 0L), 193L)
  expect_warning(v <- loglik_bds(exact, 10, 1, 0, rho = 1),
                 "'psi' is 0 but the tree has 193 tips sampled through psi .*rho_sampled = TRUE")
  expect_identical(v, -Inf)
  expect_warning(loglik_finite(exact, N = 400, beta = 10, mu = 1, psi = 0, rho = 1),
                 "'psi' is 0 but the tree has 193 tips")
  expect_warning(loglik_bds(phy, 10, 1, 0, rho = 1, rho_sampled = FALSE), "193 tips")
})

test_that("lineages at the present with rho = 0 warn with the remedy; a tree without samples is refused", {
  skip_if_not_installed("ape")
  phy <- ape::read.tree(text = "((A:0.5,B:0.5):0.5,C:1);")
  remedy <- "'rho' is 0 but the tree has 3 lineages extant at the present.*'rho' > 0.*rho_sampled = FALSE"
  calls <- list(function() loglik_bds(phy, 2, 0.5, 0.3),
                function() loglik_bds(as_dravolin_tree(phy), 2, 0.5, 0.3),
                function() loglik_bds(phy, c(2, 3), 0.5, 0.3, shifts = 0.7),
                function() loglik_finite(phy, N = 20, beta = 2, mu = 0.5, psi = 0.3, infected = 1))
  for (f in calls) {
    expect_warning(v <- f(), remedy)
    expect_true(all(v == -Inf))
  }
  expect_warning(loglik_bds(phy, 2, 0.5, 0.3, root_lineages = 1, rho_sampled = FALSE),
                 "'rho' is 0 but the tree has 1 lineage extant")
  # Either remedy gives a value, without the warning.
  expect_no_warning(v <- loglik_bds(phy, 2, 0.5, 0.3, rho = 0.5))
  expect_true(is.finite(v))
  expect_no_warning(v <- loglik_bds(phy, 2, 0.5, 0.3, rho_sampled = FALSE))
  expect_true(is.finite(v))

  # No sampling event and no lineage at the present: nothing was sampled.
  for (tr in list(dravolin_tree(c(0.5, 1), c(4L, 1L)),
                  data.frame(times = c(0.2, 0.5, 1), ttypes = c(4, 4, 1)))) {
    lr <- if (is.data.frame(tr)) 1L else 0L
    for (f in list(function() loglik_bds(tr, 2, 0.5, 0.3, root_lineages = lr),
                   function() loglik_finite(tr, 10, 2, 0.5, 0.3, root_lineages = lr),
                   function() fit_bds(tr, root_lineages = lr)))
      expect_error(f(), "'tree' must be a tree with at least one sample")
  }
})

test_that("the tip tolerance follows the precision of the branch lengths", {
  skip_if_not_installed("ape")
  read <- function(txt, ...) as_dravolin_tree(ape::read.tree(text = txt), ...)
  # Six decimals, tips 1e-6 apart on a tree of height 1 (two edges deep):
  # one age, that of the deepest tip.
  tr <- read("((A:0.500001,B:0.5):0.5,C:1):0.2;")
  expect_equal(tr$times, c(0.500001, 1.000001, 1.200001), tolerance = 1e-14)
  expect_identical(tr$ttypes, c(1L, 1L, 1L))
  # Exactly, or with a smaller tolerance, they stay apart.
  for (tol in c(0, 5e-7)) {
    tr <- read("((A:0.500001,B:0.5):0.5,C:1):0.2;", tol = tol)
    expect_identical(sum(tr$ttypes == 0L), 3L)
  }
  # The default never merges what coarse lengths say differs: whole units
  # on a tree of height 2000, tips one unit apart.
  tr <- read("((A:1000,B:999):1000,C:2000);")
  expect_equal(tr$times, c(0, 0, 1, 1000, 2000, 2000))
  expect_identical(tr$ttypes, c(0L, 0L, 0L, 1L, 1L, 1L))
  # Snapped but kept as serial samples when the caller says so.
  tr <- read("((A:0.500001,B:0.5):0.5,C:1):0.2;", rho_sampled = FALSE)
  expect_identical(tr$times[1:3], c(0, 0, 0))
  # A serially sampled tree keeps its youngest tip as a serial sample unless
  # told otherwise; with rho_sampled only the tips at the present go.
  expect_identical(read(small_newick)$ttypes, small_df$ttypes)
  tr <- read(small_newick, rho_sampled = TRUE)
  expect_equal(tr$times, small_df$times[-1])
  # No tip is at the present once the youngest is older.
  expect_identical(sum(read("((A:1,B:1):1,C:2):0.5;", youngest = 1)$ttypes == 0L), 3L)
  expect_error(read(small_newick, tol = 2), "'tol' must be a number >= 0 and <= 1")
  expect_error(as_dravolin_tree(small_df, tol = 0.1),
               "'tol' applies to \"phylo\" trees only")
})

test_that("an argument that as_dravolin_tree does not take is refused by name", {
  skip_if_not_installed("ape")
  phy <- ape::read.tree(text = small_newick)
  tr <- as_dravolin_tree(small_df)
  set.seed(3)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, N = 50, max_samples = 5)
  ways <- list(phylo = phy, tree = tr, sim = sim, data.frame = small_df, list = as.list(small_df))
  for (nm in names(ways)) {
    expect_error(as_dravolin_tree(ways[[nm]], foo = 1), "unknown argument 'foo'", info = nm)
    expect_error(as_dravolin_tree(ways[[nm]], rho_sampeld = TRUE), "unknown argument 'rho_sampeld'",
                 info = nm)
    # The documented arguments keep working.
    expect_s3_class(as_dravolin_tree(ways[[nm]], rho_sampled = FALSE), "dravolin_tree")
  }
  expect_error(as_dravolin_tree(tr, TRUE, 3), "an unnamed argument after 'x'")
  expect_equal(as_dravolin_tree(phy, youngest = 0.5, tol = 1e-6, rho_sampled = FALSE)$times,
               small_df$times + 0.5)
  # The fitters hand their further arguments to the likelihood: a name it
  # does not take is refused before the search.
  expect_error(fit_bds(tr, foo = 1), "unknown argument 'foo'.*loglik_bds")
  expect_error(fit_finite(tr, rho_sampeld = TRUE), "unknown argument 'rho_sampeld'.*loglik_finite")
})

test_that("a simulation without serial sampling is a tree sampled at the present", {
  set.seed(9)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0, max_samples = 10)
  tr <- as_dravolin_tree(sim)
  expect_identical(tr$ttypes, rep(1L, 10))
  expect_identical(loglik_bds(sim, 2, 0.5, 0, rho = 1), loglik_bds(tr, 2, 0.5, 0, rho = 1))
  expect_true(is.finite(loglik_bds(sim, 2, 0.5, 0, rho = 1)))
  expect_identical(loglik_finite(sim, N = 50, beta = 2, mu = 0.5, psi = 0, rho = 1),
                   loglik_finite(tr, N = 50, beta = 2, mu = 0.5, psi = 0, rho = 1))
  expect_warning(v <- loglik_bds(sim, 2, 0.5, 0, rho = 1, rho_sampled = FALSE),
                 "10 tips sampled through psi")
  expect_identical(v, -Inf)
  # With serial sampling the tips stay, unless the caller asks.
  set.seed(2)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = 10, min_samples = 10)
  expect_identical(as_dravolin_tree(sim), sim$tree)
  expect_identical(sum(as_dravolin_tree(sim, rho_sampled = TRUE)$ttypes == 0L), 9L)
  # Trees given by their events keep them, unless the caller asks.
  expect_identical(as_dravolin_tree(small_df)$ttypes, small_df$ttypes)
  expect_identical(as_dravolin_tree(small_df, rho_sampled = TRUE)$times, small_df$times[-1])
  expect_identical(loglik_bds(small_df, 2, 0.5, 0.5, rho = 0.3, rho_sampled = TRUE),
                   loglik_bds(small_df[-1, ], 2, 0.5, 0.5, rho = 0.3))
})

test_that("tip dates fix the ages of a tree read from Newick text", {
  skip_if_not_installed("ape")
  # small_newick: C at the present, A 0.3 and B 0.8 before it.
  phy <- ape::read.tree(text = small_newick)
  ref <- small_df$times + 0.25
  d <- c(A = 2019.7, B = 2019.2, C = 2020)
  forms <- list(d, d[c("C", "A", "B")], unname(d[phy$tip.label]))
  for (f in forms) {
    expect_equal(as_dravolin_tree(phy, tip_dates = f, present = 2020.25)$times, ref,
                 tolerance = 1e-12)
    expect_equal(as_dravolin_tree(phy, tip_dates = f)$times, small_df$times, tolerance = 1e-12)
  }
  # Dates in the labels, as numbers or as YYYY-MM-DD (decimal years).
  lab <- ape::read.tree(text = "((A|2019.7:1,B|2019.2:0.5):0.7,C|2020:2):0.3;")
  expect_equal(as_dravolin_tree(lab, tip_dates = "\\|(.*)$", present = 2020.25)$times, ref,
               tolerance = 1e-12)
  expect_identical(dravolin:::decimal_year(as.Date(c("2019-01-01", "2020-07-02", NA))),
                   c(2019, 2020.5, NA))
  iso <- ape::read.tree(text = "((A_2020-07-02:0.5,B_2020-01-01:0):0.5,C_2021-01-01:1.5);")
  tr <- as_dravolin_tree(iso, tip_dates = "_([0-9-]+)$")
  expect_equal(tr$times[1:3], c(0, 0.5, 1), tolerance = 1e-12)
  tr <- as_dravolin_tree(iso, tip_dates = as.Date(c("2020-07-02", "2020-01-01", "2021-01-01")),
                         present = "2021-07-02")
  o <- 182 / 365
  expect_equal(tr$times[1:3], c(o, 0.5 + o, 1 + o), tolerance = 1e-12)
  # Dates that the branch lengths contradict, and other misuse.
  cases <- list(
    list(list(tip_dates = c(A = 2019.7, B = 2019.5, C = 2020)),
         "'tip_dates' must be dates that agree with the branch lengths .*tip 'B' is dated 2019.5, its branch lengths put it at 2019.2"),
    list(list(tip_dates = c(2019.7, 2019.2)), "'tip_dates' must be one date per tip \\(3\\)"),
    list(list(tip_dates = c(A = 2019.7, B = 2019.2, D = 2020)), "no date for tip 'C'"),
    list(list(tip_dates = c(2019.7, NA, 2020)), "'tip_dates' must be free of missing values"),
    list(list(tip_dates = c("2019.7", "May", "2020")), "'tip_dates' must be dates: .*\\(got 'May'\\)"),
    list(list(tip_dates = "\\|(.*)$"), "'tip_dates' must be a pattern that finds a date in every tip label \\(got no match in 'A'\\)"),
    list(list(tip_dates = d, present = 2019.9), "'present' must be no earlier than the youngest tip date"),
    list(list(tip_dates = d, youngest = 1), "either 'youngest' or 'tip_dates'"),
    list(list(present = 2020), "'present' must be given together with 'tip_dates'")
  )
  for (cs in cases) {
    expect_error(do.call(as_dravolin_tree, c(list(phy), cs[[1]])), cs[[2]])
  }
})
