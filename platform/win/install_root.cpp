/*
 * Maps Windows-style paths into a native folder tree under one root, and hands out the fixed
 * folders of that tree. The root is process-wide state behind a mutex: setInstallRoot sets it, or
 * the first installRoot call settles it from the environment or the build default. The folder
 * functions build on installRoot and try to create their folder on each call. Path conversion goes
 * to UTF-8 first, then places drive paths below the root.
 */
#include "win/install_root.h"

#include "base/text.h"
#include "build_defaults.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace win {
namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

// The root chosen by setInstallRoot, else empty: then $KAVO_ROOT or the build default.
std::filesystem::path& chosenRoot() {
    static std::filesystem::path root;
    return root;
}

// The error code keeps a failed creation from throwing; the path is returned either way.
std::filesystem::path ensure(std::filesystem::path p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return p;
}

}  // namespace

std::filesystem::path installRoot() {
    std::lock_guard lock(rootMutex());
    // The environment is read only while no root is set, so a later change to it has no effect. An
    // empty variable counts as unset.
    if (chosenRoot().empty()) {
        const char* env = std::getenv("KAVO_ROOT");
        chosenRoot() = (env && *env) ? std::filesystem::path(env)
                                     : std::filesystem::path(detail::buildInstallRoot());
    }
    return ensure(chosenRoot());
}

void setInstallRoot(const std::filesystem::path& root) {
    std::lock_guard lock(rootMutex());
    // Made absolute so that a later change of the working directory does not move the root.
    chosenRoot() = std::filesystem::absolute(root);
    ::setenv("KAVO_ROOT", chosenRoot().c_str(), 1);
}

std::filesystem::path windowsDirectory() { return ensure(installRoot() / "windows"); }
std::filesystem::path systemDirectory() { return ensure(windowsDirectory() / "system32"); }
std::filesystem::path registryDirectory() { return ensure(installRoot() / "registry"); }
std::filesystem::path runtimeDirectory() { return ensure(installRoot() / "run"); }
std::filesystem::path tempDirectory() { return ensure(installRoot() / "temp"); }

namespace {

// The mapping of a Windows-style path whose text is already the file system's UTF-8.
std::filesystem::path nativeOfUtf8(std::string p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    // A drive becomes a folder named by its lower-case letter: "C:\Temp\a.txt" maps to
    // c/Temp/a.txt under the root. The case of the rest is kept.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        char drive = char(std::tolower(static_cast<unsigned char>(p[0])));
        // Leading slashes must go, because joining an absolute path would replace the root.
        // "C:a.txt" therefore maps like "C:\a.txt".
        std::string rest = p.substr(2);
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        return installRoot() / std::string(1, drive) / rest;
    }
    return std::filesystem::path(p);
}

}  // namespace

std::filesystem::path toNativePath(std::string_view windowsPath) {
    return nativeOfUtf8(base::ansiToUtf8(windowsPath));
}

std::filesystem::path toNativePath(std::u16string_view windowsPath) {
    return nativeOfUtf8(base::utf16ToUtf8(windowsPath));
}

// Only the encoding changes; slashes and the root's folders stay, so this does not undo the drive
// mapping.
std::string fromNativePath(const std::filesystem::path& path) { return base::utf8ToAnsi(path.string()); }

}  // namespace win
