// File dialog rules: filters, the default extension, path-must-exist and file-must-exist.
#include "ui/file_dialog.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"

namespace ui {

namespace fs = std::filesystem;

// Splits pairs of label and patterns: "Text|*.txt;*.log|All|*.*||" gives "Text" with two patterns
// and "All" with one. The closing bars leave one empty part without a partner, which the pair loop
// does not reach.
std::vector<FileFilter> parseFileFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part counts even when the string lacks its closing bars.
    if (!part.empty()) parts.push_back(part);
    std::vector<FileFilter> out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        FileFilter f{parts[i], {}};
        std::string pattern;
        // The added ';' flushes the last pattern through the same branch as the others; empty ones
        // are dropped.
        for (char c : parts[i + 1] + ";") {
            if (c == ';') {
                if (!pattern.empty()) f.patterns.push_back(pattern);
                pattern.clear();
            } else {
                pattern += c;
            }
        }
        out.push_back(std::move(f));
    }
    return out;
}

bool matchesPattern(const std::string& name, const std::string& pattern) {
    // Iterative wildcard match with one back-track point for '*'.
    std::size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || base::ansiToLower(pattern[p]) == base::ansiToLower(name[n]))) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing; its place and the name's are kept for a later
            // retry.
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            // On a mismatch the last star takes one more character and the rest is tried again.
            // With "*.txt" and "a.b.txt", the first dot fails at 'b', and the star grows until it
            // covers "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so what is left of the pattern may only have been stars.
    return p == pattern.size();
}

// The checks run in order and the first that fails sets the refusal; path is filled only when all
// pass.
FileChoice checkFileChoice(const FileDialogOptions& dialog, const fs::path& folder,
                           const std::string& name) {
    FileChoice choice;
    if (name.empty()) {
        choice.refusal = "Please enter a file name.";
        return choice;
    }
    fs::path path = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
    std::error_code ec;
    // Tested before the extension is added, so the name of an existing folder "docs" is refused
    // rather than turned into "docs.txt".
    if (fs::is_directory(path, ec)) {
        choice.refusal = name + "\nis a folder.";
        return choice;
    }
    // Only a name without an extension gets the default: with "txt", "report" becomes "report.txt"
    // while "report.log" stays.
    if (!dialog.defaultExtension.empty() && !path.has_extension())
        path += "." + dialog.defaultExtension;
    const bool parentExists = fs::is_directory(path.parent_path(), ec);
    // fileMustExist includes the folder check, so a missing folder gets its own message instead of
    // "File not found".
    if ((dialog.pathMustExist || dialog.fileMustExist) && !parentExists) {
        choice.refusal =
            path.string() + "\nPath does not exist.\nPlease verify the correct path was given.";
        return choice;
    }
    if (dialog.fileMustExist && !fs::is_regular_file(path, ec)) {
        choice.refusal = path.filename().string() +
                         "\nFile not found.\nPlease verify the correct file name was given.";
        return choice;
    }
    choice.path = path;
    return choice;
}

std::optional<std::vector<FolderEntry>> listFolder(const fs::path& folder,
                                                   const std::string& filter) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // No value means the folder could not be opened, as when it does not exist. One closed to the
    // user gives an empty list instead, because of skip_permission_denied.
    if (ec) return std::nullopt;
    const std::vector<FileFilter> filters = parseFileFilter(filter);
    std::vector<FolderEntry> folders, files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Folders are listed whatever the filter says, so the user can still move through them.
        if (it->is_directory(ec)) {
            folders.push_back({name, true});
            continue;
        }
        // Only the first filter is applied; without a filter, or with one that has no patterns,
        // every file is listed.
        bool matches = filters.empty() || filters.front().patterns.empty();
        if (!filters.empty())
            for (const std::string& pattern : filters.front().patterns)
                matches = matches || matchesPattern(name, pattern);
        if (matches) files.push_back({name, false});
    }
    // Compares the plain characters, so "Z" comes before "a".
    const auto byName = [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    // Folders and files were sorted apart so that all folders come first.
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

}  // namespace ui
