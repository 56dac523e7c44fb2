# Tip ages from sampling dates. Dates are written rounded (2019.74, or a
# day as 2019-09-28) while branch lengths usually carry more digits, so the
# two agree only up to the rounding of both: each date stands for any time
# within half a unit of its last digit (within its day for a calendar date),
# and the tolerance allowed between a date and the branch lengths is that
# of the date, that of the youngest date the tree is anchored at, and the
# rounding of the lengths themselves. Whichever of the two is the more
# precise fixes the ages: the dates when they are at least as fine as the
# rounding of the lengths, the branch lengths (placed by the dates) when the
# dates are coarser.

# A calendar day in decimal years, the longest (a leap year's day is
# shorter).
one_day <- 1 / 365

# Half a unit of the last digit of each date written as text: 0.005 for
# "2019.74", 0.5 for "2019"; a day for "2019-09-28"; 0 where the text is
# in exponent notation (as exact as it says).
text_date_precision <- function(txt) {
  iso <- grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", txt)
  frac <- sub("^[^.]*\\.?", "", txt)
  digits <- ifelse(grepl(".", txt, fixed = TRUE), nchar(frac), 0L)
  out <- 0.5 * 10^-digits
  out[grepl("[eE]", txt)] <- 0
  out[iso] <- one_day
  out
}

# The same for dates given as numbers: half a unit of the last decimal
# that all of them hold (see length_decimals), 0 for numbers at full
# precision. A number does not show its trailing zeros, so one date alone
# (2019.9 among 2019.8734) says nothing.
number_date_precision <- function(x) {
  d <- length_decimals(abs(x))
  rep(if (is.na(d)) 0 else 0.5 * 10^-d, length(x))
}

with_precision <- function(dates, precision) {
  attr(dates, "precision") <- rep_len(precision, length(dates))
  dates
}

# Ages of every node of the tree (tips first) and of the tips, from dates
# `dates` (with their precision) and node depths `depth`, the present at
# date `now`; `present_given` says whether `now` was given or is the
# youngest date. `tol` is the caller's tolerance relative to the height
# (NULL for the default from the precision of the dates and `len_tol`, the
# rounding of the branch lengths relative to the height).
dated_ages <- function(dates, now, present_given, depth, up, labels, tol, len_tol) {
  tip <- seq_along(dates)
  height <- max(depth[tip])
  prec <- attr(dates, "precision")
  if (is.null(prec)) prec <- rep(0, length(dates))
  dates <- as.vector(dates)
  len_slack <- len_tol * height
  # Dates and depths are sums of rounded doubles: a difference within their
  # rounding is agreement, whatever 'tol' says (tol = 0 included).
  rounding <- 64 * .Machine$double.eps * max(abs(dates), height)
  allow <- rounding +
    if (is.null(tol)) len_slack + prec + max(prec) else rep(tol * height, length(dates))
  # The lengths give the ages up to a constant, the age of the deepest tip,
  # which the dates give: their median, so that one wrong date is the one
  # reported. A tip that misses its date by more than allowed is an error
  # that says by how much and what tolerance would accept it.
  rel <- height - depth
  deepest <- stats::median((now - dates) - rel[tip])
  off <- (now - dates) - (deepest + rel[tip])
  worst <- which.max(abs(off) - allow)
  if (abs(off[worst]) > allow[worst]) {
    need <- round_up(max(abs(off)) / height)
    arg_error("tip_dates",
              sprintf("dates that agree with the branch lengths to within %s (%s)",
                      if (is.null(tol)) "the rounding of the dates and of the lengths" else
                        "'tol' times the tree height",
                      format(allow[worst], digits = 3)),
              sprintf(paste("tip '%s' is dated %s, its branch lengths put it at %s: they differ",
                            "by %s, %s times the tree height; tol = %s would accept the dates"),
                      labels[worst], format(dates[worst], digits = 15),
                      format(dates[worst] + off[worst], digits = 15),
                      format(abs(off[worst]), digits = 3),
                      format(abs(off[worst]) / height, digits = 3), format(need)))
  }
  if (max(prec) <= len_slack) {
    # The dates are the finer: they give the tip ages, never above the
    # tip's parent node.
    age <- deepest + rel
    return(list(age = age, tips = pmin(now - dates, age[up[tip]])))
  }
  # The lengths are the finer: they give the ages, with the youngest tip at
  # the present unless the present is given; tips within the rounding of the
  # lengths of the youngest are at its age.
  deepest <- if (present_given) max(0, deepest) else 0
  age <- deepest + rel
  tips <- age[tip]
  tips[tips - deepest <= len_slack] <- deepest
  list(age = age, tips = tips)
}

# x rounded up to two significant digits.
round_up <- function(x) {
  if (!(x > 0)) return(x)
  u <- 10^(floor(log10(x)) - 1)
  ceiling(x / u * (1 - 1e-12)) * u
}

# The precision of dates as the caller gave them (see read_tip_dates).
date_precision <- function(x) {
  if (inherits(x, "Date")) return(rep(one_day, length(x)))
  if (is.character(x)) return(text_date_precision(x))
  if (is.numeric(x)) return(number_date_precision(unname(x)))
  rep(0, length(x))
}
