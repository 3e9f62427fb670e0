// Install roots for tests. The install root is process-wide (win::setInstallRoot), so a test
// sets it through a scope object that puts the previous root back when it ends.
//
// - TempRoot: a fresh TempFolder used as the install root; the usual fixture member for a
//   test that writes INI files, registry keys or named objects. Declare it before the members
//   that use the root, so they are gone before the folder is removed. Such a root is a
//   simulated PC: while it lives, the process reaches no system bus (testsupport/system_bus.h).
// - InstallRootScope: any folder as the install root (a root below a TempFolder, beside the
//   test's other folders).
// - BuildRootScope: the build tree's root, where the build registered every component, for
//   tests that create components by ProgID.
// The build tree's root, lib/ and bin/ are in testsupport/build_paths.h.
#pragma once

#include <filesystem>
#include <string>

#include "testsupport/build_paths.h"
#include "testsupport/system_bus.h"
#include "testsupport/temp_folder.h"

namespace testsupport {

class InstallRootScope {
  public:
    explicit InstallRootScope(const std::filesystem::path& root);
    ~InstallRootScope();
    InstallRootScope(const InstallRootScope&) = delete;
    InstallRootScope& operator=(const InstallRootScope&) = delete;

  private:
    std::filesystem::path previous_;
};

class BuildRootScope : public InstallRootScope {
  public:
    BuildRootScope() : InstallRootScope(buildRoot()) {}
};

class TempRoot {
  public:
    explicit TempRoot(const std::string& tag = "root")
        : folder_(tag), scope_(folder_.path()), noBus_(folder_.path()) {}

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return folder_ / relative;
    }

  private:
    TempFolder folder_;
    InstallRootScope scope_;
    NoSystemBusScope noBus_;
};

}  // namespace testsupport
