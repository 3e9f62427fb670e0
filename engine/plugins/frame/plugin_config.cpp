// Configuration template, value rule and INI reading.
#include "frame/plugin_config.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"
#include "win/path_util.h"

namespace frame {
namespace {

// Removes inner blanks too, so a template default "My Dir" becomes "MyDir". Values read from the
// INI file do not pass through here and keep theirs.
std::string withoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t') out += c;
    return out;
}

// The match is exact and case-sensitive: "S", "int" or an empty letter gives KIND_NONE, which
// makes addEntry refuse the line.
CPluginConfigEntry::Kind kindOf(const std::string& letter) {
    if (letter == "e") return CPluginConfigEntry::KIND_E;
    if (letter == "i") return CPluginConfigEntry::KIND_I;
    if (letter == "s") return CPluginConfigEntry::KIND_S;
    return CPluginConfigEntry::KIND_NONE;
}

// The shared library this code was linked into; empty when it is the program itself.
std::filesystem::path ownModulePath() {
    // Looks up the address of this very function, which yields the library holding this copy of
    // the code. The program itself has an empty name in its link map, so the result is then an
    // empty path.
    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(&ownModulePath), &info,
                reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_name == nullptr)
        return {};
    return map->l_name;
}

// Whether a library file is the one a system module name maps to.
bool answersTo(const std::filesystem::path& library, const std::string& moduleName) {
    if (library.empty()) return false;
    const std::string file = library.filename().string();
    // A system name can map to more than one library file name, so each candidate is compared,
    // ignoring case.
    for (const std::string& name : win::nativeLibraryNames(moduleName))
        if (base::ansiEqualNoCase(name, file)) return true;
    return false;
}

}  // namespace

std::string loadedModuleDirectory(const std::string& moduleName) {
    // The plug-in that holds this code answers first: another copy of it may stay loaded in the
    // process (pinned by a calibration worker that outlived END), and the name alone would find
    // whichever copy was loaded first.
    std::filesystem::path module = ownModulePath();
    // The search by name is only the fallback, for instance when this code is linked into a
    // program and has no library path of its own.
    if (!answersTo(module, moduleName)) module = win::loadedModulePath(moduleName);
    if (module.empty()) return {};
    // Narrow text in the code page, as the profile and trace functions that get it read a name.
    std::string directory = win::fromNativePath(module.parent_path());
    // Callers append a file name directly, as the CPluginConfig constructor does, so the separator
    // must be there.
    if (directory.empty() || !win::path_util::isSeparator(directory.back())) directory += '/';
    return directory;
}

// Text and number are both replaced even when the conversion fails: "12a" returns false but leaves
// the text "12a" and the number 0. Base 0 reads the prefix, so "0x1F" gives 31 and "010" gives 8.
bool CPluginConfigEntry::setValue(const std::string& text) {
    text_ = text;
    number_ = 0;
    if (kind_ == KIND_S || text.empty()) return true;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    // The first test catches a text without a number, such as "abc"; the second catches leftovers
    // after one.
    if (end == text.c_str() || *end != '\0') return false;
    // The limits must be applied before the cast, which would otherwise turn 0xFFFFFFFF into -1.
    // Numbers too large even for 64 bits arrive as the nearest 64-bit limit and so end at the same
    // 32-bit limit.
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    number_ = static_cast<int32_t>(value);
    return true;
}

// Splits at the first "=", then at the next two commas. "Level = i, 0x10, note" gives the key
// "Level", kind "i" and default "0x10", stored as 16; whatever follows the second comma is
// ignored, so a default cannot contain a comma.
bool CPluginConfigSection::addEntry(const std::string& line) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    size_t comma = line.find(',', equals + 1);
    if (comma == std::string::npos) return false;
    size_t nextComma = line.find(',', comma + 1);
    std::string key = withoutBlanks(line.substr(0, equals));
    std::string letter = withoutBlanks(line.substr(equals + 1, comma - equals - 1));
    std::string defaultValue = withoutBlanks(line.substr(
        comma + 1, nextComma == std::string::npos ? std::string::npos : nextComma - comma - 1));
    CPluginConfigEntry::Kind kind = kindOf(letter);
    if (kind == CPluginConfigEntry::KIND_NONE) return false;
    auto entry = std::make_unique<CPluginConfigEntry>(this);
    entry->key_ = key;
    // The kind must be set before setValue, which consults it: with KIND_NONE a text default such
    // as "." would be converted as a number and fail.
    entry->kind_ = kind;
    if (!entry->setValue(defaultValue)) return false;
    // Added only once the default has parsed, so a refused line leaves the section's list and its
    // positions unchanged.
    entries_.push_back(std::move(entry));
    return true;
}

CPluginConfig::CPluginConfig(const std::string& fileName, const std::string& moduleName,
                             int32_t mode) {
    if (mode != 1) {
        filePath_ = fileName;
        return;
    }
    directory_ = loadedModuleDirectory(moduleName);
    if (!directory_.empty()) filePath_ = directory_ + fileName;
}

// Sections are appended to those already held, so a second call continues the position count, and
// a failure in it removes the earlier sections as well.
bool CPluginConfig::parseTemplate(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        bool ok;
        if (!line.empty() && line[0] == '#') {
            // The name is everything after "#", blanks included, and is passed unchanged to the
            // INI lookup.
            sections_.push_back(std::make_unique<CPluginConfigSection>(this, line.substr(1)));
            ok = true;
        } else {
            ok = !sections_.empty() && sections_.back()->addEntry(line);
        }
        if (!ok) {
            sections_.clear();
            return false;
        }
    }
    return true;
}

bool CPluginConfig::read() {
    if (filePath_.empty()) return false;
    char buffer[kReadBufferSize];
    for (const auto& section : sections_)
        for (const auto& entry : section->entries()) {
            // The current text serves as the fallback, which is how a missing key keeps its value.
            // The result goes to a separate buffer because setValue then overwrites the text that
            // was passed in.
            win::getPrivateProfileString(section->name().c_str(), entry->key().c_str(),
                                         entry->textValue().c_str(), buffer, sizeof buffer,
                                         filePath_.c_str());
            // Entries before the failing one keep their INI values and later ones their defaults,
            // so a failed read leaves a mix.
            if (!entry->setValue(buffer)) return false;
        }
    return true;
}

// The single range check behind numericValue and textValue; null stands for a position outside the
// lists, and each caller turns it into its own neutral value.
const CPluginConfigEntry* CPluginConfig::entryAt(size_t section, size_t entry) const {
    if (section >= sections_.size()) return nullptr;
    const auto& entries = sections_[section]->entries();
    return entry < entries.size() ? entries[entry].get() : nullptr;
}

int32_t CPluginConfig::numericValue(size_t section, size_t entry) const {
    const CPluginConfigEntry* e = entryAt(section, entry);
    return e ? e->numericValue() : 0;
}

std::string CPluginConfig::textValue(size_t section, size_t entry) const {
    const CPluginConfigEntry* e = entryAt(section, entry);
    return e ? e->textValue() : std::string();
}

}  // namespace frame
