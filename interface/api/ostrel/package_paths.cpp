// Path translation, full paths, file names and the write guard (contract in package_paths.h).
#include "package_paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "ostrel/ostrel.h"
#include "win/install_root.h"

namespace ostrel {

namespace fs = std::filesystem;

// Turns paths from package scripts into native ones and decides whether a target may be written.
// translatePath replaces each %NAME% by the environment variable, nativePath converts the result,
// and fullPath chains both before making the path absolute. With OUT=/tmp/x, "%OUT%\a.bin" becomes
// "/tmp/x\a.bin" and then /tmp/x/a.bin. WriteGuard compares resolved paths, so its folders must be
// allowed before targets are checked.
uint32_t translatePath(std::string_view path, std::string& out, GeneratorLogs& logs) {
    out.clear();
    std::size_t i = 0;
    while (i < path.size()) {
        const char c = path[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 == path.size()) break;  // a trailing '%' ends the path
        const std::size_t close = path.find('%', i + 1);
        if (close == std::string_view::npos) {
            logs.error("End of string found before end of environment variable!\n");
            return kOstrelUnclosedVariable;
        }
        const std::string name(path.substr(i + 1, close - i - 1));
        // An empty name, as in "%%", counts as an unknown variable and does not stand for a
        // literal percent sign.
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (!value) {
            logs.error("Can't find environment variable %s!\n", name.c_str());
            return kOstrelUnknownVariable;
        }
        // The value is not scanned again, so a percent sign inside it stays as it is.
        out.append(value, std::min(std::strlen(value), kMaxVariable));
        i = close + 1;
    }
    return 0;
}

fs::path nativePath(std::string_view translated) {
    if (!translated.empty() && translated.front() == '/') {
        std::string text(translated);
        std::replace(text.begin(), text.end(), '\\', '/');
        return fs::path(text);
    }
    return win::toNativePath(translated);
}

uint32_t fullPath(std::string_view path, bool mustExist, fs::path& out, GeneratorLogs& logs) {
    std::string translated;
    if (uint32_t result = translatePath(path, translated, logs)) {
        logs.error("Error translating File/Path!\n");
        return result;
    }
    std::error_code error;
    out = fs::absolute(nativePath(translated), error).lexically_normal();
    // An empty path is refused here, since it names no file of its own.
    if (error || translated.empty() || out.native().size() > kMaxPath) {
        logs.error("Error creating full path!\n");
        return kOstrelFullPath;
    }
    if (mustExist && !fs::exists(out, error)) {
        logs.error("Can't find file %s!\n", out.c_str());
        return kOstrelFileNotFound;
    }
    return 0;
}

// Follows std::filesystem's idea of an extension: "a.bin" passes, while ".cfg" has none and "a."
// has only a dot, so both are refused.
uint32_t fileNameOf(const fs::path& path, std::string& out, GeneratorLogs& logs) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        logs.error("Filename not found in full path!\n");
        return kOstrelNoFileName;
    }
    if (!name.has_extension() || name.extension() == ".") {
        logs.error("Filename-Extension not found in full path!\n");
        return kOstrelNoExtension;
    }
    out = name.string();
    return 0;
}

namespace {

// The target may not exist yet; weakly_canonical resolves symbolic links in the part that does and
// normalises the rest.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : real;
}

// Compares whole path components. From /pkg/out, /pkg/out/a.cfg is "a.cfg" and lies inside, but
// /pkg/outer/a.cfg is "../outer/a.cfg" and does not, although the text begins alike.
bool inside(const fs::path& target, const fs::path& folder) {
    const fs::path relative = target.lexically_relative(folder);
    if (relative.empty()) return false;
    const auto first = relative.begin();
    return *first != "..";
}

}  // namespace

void WriteGuard::allow(const fs::path& folder) { folders_.push_back(resolved(folder)); }

// Target and folders are resolved the same way, so a link that leads out of a folder is judged by
// where it points. With no folder allowed, every target is refused.
uint32_t WriteGuard::check(const fs::path& target, GeneratorLogs& logs) const {
    const fs::path real = resolved(target);
    for (const fs::path& folder : folders_)
        if (inside(real, folder)) return 0;
    logs.error("Destination %s lies outside the package's folders; nothing written!\n",
               target.c_str());
    return kOstrelWriteOutsidePackage;
}

}  // namespace ostrel
