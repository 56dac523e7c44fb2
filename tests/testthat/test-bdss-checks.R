# loglik_bds checks a tree object in one native pass; a tree that fails it
# gets the messages of the R checks.

test_that("edited tree objects are caught with the R checks' messages", {
  good <- dravolin_tree(c(0.1, 0.5, 0.9, 1.4), c(0L, 0L, 1L, 1L))
  edit <- function(times = good$times, ttypes = good$ttypes) {
    tr <- good; tr$times <- times; tr$ttypes <- ttypes; tr
  }
  cases <- list(
    list(edit(times = c(0.1, 0.95, 0.9, 1.4)), "'tree\\$times' must be sorted"),
    list(edit(times = c(0.1, NA, 0.9, 1.4)), "'tree\\$times' must be free of missing values"),
    list(edit(times = c(-0.1, 0.5, 0.9, 1.4)), "'tree\\$times' must be ages >= 0"),
    list(edit(times = c(0.1, 0.5, 0.9, Inf)), "'tree\\$times' must be finite"),
    list(edit(ttypes = c(0L, 3L, 1L, 1L)), "'tree\\$ttypes' must be event codes"),
    list(edit(ttypes = c(0L, NA, 1L, 1L)), "'tree\\$ttypes' must be free of missing values"),
    list(edit(ttypes = c(0L, 0L, 0L, 1L)), "\\(got 2 sampling events too many\\)"),
    list(edit(ttypes = c(0L, 1L, 0L, 1L)), "'tree' must be a connected tree"),
    list(edit(times = numeric(0), ttypes = integer(0)), "'tree' must be a tree with at least one event")
  )
  for (cs in cases) expect_error(loglik_bds(cs[[1]], 1.5, 0.3, 0.4), cs[[2]])
  # and the tree that passes gives the value of its data frame
  expect_identical(loglik_bds(good, 1.5, 0.3, 0.4, survival = TRUE),
                   loglik_bds(as.data.frame(good), 1.5, 0.3, 0.4, survival = TRUE))
})
