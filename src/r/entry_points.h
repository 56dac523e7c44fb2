// The .Call entry points, declared once for their definitions and for the
// routine registration (the .C ones, rDravolin and RSimTrees, are declared in
// the exported headers of their subsystems).
#pragma once

#include <Rinternals.h>

extern "C" {
SEXP infTreeEval(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags);
SEXP infSkylineEval(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags);
SEXP treeCheck(SEXP times, SEXP ttypes, SEXP at_root);
SEXP dravolinEval(SEXP parameters, SEXP times, SEXP ttypes, SEXP flags);
// The posterior of the number infected at given ages (prevalence()).
SEXP finitePosterior(SEXP parameters, SEXP times, SEXP ttypes, SEXP present, SEXP prior, SEXP ages,
                     SEXP threads);
SEXP RSimEpi(SEXP parameters, SEXP maxSamples, SEXP minSamples, SEXP maxTime);
SEXP RNewick(SEXP index, SEXP itime, SEXP rtime, SEXP stime, SEXP parent, SEXP endTime);
SEXP RNewickText(SEXP index, SEXP itime, SEXP rtime, SEXP stime, SEXP parent, SEXP endTime,
                 SEXP format);
}
