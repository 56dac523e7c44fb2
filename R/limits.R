# R's time limits (setTimeLimit) are errors, raised wherever R checks for
# them, inside the native polls as in R code. The fitters, profiles and the
# grid turn a failed evaluation into -Inf or a failed start; a limit must
# instead end the whole call as the error it is, so their handlers pass it on.
time_limit_messages <- c("reached elapsed time limit", "reached CPU time limit",
                         "reached session elapsed time limit", "reached session CPU time limit")

is_time_limit <- function(e) {
  conditionMessage(e) %in% c(time_limit_messages, gettext(time_limit_messages, domain = "R"))
}

# An error handler that hands a time limit on and everything else to handler.
unless_time_limit <- function(handler) {
  force(handler)
  function(e) if (is_time_limit(e)) stop(e) else handler(e)
}
