// Action of the matrix exponential on a block of vectors, exp(t*A)*b, for an
// operator known only through products, and the pieces it is built from:
// Taylor degree selection from 1-norm estimates of operator powers, and the
// block 1-norm estimator with its two companions.
//
// All blocks are column-major. The numerical core allocates nothing, and its
// failures come back as result codes or out-parameters. The one exception is
// an invalid argument of the LAPACK-style sort dlapst_, which goes to the
// host's xerbla_ (R's raises an R error); expmv itself only passes valid ones.
#pragma once

#include <stddef.h>  // size_t: the hidden length of a Fortran-style text argument

#ifdef __cplusplus
extern "C" {
#endif

// y := alpha * op(A) * x for an n x ncols block x; trans is 'n'/'N' for A and
// 'T' for its transpose (a callback may answer every request with A itself).
typedef void (*expmv_product_fn)(char trans, int n, int ncols, double alpha,
                                 const double* x, double* y);
// 1-norm of the unscaled operator A.
typedef double (*expmv_norm_fn)(void);
// Trace of the operator; accepted by expmv and never called.
typedef double (*expmv_trace_fn)(void);

// What expmv writes to *info on failure (see expmv below).
enum {
  kExpmvNoDegree = -1,         // no admissible (m, s), or t = 0
  kExpmvShortWorkspace = -2,   // a workspace smaller than asked for
  kExpmvInterrupted = -3       // the user interrupted the series
};

// Workspace of the block 1-norm estimator that select_taylor_degree drives
// for an operator of order n: 6n + 1 doubles and 2n + 4 ints.
static inline long long norm_estimator_doubles(long long n) { return 6 * n + 1; }
static inline long long norm_estimator_ints(long long n) { return 2 * n + 4; }

// Workspace lengths expmv demands for an n x ncols block: doubles (the
// degree-selection arrays alpha and d, the step table, and the vectors of the
// series and of the norm estimates) and ints (the estimator's indices).
// Counted in 64 bits, so that a caller can size a block whose workspace
// would not fit in an int before allocating anything.
static inline long long expmv_work_doubles(long long n, long long ncols,
                                           int m_max, int p_max) {
  return 2LL * p_max + (long long)m_max * (p_max - 1) + 3 * n +
         ncols * (6 * n + 1);
}
static inline long long expmv_work_ints(long long n) {
  return norm_estimator_ints(n);
}

// b := exp(t*A) b by the truncated Taylor series with scaling (Al-Mohy and
// Higham 2011), A known only through afun and normfun.
//   t             length of the interval; 0 is refused (info = -1)
//   n             order of A, rows of b
//   afun          product callback, called with trans 'n'
//   normfun       1-norm of A, handed to select_taylor_degree
//   tracefun      kept for compatibility; never called
//   b             n x ncols block, overwritten with exp(t*A) b
//   ncols         columns of b
//   m_max, p_max  largest Taylor degree and largest power p of the norm
//                 estimates (the finite model passes 55 and 8)
//   step_table    m_max x (p_max - 1) steps per (degree, power): built for
//                 t*A when compute_table is non-zero, else the caller's table
//                 for A itself, scaled by |t|
//   compute_table non-zero: build step_table with select_taylor_degree
//   precision     'h' 2^-10, 's' 2^-24, anything else 2^-53 (stopping test)
//   shift         mu when afun applies A - mu*I (0: none); exp(t*mu/s) per
//                 step restores exp(t*A)
//   spare_flag    kept for compatibility; passed on and ignored
//   all_terms     non-zero: every step sums all m terms (no early stop)
//   verbose       0 silent; any other level prints failures; > 2 the choice
//                 of (m, s); > 3 the steps; > 4 every term
//   info          written only on failure: kExpmvShortWorkspace (-2),
//                 kExpmvNoDegree (-1), kExpmvInterrupted (-3) when the user
//                 interrupted the series (b then holds a partial result);
//                 the caller sets it to 0 beforehand
//   lwrk, wrk     double workspace, at least expmv_work_doubles(...)
//   liwrk, iwrk   int workspace, at least expmv_work_ints(n); on success
//                 iwrk[0] = m and iwrk[1] = the last term index k of the final
//                 step (m + 1 when it ran all m terms)
void expmv(double t, int n, expmv_product_fn afun, expmv_norm_fn normfun,
           expmv_trace_fn tracefun, double* b, int ncols, int m_max, int p_max,
           double* step_table, int compute_table, char precision, double shift,
           char spare_flag, int all_terms, int verbose, int* info, int lwrk,
           double* wrk, int liwrk, int* iwrk);

double inf_norm(int n, int ncols, const double* x);

// The step table of expmv for t*A: entry (m, c) = alpha_c / theta_m, the
// scaling steps Taylor degree m needs with the power p = c + 1, or 0 where the
// pair is not admissible. Returns 0, or -1 (nothing written) when
// p_max <= 1, m_max > 60, m_max + 1 < p_max * (p_max - 1), or the
// estimator's workspace is too small.
//   n               order of A
//   afun            product callback (also asked for 'N' and 'T' products
//                   by the norm estimator)
//   t               time scale: the table is built for t*A
//   b               kept for compatibility; not read
//   ncols           columns of expmv's block; enters the cheap bound
//   normfun         1-norm of A
//   m_max, p_max    largest degree and largest power
//   precision       kept for compatibility; not read (the theta table is the
//                   double-precision one)
//   alpha           out: p_max - 1 values alpha_c
//   d               out: p_max estimates ||(t A)^p||_1^(1/p), written only
//                   when estimates are made
//   step_table      out: m_max x (p_max - 1), column-major
//   product_count   kept for compatibility; not written
//   used_norm_bound out: 1 when the cheap bound ||t A||_1 was taken, 0 when
//                   the powers were estimated; not written on refusal
//   shift_code      kept for compatibility; not read
//   spare_flag      kept for compatibility; not read
//   always_estimate non-zero: skip the cheap bound
//   lwrk, wrk       double workspace of the estimator, 6n + 1
//   liwrk, iwrk     int workspace of the estimator, 2n + 4
int select_taylor_degree(int n, expmv_product_fn afun, double t, double* b,
                         int ncols, expmv_norm_fn normfun, int m_max, int p_max,
                         char precision, double* alpha, double* d,
                         double* step_table, int* product_count,
                         int* used_norm_bound, int shift_code, int spare_flag,
                         int always_estimate, int lwrk, double* wrk, int liwrk,
                         int* iwrk);

void normAm(int n, expmv_product_fn afun, double t, int p, double* est,
            int* product_count, int lwrk, double* wrk, int liwrk, int* iwrk);

void afun_power(char trans, expmv_product_fn afun, double t, int n, int ncols,
                int p, const double* x, double* y);

// Reads at most 100 values, one per line, from the theta file of the given
// precision in the current directory.
void get_theta(char precision, double* theta);

// LAPACK-style block 1-norm estimator (reverse communication) and companions.
void dlacn1_(const int* n, const int* t, double* v, double* x, const int* ldx,
             double* xold, const int* ldxold, double* wrk, double* h, int* ind,
             int* indh, double* est, int* kase, int* iseed, int* info);
void dlarpc_(const int* n, const int* t, double* x, const int* ldx,
             double* xold, const int* ldxold, double* wrk, const int* kase,
             int* iseed);
void dlapst_(const char* id, const int* n, const double* d, int* indx,
             int* info, size_t id_len);

#ifdef __cplusplus
}
#endif
