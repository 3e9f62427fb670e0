/*
 * Makes temp file names from up to three prefix characters, a 16-bit hex number and ".TMP".
 * createTempFile also creates the empty file and returns an error code. getTempFileName goes
 * through it when unique is 0; for another value it only forms the name and creates nothing.
 * getTempFileName and getTempPath write the platform's form of the path to the caller's buffer and
 * report failures through the last error.
 */
#include "win/temp_file.h"

#include "temp_replace.h"
#include "win/error.h"
#include "win/install_root.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace win {
namespace {

constexpr uint32_t kMaxPath = 260;

// Prefix "setup" and number 0x1A2B give "set1A2B.TMP". The mask keeps the number to four digits,
// which fit in hex with their NUL.
std::filesystem::path tempName(const std::filesystem::path& folder, std::string_view prefix,
                               uint32_t number) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number & 0xFFFFu);
    return folder / (std::string(prefix.substr(0, 3)) + hex + ".TMP");
}

// A start that differs between processes and between calls, so callers rarely collide.
uint32_t startNumber() {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The multiplication spreads neighbouring process ids over the low 16 bits, the only ones
    // createTempFile uses.
    return uint32_t(uint64_t(now) ^ (uint64_t(::getpid()) * 2654435761u));
}

}  // namespace

uint32_t createTempFile(const std::filesystem::path& folder, std::string_view prefix,
                        std::filesystem::path& out) {
    std::filesystem::path dir = folder.empty() ? tempDirectory() : folder;
    uint32_t start = startNumber();
    // Tries each 16-bit number once, wrapping at the top: after 0xFFFF comes 0, which is skipped,
    // then 1.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint32_t number = (start + i) & 0xFFFFu;
        // getTempFileName returns the number and uses 0 for failure, so no file may get it.
        if (number == 0) continue;
        std::filesystem::path candidate = tempName(dir, prefix, number);
        // O_EXCL makes the check and the creation one step, so two processes cannot both be given
        // the same name.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            out = candidate;
            return ERROR_SUCCESS;
        }
        if (errno == EEXIST) continue;
        // With O_CREAT a missing file is no error, so ENOENT means that the folder is missing.
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND : storage::errorFromErrno(errno);
    }
    return ERROR_FILE_EXISTS;
}

uint32_t getTempPath(uint32_t size, char* buffer) {
    std::string path = fromNativePath(tempDirectory()) + "/";
    // A path of 10 characters needs a size of 11. With less, nothing is written and 11 is
    // returned; on success the result is 10, without the NUL.
    if (!buffer || path.size() + 1 > size) {
        setLastError(ERROR_INSUFFICIENT_BUFFER);
        return uint32_t(path.size() + 1);
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    setLastError(ERROR_SUCCESS);
    return uint32_t(path.size());
}

uint32_t getTempFileName(const char* folder, const char* prefix, uint32_t unique,
                         char* buffer) {
    if (!folder || !buffer) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::filesystem::path dir = toNativePath(folder);
    std::string_view pre = prefix ? prefix : "";
    std::filesystem::path path;
    uint32_t number = unique & 0xFFFFu;
    if (unique == 0) {
        uint32_t rc = createTempFile(dir, pre, path);
        if (rc != ERROR_SUCCESS) {
            setLastError(rc);
            return 0;
        }
        std::string name = path.filename().string();
        // createTempFile returns the path only, so the number is read back from the name: with
        // prefix "ab", "ab1F.TMP" leaves "1F.TMP", and stoul stops at the dot with 31.
        number = uint32_t(std::stoul(name.substr(std::min<size_t>(pre.size(), 3)), nullptr, 16));
    } else {
        path = tempName(dir, pre, number);
    }
    std::string text = fromNativePath(path);
    if (text.size() + 1 > kMaxPath) {
        // Only a file created by this call is removed; with a given unique the name may belong to
        // somebody else's file.
        if (unique == 0) std::filesystem::remove(path);
        setLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    setLastError(ERROR_SUCCESS);
    return number;
}

}  // namespace win
