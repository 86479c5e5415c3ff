function p = vemo_progress(p, level, units, format, varargin)
%VEMO_PROGRESS One progress line, with the time so far.
%   P = VEMO_PROGRESS(P, LEVEL, UNITS, FORMAT, ...) counts UNITS more work
%   done in the state P of VEMO_PROGRESS_START and prints 'WHO: ' and the
%   line of FORMAT and its values, the seconds elapsed being the last value
%   of FORMAT.  A line of level 2 prints at 'Verbose' 2; a line of level 1
%   prints at 'Verbose' 2, and at 1 once the work done so far shows that
%   the call will take longer than its threshold.
p.done = p.done + units;
elapsed = toc(p.start);
if p.level == 1 && ~p.on && p.done > 0 && p.total > 0
  p.on = elapsed * p.total / p.done > p.seconds;
end
if p.level >= level && p.on
  fprintf('%s: %s\n', p.who, sprintf(format, varargin{:}, elapsed));
end
end
