function varargout = vemo_predict(varargin)
%VEMO_PREDICT Class probabilities of new points under a VEMO_TRAIN model.
%
%   P = VEMO_PREDICT(ALPHA, KT)
%   [P, CLASSES] = VEMO_PREDICT(ALPHA, KT)
%   [P, CLASSES, INFO] = VEMO_PREDICT(ALPHA, KT, OPTIONS)
%
%   Computes the class probabilities of M new points from the coefficients
%   of a classifier trained by VEMO_TRAIN on N points and the kernel values
%   between those N training points and the new ones.
%
%   Inputs (ALPHA and KT real, full, 2-D, non-empty double matrices):
%     ALPHA    C x N coefficient matrix returned by VEMO_TRAIN.
%     KT       N x M kernel values, KT(i,m) = k(x_i, z_m) for training point
%              x_i and new point z_m, computed with the kernel that gave the
%              Gram matrix of the training.  Its row count must equal the
%              column count of ALPHA.  With KT the training Gram matrix, P
%              are the probabilities of the training points themselves.
%     OPTIONS  (optional) a 1 x 1 struct with the one field Quiet (any
%              case), true or false (a logical, or the double 1 or 0;
%              default false).  Quiet with three outputs: the call prints
%              nothing and reports in INFO.  [] means no options; inputs
%              after the third are ignored.
%
%   Outputs:
%     P        C x M class probabilities: column m is the softmax of the
%              class scores ALPHA * KT(:, m), and sums to 1.  (VEMO_CLASSIFY
%              answers them the other way round, one row per new point.)  Large scores
%              do not overflow (a column of scores 1000 and -1000 gives
%              probabilities 1 and 0).
%     CLASSES  1 x M predicted class numbers (double): the row of the
%              largest probability in each column, the first such row on
%              ties.  A column of NaN probabilities (a NaN or infinite
%              kernel value or coefficient) gives the class NaN.
%     INFO     struct: status ('ok', or 'refused'), message and identifier
%              (both '' when the call succeeded).
%
%   ALPHA, KT and P may each have at most 2147483647 elements.
%
%   Errors.  Bad inputs (fewer than two inputs, more than three outputs,
%   an input that is not a real, full, 2-D, non-empty double matrix, a row
%   count of KT other than the column count of ALPHA, sizes beyond the
%   limit, bad OPTIONS) and running out of memory print a line starting
%   with "Error: " that says what to fix, and return the 1 x 1 zero in
%   every requested output.  No error is raised, so check the size of P
%   when the inputs are not known to be good.  Quiet with three outputs,
%   nothing is printed: P and CLASSES are the 1 x 1 zero, INFO.status is
%   'refused', INFO.message the text of the line (without "Error: ") and
%   INFO.identifier one of vemo:tooFewInputs, vemo:tooManyOutputs,
%   vemo:badAlpha, vemo:badKt, vemo:sizeMismatch, vemo:tooLarge,
%   vemo:badOptions, vemo:outOfMemory.  VEMO_CLASSIFY reads that report and
%   raises those identifiers as errors.
%
%   Interrupting.  The product has no interrupt point of its own: Ctrl-C
%   during it ends the call once the product is done, with no output
%   assigned: the variables the outputs were to be assigned to keep their
%   values.  GNU Octave shows it as any other interrupted command; MATLAB
%   ends the call with the error vemo:interrupted.
%
%   Threads.  The product ALPHA * KT is shared out over a team of threads
%   that ends with the call, sized as for VEMO_TRAIN: VEMO_NUM_THREADS, else
%   OMP_NUM_THREADS, else the processors available, capped by the size of
%   KT unless VEMO_NUM_THREADS is set.  P is the same, bit for bit, at any
%   thread count.
%
%   Example:
%     X = [randn(50, 2) + 1; randn(50, 2) - 1];      % 100 points, 2 classes
%     y = [ones(50, 1); 2 * ones(50, 1)];
%     rbf = @(A, B) exp(-max(sum(A .^ 2, 2) + sum(B .^ 2, 2)' - 2 * A * B', 0) / 2);
%     alpha = vemo_train(rbf(X, X), y);
%     Xt = [0.8 1.1; -1.2 -0.7];                     % two new points
%     [P, classes] = vemo_predict(alpha, rbf(X, Xt))
%
%   See also VEMO_TRAIN.

% This file carries the help text; the work is done by the compiled module
% (vemo_predict.mexa64 for MATLAB, vemo_predict.mex for Octave), which takes
% precedence over it when both are on the path.
error('vemo_predict:noModule', ...
      ['vemo_predict: the compiled module vemo_predict.mexa64 (MATLAB) or ' ...
       'vemo_predict.mex (Octave) is not on the path; build it (see README.md) ' ...
       'and add the build directory with addpath.']);
end
