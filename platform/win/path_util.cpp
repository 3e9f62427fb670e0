/*
 * Splits and builds paths as text alone, taking both slash kinds as separators; the string_view
 * results point into the caller's string, which must outlive them.
 */
#include "win/path_util.h"

namespace win::path_util {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::string join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && !isSeparator(out.back())) {
        // A slash is added just when dir has slashes and no backslash: "a/b" gives "a/b/x", while
        // "a" gives "a\x".
        bool slashOnly = dir.find('/') != std::string_view::npos &&
                         dir.find('\\') == std::string_view::npos;
        out += slashOnly ? '/' : '\\';
    }
    out += name;
    return out;
}

std::string_view fileName(std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view directoryOf(std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) return {};
    // Keep the separator of a root ("\x" -> "\", "C:\x" -> "C:\").
    bool root = cut == 0 || (cut == 2 && path[1] == ':');
    return path.substr(0, root ? cut + 1 : cut);
}

std::string_view extension(std::string_view path) {
    std::string_view name = fileName(path);
    // Only the file name is searched, so "a.b\c" has no extension; "x.tar.gz" gives ".gz".
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot);
}

std::string replaceExtension(std::string_view path, std::string_view newExtension) {
    std::string_view ext = extension(path);
    std::string out(path.substr(0, path.size() - ext.size()));
    out += newExtension;
    return out;
}

}  // namespace win::path_util
