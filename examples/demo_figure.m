function fig = demo_figure()
%DEMO_FIGURE An invisible figure of 6 x 4.5 inches for a demo's picture.
%
%   FIG = DEMO_FIGURE() opens a figure that is not shown, so that the demos
%   draw the same way in a desktop session and with no display at all
%   (MATLAB with -nodisplay, octave-cli).  DEMO_PRINT writes it to a PNG
%   file and closes it.  octave-cli draws through gnuplot, and its PNG
%   files through Ghostscript (the Debian packages gnuplot-nox and
%   ghostscript; bash tools/deps.sh installs them); the warning that Octave
%   gives when it uses gnuplot is not shown.

muted = warning('off', 'Octave:gnuplot-graphics');
try
  fig = figure('Visible', 'off');
catch err
  warning(muted);
  error('vemo:noGraphics', ...
        ['the demos draw their pictures in an invisible figure, and this host has no ' ...
         'graphics toolkit for one (%s); in octave-cli install gnuplot and Ghostscript ' ...
         '(bash tools/deps.sh does)'], err.message);
end
warning(muted);
set(fig, 'PaperUnits', 'inches', 'PaperPosition', [0 0 6 4.5]);
end
