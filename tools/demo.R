# Runs the demonstration scripts in tools/demo/ in order.
suppressPackageStartupMessages(library(dravolin))
for (f in sort(list.files("tools/demo", pattern = "\\.R$", full.names = TRUE))) {
  source(f, echo = FALSE, local = new.env())
  cat("\n")
}
