pars <- c(1.5, 0.3, 0.4, 0.5)

test_that("the closed form agrees with the backward equations", {
  cases <- list(
    list(p = c(1.5, 0.3, 0.4, 0.5), tips = c(0.2, 0.7), br = 1.1, origin = 1.6, present = 0),
    list(p = c(0.8, 0.5, 0.2, 0.0), tips = c(0.1, 0.5, 0.9), br = c(1.2, 1.4), origin = 2.5, present = 0),
    list(p = c(2.0, 0.1, 0.6, 0.3), tips = 0.3, br = c(0.8, 1.0), origin = 1.9, present = 2),
    list(p = c(1.0, 1.2, 0.3, 1.0), tips = c(0.4, 0.6), br = 1.5, origin = 3.0, present = 0)
  )
  for (cs in cases) {
    # Lineages sampled at the present are not listed: they are the lineages
    # left over when the codes are counted from the root.
    times <- c(cs$tips, cs$br, cs$origin)
    ttypes <- c(rep(0L, length(cs$tips)), rep(1L, length(cs$br) + 1))
    for (surv in c(FALSE, TRUE)) {
      ref <- bdss_ode_loglik(cs$p[1], cs$p[2], cs$p[3], cs$p[4], cs$tips,
                             cs$br, cs$origin, cs$present, surv)
      got <- inf_eval(cs$p, times, ttypes, c(as.integer(surv), 0L, 0L))
      expect_equal(got, ref, tolerance = 1e-10)
    }
  }
})

test_that("flags of length 1, 2 and 3 read survival, verbosity and root lineages", {
  times <- c(0.2, 0.7, 1.1, 1.6)
  ttypes <- c(0L, 0L, 1L, 1L)
  one <- expect_silent(inf_eval(pars, times, ttypes, 1L))
  expect_silent(two <- inf_eval(pars, times, ttypes, c(1L, 0L)))
  expect_identical(one, two)
  expect_output(three <- inf_eval(pars, times, ttypes, c(1L, 1L, 0L)),
                "Verbose mode is on.\n0 lineages extant at the root.", fixed = TRUE)
  expect_identical(one, three)
  expect_output(inf_eval(pars, times, ttypes, c(0L, 7L)),
                "Verbose mode is on.\n0 lineages extant at the root.", fixed = TRUE)
  expect_output(inf_eval(pars, times, ttypes, c(0L, 1L, 3L)),
                "3 lineages extant at the root.", fixed = TRUE)
})

test_that("lineage codes decide the rho term and every code but 0 branches", {
  # Each row: codes of the tree, lineages at the root, expected lineages at
  # the present (the rho term counts only when it is positive).
  table <- list(
    list(codes = c(0L, 0L, 1L), root = 1L, present = 0),
    list(codes = c(0L, 0L, 1L), root = 0L, present = -1),
    list(codes = c(2L, 4L, 1L, 1L), root = 1L, present = 1),
    list(codes = c(3L, 1L, 1L), root = 0L, present = 2),
    list(codes = c(-1L, 5L, 99L, 1L), root = 0L, present = 1),
    list(codes = c(1L, 1L, 1L, 0L), root = 2L, present = 4)
  )
  beta <- pars[1]; mu <- pars[2]; psi <- pars[3]; rho <- pars[4]
  c1 <- sqrt((beta - mu - psi)^2 + 4 * beta * psi)
  c2 <- -((beta - mu - psi) - 2 * beta * rho) / c1
  q <- function(t) 0.25 * ((1 - c2) * exp(-t * c1 / 2) + (1 + c2) * exp(t * c1 / 2))^2
  for (row in table) {
    times <- seq(0.1, by = 0.3, length.out = length(row$codes))
    expected <- -log(2 * beta) +
      sum(ifelse(row$codes == 0L, log(psi * q(times)), log(2 * beta / q(times)))) +
      if (row$present > 0) row$present * log(rho) else 0
    expect_equal(inf_eval(pars, times, row$codes, c(0L, 0L, row$root)), expected,
                 tolerance = 1e-13, info = paste(row$codes, collapse = " "))
  }
})

