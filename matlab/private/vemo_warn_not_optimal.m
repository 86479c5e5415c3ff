function vemo_warn_not_optimal(model, who)
%VEMO_WARN_NOT_OPTIMAL The warning 'vemo:notOptimal' for an uncertified model.
%   VEMO_WARN_NOT_OPTIMAL(MODEL, WHO) warns when MODEL was trained by the
%   converging method and its status is not 'optimal': its duality gap did
%   not meet the tolerance, so its objective may lie above the minimum.
if ~strcmp(model.method, 'converge') || strcmp(model.info.status, 'optimal')
  return;
end
switch model.info.status
  case 'iteration_cap'
    hint = 'it reached ''MaxIterations''; raise it';
  case 'stalled'
    hint = 'the objective stopped falling first; a larger ''Tolerance'' may be all that rounding allows';
  case 'no_certificate'
    hint = 'with lambda 0 there is no duality gap to certify it';
  otherwise
    hint = 'see help vemo_train';
end
warning('vemo:notOptimal', ...
        ['%s: the model is not certified optimal: status ''%s'', duality gap %g against ' ...
         '%g (the tolerance %g times the objective %g); %s.'], ...
        who, model.info.status, model.info.gap, model.tolerance * model.info.objective(end), ...
        model.tolerance, model.info.objective(end), hint);
end
