function varargout = vemo_train(varargin)
%VEMO_TRAIN Importance-weighted multiclass kernel logistic regression.
%
%   ALPHA = VEMO_TRAIN(K, LABELS)
%   ALPHA = VEMO_TRAIN(K, LABELS, LAMBDA)
%   ALPHA = VEMO_TRAIN(K, LABELS, LAMBDA, NEWTON)
%   ALPHA = VEMO_TRAIN(K, LABELS, LAMBDA, NEWTON, WEIGHTS)
%   ALPHA = VEMO_TRAIN(K, LABELS, LAMBDA, NEWTON, WEIGHTS, OPTIONS)
%   [ALPHA, INFO] = VEMO_TRAIN(...)
%   SETTINGS = VEMO_TRAIN('defaults')
%
%   Trains a C-class kernel logistic-regression classifier on N training
%   points, given their kernel (Gram) matrix, and returns its coefficients.
%
%   Inputs (all real, full double arrays but OPTIONS):
%     K        N x N Gram matrix of the training points, K(i,j) = k(x_i, x_j).
%              Symmetric, finite; N must be at least 3 and at most 46340
%              (N x N elements must stay below 2^31).
%     LABELS   N x 1 class numbers 1, 2, ..., C (the first column is read;
%              fractions are truncated toward zero).  C is the largest
%              label; a class without samples still gets its row of ALPHA.
%              A label's value is what it costs: C rows of ALPHA, and
%              training holds about 20 matrices of C x N doubles (160*C*N
%              bytes: a label 1000 on 40 points takes 6.4 MB).  The largest
%              label allowed is 46340, and C*N must stay below 2^31.
%     LAMBDA   regularisation constant, finite and not negative.
%              Default 0.01.  An array is read as its first element,
%              LAMBDA(1); the others are not looked at.
%     NEWTON   number of Newton steps of the schedule, truncated toward zero
%              (2.9 means 2).  0 or less, -Inf included: none.  NaN, Inf
%              and counts of 2^31 or more are refused (Inf would never end;
%              the method 'converge' below trains until its certificate
%              holds).  Default 3.  An array is read as its first element,
%              NEWTON(1).  The method 'converge' does not read it.
%     WEIGHTS  importance weights, 1 x N or N x 1, one per training point;
%              finite, not negative, not all zero, with a sum below realmax.
%              Default 1/N for every point.
%     OPTIONS  a 1 x 1 struct of options, in the manner of optimset (below).
%   When OPTIONS is given, [] for LAMBDA, NEWTON or WEIGHTS means its
%   default (without OPTIONS an empty LAMBDA or NEWTON is refused, and an
%   empty WEIGHTS is one of the wrong size).  Inputs after the sixth are
%   ignored.  (VEMO_FIT and VEMO_CV refuse an array LAMBDA or NEWTON.)
%
%   Options.  The field names are matched without regard to case; a field
%   that is not an option is refused, and an empty value ([]) means the
%   option's default.  OPTIONS = [] means no options.
%     Method         'schedule' (default) or 'converge' (any case): the
%                    training method, see below.
%     Tolerance      for 'converge': the relative duality gap to reach,
%                    above 0 and below 1.  Default 1e-6.
%     MaxIterations  for 'converge': the cap on its Newton iterations, a
%                    whole number from 0 to 2147483647.  Default 100.
%     Start          for 'converge': the C x N coefficients to start from,
%                    finite (for instance the ALPHA of a nearby LAMBDA);
%                    default 0.  The schedule has its own start and ignores
%                    it (its value is still checked).  Start, Tolerance or
%                    MaxIterations given to the schedule print a "Warning: "
%                    line (identifier vemo:optionIgnored) once the training
%                    is done.
%     Certificate    true or false: the schedule also computes the duality
%                    gap of its ALPHA (INFO.gap), one more product with K.
%                    Default false.  'converge' always computes it.
%     Quiet          true or false: with two outputs, the module prints
%                    nothing; a refusal or warning goes to INFO instead
%                    (see Errors).  With one output Quiet changes nothing.
%                    Default false.
%     Verbose        true or false: 'converge' prints a progress line at
%                    each Newton iteration (its objective, the products
%                    made, the seconds elapsed), and one at least every 30
%                    seconds between them; the only lines the module prints
%                    that are neither errors nor warnings (Quiet does not
%                    silence them).  Default false.
%   Flags (Certificate, Quiet, Verbose) are logical, or the double 1 or 0.
%   A model on centres (input 1 is then the N x d points, not K):
%     Centers        the m x d centres z_1..z_m, 1 <= m <= N, finite, no
%                    two equal; ALPHA is then C x m, the coefficients of
%                    the scores f_c(x) = sum_i ALPHA(c, i) k(x, z_i), and
%                    the class probabilities of new points are
%                    VEMO_PREDICT(ALPHA, Kt) with Kt the m x M kernel
%                    values between the centres and the new points.  The
%                    loss is over all N points and the regulariser is
%                    1/2 sum_c Q(c,c) ALPHA(c,:) * K_mm * ALPHA(c,:)'.
%                    Trained by 'converge' only (Method 'schedule' is
%                    refused), with Tolerance, MaxIterations and Start
%                    (C x m) as above; NEWTON is not used.
%     Kernel         'rbf' (default) or 'linear' (X * Z' + 1).
%     Width          sigma of 'rbf', exp(-|x - z|^2 / (2 sigma^2)):
%                    needed with 'rbf', finite and above 0.
%     KernelStorage  'auto' (default), 'stored' or 'blocks': where the
%                    N x m kernel values K_nm are kept.  'auto' stores them
%                    (8 N m bytes) when that is at most half of the memory
%                    the system has available, else computes them again in
%                    blocks at every product (memory 4 C N doubles and a
%                    few vectors of N beside the points and the m x m
%                    factors, three times the time).  Both give the same ALPHA bit for bit.
%                    INFO.storage says which was used, INFO.jitter the
%                    multiple of the identity added to K_mm to factor it.
%   Use centres when K (8 N^2 bytes) is beyond the memory, or the time of
%   C N^2 products beyond what you can spend: each product then costs
%   C m N.  More centres are closer to the exact model and cost more;
%   see docs/module.md.  Bad centres are refused as vemo:badCenters.
%   Cross-validation folds, all trained in one call:
%     Folds          N fold numbers 1..F, F >= 2, every fold holding a
%                    point and leaving at least 3 to train on.  Fold f's
%                    problem is that of its training points tr (the points
%                    not in fold f), as VEMO_TRAIN(K(tr, tr), LABELS(tr),
%                    LAMBDA, [], WEIGHTS(tr), struct('Method', 'converge'))
%                    trains it alone, on the classes those points have and
%                    with their weights scaled to the sum of all N weights
%                    (the default 1/N becomes 1 / numel(tr)).  ALPHA is
%                    then C x N x F: ALPHA(:, :, f) is fold f's model, zero
%                    at its own points and in the rows of classes its
%                    training points lack.  INFO.objective, gap, iterations
%                    and products are 1 x F, INFO.status a 1 x F cell, and
%                    INFO.heldout (C x N) holds each point's probabilities
%                    under the model of its fold, which did not see it.
%                    Trained by 'converge' only, the folds in lockstep on
%                    the whole K: the products of all folds are made as one
%                    product with K, none of K is copied.  Start is
%                    C x N x F; Tolerance, MaxIterations and Quiet as
%                    above.  Bad fold vectors are refused as vemo:badFolds.
%                    WEIGHTS may be an N x G matrix, one setting of
%                    weights a column: every fold is then trained with
%                    every column in the same call, F*G problems in one
%                    product with K; problem (f, g) is fold f trained with
%                    WEIGHTS(:, g), the same to the last bit as the call
%                    with that column alone.  ALPHA is C x N x F x G,
%                    INFO.heldout C x N x G, the per-fold fields G x F (row
%                    g for column g), Start C x N x F x G.  Without Folds,
%                    or with Centers, an N x G matrix is a weight vector of
%                    the wrong size (the warning, and the weights 1/N).
%                    With Centers: each fold's model on the centres, as
%                    trained alone on its points; ALPHA is C x m x F,
%                    Start C x m x F, and K_nm is made once for all folds
%                    (each pass over its blocks serves every fold).
%     LambdaPath     with Folds and Centers: the lambdas every fold trains
%                    along, in order, each from the fold's solution of the
%                    one before; its first value must be LAMBDA (input 3).
%                    ALPHA is then C x m x F x L, INFO.objective, gap,
%                    status, iterations and products L x F (row l for
%                    lambda l), INFO.heldout C x N x L.
%
%   The objective.  Both methods drive down
%     L(ALPHA) = sum_j w_j * (-log P(y_j, j)) + 1/2 * trace(Q * ALPHA * K * ALPHA')
%   where P is the column-wise softmax of ALPHA * K and Q is diagonal,
%   Q(c,c) = LAMBDA / N * (number of points of class c).
%
%   The schedule (Method 'schedule', the default).  Fixed settings:
%   10 gradient steps before the Newton steps; each Newton system is solved
%   by conjugate gradients with at most 500 passes, stopping once a step is
%   shorter than 0.001.  A Newton step is taken only if it does not raise
%   L; otherwise it is halved, up to 10 times, and if L still rises, ALPHA
%   stays where it was and the Newton steps end there (INFO.status is then
%   'step_rejected').  The gradient steps have the fixed length 1 / g, g
%   the largest absolute row sum of K, unless LAMBDA is so large that this
%   step would diverge (max(diag(Q)) >= 2 * g); then they have the length
%   1 / (g + max(diag(Q))).  The schedule stops where its counts end, which
%   can be far above the minimum of L; its coefficients are the same, bit
%   for bit, with or without OPTIONS.  A K that is not symmetric is read
%   transposed.
%
%   The converging method (Method 'converge').  Newton's method from Start
%   (or 0), each Newton system solved by conjugate gradients in the inner
%   product of K with a backtracking line search, until the duality gap
%   certifies the result: INFO.status 'optimal' when
%     gap <= Tolerance * L(ALPHA),
%   so that L(ALPHA) is within that share of the minimum.  Otherwise it
%   stops at MaxIterations ('iteration_cap') or when L stops falling
%   ('stalled').  With LAMBDA 0, or a class without training points, no
%   dual bound exists: INFO.gap is Inf and the status 'no_certificate'.  A
%   K that is not symmetric is trained on as its symmetric part
%   (K + K')/2, made in the one copy of K the module makes for such a K.
%   A K that is not positive semi-definite (after that) has no minimum of
%   L: it is refused once negative curvature is met.
%
%   The certificate.  With U = (P - Y) * diag(w), Y the one-hot labels,
%     gap = L(ALPHA) + sum_j w_j sum_c P(c,j) log P(c,j)
%           + sum_c 1 / (2 Q(c,c)) * U(c,:) * K * U(c,:)'
%   is the duality gap: by weak duality gap >= L(ALPHA) - min L >= 0, and
%   it is 0 at the minimiser (docs/algorithm.md derives it).
%
%   Outputs:
%     ALPHA    C x N coefficient matrix.
%     INFO     (optional) struct reporting the training, with the fields
%       objective   1 x (S+1): L at the start of the Newton steps (after the
%                   gradient steps of the schedule; at Start for
%                   'converge'), then after each of the S Newton steps (a
%                   refused step leaves L as it was)
%       cg_passes   1 x S: conjugate-gradient passes of each Newton step
%       cg_capped   1 x S: 1 where that solve stopped at its pass cap, 0
%                   where it met its tolerance
%       halvings    1 x S: times each Newton step was halved
%       status      the schedule:
%                   'short_steps'    every Newton step was taken and every
%                                    solve stopped on its step-length test
%                                    (also when NEWTON is 0 or less); this
%                                    says nothing of the distance to the
%                                    minimum
%                   'pass_cap'       every Newton step was taken, some solve
%                                    stopped at its pass cap
%                   'step_rejected'  a Newton step raised L even when halved
%                                    10 times; ALPHA is the model before it
%                   the converging method: 'optimal', 'iteration_cap',
%                   'stalled', 'no_certificate' (above)
%                   quiet mode: 'refused' (see Errors)
%       gap         the duality gap of ALPHA: NaN when not computed (the
%                   schedule without Certificate), Inf when no dual bound
%                   exists
%       iterations  Newton iterations made
%       products    products with K made
%       method      'schedule' or 'converge'
%       kernels     the BLIS kernels of its products: 'zen' (processors
%                   with AVX2 and FMA) or 'generic'
%       message     in quiet mode, the text of a warning; else ''
%       identifier  in quiet mode, the identifier of a warning; else ''
%       preconditioner  the converging method only: a struct of the
%                   landmark preconditioner's landmarks (0: none), bytes
%                   (its storage), factorisations (of its landmark system)
%                   and dropped (1 when a stalled step made the method go
%                   on without it)
%       continuation  the converging method: the stages at larger lambda
%                   it solved, to a loose gap, before the asked lambda (0:
%                   it went at the asked lambda at once); it takes them
%                   when its Newton steps, from far off, fail to halve the
%                   gap; the schedule: 0
%              Asking for INFO costs no extra products with K; with one
%              output none of it is kept.
%
%   The settings.  SETTINGS = VEMO_TRAIN('defaults') answers the module's
%   settings as a struct: lambda (0.01), newton (3), grad_iter (10),
%   cg_iter (500), cg_tol (0.001), method ('schedule'), tolerance (1e-6),
%   max_iterations (100) and kernels (as in INFO).  Only the exact text
%   'defaults' asks for them.
%
%   The weights are used as given.  The defaults sum to 1; weights of
%   another total (density ratios of mean 1, say, which sum to N) shift the
%   balance between the fit and the regularisation N-fold, as if LAMBDA were
%   divided by N.  Normalise them, WEIGHTS / sum(WEIGHTS), to keep the
%   meaning of LAMBDA.
%
%   Prediction.  For M new points with KT (N x M) the kernel values between
%   the training points (rows) and the new points (columns), the class
%   scores are ALPHA * KT and the class probabilities their column-wise
%   softmax.  The module VEMO_PREDICT computes them:
%
%     [P, CLASSES] = vemo_predict(ALPHA, KT)
%
%   returns the C x M probabilities P and, optionally, the 1 x M predicted
%   classes.  Without it, a numerically stable softmax is:
%
%     F = ALPHA * KT;
%     E = exp(F - max(F, [], 1));
%     P = E ./ sum(E, 1);
%     [~, CLASSES] = max(P, [], 1);
%
%   Errors.  Bad inputs print one line starting with "Error: " that says
%   what to fix, and return the 1 x 1 zero (as INFO too, when asked for).
%   No error is raised.  Each refusal has an identifier, which quiet mode
%   reports:
%     vemo:badGram        K not a real, full, 2-D double matrix
%     vemo:notSquare      K not square
%     vemo:tooSmall       N below 3
%     vemo:tooLarge       N above 46340
%     vemo:notFinite      NaN or Inf in K
%     vemo:gramZero       a K of zeros
%     vemo:badScale       a scale the arithmetic cannot train on: row sums
%                         of |K| that overflow or are all subnormal, weights
%                         whose sum overflows, or a training that met a
%                         non-finite value (rescale K and the weights)
%     vemo:labelCount     a label count other than N
%     vemo:badLabels      labels that are not class numbers
%     vemo:badLambda      LAMBDA empty, negative or not finite
%     vemo:badNewton      NEWTON empty, NaN, Inf or 2^31 or more
%     vemo:badWeights     WEIGHTS negative, not finite or all zero (with
%                         Folds: zero on every training point of a fold;
%                         a matrix: so in any column)
%     vemo:badOptions     OPTIONS not a 1 x 1 struct, a field that is not
%                         an option, an option given twice, a bad value
%     vemo:badFolds       OPTIONS.Folds not N whole numbers 1..F, a single
%                         fold, a fold number that holds no point, or a
%                         fold that leaves fewer than 3 points to train on
%     vemo:notPSD         'converge' on a K that is not positive
%                         semi-definite
%     vemo:badCenters     OPTIONS.Centers not a real double m x d matrix of
%                         the points' d columns, more centres than points,
%                         NaN or Inf, two centres equal, or centres whose
%                         kernel matrix does not factor even with a jitter
%                         of 1e-4 of its diagonal
%     vemo:outOfMemory    not enough memory
%     vemo:tooManyOutputs more than two outputs
%   An input of another type than real double is refused with the
%   identifier of that input.  A WEIGHTS vector of the wrong length prints
%   a "Warning: " line (identifier vemo:weightsIgnored), once the training
%   is done, and the training uses the default weights 1/N.  With fewer
%   than two inputs (and not 'defaults') the module writes "Error: " to
%   standard error and returns nothing.
%
%   Quiet mode.  With OPTIONS.Quiet true and two outputs the module prints
%   nothing.  A refusal returns ALPHA = 0 and
%     INFO = struct('status', 'refused', 'message', TEXT, 'identifier', ID)
%   with TEXT the message without its "Error: " and newline; a warning on
%   success goes to INFO.message and INFO.identifier.  A sixth input that
%   is not a struct, or a Quiet that is not a flag, cannot ask for quiet
%   mode: its refusal is printed.
%
%   Interrupting.  Ctrl-C stops the training within one solver pass: the
%   module releases its memory, ends its threads and ends the call through
%   the host with no output assigned, so that ALPHA and INFO keep the
%   values they had.  GNU Octave shows it as any other interrupted
%   command; in MATLAB the module reads the host's pending-interrupt flag
%   (where the host exports it) and ends the call with the error
%   vemo:interrupted.  In GNU Octave, SIGTERM or SIGHUP sent to the process
%   during training ends it as Octave ends on them at any other time.
%
%   Threads.  Each call shares its products with K out over a team of
%   threads of its own, which ends with the call.  The team has
%   VEMO_NUM_THREADS threads when that is a whole number from 1 to 1024;
%   otherwise OMP_NUM_THREADS threads, read the same way; otherwise one per
%   processor this process may run on.  Unless VEMO_NUM_THREADS is set, the
%   count is capped so that each thread reads at least 2 MiB of K per
%   product: a small problem runs on one thread.  BLIS_NUM_THREADS is not
%   read, and the host's own thread settings are left alone.  The
%   coefficients of either method are the same, bit for bit, at any thread
%   count.
%
%   Example:
%     X = [randn(50, 2) + 1; randn(50, 2) - 1];      % 100 points, 2 classes
%     y = [ones(50, 1); 2 * ones(50, 1)];
%     rbf = @(A, B) exp(-max(sum(A .^ 2, 2) + sum(B .^ 2, 2)' - 2 * A * B', 0) / 2);
%     [alpha, info] = vemo_train(rbf(X, X), y, 0.01, [], [], struct('Method', 'converge'));
%     info.status                                    % 'optimal'
%     Xt = [0.8 1.1; -1.2 -0.7];                     % two new points
%     [P, classes] = vemo_predict(alpha, rbf(X, Xt))
%
%   See also VEMO_PREDICT, VEMO_FIT, VEMO_CV.

% This file carries the help text; the work is done by the compiled module
% (vemo_train.mexa64 for MATLAB, vemo_train.mex for Octave), which takes
% precedence over it when both are on the path.
error('vemo_train:noModule', ...
      ['vemo_train: the compiled module vemo_train.mexa64 (MATLAB) or ' ...
       'vemo_train.mex (Octave) is not on the path; build it (see README.md) ' ...
       'and add the build directory with addpath.']);
end
