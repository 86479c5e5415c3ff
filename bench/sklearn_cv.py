"""scikit-learn's grid search on the problem of bench/cv_problem.py.

    /usr/bin/python3 bench/sklearn_cv.py FILE REPS JOBS

GridSearchCV over SVC (RBF kernel) with the file's 5 widths as
gamma = 1 / (2 sigma^2) and its 8 lambdas as C = classes / (lambda *
N_train), N_train = 4/5 of the points, 5 stratified folds, JOBS jobs,
refitting the best setting on all points (as vemo_cv trains its final
model): once with probability=True, whose every fit runs an internal
cross-validation for the probabilities, once with probability=False.
Prints the median of REPS runs of each, with the chosen setting and its
cross-validated error.
"""
import statistics
import sys
import time

import numpy as np
from sklearn import __version__ as sklearn_version
from sklearn.model_selection import GridSearchCV, StratifiedKFold
from sklearn.svm import SVC


def read(path):
    with open(path) as f:
        n, d = (int(v) for v in f.readline().split())
        widths = np.array([float(v) for v in f.readline().split()])
        lambdas = np.array([float(v) for v in f.readline().split()])
        rows = np.loadtxt(f)
    return rows[:, 1:], rows[:, 0].astype(int), widths, lambdas


def main():
    path, reps, jobs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    X, y, widths, lambdas = read(path)
    n = X.shape[0]
    classes = len(np.unique(y))
    n_train = n * 4 / 5
    grid = {"gamma": list(1.0 / (2.0 * widths ** 2)),
            "C": list(classes / (lambdas * n_train))}
    print("scikit-learn %s, N = %d, %d widths x %d C, 5 folds, n_jobs = %d, median of %d:"
          % (sklearn_version, n, len(widths), len(lambdas), jobs, reps))
    for probability in (True, False):
        times = []
        for _ in range(reps):
            search = GridSearchCV(SVC(kernel="rbf", probability=probability, random_state=0),
                                  grid, cv=StratifiedKFold(5), n_jobs=jobs, refit=True)
            start = time.perf_counter()
            search.fit(X, y)
            times.append(time.perf_counter() - start)
        best = search.best_params_
        print("  %-22s %8.2f s   C %.4g (lambda %.3g), sigma %.4g, CV error %.4f"
              % ("SVC(probability=%s)" % probability, statistics.median(times), best["C"],
                 classes / (best["C"] * n_train), (2.0 * best["gamma"]) ** -0.5,
                 1.0 - search.best_score_))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
