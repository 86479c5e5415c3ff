## alpha = vemo_train_plain (K, labels, lambda, newton_iter, w)
##
## The training algorithm of the vemo_train module written as plain
## vectorized Octave, the way a user would write it for speed: 10 gradient
## steps, then newton_iter Newton steps, each taken in full, each system
## solved by conjugate gradients on the normal equations (at most 500
## passes, stopping once a step is shorter than 0.001).  K is the N x N
## matrix the trainer works on (for a non-symmetric input that is the
## transpose of what the module was given), labels the class numbers 1..C,
## w the N sample weights (default 1/N each).  The step bound is the largest
## absolute row sum of K; a solve ends early when the direction has no
## curvature left.  Written from the algorithm, not from the C++ source, so
## that a fault in either shows as a mismatch: the Octave tests check the
## module against it where the module's safeguards do not act, and the
## benchmarks time the module against it.
function alpha = vemo_train_plain (K, labels, lambda = 0.01, newton_iter = 3, w = [])
  N = columns (K);
  labels = fix (labels(1:N));
  labels = labels(:).';
  C = max (labels);
  if (isempty (w))
    w = ones (1, N) / N;
  else
    w = w(:).';
  endif

  Y = zeros (C, N);
  Y(labels + C * (0:N-1)) = 1;
  Q = (lambda / N) * (Y * Y.');
  bound = max (sum (abs (K), 2));
  eta = 1 / bound;

  alpha = (Y .* w - 1 / C) * eta;
  for it = 1:10
    P = column_softmax (alpha * K);
    alpha -= ((P - Y) .* w + Q * alpha) * eta;
  endfor
  P = column_softmax (alpha * K);

  own = sum (P .* Y, 1);
  X = (((Y - 1 / C) * (-2 / bound ^ 2)) ./ own) * K;
  for it = 1:newton_iter
    X = newton_solve (P, K, Y, Q, w, alpha, X);
    alpha -= X;
    P = column_softmax (alpha * K);
  endfor
endfunction

function P = column_softmax (F)
  P = exp (F - max (F, [], 1));
  P ./= sum (P, 1);
endfunction

## (A - sum (P .* A)) .* w .* P: the weighted softmax curvature, per column.
function T = curve (A, P, w)
  T = (A - sum (P .* A, 1)) .* w .* P;
endfunction

function X = newton_solve (P, K, Y, Q, w, alpha, X)
  R = (P - Y) .* w + Q * alpha - curve (X * K, P, w) - Q * X;
  D = curve (R, P, w) * K + Q * R;
  gamma = norm (D, "fro");
  for k = 1:500
    V = curve (D * K, P, w) + Q * D;
    nu = norm (V, "fro");
    if (! (nu > 0) || ! isfinite (nu))
      break;
    endif
    a = (gamma / nu) ^ 2;
    step = a * D;
    X += step;
    R -= a * V;
    if (0.001 > norm (step, "fro"))
      break;
    endif
    S = curve (R, P, w) * K + Q * R;
    gamma_next = norm (S, "fro");
    D = (gamma_next / gamma) ^ 2 * D + S;
    gamma = gamma_next;
  endfor
endfunction
