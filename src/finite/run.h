// The integrator and the .C entry point with a result code: 0 when the walk
// reached the root, non-zero after any failure or refusal (p then holds -Inf
// wherever the caller may read it, except after a too-small workspace).
#pragma once

int dravolin_walk(int n, const double* times, const int* ttypes, double* p,
                  int lwork, double* work, int liwork, int* iwork);

int finite_evaluate(double* Nvec, int* ki, double* betavec, double* muvec,
                    double* psivec, int* n, int* nrates, double* times,
                    int* ttypes, double* p, double* t0, int* SI, int* verbose,
                    int* rescale);
