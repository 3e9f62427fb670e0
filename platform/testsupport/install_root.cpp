/*
 * Swaps the process's install root for the scope's lifetime; nested scopes must end in reverse
 * order.
 */
#include "testsupport/install_root.h"

#include "win/install_root.h"

namespace testsupport {

InstallRootScope::InstallRootScope(const std::filesystem::path& root)
    : previous_(win::installRoot()) {
    win::setInstallRoot(root);
}

InstallRootScope::~InstallRootScope() { win::setInstallRoot(previous_); }

}  // namespace testsupport
