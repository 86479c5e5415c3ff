function p = vemo_progress_start(who, level, total, seconds)
%VEMO_PROGRESS_START The state of a call's progress lines.
%   P = VEMO_PROGRESS_START(WHO, LEVEL, TOTAL, SECONDS) starts the clock of
%   the progress lines of WHO at the level LEVEL ('Verbose': 0 none; 1 the
%   lines of level 1 once the call looks like taking more than SECONDS; 2
%   every line, from the start).  TOTAL is the work the call will do, in
%   the units that VEMO_PROGRESS counts done (trainings, folds); the share
%   done so far tells at level 1 whether the whole call will take long.  A
%   call of TOTAL 0 prints nothing at level 1.
p = struct('who', who, 'level', double(level), 'total', total, 'done', 0, ...
           'seconds', seconds, 'start', tic(), 'on', double(level) >= 2);
end
