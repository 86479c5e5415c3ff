"""The problem of the cross-validation comparison (bench/run.sh).

    /usr/bin/python3 bench/cv_problem.py N FILE

writes to FILE the N points of three Gaussian classes in 4-D, unit
covariance, their means drawn once from N(0, 1.5^2 I) with seed 7, class j
of point j % 3, standardised (zero mean, unit deviation per feature over
the N points); and the grid both searches use: the 5 RBF widths, the
median distance of distinct pairs of points (of an evenly spaced
subsample of at most 1000, as vemo_cv takes it) times 2^-2 .. 2^2, and
the 8 values of lambda 10^-6 .. 10. The file is plain text: a line
"N d", the widths, the lambdas, then one line a point: its label and its
coordinates.
"""
import sys

import numpy as np


def problem(n):
    means = np.random.RandomState(7).normal(0.0, 1.5, size=(3, 4))
    labels = np.arange(n) % 3
    X = np.random.RandomState(11).normal(size=(n, 4)) + means[labels]
    X = (X - X.mean(axis=0)) / X.std(axis=0, ddof=1)
    return X, labels + 1


def median_distance(X):
    n = X.shape[0]
    if n > 1000:
        X = X[np.round(np.linspace(0, n - 1, 1000)).astype(int)]
        n = 1000
    sq = (X ** 2).sum(axis=1)
    D = np.sqrt(np.maximum(sq[:, None] + sq[None, :] - 2.0 * X @ X.T, 0.0))
    return float(np.median(D[np.tril_indices(n, -1)]))


def main():
    n, path = int(sys.argv[1]), sys.argv[2]
    X, y = problem(n)
    widths = median_distance(X) * 2.0 ** np.arange(-2, 3)
    lambdas = 10.0 ** np.arange(-6, 2)
    with open(path, "w") as f:
        f.write("%d %d\n" % X.shape)
        f.write(" ".join("%.17g" % s for s in widths) + "\n")
        f.write(" ".join("%.17g" % s for s in lambdas) + "\n")
        for label, x in zip(y, X):
            f.write("%d " % label + " ".join("%.17g" % v for v in x) + "\n")


if __name__ == "__main__":
    main()
