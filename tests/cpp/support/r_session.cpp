/*
 * Runs R code by parsing a string and evaluating its expressions in turn, and redirects R's
 * console through process-wide hooks into a string owned by the capture object.
 */
#include "r_session.h"

#include <cstdio>
#include <cstring>

#define R_INTERFACE_PTRS 1
#include <Rinternals.h>
#include <R_ext/Parse.h>
#include <Rembedded.h>
#include <Rinterface.h>

namespace {

std::string* console_sink = nullptr;

void write_to_sink(const char* buf, int len, int /*otype*/) {
  if (console_sink) console_sink->append(buf, static_cast<size_t>(len));
}

}  // namespace

bool r_eval(const std::string& code) {
  ParseStatus status;
  SEXP text = PROTECT(Rf_mkString(code.c_str()));
  SEXP exprs = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
  bool ok = status == PARSE_OK;
  // Stops at the first expression that fails; the effects of earlier ones remain.
  for (R_xlen_t i = 0; ok && i < XLENGTH(exprs); ++i) {
    int error = 0;
    R_tryEval(VECTOR_ELT(exprs, i), R_GlobalEnv, &error);
    ok = error == 0;
  }
  UNPROTECT(2);
  return ok;
}

double r_double(const std::string& expr) {
  // The result travels through a global variable because r_eval reports only success, and [1]
  // turns an empty vector into NA.
  if (!r_eval(".dravolin_value <- as.double((" + expr + "))[1]")) return R_NaN;
  SEXP value = Rf_findVar(Rf_install(".dravolin_value"), R_GlobalEnv);
  if (TYPEOF(value) != REALSXP || XLENGTH(value) < 1) return R_NaN;
  return REAL(value)[0];
}

// Rprintf writes to R_Outputfile when it is set (as in a non-interactive
// embedded R) and to the console callbacks otherwise.
ConsoleCapture::ConsoleCapture()
    : saved_outputfile_(R_Outputfile),
      saved_write_(ptr_R_WriteConsole),
      saved_write_ex_(ptr_R_WriteConsoleEx) {
  std::fflush(stdout);
  R_Outputfile = nullptr;
  // R uses the Ex callback only while the plain one is null, so both have to change.
  ptr_R_WriteConsole = nullptr;
  ptr_R_WriteConsoleEx = write_to_sink;
  console_sink = &text_;
}

ConsoleCapture::~ConsoleCapture() {
  console_sink = nullptr;
  R_Outputfile = static_cast<FILE*>(saved_outputfile_);
  ptr_R_WriteConsole = saved_write_;
  ptr_R_WriteConsoleEx = saved_write_ex_;
}
