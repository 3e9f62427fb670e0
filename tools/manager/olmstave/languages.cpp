// The language table and the language library.
#include "languages.h"

#include <algorithm>

#include "win/ini_file.h"

namespace olmstave {
namespace {

// A text as the file holds it (unquoted by the reader): \n stands for a line break.
std::string resourceText(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Only a backslash directly followed by n is replaced; any other backslash, including one
        // at the very end, is kept as it is.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

}  // namespace

const Language& languageOf(uint32_t lang) {
    // The value doubles as the index, so the rows of kLanguages must stay in LANG order. A value
    // of 25, for example, selects row 14.
    return kLanguages[lang < kLanguageCount ? lang : kDefaultLanguage];
}

std::vector<Language> languagesInComboOrder() {
    std::vector<Language> all(kLanguages.begin(), kLanguages.end());
    // The comboOrder values run from 1 to 19 without duplicates, so the unstable sort still gives
    // one fixed order.
    std::sort(all.begin(), all.end(),
              [](const Language& a, const Language& b) { return a.comboOrder < b.comboOrder; });
    return all;
}

std::filesystem::path languageLibraryPath(const std::filesystem::path& programFolder,
                                          const Language& language) {
    return programFolder / "Lang" / (std::string("Olmstave_") + language.code + ".res");
}

std::optional<LanguageLibrary> LanguageLibrary::load(const std::filesystem::path& file) {
    std::error_code ec;
    // With the error code argument a file system error gives false instead of an exception.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    LanguageLibrary library;
    library.file_ = file;
    library.resources_ = ui::Resources::load(file);
    return library;
}

std::string LanguageLibrary::dialogText(int32_t dialog, const std::string& item) const {
    // Reads from the file by its kept path, so the file must remain in place after load(); dialog
    // 107 is looked up in section "Dialog107".
    return resourceText(
        win::IniFile::atNativePath(file_).getString("Dialog" + std::to_string(dialog), item));
}

std::string LanguageLibrary::menuText(int32_t command) const {
    return resourceText(
        win::IniFile::atNativePath(file_).getString("Menu", std::to_string(command)));
}

}  // namespace olmstave
