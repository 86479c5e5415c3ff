// The Gram matrix as the trainer reads it, when the host's K is not
// symmetric: the schedule trains on the transposed copy of K, the
// converging method on its symmetric part (K + K')/2. For a symmetric K
// both are K itself, and no copy is made. The passes share their tiles out
// over the call's thread team.
#ifndef VEMO_GRAM_COPY_H
#define VEMO_GRAM_COPY_H

#include "thread_team.h"

// True when the N x N matrix K equals its transpose bit for bit.
bool is_symmetric(Cthreadteam& team, const double* K, int N);

// copy(i, j) = K(j, i) for the N x N matrix K.
void transpose_copy(Cthreadteam& team, const double* K, double* copy, int N);

// copy(i, j) = (K(i, j) + K(j, i)) / 2, the symmetric part of K: symmetric
// bit for bit, since the sum does not depend on the order of its terms.
void symmetric_part(Cthreadteam& team, const double* K, double* copy, int N);

#endif
