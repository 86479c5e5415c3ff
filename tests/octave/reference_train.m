## alpha = reference_train (K, labels, lambda, newton_iter, w)
##
## The training algorithm of the module written out in plain Octave, for
## small problems: 10 gradient steps, then newton_iter Newton steps, each
## solved by CGLS with at most 500 passes and a step-length tolerance of
## 0.001.  K is the matrix the trainer works on (for a non-symmetric input
## that is the transpose of what the module was given), labels the class
## numbers 1..C, w the N weights.  Written from the algorithm, not from the
## C++ source, so that a fault in either shows as a mismatch.
function alpha = reference_train (K, labels, lambda, newton_iter, w)
  N = columns (K);
  labels = fix (labels(1:N));
  labels = labels(:).';
  C = max (labels);
  w = w(:).';
  grad_iter = 10;
  cg_iter = 500;
  cg_tol = 0.001;

  Y = zeros (C, N);
  Y(sub2ind ([C, N], labels, 1:N)) = 1;
  Q = (lambda / N) * (Y * Y.');
  g = max (sum (abs (K), 2));
  eta = 1 / g;

  alpha = (Y .* w - 1 / C) * eta;
  for it = 1:grad_iter
    P = softmax_columns (alpha * K);
    alpha -= ((P - Y) .* w + Q * alpha) * eta;
  endfor
  P = softmax_columns (alpha * K);

  ## Starting direction of the first Newton solve.
  h2 = max (sum (abs (K), 2)) ^ 2;
  own = ones (C, C) * (P .* Y);
  X = ((Y - 1 / C) * (-2 / h2) ./ own) * K;
  for it = 1:newton_iter
    X = cgls (P, K, Y, Q, w, alpha, X, cg_iter, cg_tol);
    alpha -= X;
    P = softmax_columns (alpha * K);
  endfor
endfunction

function P = softmax_columns (F)
  E = exp (F - max (F, [], 1));
  P = E ./ sum (E, 1);
endfunction

## The Newton operator's curvature term for one C x N matrix.
function T = curvature (A, P, w)
  T = (A - sum (P .* A, 1)) .* w .* P;
endfunction

function X = cgls (P, K, Y, Q, w, alpha, X, maxit, tol)
  B = (P - Y) .* w + Q * alpha;
  R = B - curvature (X * K, P, w) - Q * X;
  D = curvature (R, P, w) * K + Q * R;
  gamma = norm (D, "fro");
  for k = 1:maxit
    V = curvature (D * K, P, w) + Q * D;
    nu = norm (V, "fro");
    if (! (nu > 0) || ! isfinite (nu))
      break;   # the direction has no curvature left: X already solves
    endif
    a = (gamma / nu) ^ 2;
    X += a * D;
    R -= a * V;
    if (tol > norm (a * D, "fro"))
      break;
    endif
    S = curvature (R, P, w) * K + Q * R;
    gamma_next = norm (S, "fro");
    D = (gamma_next / gamma) ^ 2 * D + S;
    gamma = gamma_next;
  endfor
endfunction
