/*
 * Checks, matches and builds archive entry names as plain text. An entry name is turned into a
 * relative path or refused, or is tested against a list of patterns; in the other direction a
 * source pattern is split and its folder part becomes the front of an entry name. The helpers that
 * split text return views into the caller's text, so they are valid no longer than that text.
 */
#include "entry_names.h"

namespace zipctl {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool hasDrive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The steps of a path text, split at either separator, empty steps left out.
std::vector<std::string_view> stepsOf(std::string_view text) {
    std::vector<std::string_view> steps;
    size_t from = 0;
    // The loop runs one past the end so that the last step is stored too; the size test comes
    // first and keeps text[at] in range.
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || isSeparator(text[at])) {
            if (at > from) steps.push_back(text.substr(from, at - from));
            from = at + 1;
        }
    }
    return steps;
}

std::string_view baseName(std::string_view name) {
    while (!name.empty() && isSeparator(name.back())) name.remove_suffix(1);
    for (size_t at = name.size(); at > 0; --at)
        if (isSeparator(name[at - 1])) return name.substr(at);
    return name;
}

}  // namespace

std::optional<std::filesystem::path> safeRelativePath(std::string_view entryName) {
    if (entryName.empty() || isSeparator(entryName.front()) || hasDrive(entryName))
        return std::nullopt;
    // Used as a C string, a name with an embedded NUL would end there, and the path used would
    // differ from the one checked.
    if (entryName.find('\0') != std::string_view::npos) return std::nullopt;
    std::filesystem::path out;
    for (std::string_view step : stepsOf(entryName)) {
        // Refused even where the path would stay inside, as in "a/../b".
        if (step == "..") return std::nullopt;
        if (step == ".") continue;
        out /= std::string(step);
    }
    // Names such as "." or "./." leave no step to write to.
    if (out.empty()) return std::nullopt;
    return out;
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    // Iterative match with one backtrack point for the last '*'.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    // On a mismatch the last '*' takes in one more character and matching resumes after it. With
    // "*ab" and "aab", 'b' fails against the second 'a', so p returns to 1 and n to 1, and "ab"
    // then matches.
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool entrySelected(const std::vector<std::string>& patterns, std::string_view entryName) {
    if (patterns.empty()) return true;
    for (const std::string& raw : patterns) {
        std::string_view pattern = raw;
        // "./a.txt" becomes "a.txt", which has no folder and so also takes "sub/a.txt".
        while (pattern.size() >= 2 && pattern[0] == '.' && isSeparator(pattern[1]))
            pattern.remove_prefix(2);
        if (pattern == "*.*" || pattern == "*") return true;
        const bool withFolder = pattern.find_first_of("/\\") != std::string_view::npos;
        if (withFolder) {
            std::string a(pattern), b(entryName);
            // wildcardMatch compares separators as ordinary characters, so both sides are brought
            // to '/' first.
            for (char& c : a) c = c == '\\' ? '/' : c;
            for (char& c : b) c = c == '\\' ? '/' : c;
            if (wildcardMatch(a, b)) return true;
        } else if (wildcardMatch(pattern, baseName(entryName))) {
            return true;
        }
    }
    return false;
}

SourceSpec splitSource(std::string_view pattern) {
    size_t cut = pattern.find_last_of("/\\");
    if (cut == std::string_view::npos) {
        // "C:*.txt" splits into "C:" and "*.txt".
        if (hasDrive(pattern)) return {std::string(pattern.substr(0, 2)), std::string(pattern.substr(2))};
        return {"", std::string(pattern)};
    }
    // The separator stays with the folder, which keeps the root "\" distinct from no folder at
    // all.
    return {std::string(pattern.substr(0, cut + 1)), std::string(pattern.substr(cut + 1))};
}

std::string entryNameFor(std::string_view folder, std::string_view fileName, bool preservePaths) {
    if (!preservePaths) return std::string(fileName);
    if (hasDrive(folder)) folder.remove_prefix(2);
    std::string out;
    for (std::string_view step : stepsOf(folder)) {
        // ".." is dropped, not resolved: "C:\data\..\logs\" with "a.txt" gives "data/logs/a.txt".
        if (step == "." || step == "..") continue;
        out.append(step);
        out += '/';
    }
    out.append(fileName);
    return out;
}

bool hasWildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

}  // namespace zipctl
