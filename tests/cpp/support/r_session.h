// Helpers for C++ tests that run inside an embedded R: evaluating R code,
// and capturing what the library prints on R's console.
#pragma once

#include <string>

// Evaluates R code in the global environment; returns false on an R error.
bool r_eval(const std::string& code);

// Value of an R expression as a double (NaN on an error or a non-number).
double r_double(const std::string& expr);

// While alive, everything printed with Rprintf is collected in text()
// instead of reaching standard output.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  void* saved_outputfile_;
  void (*saved_write_)(const char*, int);
  void (*saved_write_ex_)(const char*, int, int);
};
