## [X, labels, test] = digits_split (source_dir)
##
## The digits of data/digits.csv.gz (64 pixels, labels 1..10) and the
## split every benchmark uses: every third image of each class is a test
## image (test is true there).
function [X, labels, test] = digits_split (source_dir)
  addpath (fullfile (source_dir, "examples"));
  raw = read_digits (fullfile (source_dir, "data", "digits.csv.gz"));
  X = raw(:, 1:64);
  labels = raw(:, 65) + 1;
  test = false (size (labels));
  for c = unique (labels)'
    idx = find (labels == c);
    test(idx(3:3:end)) = true;
  endfor
endfunction
