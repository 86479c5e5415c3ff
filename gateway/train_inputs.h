// The inputs of a training call of vemo_train, read and checked:
//
//   vemo_train(K, labels [, lambda [, newton_iter [, weights [, options]]]])
//
// with input 1 the N x d points instead of K when options.Centers is given.
#ifndef VEMO_TRAIN_INPUTS_H
#define VEMO_TRAIN_INPUTS_H

#include "mexapi.h"
#include "report.h"
#include "train_request.h"

// Reads the nrhs >= 2 inputs prhs into *r (all but want_info and
// K_symmetric). False, with the refusal reported, for the first input that
// does not pass; nothing is allocated.
bool read_request(int nrhs, const mxArray* prhs[], Reporter& rep, Request* r);

#endif
