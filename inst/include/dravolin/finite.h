// Finite-population model: the model state record, the generator of the
// epidemic process on the number of infected hosts with its event operators,
// the tree integrator and its pointer-taking entry point.
#pragma once

#include "dravolin/expmv.h"  // product and norm callback types handed to expmv

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*event_op_fn)(const double* in, double* out);

// Defaults of the record's Taylor limits (init_expo): the largest power p in
// the norm estimates and the largest Taylor degree. The workspaces of one
// evaluation are sized from these, so they are defined here once.
enum { EXPO_DEFAULT_P_MAX = 8, EXPO_DEFAULT_M_MAX = 55 };

typedef struct ExpoState {
  int N;          // population size of the current rate period
  int ki;         // lineages of the tree extant at the current time
  double beta;
  double mu;
  double psi;
  double K;       // first period's population size as given (SI denominator)
  int nrates;
  int irate;
  const double* Nvec;   // per-period arrays: the caller's, not owned
  const double* betavec;
  const double* muvec;
  const double* psivec;
  double shift;   // diagonal shift s of the band storage
  int verbose;
  int rescale;
  double tol;
  int SI;
  double (*lambda)(int);
  int istart;
  double* mat;    // band storage, 3*(Nmax+1) doubles
  expmv_product_fn expmvOp;
  expmv_norm_fn normOp;
  double (*traceOp)(void);
  event_op_fn transOp;
  event_op_fn sampleOp;
  event_op_fn sampleNoShiftOp;
  int p_max;
  int m_max;
  int Nmax;
  int window;     // non-zero: the walk works on a window over the live states
  int iend;       // last state handed to expmv (istart..iend: the window)
  int from_present;  // non-zero: the walk started at the present without
                     // lineages, so the state of no infected host is live
                     // while no lineage is extant, and a sampling then may
                     // remove the last infected host
  int exact;      // non-zero: the walk keeps an exponent per entry and
                  // propagates by uniformisation (exact at every prevalence)
  int threads;    // threads of the exact walk's products on wide windows
} ExpoState;

// The one current record; null outside a likelihood computation.
extern ExpoState* expo;

ExpoState* init_expo(ExpoState* state);
double lambdaSI(int I);
double lambdaInf(int I);
void initMat(void);
void matFuncExpmvShifted(char trans, int n, int ncols, double alpha,
                         const double* x, double* y);
void matFuncExpmv(char trans, int n, int ncols, double alpha, const double* x,
                  double* y);
double matFuncOneNormShifted(void);
// The shifted product and exact 1-norm on the states istart..iend only,
// both from the band storage.
void matFuncExpmvWindow(char trans, int n, int ncols, double alpha,
                        const double* x, double* y);
double matFuncOneNormWindow(void);
double matFuncOneNorm(void);
double matFuncInfNorm(void);
double matFuncTrace(void);
double matColSumShifted(int c);
double matColSum(int c);
double matRowSum(int r);
void transEvent(const double* in, double* out);
void sampleEvent(const double* in, double* out);
void sampleEventNoShift(const double* in, double* out);

// The tree integrator: carries p from the start time back to the root over
// the record that expo points to (filled as rDravolin fills it, Nmax >= 1).
//   n        number of time points
//   times    n ages, non-decreasing; the last ends the integration (root)
//   ttypes   n event codes: 0 sampling with removal, 1 transmission, 2
//            sampling without removal, 3 rate shift, 4 a lineage entering,
//            others ignored; the code of the last point is never applied
//   p        Nmax+1 doubles: the initial vector over 0..Nmax infected in,
//            log-values over 0..N out (N after the last rate shift); -Inf
//            after a failure, untouched when a workspace is too small
//   lwork    length of work, at least 11 Nmax + 798 with the record defaults
//   work     double workspace; work[0] holds the start time on entry
//   liwork   length of iwork, at least 2 Nmax + 6
//   iwork    int workspace, handed whole to expmv
void dravolin(int n, const double* times, const int* ttypes, double* p,
              int lwork, double* work, int liwork, int* iwork);

// R's .C entry point: runs one integration with its own record and workspaces.
void rDravolin(double* Nvec, int* ki, double* betavec, double* muvec,
               double* psivec, int* n, int* nrates, double* times, int* ttypes,
               double* p, double* t0, int* SI, int* verbose, int* rescale);

#ifdef __cplusplus
}
#endif
