// The report of a training (vemo_train's second output), for the trainings
// on a Gram matrix and on centres alike.
#ifndef VEMO_TRAIN_REPORT_H
#define VEMO_TRAIN_REPORT_H

#include "mexapi.h"

#include "folds.h"
#include "libvemo.h"

// What the trainer reported of a training, kept past its end.
struct Result {
    Clibvemo::Status status;
    int bad_row;
    double gap;
    int iterations;
    long long products;
};

// The training report as a host struct, or null when the host could not
// create it. message and identifier: a warning kept in quiet mode, or "".
// The extra fields (names and values, owned by the struct once given)
// follow the common ones.
// info_struct, with the converging method's preconditioner as the field
// preconditioner (landmarks, bytes, factorisations, dropped) after the
// common ones.
mxArray* converging_info(const Ctrain_record& rec, const Result& res, const char* message,
                         const char* identifier, Clibvemo::Method method);

mxArray* info_struct(const Ctrain_record& rec, const Result& res, Clibvemo::Method method,
                     const char* message, const char* identifier, const char* const* extra_names = nullptr,
                     mxArray* const* extra_values = nullptr, int extra = 0);

// The report of the folds of a cross-validation trained in one call: one
// struct whose per-fold fields (objective, gap, status, iterations,
// products) are 1 x F rows (L x F along a path of L lambdas, row l of
// lambda l, from result[f + l F]), status a cell of words; heldout (C x N,
// or C x N x L, then owned by the struct) the held-out probabilities; the
// extra fields (at most 4, owned by the struct once given) follow. Null
// when the host could not create it (heldout is then destroyed too).
mxArray* folds_info_struct(const Cfold_result* result, int F, mxArray* heldout, const char* message,
                           const char* identifier, int L = 1, const char* const* extra_names = nullptr,
                           mxArray* const* extra_values = nullptr, int extra = 0);

#endif