test_that("the range test refuses beta <= 0 and accepts the boundary values", {
  times <- c(0.2, 0.7, 1.1, 1.6)
  ttypes <- c(0L, 0L, 1L, 1L)
  refused <- list(c(0, 0.3, 0.4, 0.5), c(-1, 0.3, 0.4, 0.5), c(1, -0.1, 0.4, 0.5),
                  c(1, 0.3, -0.1, 0.5), c(1, 0.3, 0.4, -0.1), c(1, 0.3, 0.4, 1.1))
  for (p in refused) expect_identical(inf_eval(p, times, ttypes, 0L), -Inf)
  accepted <- list(c(1, 0, 0.4, 0.5), c(1, 0.3, 0.4, 0), c(1, 0.3, 0.4, 1))
  for (p in accepted) expect_true(is.finite(inf_eval(p, times, ttypes, 1L)))
  # psi = 0 is accepted, but a sampled tip then has probability 0.
  expect_identical(inf_eval(c(1, 0.3, 0, 0.5), times, ttypes, 0L), -Inf)
  expect_true(is.finite(inf_eval(c(1, 0.3, 0, 0.5), c(0, 1), c(4L, 1L), c(0L, 0L, 0L))))
  # A NaN is refused like any other number out of range.
  expect_identical(inf_eval(c(NaN, 0.3, 0.4, 0.5), times, ttypes, 0L), -Inf)
  # rho = 0 with lineages at the present gives log 0.
  expect_identical(inf_eval(c(1, 0.3, 0.4, 0), times, ttypes, c(0L, 0L, 1L)), -Inf)
  expect_true(is.finite(inf_eval(c(1, 0.3, 0.4, 0), times, ttypes, c(0L, 0L, 0L))))
})

test_that("the out-of-range message has no line feed", {
  out <- capture.output({
    v <- inf_eval(c(0, 0.3, 0.4, 0.5), 1, 1L, c(0L, 1L))
    cat("NEXT\n")
  })
  expect_identical(out, c("Verbose mode is on.", "0 lineages extant at the root.",
                          "Some parameters are out of range.NEXT"))
  expect_identical(v, -Inf)
})

test_that("events out of age order are refused, with or without survival", {
  times <- c(0.2, 0.7, 1.1, 1.6)
  ttypes <- c(0L, 0L, 1L, 1L)
  o <- c(3, 1, 4, 2)
  for (s in 0:1) expect_identical(inf_eval(pars, times[o], ttypes[o], s), -Inf)
  # Simultaneous events are in order.
  expect_true(is.finite(inf_eval(pars, c(0.2, 0.7, 0.7, 1.6), ttypes, 1L)))
})

test_that("malformed calls give a length-1 -Inf and a message when verbose", {
  times <- c(0.2, 0.7, 1.1, 1.6)
  ttypes <- c(0L, 0L, 1L, 1L)
  cases <- list(
    list(args = list(pars[1:3], times, ttypes, c(0L, 1L)), msg = "minimum length of 4"),
    list(args = list(pars, times, ttypes[1:3], c(0L, 1L)), msg = "ttypes is shorter than times"),
    list(args = list(pars, numeric(0), integer(0), c(1L, 1L)), msg = "tree is empty"),
    list(args = list(pars, times, ttypes, integer(0)), msg = NA),
    list(args = list(list(1, 2), times, ttypes, c(0L, 1L)), msg = "must be numeric"),
    list(args = list(pars, "a", ttypes, c(0L, 1L)), msg = "must be numeric"),
    list(args = list(pars, times, ttypes, "1"), msg = NA),
    list(args = list(pars, times, NULL, c(0L, 1L)), msg = "ttypes is shorter"),
    list(args = list(pars, times, ttypes, NULL), msg = NA)
  )
  for (cs in cases) {
    out <- capture.output(v <- do.call(inf_eval, cs$args))
    expect_identical(v, -Inf)
    if (!is.na(cs$msg)) expect_match(paste(out, collapse = "\n"), cs$msg, fixed = TRUE)
  }
  # An empty tree without survival conditioning is the empty product.
  expect_equal(inf_eval(pars, numeric(0), integer(0), 0L), -log(2 * pars[1]))
})
