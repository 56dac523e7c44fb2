# Comparisons of loglik_finite with the extended-range references
# (helper-finite-logspace.R, tools/finite-reference) on trees where a
# double-precision walk loses weight (the native routine's walk without the
# exact flag still does).

# One comparison: got and ref over the same entries, ref -Inf where the
# entry has no likelihood, tol relative to max(1, |ref|).
finite_mismatch <- function(got, ref, tol) {
  if (length(got) != length(ref)) return(Inf)
  if (!identical(is.finite(got), is.finite(ref))) return(Inf)
  ok <- is.finite(ref)
  if (!any(ok)) return(0)
  max(abs(got[ok] - ref[ok]) / pmax(1, abs(ref[ok]))) / tol
}

# cases: a list of list(got, ref, tol, info), each to be within its
# tolerance.
expect_exact_walk <- function(cases, what) {
  worst <- vapply(cases, function(cs) finite_mismatch(cs$got, cs$ref, cs$tol), 0)
  for (i in seq_along(cases))
    expect_lte(worst[i], 1, label = paste(what, cases[[i]]$info, "(error / tolerance)"))
}
