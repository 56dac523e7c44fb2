"""The finite-population tree likelihood assembled from general tools: a
sparse generator per interval, propagated with scipy's expm_multiply, dense
event operators as sparse matrices, renormalisation with a log scale.

Model, for I = 0..N infected while ki lineages are extant (rows I < ki are
zero):  A[I,I] = -I (lambda(I) + mu + psi),  A[I,I+1] = (I + ki) lambda(I),
A[I,I-1] = (I - ki) mu, with lambda(I) = max(0, beta (1 - I/N)).
Events: a sampled tip maps in[k-1] to out[k] with factor psi (k >= 2) and
adds a lineage; a branching maps in[j+1] to out[j] with factor 2 lambda(j)
(1 <= j < N) and removes one. The first tip starts the walk with psi on
every state I >= 1; the code of the root is not applied.

Usage: scipy_reference.py TREEFILE OUTFILE  (prints the seconds taken).
"""
import sys
import time

import numpy as np
import scipy.sparse as sp
from scipy.sparse.linalg import expm_multiply


def lam(I, beta, K):
    return np.where(I <= 0, 0.0, np.maximum(0.0, beta * (1.0 - I / K)))


def generator(N, ki, beta, mu, psi, K):
    I = np.arange(N + 1, dtype=float)
    active = I >= ki
    l = lam(I, beta, K)
    diag = np.where(active, -I * (l + mu + psi), 0.0)
    upper = np.where(active[:-1], (I[:-1] + ki) * l[:-1], 0.0)  # row I, column I+1
    lower = np.where(active[1:], (I[1:] - ki) * mu, 0.0)        # row I, column I-1
    return sp.diags([lower, diag, upper], [-1, 0, 1], format="csr")


def main():
    with open(sys.argv[1]) as f:
        N, beta, mu, psi, rho = map(float, f.readline().split())
        ev = [line.split() for line in f if line.strip()]
    times = np.array([float(e[0]) for e in ev])
    codes = [int(e[1]) for e in ev]
    N = int(np.ceil(N))
    K = N
    start = time.perf_counter()
    v = np.full(N + 1, psi)
    v[0] = 0.0
    ki = 1
    scale = 0.0
    tprev = times[0]
    k = np.arange(N + 1)
    for i in range(1, len(times)):
        dt = times[i] - tprev
        if dt > 0:
            v = expm_multiply(dt * generator(N, ki, beta, mu, psi, K), v)
            v[v < 0] = 0.0
            s = np.linalg.norm(v)
            scale += np.log(s)
            v /= s
        if i < len(times) - 1:
            out = np.zeros_like(v)
            if codes[i] == 0:
                out[2:] = psi * v[1:-1]
                ki += 1
            elif codes[i] == 1:
                out[1:N] = 2.0 * lam(k[1:N], beta, K) * v[2:]
                ki -= 1
            v = out
            s = np.linalg.norm(v)
            scale += np.log(s)
            v /= s
        tprev = times[i]
    with np.errstate(divide="ignore"):
        ll = np.log(v) + scale
    secs = time.perf_counter() - start
    np.savetxt(sys.argv[2], ll)
    print(f"{secs:.6f}")


main()
