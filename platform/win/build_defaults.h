// Where the layer looks when nothing says otherwise: the build tree's install root (no
// KAVO_ROOT) and library folder (no KAVO_LIBRARY_PATH). The build writes them into a source
// of their own (build_defaults.cpp.in) so that the tree's folder is compiled into nothing
// else: a clone in another folder then compiles every other source of the layer alike and
// finds it in the compiler cache.
#pragma once

namespace win::detail {

const char* buildInstallRoot();
const char* buildLibraryPath();

}  // namespace win::detail
