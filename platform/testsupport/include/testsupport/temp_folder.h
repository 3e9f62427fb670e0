// Scratch space for tests. A TempFolder is a fresh, empty folder made for one test object
// and removed with everything below it when the object goes (read-only folders a test left
// behind included). Its name holds a tag, the process id and a random part made by mkdtemp,
// so parallel test processes, and several folders in one test, never share a folder, and a
// folder left by a crashed run is never reused. Names stay short: a Unix socket below one
// (mailslots, the simulated USB driver) must fit the socket address.
//
// Use: `testsupport::TempFolder dir_{"trace"};` as a fixture member, then dir_.path() or
// dir_ / "file". For an install root, see install_root.h.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
  public:
    // `tag` says whose folder it is ("kernel", "api") and shows in its name.
    explicit TempFolder(const std::string& tag = "test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return path_ / relative;
    }

  private:
    std::filesystem::path path_;
};

// Removes a folder tree, first giving the owner back the rights a test took away; true when
// nothing is left of it.
bool removeTree(const std::filesystem::path& folder);

}  // namespace testsupport
