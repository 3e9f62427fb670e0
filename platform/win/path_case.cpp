/*
 * Finds existing files whose names differ from the wanted path in letter case alone. matchPathCase
 * walks the path one part at a time and lists a folder just when the exact name is missing there.
 * nativeNamesEqualNoCase then decides whether an entry matches.
 */
#include "win/path_case.h"

#include <string>

#include "base/text.h"

namespace win {

namespace fs = std::filesystem;

bool nativeNamesEqualNoCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::u16string wideA = base::utf8ToUtf16(a);
    const std::u16string wideB = base::utf8ToUtf16(b);
    // Lengths are compared in UTF-16 units, so a one-unit "ß" never matches "SS".
    if (wideA.size() != wideB.size()) return false;
    for (std::size_t i = 0; i < wideA.size(); ++i) {
        // Bytes that are no UTF-8 all read as U+FFFD: they match only as the same bytes.
        if (wideA[i] == wideB[i] && wideA[i] != u'\uFFFD') continue;
        const std::string ansiA = base::utf16ToAnsi(std::u16string_view(wideA).substr(i, 1));
        const std::string ansiB = base::utf16ToAnsi(std::u16string_view(wideB).substr(i, 1));
        // '?' here is a character the code page lacks (a real '?' matched exactly above).
        if (ansiA == "?" || ansiB == "?") return false;
        if (base::ansiToUpper(ansiA[0]) != base::ansiToUpper(ansiB[0])) return false;
    }
    return true;
}

fs::path matchPathCase(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow the last link, so a dangling link counts as existing.
    if (fs::exists(fs::symlink_status(path, ec))) return path;

    fs::path matched = path.root_path();
    const fs::path relative = path.relative_path();
    auto part = relative.begin();
    const auto end = relative.end();
    for (; part != end; ++part) {
        const fs::path exact = matched / *part;
        if (*part == "." || *part == ".." || fs::exists(fs::symlink_status(exact, ec))) {
            matched = exact;
            continue;
        }
        const std::string wanted = part->string();
        fs::path found;
        // A relative path starts with an empty matched: the listing needs ".", but the result
        // stays without it.
        const fs::path folder = matched.empty() ? fs::path(".") : matched;
        for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
            if (nativeNamesEqualNoCase(it->path().filename().string(), wanted)) {
                found = matched / it->path().filename();
                break;
            }
        }
        // The loop leaves part on the missing name, so that name and the rest are appended as
        // written.
        if (found.empty()) break;
        matched = found;
    }
    for (; part != end; ++part) matched /= *part;
    return matched;
}

}  // namespace win
