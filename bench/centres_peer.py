"""The peer of the models on centres: scikit-learn's LogisticRegression on
the Nystrom features Phi = K_nm (K_mm + delta I)^(-1/2) of vemo's own
centres, the restricted problem vemo minimises (Phi Phi^T is the same
kernel, and the ridge is the same up to a rotation of the coefficients).

    centres_peer.py DIR

DIR holds what bench/centres_bench.m wrote: X (N x d) and Z (m x d), the
points and centres as the kernel sees them, as column-major doubles, y
(N labels 1..C), and settings.txt (N d m C sigma lambda delta). The
peer's time includes computing Phi. Prints one line:
    peer N m C phi_seconds fit_seconds objective iterations
with the objective that of vemo's problem,
    J = (1/N) sum_j CE_j + 1/2 sum_c q_c |w_c|^2,  q_c = lambda n_c / N,
at the peer's coefficients; balanced classes make q_c = lambda / C, which
is what C = C_classes / (lambda N) gives LogisticRegression.
"""
import os
import sys
import time

import numpy as np
from scipy.special import logsumexp
from sklearn.linear_model import LogisticRegression


def main(folder):
    with open(os.path.join(folder, "settings.txt")) as f:
        N, d, m, C, sigma, lam, delta = f.read().split()
    N, d, m, C = int(N), int(d), int(m), int(C)
    sigma, lam, delta = float(sigma), float(lam), float(delta)
    X = np.fromfile(os.path.join(folder, "X"), dtype=np.float64).reshape((N, d), order="F")
    Z = np.fromfile(os.path.join(folder, "Z"), dtype=np.float64).reshape((m, d), order="F")
    y = np.fromfile(os.path.join(folder, "y"), dtype=np.float64).astype(int)

    t0 = time.perf_counter()
    def kernel(A, B):
        sq = (A * A).sum(1)[:, None] + (B * B).sum(1)[None, :] - 2.0 * A @ B.T
        if sigma > 0:
            return np.exp(-np.maximum(sq, 0.0) / (2.0 * sigma * sigma))
        return A @ B.T + 1.0
    Kmm = kernel(Z, Z) + delta * np.eye(m)
    mu, V = np.linalg.eigh(Kmm)
    root = V @ np.diag(1.0 / np.sqrt(np.maximum(mu, delta))) @ V.T
    Phi = kernel(X, Z) @ root
    t1 = time.perf_counter()
    model = LogisticRegression(penalty="l2", C=C / (lam * N), solver="lbfgs", multi_class="multinomial",
                               fit_intercept=False, max_iter=1000)
    model.fit(Phi, y)
    t2 = time.perf_counter()

    W = model.coef_
    scores = Phi @ W.T
    ce = logsumexp(scores, axis=1) - scores[np.arange(N), np.searchsorted(model.classes_, y)]
    counts = np.array([(y == c).sum() for c in model.classes_], dtype=float)
    q = lam * counts / N
    J = ce.mean() + 0.5 * (q * (W * W).sum(1)).sum()
    print("peer %d %d %d %.2f %.2f %.9f %d" % (N, m, C, t1 - t0, t2 - t1, J, int(model.n_iter_.max())))


if __name__ == "__main__":
    main(sys.argv[1])
