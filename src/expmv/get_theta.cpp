// Reads a theta table, one value per line, from a text file in the current
// directory: "theta_taylor_half.txt" ('h'), "theta_taylor_single.txt" ('s') or
// "theta_taylor.txt" (any other code). A line longer than 99 characters is
// read in pieces, each taken as its own value; text that is not a number reads
// as 0. At most the 100 values of a theta table are stored; further lines are
// ignored, so the caller's array of 100 doubles is never overrun.
#include <cstdio>
#include <cstdlib>

#include "dravolin/expmv.h"
#include "expmv/theta_taylor.h"

extern "C" void get_theta(char precision, double* theta) {
  const char* name = precision == 'h'   ? "theta_taylor_half.txt"
                     : precision == 's' ? "theta_taylor_single.txt"
                                        : "theta_taylor.txt";
  FILE* file = std::fopen(name, "r");
  if (file == nullptr) {
    std::perror("Error opening file");
    return;
  }
  char line[100];
  int stored = 0;
  while (!std::feof(file)) {
    if (std::fgets(line, sizeof line, file) == nullptr) break;
    if (stored < expmv_detail::kThetaCount) theta[stored++] = std::atof(line);
  }
  std::fclose(file);
}
