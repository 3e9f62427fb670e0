// The manager's languages and their resource libraries. A language library is a resource file
// "Lang/Olmstave_<code>.res" in the program's folder (never the current folder): its string
// table and pictures (ui/resources.h), and the texts of the manager's dialog templates:
//
//   [Dialog<n>]   Caption=the window's title; <control number>=the control's text
//   [Menu]        <command>=the text of a system-menu entry
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/resources.h"

namespace olmstave {

struct Language {
    uint32_t lang;          // the LANG value
    const char* code;       // the library's name part
    int32_t displayString;  // the string naming it
    int32_t comboOrder;     // its place in the language box, from 1
};

inline constexpr uint32_t kDefaultLanguage = 14;  // British English
inline constexpr uint32_t kLanguageCount = 19;

inline constexpr std::array<Language, kLanguageCount> kLanguages = {{
    {0, "CS", 68, 3},   {1, "DA", 69, 5},    {2, "NL", 70, 13},    {3, "FI", 71, 18},
    {4, "FR", 72, 8},   {5, "DE", 73, 6},    {6, "EL", 74, 9},     {7, "HU", 75, 12},
    {8, "IT", 76, 10},  {9, "NO", 77, 14},   {10, "PL", 78, 15},   {11, "RU", 79, 17},
    {12, "ES", 80, 7},  {13, "TR", 81, 19},  {14, "EN_GB", 82, 1}, {15, "EN_US", 83, 2},
    {16, "CF", 105, 4}, {17, "LS", 107, 11}, {18, "PT", 106, 16},
}};

// The language of a LANG value; 19 and above is British English.
const Language& languageOf(uint32_t lang);
// Every language in the order of the language box.
std::vector<Language> languagesInComboOrder();
// Where the language's library lies.
std::filesystem::path languageLibraryPath(const std::filesystem::path& programFolder,
                                          const Language& language);

class LanguageLibrary {
  public:
    // Nothing when the file does not exist.
    static std::optional<LanguageLibrary> load(const std::filesystem::path& file);

    const ui::Resources& resources() const { return resources_; }
    std::string string(int32_t id) const { return resources_.string(id); }
    // A dialog template's text: "Caption" or a control's number; "" when missing.
    std::string dialogText(int32_t dialog, const std::string& item) const;
    std::string menuText(int32_t command) const;

  private:
    std::filesystem::path file_;
    ui::Resources resources_;
};

}  // namespace olmstave
