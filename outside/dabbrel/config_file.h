// DABBREL.INI, the file that holds the whole software configuration, in the Windows
// directory. Reading goes section by section (each section read once per reader); writing
// replaces one section at a time, each atomically (the platform's INI writer), and refuses
// values that would change the file's structure (line breaks, NUL).
//
// Texts are written as they stand, inside double quotes when they begin or end with a
// character the reader trims (blank, tab, CR, VT, FF) or begin with a quote; the reader takes one pair of surrounding quotes off, as the
// platform's profile reader does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dabbrel {

inline constexpr const char* kConfigFileName = "DABBREL.INI";

// The entries of one section as read; keys compare without regard to case.
class SectionValues {
  public:
    SectionValues() = default;
    explicit SectionValues(std::vector<std::pair<std::string, std::string>> entries)
        : entries_(std::move(entries)) {}

    std::string text(std::string_view key) const;  // "" when missing
    int32_t number(std::string_view key, int32_t defaultValue) const;

  private:
    const std::string* find(std::string_view key) const;
    std::vector<std::pair<std::string, std::string>> entries_;
};

// One pass over the file: the section list is read once, each section at most once.
class ConfigReader {
  public:
    ConfigReader();

    bool fileExists() const { return exists_; }
    bool hasSection(std::string_view name) const;
    // The section's entries; empty when it does not exist.
    const SectionValues& section(const std::string& name) const;

  private:
    bool exists_ = false;
    std::vector<std::string> names_;
    mutable std::map<std::string, SectionValues> sections_;
};

// The entries of one section, written together.
class SectionWriter {
  public:
    SectionWriter& text(std::string key, const char* value);
    SectionWriter& number(std::string key, int32_t value);
    SectionWriter& hex(std::string key, uint32_t value);
    // Replaces the section's entries; false when the file refused them.
    bool writeTo(const std::string& section) const;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// One key of a section, the others kept.
bool writeNumber(const std::string& section, std::string_view key, int32_t value);

// Deletes every section whose name `stale` accepts. False when a deletion failed.
bool deleteSections(const std::function<bool(std::string_view)>& stale);

// Section names: "UNIT3", "UNIT1_DEVICE2".
std::string numbered(std::string_view prefix, int32_t n);
std::string deviceSection(int32_t unit, int32_t device);
// n when name is prefix and decimal digits (case ignored), else 0.
int32_t numberAfter(std::string_view name, std::string_view prefix);
// Unit and device numbers of a device section name; false for other names.
bool parseDeviceSection(std::string_view name, int32_t* unit, int32_t* device);

// Sections of a numbered list beyond its new length: "<prefix>k" for k > count.
std::function<bool(std::string_view)> beyond(std::string prefix, int32_t count);

// A list kept as an index section with its count and one section "<prefix>n" per item:
// writes the index first (a reader meanwhile finds a section missing and fails, rather than
// reading a mix of two lists), then each item through writeOne(item, sectionName), then
// deletes the sections of a longer earlier list.
template <class T, class WriteOne>
bool writeNumberedList(const std::string& index, const char* countKey, const char* prefix,
                       const T* first, WriteOne writeOne) {
    int32_t count = 0;
    for (const T* item = first; item; item = item->next) ++count;
    if (!SectionWriter().number(countKey, count).writeTo(index)) return false;
    bool ok = true;
    int32_t n = 0;
    for (const T* item = first; item; item = item->next)
        ok = writeOne(item, numbered(prefix, ++n)) && ok;
    return ok && deleteSections(beyond(prefix, count));
}

}  // namespace dabbrel
