// The model on centres of vemo_train: input 1 holds the N x d points and
// options.Centers the m x d centres; the answer is the C x m coefficients
// of the centres. Its inputs are read by vemo_train's entry; this file
// checks the points and the centres, and its trainings are declared in
// train_request.h.
#ifndef VEMO_TRAIN_CENTRES_H
#define VEMO_TRAIN_CENTRES_H

#include "mexapi.h"
#include "report.h"
#include "train_options.h"

// Input 1 as points: a real, full, 2-D double matrix of at least 3 rows
// and 1 column, finite. False with the refusal reported.
bool read_points(const mxArray* a, Reporter& rep, int* N, int* d);

// The centres of options.Centers against points of d columns: a real full
// double m x d matrix, 1 <= m <= N, finite, no two rows equal. False with
// the refusal reported (vemo:badCenters).
bool read_centres(const mxArray* a, int N, int d, Reporter& rep, const double** Z, int* m);

// The scale of the points X (N x d), the centres Z (m x d) and the width of
// the options: refused as vemo:badScale when a coordinate is so large that
// the squared distances or inner products of the kernel can overflow
// (above sqrt(realmax) / (2 sqrt(d))), or when the square of the rbf width
// underflows below realmin or overflows. False with the refusal reported.
bool check_centre_scale(const double* X, int N, const double* Z, int m, int d, const Train_options& o,
                        Reporter& rep);

#endif
