// DABBREL.INI access over the platform's INI files (see config_file.h).
#include "config_file.h"

#include <cctype>
#include <cstdio>

#include "base/text.h"
#include "win/error.h"
#include "win/ini_file.h"

namespace dabbrel {
namespace {

// Reads and writes the sections of the one configuration file and handles its numbered section
// names. ConfigReader takes the section names at construction and loads a section's entries on
// first request; SectionWriter collects entries in memory and puts nothing in the file until
// writeTo(). Quotes added on writing are taken off again on reading, and the name helpers let a
// shortened list find its leftover sections.
win::IniFile configFile() {
    return win::IniFile(kConfigFileName);
}

std::string unquoted(const std::string& value) {
    // At least two characters are needed, so a lone quote is not taken as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A value the reader would not give back as written: it begins or ends with a character the
// reader trims, or begins with a quote the reader would take off.
bool needsQuotes(std::string_view value) {
    // front() and back() must not be called on an empty text.
    if (value.empty()) return false;
    return win::isProfileBlank(value.front()) || win::isProfileBlank(value.back()) ||
           value.front() == '"' || value.front() == '\'';
}

bool allDigits(std::string_view text) {
    // Nine digits at most, so the largest value, 999999999, fits an int32_t and std::stoi cannot
    // overflow.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

const std::string* SectionValues::find(std::string_view key) const {
    for (const auto& [k, v] : entries_)
        if (base::ansiEqualNoCase(k, key)) return &v;
    return nullptr;
}

std::string SectionValues::text(std::string_view key) const {
    const std::string* value = find(key);
    return value ? unquoted(*value) : std::string();
}

int32_t SectionValues::number(std::string_view key, int32_t defaultValue) const {
    const std::string* value = find(key);
    // The default covers a missing key here and is also handed to the parser.
    return value ? win::parseProfileInt(unquoted(*value), defaultValue) : defaultValue;
}

ConfigReader::ConfigReader() {
    win::IniFile file = configFile();
    exists_ = file.exists();
    // Taken once: a section added to the file later stays unknown to this reader.
    if (exists_) names_ = file.sectionNames();
}

bool ConfigReader::hasSection(std::string_view name) const {
    for (const std::string& n : names_)
        if (base::ansiEqualNoCase(n, name)) return true;
    return false;
}

// A missing section is remembered as empty. The reference stays valid as long as the reader,
// because later insertions into a std::map do not move its elements.
const SectionValues& ConfigReader::section(const std::string& name) const {
    auto it = sections_.find(name);
    if (it == sections_.end()) {
        SectionValues values;
        if (hasSection(name)) values = SectionValues(configFile().section(name));
        it = sections_.emplace(name, std::move(values)).first;
    }
    return it->second;
}

SectionWriter& SectionWriter::text(std::string key, const char* value) {
    std::string v = value ? value : "";
    // A value that already has quotes gets a second pair: "a" is stored as ""a"", and the reader
    // takes off only the outer one.
    entries_.emplace_back(std::move(key), needsQuotes(v) ? "\"" + v + "\"" : v);
    return *this;
}

SectionWriter& SectionWriter::number(std::string key, int32_t value) {
    entries_.emplace_back(std::move(key), std::to_string(value));
    return *this;
}

SectionWriter& SectionWriter::hex(std::string key, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    entries_.emplace_back(std::move(key), text);
    return *this;
}

bool SectionWriter::writeTo(const std::string& section) const {
    return configFile().writeSection(section, entries_) == win::ERROR_SUCCESS;
}

bool writeNumber(const std::string& section, std::string_view key, int32_t value) {
    return configFile().setInt(section, key, value) == win::ERROR_SUCCESS;
}

bool deleteSections(const std::function<bool(std::string_view)>& stale) {
    win::IniFile file = configFile();
    bool ok = true;
    for (const std::string& name : file.sectionNames())
        if (stale(name)) ok = file.deleteSection(name) == win::ERROR_SUCCESS && ok;
    return ok;
}

std::string numbered(std::string_view prefix, int32_t n) {
    return std::string(prefix) + std::to_string(n);
}

std::string deviceSection(int32_t unit, int32_t device) {
    return numbered("UNIT", unit) + numbered("_DEVICE", device);
}

// "UNIT12" with prefix "UNIT" gives 12; "UNIT", "UNITx" and a ten-digit number give 0. An actual
// number 0 therefore looks the same as no match.
int32_t numberAfter(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() ||
        !base::ansiEqualNoCase(name.substr(0, prefix.size()), prefix))
        return 0;
    std::string_view digits = name.substr(prefix.size());
    return allDigits(digits) ? std::stoi(std::string(digits)) : 0;
}

// "UNIT1_DEVICE2" splits into "UNIT1" and "_DEVICE2", the underscore staying with the second part.
// Once an underscore is found both outputs are written, even when the result is false.
bool parseDeviceSection(std::string_view name, int32_t* unit, int32_t* device) {
    size_t split = name.find('_');
    if (split == std::string_view::npos) return false;
    *unit = numberAfter(name.substr(0, split), "UNIT");
    *device = numberAfter(name.substr(split), "_DEVICE");
    return *unit > 0 && *device > 0;
}

std::function<bool(std::string_view)> beyond(std::string prefix, int32_t count) {
    return [prefix = std::move(prefix), count](std::string_view name) {
        // With prefix "UNIT" and count 2, "UNIT3" is accepted and "UNIT2" is not. "UNIT3_DEVICE1"
        // yields 0 because of the text after the digit, so it is not accepted either.
        return numberAfter(name, prefix) > count;
    };
}

}  // namespace dabbrel
