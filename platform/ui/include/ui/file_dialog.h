// Open and save file dialogs: what the caller asks for and the checks a chosen name must
// pass before the dialog ends. The dialogs browse the folders of the machine the program runs
// on; paths are native paths of this machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/windows.h"

namespace ui {

struct FileFilter {
    std::string name;                   // "Report File"
    std::vector<std::string> patterns;  // "*.rpt"
};

// "Report File|*.rpt||" (name and pattern list, ';' between patterns, "||" at the end).
std::vector<FileFilter> parseFileFilter(const std::string& filter);
// Whether a file name matches a pattern ("*" and "?", without regard to case).
bool matchesPattern(const std::string& fileName, const std::string& pattern);

struct FileDialogOptions {
    bool save = false;
    const Window* owner = nullptr;
    std::string defaultExtension;  // "rpt", added to a name that has none
    std::string filter;            // "Name|*.ext||"
    std::string initialName;
    std::filesystem::path initialFolder;  // empty: the current folder
    bool pathMustExist = false;
    bool fileMustExist = false;
    bool hideReadOnly = false;
    bool overwritePrompt = false;
};

// The outcome of a name the user chose: the full path, or why the dialog stays open.
struct FileChoice {
    std::optional<std::filesystem::path> path;
    std::string refusal;
};

// `name` is what the user typed or picked, relative to `folder` unless absolute.
FileChoice checkFileChoice(const FileDialogOptions& dialog, const std::filesystem::path& folder,
                           const std::string& name);

// One entry of a folder as a file dialog lists it.
struct FolderEntry {
    std::string name;
    bool folder = false;
};
// The sub-folders and the files matching `filter` of a folder, folders first, each group in
// name order; nothing when the folder cannot be read.
std::optional<std::vector<FolderEntry>> listFolder(const std::filesystem::path& folder,
                                                   const std::string& filter);

}  // namespace ui
