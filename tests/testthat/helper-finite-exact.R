# Comparisons of loglik_finite with the extended-range references
# (helper-finite-logspace.R, tools/finite-reference) on trees where the
# double-precision walk loses weight.
#
# TRUE once loglik_finite is exact at every prevalence. Until then the
# tests of test-finite-high-prevalence.R pin today's loss (some comparison
# fails); once the walk is exact that pin fails and asks for this switch,
# which then holds every comparison to its tolerance.
finite_walk_exact <- FALSE

# One comparison: got and ref over the same entries, ref -Inf where the
# entry has no likelihood, tol relative to max(1, |ref|).
finite_mismatch <- function(got, ref, tol) {
  if (length(got) != length(ref)) return(Inf)
  if (!identical(is.finite(got), is.finite(ref))) return(Inf)
  ok <- is.finite(ref)
  if (!any(ok)) return(0)
  max(abs(got[ok] - ref[ok]) / pmax(1, abs(ref[ok]))) / tol
}

# cases: a list of list(got, ref, tol, info). With the exact walk, each must
# be within its tolerance; before it, at least one must not be (the loss
# these tests were written for).
expect_exact_walk <- function(cases, what) {
  worst <- vapply(cases, function(cs) finite_mismatch(cs$got, cs$ref, cs$tol), 0)
  if (finite_walk_exact) {
    for (i in seq_along(cases))
      expect_lte(worst[i], 1, label = paste(what, cases[[i]]$info, "(error / tolerance)"))
  } else {
    expect_true(any(worst > 1), label = sprintf(
      "today's walk misses the reference on %s (it no longer does: set finite_walk_exact to TRUE in helper-finite-exact.R)",
      what))
  }
}
