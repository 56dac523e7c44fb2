# A serially sampled tree at full precision, and its tip dates in decimal
# years with the youngest at 2019.9.
dated_phylo <- function(seed = 5, samples = 60) {
  set.seed(seed)
  sim <- simulate_epidemic(beta = 2, mu = 0.5, psi = 0.5, max_samples = samples,
                           min_samples = samples)
  phy <- ape::as.phylo(sim)
  d <- ape::node.depth.edgelength(phy)[seq_along(phy$tip.label)]
  list(phy = phy, date = 2019.9 - (max(d) - d))
}
labelled <- function(phy, dates) {
  phy$tip.label <- paste0("S", seq_along(dates), "|", dates)
  phy
}

test_that("rounded tip dates in the labels are read with the default tolerance", {
  skip_if_not_installed("ape")
  x <- dated_phylo()
  exact <- as_dravolin_tree(x$phy)
  day <- as.Date("2019-01-01") + round((x$date - 2019) * 365)
  forms <- list(four = format(round(x$date, 4), nsmall = 4),
                two = format(round(x$date, 2), nsmall = 2), iso = as.character(day))
  for (nm in names(forms)) {
    tr <- as_dravolin_tree(labelled(x$phy, forms[[nm]]), tip_dates = "\\|([^|]*)$")
    # Dates coarser than the branch lengths leave the ages to the lengths.
    expect_equal(tr$times, exact$times, tolerance = 1e-12, info = nm)
  }
  # Dates at full precision fix the tip ages over lengths rounded to 4
  # decimals.
  rounded <- x$phy
  rounded$edge.length <- round(rounded$edge.length, 4)
  tr <- as_dravolin_tree(rounded, tip_dates = stats::setNames(x$date, rounded$tip.label))
  expect_equal(sort(tr$times[tr$ttypes == 0L]), sort(2019.9 - x$date), tolerance = 1e-12)
})

test_that("dates that disagree with the branch lengths are refused with by how much and the tol that accepts them", {
  skip_if_not_installed("ape")
  x <- dated_phylo()
  v <- format(round(x$date, 2), nsmall = 2)
  v[3] <- format(round(x$date[3] + 0.05, 2), nsmall = 2)
  phy <- labelled(x$phy, v)
  err <- tryCatch(as_dravolin_tree(phy, tip_dates = "\\|([^|]*)$"), error = conditionMessage)
  expect_match(err, "within the rounding of the dates and of the lengths \\(0.01\\)")
  expect_match(err, sprintf("tip 'S3\\|%s' is dated %s.*they differ by 0\\.0[45]", v[3], v[3]))
  need <- as.numeric(sub(".*tol = ([0-9.e-]+) would accept.*", "\\1", err))
  height <- max(ape::node.depth.edgelength(phy))
  expect_gt(need * height, 0.045)
  expect_silent(as_dravolin_tree(phy, tip_dates = "\\|([^|]*)$", tol = need))
  expect_error(as_dravolin_tree(phy, tip_dates = "\\|([^|]*)$", tol = need / 2),
               "within 'tol' times the tree height")
})
