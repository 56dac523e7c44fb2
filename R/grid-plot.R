# Pictures of a likelihood grid: a curve over one varying parameter, a filled
# contour over two, the largest value marked. With more varying parameters
# the plot shows the two (or one) named in `which`, each point the largest
# log-likelihood over the others (a profile over the grid).

plot.dravolin_grid <- function(x, which = NULL, relative = FALSE, drop = 10, ...) {
  if (!"loglik" %in% names(x) || !is.numeric(x$loglik)) {
    stop("plotting a grid needs one log-likelihood per row (for loglik_finite, give 'infected')",
         call. = FALSE)
  }
  pars <- setdiff(names(x), "loglik")
  varying <- pars[vapply(pars, function(p) {
    is.numeric(x[[p]]) && length(unique(x[[p]])) > 1L
  }, TRUE)]
  if (is.null(which)) which <- varying
  if (!is.character(which) || !length(which) || !all(which %in% varying)) {
    arg_error("which", sprintf("one or two of the varying grid columns (%s)",
                               paste(varying, collapse = ", ")), show_value(which))
  }
  if (length(which) > 2L) {
    arg_error("which", "one or two of the varying grid columns; with more, name the ones to plot",
              paste(which, collapse = ", "))
  }
  relative <- check_flag(relative, "relative")
  drop <- check_number(drop, "drop", lower = 0, lower_open = TRUE)
  ll <- x$loglik
  ll[!is.finite(ll)] <- NA
  if (all(is.na(ll))) stop("no finite log-likelihood in the grid to plot", call. = FALSE)
  # The best value of each combination of the plotted columns.
  key <- do.call(paste, c(unname(as.list(x[which])), sep = "\r"))
  best <- tapply(seq_along(ll), key, function(i) {
    if (all(is.na(ll[i]))) i[1] else i[which.max(ll[i])]
  })
  rows <- as.integer(best)
  d <- data.frame(x[rows, which, drop = FALSE], loglik = ll[rows])
  top <- max(d$loglik, na.rm = TRUE)
  if (relative) d$loglik <- d$loglik - top
  peak <- d[which.max(d$loglik), ]
  # Over columns left out of the plot, each point is a profile.
  what <- if (length(setdiff(varying, which))) "profile log-likelihood" else "log-likelihood"
  ylab <- if (relative) paste(what, "- maximum") else what
  if (length(which) == 1L) {
    d <- d[order(d[[1]]), ]
    args <- utils::modifyList(list(x = d[[1]], y = d$loglik, type = "l", xlab = which,
                                   ylab = ylab), list(...))
    do.call(graphics::plot, args)
    graphics::points(peak[[1]], peak$loglik, pch = 19)
    if (length(grid_edge(peak[[1]], NULL, d[[1]], NULL, which))) {
      graphics::points(peak[[1]], peak$loglik, pch = 1, cex = 2.5, lwd = 2, col = "blue")
    }
    graphics::abline(v = peak[[1]], lty = 3)
    return(invisible(d))
  }
  xs <- sort(unique(d[[1]]))
  ys <- sort(unique(d[[2]]))
  z <- matrix(NA_real_, length(xs), length(ys))
  z[cbind(match(d[[1]], xs), match(d[[2]], ys))] <- d$loglik
  # Values far below the maximum would take all the colours; they are shown
  # as the lowest band.
  hi <- max(z, na.rm = TRUE)
  z <- pmax(z, hi - drop)
  px <- peak[[1]]
  py <- peak[[2]]
  # The key is narrow: its title is the short form, on one line.
  key <- paste0(if (what == "profile log-likelihood") "profile " else "", "log L",
                if (relative) " - max" else "")
  edge <- grid_edge(px, py, xs, ys, which)
  args <- utils::modifyList(list(x = xs, y = ys, z = z, xlab = which[1], ylab = which[2],
                                 key.title = quote(graphics::title(main = key, cex.main = 0.8,
                                                                   font.main = 1)),
                                 color.palette = function(n) {
                                   grDevices::hcl.colors(n, "YlOrRd", rev = TRUE)
                                 },
                                 plot.axes = quote({
                                   graphics::axis(1)
                                   graphics::axis(2)
                                   graphics::points(px, py, pch = 3, cex = 1.5, lwd = 2)
                                   if (length(edge)) {
                                     graphics::points(px, py, pch = 1, cex = 3, lwd = 2,
                                                      col = "blue")
                                     graphics::mtext("largest value on the edge of the grid",
                                                     side = 3, line = 0.3, cex = 0.8, col = "blue")
                                   }
                                 })), list(...))
  do.call(graphics::filled.contour, args)
  invisible(d)
}

# The plotted columns on whose edge of the grid the largest value lies,
# with a warning: the maximum may lie outside the grid.
grid_edge <- function(px, py, xs, ys, which) {
  on <- c(px %in% range(xs), if (!is.null(ys)) py %in% range(ys))
  names(on) <- which[seq_along(on)]
  out <- names(on)[on]
  if (length(out)) {
    at <- c(px, py)[on]
    warning(sprintf(paste("the largest log-likelihood of the grid lies on its edge (%s): the",
                          "maximum may lie outside the grid; extend it there"),
                    paste(sprintf("%s = %s", out, format(at, digits = 4)), collapse = ", ")),
            call. = FALSE)
  }
  out
}
