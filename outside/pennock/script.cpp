// The Pennock stand-ins' script and record (contract in script.h).
#include "script.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "win/ini_file.h"
#include "win/install_root.h"

namespace pennock {

int32_t scriptInt(const char* section, const char* key, int32_t defaultValue) {
    return win::IniFile("PENNOCK.INI").getInt(section, key, defaultValue);
}

std::string scriptText(const char* section, const char* key, const char* defaultValue) {
    return win::IniFile("PENNOCK.INI").getString(section, key, defaultValue);
}

// One line appended under a lock, so the library and the programs never interleave.
void record(const std::string& name, const std::vector<std::string>& arguments) {
    std::string line = name;
    for (const std::string& argument : arguments) line += "|" + argument;
    line += "\n";
    std::string path = (win::windowsDirectory() / "PENNOCK.LOG").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::flock(fd, LOCK_EX);
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace pennock
