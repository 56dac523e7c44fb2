// Action of the matrix exponential on a block of vectors, exp(t*A)*b, for an
// operator known only through products, and the pieces it is built from:
// Taylor degree selection from 1-norm estimates of operator powers, and the
// block 1-norm estimator with its two companions.
//
// All blocks are column-major. The numerical core allocates nothing and never
// raises an R error: failures come back as result codes or out-parameters.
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

// *info after expmv: left untouched on success; -2 workspace too small, -1 no
// admissible degree (t = 0, overflow), kExpmvInterrupted when the user
// interrupted a long series (b then holds a partial result).
enum { kExpmvInterrupted = -3 };

void expmv(double t, int n, expmv_product_fn afun, expmv_norm_fn normfun,
           expmv_trace_fn tracefun, double* b, int ncols, int m_max, int p_max,
           double* step_table, int compute_table, char precision, double shift,
           char spare_flag, int all_terms, int verbose, int* info, int lwrk,
           double* wrk, int liwrk, int* iwrk);

double inf_norm(int n, int ncols, const double* x);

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
