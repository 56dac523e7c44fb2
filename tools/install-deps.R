# Installs what building, testing and the vignette need and this R lacks:
# every package that DESCRIPTION names (Depends, Imports, Suggests, at the
# versions it asks for) and pandoc, which renders the vignette.
#
#   Rscript tools/install-deps.R LIB
#
# Packages come from Debian (r-cran-*, and pandoc) when we are root and apt
# is there, which is quick and leaves them to the system's package manager;
# whatever Debian lacks, or has too old, comes from CRAN. CRAN installs of
# the suggested packages go into LIB, the build's own library, so that a user
# without root gets them without touching any other library; those that the
# package imports go into R's default library, where the installed package
# will look for them at run time.
#
# DRAVOLIN_DEPS chooses the source: "auto" (the default, as above), "apt"
# (Debian only), "cran" (the R packages from CRAN only, e.g. to try the path
# a user without root takes) or "none" (install nothing, only report what
# is missing). pandoc, a program, comes from Debian in every mode but "none".
# The last line of output says what is still missing, if anything, and the
# exit status is non-zero then.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: Rscript tools/install-deps.R LIB")
lib <- args[[1]]
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
lib <- normalizePath(lib)
.libPaths(c(lib, .libPaths()))

mode <- Sys.getenv("DRAVOLIN_DEPS", "auto")
if (!mode %in% c("auto", "apt", "cran", "none")) {
  stop("DRAVOLIN_DEPS must be one of auto, apt, cran, none, not '", mode, "'")
}
jobs <- as.integer(Sys.getenv("JOBS", "4"))
if (is.na(jobs) || jobs < 1L) jobs <- 1L

# Package requirements of DESCRIPTION as name, operator, version.
requirements <- function(fields) {
  d <- read.dcf("DESCRIPTION", fields = fields)
  entries <- trimws(unlist(strsplit(d[!is.na(d)], ",")))
  entries <- entries[nzchar(entries)]
  name <- sub("^([A-Za-z0-9.]+).*$", "\\1", entries)
  constraint <- ifelse(grepl("\\(", entries),
                       sub("^[^(]*\\(\\s*(.*?)\\s*\\)\\s*$", "\\1", entries), "")
  req <- data.frame(name = name,
                    op = sub("^([<>=]+).*$", "\\1", constraint),
                    version = trimws(sub("^[<>=]+", "", constraint)),
                    stringsAsFactors = FALSE)
  base <- rownames(installed.packages(priority = "base"))
  req[!req$name %in% c("R", base), , drop = FALSE]
}

# TRUE where the package is installed at a version that satisfies the
# requirement.
satisfied <- function(req) {
  if (!nrow(req)) return(logical())
  mapply(function(n, op, v) {
    have <- tryCatch(utils::packageVersion(n), error = function(e) NULL)
    !is.null(have) && (!nzchar(op) || do.call(op, list(have, package_version(v))))
  }, req$name, req$op, req$version, USE.NAMES = FALSE)
}

have_pandoc <- function() nzchar(Sys.which("pandoc"))

# Debian names an R package r-cran-<name in lower case>.
debian_name <- function(pkg) paste0("r-cran-", tolower(pkg))

apt_known <- function(debs) {
  vapply(debs, function(d) {
    system2("apt-cache", c("show", "--no-all-versions", d),
            stdout = FALSE, stderr = FALSE) == 0L
  }, TRUE)
}

apt_installed <- function(debs) {
  vapply(debs, function(d) {
    st <- suppressWarnings(system2("dpkg-query", c("-W", "-f='${Status}'", d),
                                   stdout = TRUE, stderr = FALSE))
    identical(st, "install ok installed")
  }, TRUE)
}

apt_install <- function(debs) {
  there <- apt_installed(debs)
  if (any(there)) {  # e.g. an R whose library path leaves out the system's
    message("Installed from Debian but not seen by this R: ",
            paste(debs[there], collapse = " "))
  }
  debs <- debs[!there]
  if (!length(debs)) return(invisible())
  known <- apt_known(debs)
  if (!all(known)) {  # the package lists may be missing or old
    system2("apt-get", c("update", "-qq"))
    known <- apt_known(debs)
  }
  if (any(known)) system2("tools/apt-install", debs[known])
}

cran_repos <- function() {
  repos <- getOption("repos")
  if (is.null(repos) || !length(repos) || any(repos == "@CRAN@")) {
    # No mirror is set: take the first of R's own list (the cloud mirror).
    repos <- c(CRAN = utils::getCRANmirrors(local.only = TRUE)$URL[[1]])
  }
  repos
}

cran_install <- function(pkgs, where) {
  if (!length(pkgs)) return(invisible())
  message("Installing from CRAN into ", where, ": ", paste(pkgs, collapse = " "))
  utils::install.packages(pkgs, lib = where, repos = cran_repos(),
                          Ncpus = jobs, quiet = TRUE)
}

imported <- requirements(c("Depends", "Imports", "LinkingTo"))
suggested <- requirements("Suggests")
suggested <- suggested[!suggested$name %in% imported$name, , drop = FALSE]
req <- rbind(imported, suggested)
# R's default library: the first writable one on the path other than LIB and
# those in R_LIBS (which the build sets to reach LIB).
build_libs <- c(lib, normalizePath(strsplit(Sys.getenv("R_LIBS"), ":")[[1]], mustWork = FALSE))
runtime_lib <- setdiff(.libPaths(), build_libs)
runtime_lib <- c(runtime_lib[file.access(runtime_lib, 2) == 0], lib)[1]

missing <- req$name[!satisfied(req)]
need_pandoc <- !have_pandoc()
root <- identical(unname(Sys.info()[["effective_user"]]), "root")
apt <- nzchar(Sys.which("apt-get"))

if ((length(missing) || need_pandoc) && mode %in% c("auto", "apt")) {
  if (root && apt) {
    apt_install(c(debian_name(missing), if (need_pandoc) "pandoc"))
    missing <- req$name[!satisfied(req)]
  } else if (mode == "apt") {
    message("Debian's packages need root and apt-get")
  }
}
if (length(missing) && mode %in% c("auto", "cran")) {
  cran_install(intersect(missing, imported$name), runtime_lib)
  cran_install(intersect(missing, suggested$name), lib)
  missing <- req$name[!satisfied(req)]
}
if (!have_pandoc() && mode == "cran" && root && apt) {
  # pandoc is a program, not an R package: only Debian has it.
  apt_install("pandoc")
}

still <- c(missing, if (!have_pandoc()) "pandoc (Debian's pandoc, for the vignette)")
if (length(still)) {
  cat("missing:", paste(still, collapse = ", "), "\n")
  quit(status = 1)
}
cat("dependencies: all present\n")
