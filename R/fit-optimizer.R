# The fitters' optimiser is `optimizer`; `method` is the likelihood's
# (loglik_finite's walk, "window" or "full"). Before the two had their own
# names, `method` chose the optimiser, and a call that passes it an
# optimiser's name still does. Returns the optimiser's name and the
# arguments for the likelihood (`method`, when it is the likelihood's).
optimizer_names <- c("nlminb", "Nelder-Mead")

fit_optimizer <- function(optimizer, method, optimizer_given, lik) {
  optimizer <- check_choice(optimizer, "optimizer", optimizer_names)
  if (is.null(method)) return(list(optimizer = optimizer, likelihood = list()))
  as_optimizer <- is.character(method) && length(method) == 1L && !is.na(method) &&
    !is.na(pmatch(method, optimizer_names))
  if (as_optimizer) {
    if (optimizer_given) {
      stop("give the optimiser as 'optimizer' and the likelihood's method as 'method', ",
           "not an optimiser in both", call. = FALSE)
    }
    return(list(optimizer = check_choice(method, "method", optimizer_names),
                likelihood = list()))
  }
  # A likelihood without a method (the closed form) takes only the old
  # meaning, and says so as it always did.
  walks <- eval(formals(get(lik, mode = "function"))$method)
  if (is.null(walks)) check_choice(method, "method", optimizer_names)
  walk <- if (is.character(method) && length(method) == 1L && !is.na(method)) pmatch(method, walks)
  if (is.null(walk) || is.na(walk)) {
    arg_error("method", sprintf(paste("%s (the walk of %s), or the name of an optimiser",
                                      "(%s; better given as 'optimizer')"),
                                paste(sprintf("\"%s\"", walks), collapse = " or "), lik,
                                paste(sprintf("\"%s\"", optimizer_names), collapse = " or ")),
              if (is.character(method)) {
                paste(sprintf("\"%s\"", method), collapse = ", ")
              } else {
                show_value(method)
              })
  }
  list(optimizer = optimizer, likelihood = list(method = walks[walk]))
}
