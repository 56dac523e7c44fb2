# Times scipy.sparse.linalg.expm_multiply on the tridiagonal matrix written by
# bench_expmv: reads WORKDIR/case.bin (n, t, reps, then the three diagonals
# and b as doubles), writes WORKDIR/scipy.bin (seconds per call, result).
import os, sys, time
import numpy as np
import scipy.sparse as sp
from scipy.sparse.linalg import expm_multiply

work = sys.argv[1]
raw = np.fromfile(os.path.join(work, "case.bin"), dtype=np.float64)
n = int(raw[0]); t = raw[1]; min_time = raw[2]
sub = raw[3:3 + n - 1]
diag = raw[3 + n - 1:3 + 2 * n - 1]
sup = raw[3 + 2 * n - 1:3 + 3 * n - 2]
b = raw[3 + 3 * n - 2:3 + 4 * n - 2].copy()
A = sp.diags([sub, diag, sup], [-1, 0, 1], format="csr") * t
y = expm_multiply(A, b)  # warm-up
reps = 0
start = time.perf_counter()
while True:
    y = expm_multiply(A, b)
    reps += 1
    elapsed = time.perf_counter() - start
    if elapsed >= min_time or reps >= 1000:
        break
np.concatenate([[elapsed / reps], y]).astype(np.float64).tofile(os.path.join(work, "scipy.bin"))
