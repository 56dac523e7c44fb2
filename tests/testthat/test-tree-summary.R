# Summaries and plots of dated trees, and the plot of a simulated epidemic.

to_png <- function(expr) {
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit({ grDevices::dev.off(); unlink(f) })
  value <- force(expr)
  list(value = value, usr = graphics::par("usr"))
}

test_that("a tree summary counts tips, lineages at the present and branchings", {
  s <- summary(as_dravolin_tree(small_df))
  expect_identical(s[c("tips", "at_present", "branchings", "form")],
                   list(tips = 3L, at_present = 0L, branchings = 2L, form = "stem"))
  expect_equal(c(s$root_age, s$origin_age, s$stem, s$tip_ages), c(2, 2.3, 0.3, 0, 0.8))
  expect_output(print(s), "stem tree \\(root edge 0.3\\)")
  # Tips at the present (rho_sampled) and a crown tree, root = origin.
  crown <- dravolin_tree(c(0.5, 1, 1), c(1, 1, 1))
  s <- summary(crown)
  expect_identical(s[c("tips", "at_present", "branchings", "form")],
                   list(tips = 0L, at_present = 3L, branchings = 2L, form = "crown"))
  expect_output(print(s), "lineages at the present +3")
  expect_output(print(s), "crown tree")
  # Sampling without removal and entering lineages are counted apart.
  s <- summary(dravolin_tree(c(0, 0.2, 0.5, 1, 2), c(4, 2, 0, 1, 1)))
  expect_identical(c(s$tips, s$tips_removed, s$entering, s$branchings), c(2L, 1L, 1L, 1L))
  expect_error(summary(structure(list(times = 1), class = "dravolin_tree")),
               "'object' must be a tree with elements")
})

test_that("the lineages-through-time plot draws the tree's step counts", {
  out <- to_png(plot(as_dravolin_tree(small_df)))
  expect_identical(out$value$age, c(0, small_df$times))
  expect_identical(out$value$lineages, c(0L, 1L, 2L, 3L, 2L, 1L, 0L))
  # Ages run from the origin (left) to the present, counts on a log axis
  # from one lineage.
  expect_gt(out$usr[1], out$usr[2])
  expect_gte(10^out$usr[3], 0.5)
  lin <- to_png(plot(as_dravolin_tree(small_df), log = "", xlim = c(3, 0), ylim = c(0, 5)))
  expect_equal(lin$usr[3:4], c(0, 5) + c(-1, 1) * 0.04 * 5)
  skip_if_not_installed("ape")
  phy <- ape::read.tree(text = "((A:0.500001,B:0.5):0.5,C:1);")
  out <- to_png(plot(as_dravolin_tree(phy)))
  expect_identical(out$value$lineages[1], 3L)
})

test_that("the epidemic plot takes xlim, ylim and log without clashes", {
  set.seed(2)
  sim <- simulate_epidemic(beta = 2, mu = 0.4, psi = 0.6, N = 500, max_samples = 60,
                           min_samples = 30)
  out <- to_png(plot(sim, xlim = c(1, 2), ylim = c(0, 40)))
  expect_equal(out$usr[1:2], c(1, 2) + c(-1, 1) * 0.04)
  expect_equal(out$usr[3:4], c(0, 40) + c(-1, 1) * 0.04 * 40)
  # A log axis starts at one host, not at the smallest positive double.
  out <- to_png(plot(sim, log = "y"))
  expect_gt(10^out$usr[3], 0.5)
  expect_lt(10^out$usr[4], 1e4)
  expect_identical(out$value, dravolin:::infected_curve(sim))
  expect_error(to_png(plot(sim, max_markers = 0)), "'max_markers' must be a whole number")
  # The legend goes to the upper corner where the curve is low.
  rising <- data.frame(time = 0:9, infected = c(1:9, 9))
  expect_identical(dravolin:::quiet_corner(rising, c(0, 9)), "topleft")
  expect_identical(dravolin:::quiet_corner(data.frame(time = 0:9, infected = 10:1),
                                           c(0, 9)), "topright")
  expect_identical(dravolin:::quiet_corner(rising, c(9, 0)), "topright")
})
