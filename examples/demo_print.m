function file = demo_print(fig, folder, name)
%DEMO_PRINT Writes a demo's figure to a PNG file and closes it.
%
%   FILE = DEMO_PRINT(FIG, FOLDER, NAME) prints the figure FIG (from
%   DEMO_FIGURE) to FOLDER/NAME.png at 100 dots per inch, 600 x 450 pixels,
%   creating FOLDER when it does not exist, closes FIG and answers the
%   file's path.

if ~exist(folder, 'dir')
  mkdir(folder);
end
file = fullfile(folder, [name '.png']);
print(fig, '-dpng', '-r100', file);
close(fig);
end
