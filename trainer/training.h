// What both training methods share: their buffers, the interrupt, the
// record, the checks of K and the set-up of the problem from K and the
// labels, and the end of a training with a model.
#ifndef VEMO_TRAINING_H
#define VEMO_TRAINING_H

#include "libvemo.h"
#include "objective.h"

namespace vemo {

// Frees each of a counted list of buffers (null entries are fine).
void release(void** buffers, int count);
bool all_allocated(void** buffers, int count);

// True, with the trainer's status set to interrupted, when its interrupt
// check asks training to stop.
bool interrupt_requested(Clibvemo& t);

bool all_zero(const double* A, int n);
bool all_finite(const double* A, int n);

// Starts a record of a training whose first objective is L (rec may be
// null: then nothing is kept).
void record_start(Ctrain_record* rec, double L);
// Appends one Newton step to the record, when one is kept. False when it
// could not grow (the record keeps what it had).
bool record_append(Ctrain_record* rec, double L, int passes, bool capped, int halvings);

// Clears the results of the last training and sets its status.
void begin_training(Clibvemo& t, Clibvemo::Status status);

// One-hot labels Y, the regulariser's diagonal q, and the largest absolute
// row sum g of K (its infinity norm, the step bound of algorithm.md,
// section 2.1), from the row sums r (N scratch). False, with the status
// set, when K holds NaN or Inf (bad_row names a row), is zero, is too
// small to train on, or the scratch could not be allocated. With a source
// (gram.source), K is not read: g is the source's bound.
bool set_up(Clibvemo& t, const Cgram& gram, const int* labels, double* Y, double* q,
            double* r, double* g);

// The checks of the N x N K, from its absolute row sums r (N scratch,
// filled): false, with *status set, when K holds NaN or Inf (*bad_row: a
// row whose sum is not finite), is all zero, or every row sum is below
// DBL_MIN; else *bound is the largest row sum, K's infinity norm.
bool check_gram(Cthreadteam* team, const double* K, int N, double* r, double* bound,
                Clibvemo::Status* status, int* bad_row);

// The end of a training that gave a model with objective L at alpha:
// records L; false (status not_finite) when the objective or a
// coefficient is not finite.
bool finish_training(Clibvemo& t, double L);

} // namespace vemo

#endif
