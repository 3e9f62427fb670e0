// The absolute path of a data directory, found without changing the process's current
// directory.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "commlib/platform.h"
#include "win/install_root.h"
#include "win/path_case.h"

namespace fs = std::filesystem;

namespace {

// Turns a directory text into an absolute path ending in a slash, after trimming blanks and
// trailing separators and resolving it on disk. A null or blank path means the current directory.
std::string trimmed(const char* path) {
    std::string p = path != nullptr ? path : "";
    while (!p.empty() && (std::isspace(static_cast<unsigned char>(p.back())) || p.back() == '\\' ||
                          p.back() == '/'))
        p.pop_back();
    size_t first = 0;
    while (first < p.size() && std::isspace(static_cast<unsigned char>(p[first]))) ++first;
    p.erase(0, first);
    return p;
}

}  // namespace

// A non-null *result is the caller's buffer of size bytes. A null one receives a new[] array that
// the caller must delete[], and size is then ignored.
TVLStatus tvlResolveDirectory(const char* path, char** result, uint16_t size) {
    if (result == nullptr) return TVL_INV_TYPE;
    std::string text = trimmed(path);
    if (text.empty()) text = ".";

    std::error_code ec;
    fs::path dir = win::matchPathCase(win::toNativePath(text));
    dir = fs::canonical(dir, ec);
    // canonical fails for a path that does not exist, and a plain file is refused as well.
    if (ec || !fs::is_directory(dir, ec)) return TVL_NO_FILE;

    std::string absolute = win::fromNativePath(dir);
    if (absolute.empty() || absolute.back() != '/') absolute += '/';

    if (*result != nullptr) {
        // The terminating null counts: a path of 8 characters needs a size of 9.
        if (absolute.size() + 1 > size) return TVL_INV_SIZE;
        std::memcpy(*result, absolute.c_str(), absolute.size() + 1);
        return TVL_NO_ERROR;
    }
    char* copy = new (std::nothrow) char[absolute.size() + 1];
    if (copy == nullptr) return TVL_MEM_ERR;
    std::memcpy(copy, absolute.c_str(), absolute.size() + 1);
    *result = copy;
    return TVL_NO_ERROR;
}
