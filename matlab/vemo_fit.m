function model = vemo_fit(K, labels, varargin)
%VEMO_FIT Trains a kernel logistic-regression classifier, raising real errors.
%
%   MODEL = VEMO_FIT(K, LABELS)
%   MODEL = VEMO_FIT(K, LABELS, 'Name', value, ...)
%   MODEL = VEMO_FIT(X, LABELS, 'Kernel', KIND, 'Name', value, ...)
%
%   Trains VEMO_TRAIN on the N x N Gram matrix K of the training points and
%   their N labels, after checking every input, and answers a model for
%   VEMO_CLASSIFY.  With 'Kernel' the first input is the N x d matrix X of
%   the training points themselves (one a row): VEMO_FIT standardises them,
%   builds their Gram matrix with VEMO_KERNEL and keeps what VEMO_CLASSIFY
%   needs to build the kernel values of new points.  Labels may be in any
%   coding; the model keeps the class list and VEMO_CLASSIFY answers labels
%   in the same coding and type.
%
%   Inputs:
%     K        N x N Gram matrix, K(i,j) = k(x_i, x_j) (VEMO_KERNEL makes
%              one): real, finite, 3 <= N <= 46340, symmetric to a relative
%              tolerance (|K(i,j) - K(j,i)| at most sqrt(eps) times the
%              largest |K(i,j)|; sqrt(eps('single')) for single).  Single,
%              integer, logical and sparse matrices are converted to full
%              double (integer and logical entries at their values).
%     X        with 'Kernel': N x d training points, real and finite,
%              N >= 3 (single, integer and logical are converted).
%     LABELS   N labels: a numeric or logical vector (any values, say
%              0-based digits or {1, 3}), a char array (one label a row, or
%              one character a label), a cell array of strings, or (in
%              MATLAB) a string array or a categorical array.
%
%   Options (name-value pairs; names and text values may be char or, in
%   MATLAB, string scalars, so Name=Value works; names are case-blind):
%     'Lambda'   regularisation constant, real, finite, >= 0.  Default the
%                module's, vemo_train('defaults').lambda.
%     'Method'   'converge' (default): Newton's method run until its
%                duality gap certifies the objective to within 'Tolerance'
%                of its minimum; 'schedule': the module's fixed schedule of
%                gradient and Newton steps (see help vemo_train).
%     'Tolerance'      relative duality gap of 'converge', finite > 0.
%                Default the module's, vemo_train('defaults').tolerance.
%     'MaxIterations'  Newton iteration cap of 'converge', a whole number
%                >= 0.  Default vemo_train('defaults').max_iterations.
%     'Newton'   number of Newton steps of 'schedule', a whole number >= 0.
%                Default vemo_train('defaults').newton.
%     'Weights'  importance weights, N non-negative finite values, not all
%                0 (VEMO_WEIGHTS estimates them).  They are normalised to
%                sum 1, the scale at which LAMBDA keeps its meaning.
%                Default 1/N each.
%     'Classes'  the list of classes, in the labels' coding (numbers for
%                numeric labels, text for text).  Default the sorted
%                distinct labels (categorical labels: in the order of their
%                categories).  Give it when some classes may have no
%                training point (a cross-validation fold, say): every
%                model then knows all classes, and the probability of a
%                class without training points is 0.
%   With raw inputs:
%     'Kernel'   the kernel kind of VEMO_KERNEL, 'rbf' or 'linear'; the
%                first input is then X.  Default 'precomputed': K is given.
%     'Sigma'    the RBF width, a distance between the points as the
%                kernel sees them: the standardised points (with the
%                default 'Standardize' true), else X as given.  Default the
%                median rule of VEMO_KERNEL, run once on those points:
%                VEMO_KERNEL(X, [], 'rbf', [], 'Standardize', true) answers
%                the same width and Gram matrix.  A width measured on raw
%                features of different ranges is of another scale.
%     'Standardize'  true (default): each column of X is centred by its
%                mean and divided by its standard deviation over the
%                training points, and new points are mapped with the same
%                statistics; a constant column is kept at 0.  false: X is
%                used as it is.
%     'Centers'  m, a whole number of centres, 0 <= m <= N: the model is
%                f_c(x) = sum_i alpha(c, i) k(x, z_i) on m centres z_i
%                drawn uniformly without replacement from the distinct
%                (standardised) training points, trained on all N points
%                (help vemo_train, Centers).  0: the exact model.  Default:
%                the exact model, unless its N x N Gram matrix cannot be
%                had (N above 46340, or 8 N^2 bytes above the memory the
%                system has available): then min(N, 2000) centres, with
%                the warning vemo:usingCenters.
%     'CenterPoints'  the centres themselves, an m x d matrix in the
%                coordinates of X (standardised like new points).
%     'Seed'     the seed of the centres' draw, a whole number from 0 to
%                2147483645 (the same seed draws the same centres).
%                Default 1.
%     'Verbose'  false (default): silent.  true: progress lines of a long
%                training as it goes (the draw of the centres, then one
%                line a Newton iteration of 'converge', with its objective,
%                the products made and the seconds elapsed, and one at
%                least every 30 seconds between them), printed to the
%                command window.
%   Centres: use them when the N x N Gram matrix (8 N^2 bytes) does not fit
%   in memory, or when its products (C N^2 each) take too long: each
%   product then costs C m N, and memory is about 8 N m bytes (K_nm kept)
%   or, when that does not fit, about 8 (N d + 4 C N + 3 m^2) bytes and a
%   few vectors of N (K_nm computed again at each product, about three
%   times slower), beside X itself: N d is the standardised copy of X
%   (with 'Standardize' false X is used as it is, and the copy is not
%   made).  The
%   model's accuracy approaches the exact model's as m grows (at N = 20000
%   on the benchmark's problem m = 2000 classified as well as the exact
%   model, ten times faster); the duality gap certifies the objective restricted to the
%   centres, not the exact one.  Only 'Method' 'converge' trains centres.
%
%   Output MODEL, a struct:
%     alpha     coefficients of VEMO_TRAIN, one row per class with training
%               points, N columns
%     classes   the class list (a column of the labels' type, or a cellstr
%               column for char labels)
%     present   the indices into classes of the rows of alpha
%     kind      'numeric', 'char', 'cellstr', 'string' or 'categorical':
%               how labels are answered
%     kernel    'precomputed', or the kernel kind of raw inputs
%     sigma     the RBF width used ([] for 'precomputed')
%     points    the standardised training points, N x d ([] for
%               'precomputed')
%     center, scale  1 x d statistics of the standardisation ([] when
%               there is none)
%     lambda, newton, method, tolerance, max_iterations, weights
%               (normalised), ntrain (N)
%     centers   a model on centres: the m x d centres, on the scale trained
%               on (standardised); alpha then has m columns and points is
%               []
%     draw      a model on centres: how they were chosen, a struct of
%               method ('uniform' or 'given'), m and seed
%     info      the training report of VEMO_TRAIN, its second output, with
%               the certificate: objective, gap (the duality gap of the
%               final coefficients: the objective lies at most this far
%               above its minimum), status ('optimal', 'iteration_cap',
%               'stalled' or 'no_certificate' for 'converge'), iterations,
%               products; see help vemo_train
%
%   The module is called with the classes that have training points,
%   numbered 1..C in the order of the class list.
%
%   Warnings (with identifiers, for warning('off', ID)):
%     vemo:notOptimal    'converge' stopped before its gap met the
%                        tolerance (status not 'optimal'; always so for
%                        lambda 0, which has no certificate)
%     vemo:usingCenters  the exact model's Gram matrix cannot be had, and
%                        the model is trained on 2000 centres instead
%     vemo:lowESS        the weights' effective sample size,
%                        1 / sum(w.^2) of the normalised weights, is below
%                        10 % of N: the model rests on few points
%     vemo:oneClass      the training labels are all of one class: the
%                        model predicts it everywhere, with probability 1
%     vemo:sigmaScale    the 'Sigma' given makes the Gram matrix of the
%                        training points nearly the identity (for half of
%                        the points no other one has a kernel value above
%                        1e-4; the probabilities of new points stay near
%                        1/C) or nearly constant (half of its off-diagonal
%                        entries lie within 1e-3 of 1, a width above about
%                        22 times the median distance; only a lambda far
%                        below the default separates the classes).  The
%                        message names the bounds of the width on these
%                        points.  The median rule never warns.
%     and any warning of the module, with its identifier.
%
%   Errors (raised, so try/catch works; identifiers for the catch):
%     vemo:badGram       K is not a real, non-empty numeric matrix
%     vemo:notSquare     K is not square
%     vemo:tooSmall      K (or X) has fewer than 3 rows
%     vemo:notFinite     K has NaN or Inf entries
%     vemo:notSymmetric  K is not symmetric to the tolerance above
%     vemo:badInput      X is not a real finite matrix (raw inputs)
%     vemo:labelCount    the number of labels is not N
%     vemo:badLabels     labels of another type, NaN, missing or undefined
%                        labels, labels not in 'Classes'
%     vemo:badClasses    'Classes' with repeats, or numbers for text labels
%                        (or the other way round)
%     vemo:badLambda     'Lambda' not a finite scalar >= 0
%     vemo:badNewton     'Newton' not a whole number >= 0
%     vemo:badWeights    'Weights' of the wrong length, negative, NaN or
%                        all 0
%     vemo:badSigma      'Sigma' not a positive finite scalar
%     vemo:badKind       an unknown 'Kernel'
%     vemo:badCenters    'Centers' not a whole number from 0 to N, more
%                        centres than distinct points, 'CenterPoints' not a
%                        real finite matrix of d columns, two centres
%                        equal, or both options given
%     vemo:badScale      points X whose squared distances overflow or
%                        underflow (VEMO_KERNEL's check)
%     vemo:badOption     an unknown option name, an odd number of option
%                        arguments, a bad 'Method', 'Tolerance',
%                        'MaxIterations' or 'Standardize', or 'Sigma' or
%                        'Standardize' without 'Kernel'
%     and the module's refusals, raised with its identifiers and
%     messages:
%     vemo:gramZero      K is all zeros
%     vemo:badScale      K at a scale the arithmetic cannot train (row
%                        sums subnormal or overflowing), or a non-finite
%                        value arose in training
%     vemo:notPSD        K is not positive semi-definite ('converge' met
%                        negative curvature): no model
%     vemo:tooLarge      N above 46340, the module's limit
%     vemo:outOfMemory   the module could not allocate its buffers
%     vemo:trainFailed   the call of the module itself failed (no module on
%                        the path, or one older than these files)
%   Ctrl-C stops the training; the variable the model was to be assigned
%   to keeps its value.
%
%   Example:
%     X = [randn(50, 2) + 1; randn(50, 2) - 1];
%     y = [repmat({'up'}, 50, 1); repmat({'down'}, 50, 1)];
%     model = vemo_fit(X, y, 'Kernel', 'rbf', 'Lambda', 1e-3);
%     labels = vemo_classify(model, [0.8 1.1; -1.2 -0.7])
%   or with a Gram matrix of your own:
%     model = vemo_fit(vemo_kernel(X, [], 'rbf', 1), y, 'Lambda', 1e-3);
%     labels = vemo_classify(model, vemo_kernel(X, [0.8 1.1; -1.2 -0.7], 'rbf', 1))
%
%   See also VEMO_CLASSIFY, VEMO_CV, VEMO_KERNEL, VEMO_WEIGHTS, VEMO_TRAIN.

who = 'vemo_fit';
if nargin < 2
  error('vemo:badOption', 'vemo_fit: give the Gram matrix K (or the points X with ''Kernel'') and the labels.');
end
opts = vemo_options(vemo_training_options(struct('Classes', [], 'Kernel', 'precomputed', ...
                                                 'Sigma', [], 'Standardize', [], ...
                                                 'Centers', [], 'CenterPoints', [], 'Seed', [], ...
                                                 'Verbose', false)), ...
                    varargin, who);
raw = vemo_raw_inputs(opts, who);
if raw.on
  [X, center, scale] = vemo_points(K, raw.standardize, who);
  N = size(X, 1);
  if ~isempty(opts.Sigma) && (~isnumeric(opts.Sigma) || ~isreal(opts.Sigma) || ...
       ~isscalar(opts.Sigma) || ~isfinite(opts.Sigma) || ~(opts.Sigma > 0))
    error('vemo:badSigma', 'vemo_fit: ''Sigma'' must be a positive finite scalar.');
  end
else
  K = vemo_check_gram(K, who, 'K');
  N = size(K, 1);
end
[codes, coding] = vemo_label_codes(labels, N, opts.Classes, who);
s = vemo_training_settings(opts, N, who);
s.verbose = checked_verbose(opts.Verbose, who);
vemo_warn_one_class(codes, coding, who);
if raw.on
  if s.verbose && (~isempty(opts.Centers) || ~isempty(opts.CenterPoints))
    fprintf('%s: choosing the centres among %d points\n', who, N);
  end
  centres = vemo_centres(opts, X, center, scale, who);
else
  centres = vemo_centres(opts, [], [], [], who);
end
if centres.on
  if strcmp(s.method, 'schedule')
    error('vemo:badOption', '%s: a model on centres is trained by ''Method'' ''converge'' only.', who);
  end
  sigma = [];
  if strcmp(raw.kernel, 'rbf')
    sigma = double(opts.Sigma);
    if isempty(sigma)
      sigma = vemo_median_distance(X);
    end
  elseif ~any(strcmp(raw.kernel, {'linear'}))
    error('vemo:badKind', '%s: unknown kernel ''%s''; use ''rbf'' or ''linear''.', who, raw.kernel);
  end
  vemo_check_scale(max(max(X(:)), -min(X(:))), size(X, 2), who, 'X');
  if ~isempty(sigma)
    vemo_check_width(sigma, who, '''Sigma''');
  end
  if s.verbose
    fprintf('%s: training on %d points and %d centres\n', who, N, size(centres.points, 1));
  end
  model = vemo_train_model(X, codes, coding, s, who, centres.points, raw.kernel, sigma);
  model = vemo_raw_model(model, raw.kernel, sigma, [], center, scale);
  model.centers = centres.points;
  model.draw = centres.draw;
  vemo_warn_not_optimal(model, who);
  return;
end
if raw.on
  [K, sigma] = vemo_kernel(X, [], raw.kernel, double(opts.Sigma));
  if ~isempty(opts.Sigma) && strcmp(raw.kernel, 'rbf')
    vemo_warn_sigma_scale(X, sigma, who, raw.scale_name);
  end
end
model = vemo_train_model(K, codes, coding, s, who);
if raw.on
  model = vemo_raw_model(model, raw.kernel, sigma, X, center, scale);
end
vemo_warn_not_optimal(model, who);
end

function verbose = checked_verbose(verbose, who)
% 'Verbose', true or false.
if ~(islogical(verbose) || isnumeric(verbose)) || ~isscalar(verbose) || ~(verbose == 0 || verbose == 1)
  error('vemo:badOption', '%s: ''Verbose'' is true or false.', who);
end
verbose = logical(verbose);
end
