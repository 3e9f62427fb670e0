// A plug-in's settings: sections of keyed entries built from a template of lines, then filled
// from the host's INI file.
//
// Template lines: "#<section>" opens a section; every other line is "key = kind, default"
// with kind "e" or "i" (numeric) or "s" (text). Blanks and tabs anywhere in a key line are
// removed. A key line before the first section, another kind letter, a missing part or a
// numeric default that does not parse fails the whole template, and every section parsed so
// far is deleted.
//
// Value rule (defaults and INI values alike): the text is kept; a numeric entry converts it
// like strtol with base 0, taking the nearest 32-bit limit beyond the range ("0xFFFFFFFF"
// gives 2147483647); trailing characters fail ("12a"); an empty text gives 0.
//
// Values are addressed by (section, entry) position in template order; outside the lists
// the numeric value is 0 and the text empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace frame {

class CPluginConfigSection;
class CPluginConfig;

class CPluginConfigEntry {
  public:
    enum Kind : int32_t { KIND_NONE = 0, KIND_E = 1, KIND_I = 2, KIND_S = 3 };

    explicit CPluginConfigEntry(CPluginConfigSection* section) : section_(section) {}

    // The value rule; false when a numeric text does not parse (the numeric value is then 0).
    bool setValue(const std::string& text);

    const std::string& key() const { return key_; }
    const std::string& textValue() const { return text_; }
    int32_t numericValue() const { return number_; }
    Kind kind() const { return kind_; }
    CPluginConfigSection* section() const { return section_; }

  private:
    friend class CPluginConfigSection;
    CPluginConfigSection* section_;
    std::string key_ = "undef";
    std::string text_ = "undef";
    int32_t number_ = 0;
    Kind kind_ = KIND_NONE;
};

class CPluginConfigSection {
  public:
    CPluginConfigSection(CPluginConfig* config, std::string name)
        : config_(config), name_(std::move(name)) {}

    // One key line of the template; false when it does not parse.
    bool addEntry(const std::string& line);

    const std::string& name() const { return name_; }
    CPluginConfig* config() const { return config_; }
    const std::vector<std::unique_ptr<CPluginConfigEntry>>& entries() const { return entries_; }

  private:
    CPluginConfig* config_;
    std::string name_;
    std::vector<std::unique_ptr<CPluginConfigEntry>> entries_;
};

class CPluginConfig {
  public:
    static constexpr uint32_t kReadBufferSize = 1024;

    // mode 1: the INI file lies beside the loaded module of that system name ("GORVIN.DLL");
    // the path stays empty when no such module is loaded. Any other mode: the file name is
    // the path as it stands (a bare name lies in the Windows directory).
    CPluginConfig(const std::string& fileName, const std::string& moduleName, int32_t mode);

    bool parseTemplate(const std::vector<std::string>& lines);
    // Every entry from the INI file in template order, a missing key keeping its current
    // value; fails at once without a path and at the first value that does not parse.
    bool read();

    int32_t numericValue(size_t section, size_t entry) const;
    std::string textValue(size_t section, size_t entry) const;

    const std::string& directory() const { return directory_; }
    const std::string& filePath() const { return filePath_; }
    const std::vector<std::unique_ptr<CPluginConfigSection>>& sections() const { return sections_; }

  private:
    const CPluginConfigEntry* entryAt(size_t section, size_t entry) const;

    std::string directory_;
    std::string filePath_;
    std::vector<std::unique_ptr<CPluginConfigSection>> sections_;
};

// The folder of the loaded module of that system name with a trailing separator; empty when
// no such module is loaded. The plug-in that calls it answers for its own name, whichever other
// copy of it is loaded.
std::string loadedModuleDirectory(const std::string& moduleName);

}  // namespace frame
