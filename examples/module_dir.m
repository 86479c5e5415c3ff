## build_dir = module_dir ()
##
## The build directory the demos take the modules from: VEMO_BUILD_DIR when
## set, else build/ at the top of the source tree.  Errors if vemo_train.mex
## is not there.
function build_dir = module_dir ()
  build_dir = getenv ("VEMO_BUILD_DIR");
  if (isempty (build_dir))
    build_dir = fullfile (fileparts (mfilename ("fullpath")), "..", "build");
  endif
  build_dir = canonicalize_file_name (make_absolute_filename (build_dir));
  if (isempty (build_dir) || ! exist (fullfile (build_dir, "vemo_train.mex"), "file"))
    error ("vemo_train.mex not found in the build directory; build first (bash tools/demo.sh)");
  endif
endfunction
