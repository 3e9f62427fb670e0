#include "testsupport/install_root.h"

#include "win/install_root.h"

namespace testsupport {

std::filesystem::path buildRoot() { return KAVO_TESTSUPPORT_BUILD_ROOT; }
std::filesystem::path buildLibraryDir() { return KAVO_TESTSUPPORT_LIB_DIR; }
std::filesystem::path buildProgramDir() { return KAVO_TESTSUPPORT_BIN_DIR; }

InstallRootScope::InstallRootScope(const std::filesystem::path& root)
    : previous_(win::installRoot()) {
    win::setInstallRoot(root);
}

InstallRootScope::~InstallRootScope() { win::setInstallRoot(previous_); }

}  // namespace testsupport
