## run_demo (demo, folder)
##
## Runs the demo named DEMO.  A demo that draws (one that takes a folder)
## draws into FOLDER, emptied first; every file it answers must be a PNG
## image in FOLDER, and FOLDER must hold no other file.  A failure raises
## an error.
function run_demo (demo, folder)
  if (nargin (demo) == 0)
    feval (demo);
    return;
  endif
  if (exist (folder, "dir"))
    confirm_recursive_rmdir (false, "local");
    rmdir (folder, "s");
  endif
  files = feval (demo, folder);
  failures = {};
  names = {};
  if (isempty (files))
    failures{end+1} = "it names no picture";
  endif
  for i = 1:numel (files)
    [fid, msg] = fopen (files{i}, "r");
    if (fid < 0)
      failures{end+1} = sprintf ("%s: %s", files{i}, msg);
      continue;
    endif
    head = fread (fid, 8, "uint8")';
    fseek (fid, 0, "eof");
    bytes = ftell (fid);
    fclose (fid);
    ## Every PNG file starts with these 8 bytes; a picture of 600 x 450
    ## with axes and points takes some kilobytes.
    if (! isequal (head, [137 80 78 71 13 10 26 10]) || bytes < 2000)
      failures{end+1} = sprintf ("%s is not a PNG picture (%d bytes)", files{i}, bytes);
    endif
    [where, name, ext] = fileparts (files{i});
    names{end+1} = [name ext];
    if (! strcmp (where, folder))
      failures{end+1} = sprintf ("%s is not in %s", files{i}, folder);
    endif
  endfor
  listing = dir (folder);
  others = setdiff ({listing(! [listing.isdir]).name}, names);
  if (! isempty (others))
    failures{end+1} = sprintf ("%s also holds %s", folder, strjoin (others, ", "));
  endif
  if (! isempty (failures))
    error ("%s: %s", demo, strjoin (failures, "; "));
  endif
  printf ("%s wrote %s\n", demo, strjoin (files, ", "));
endfunction
