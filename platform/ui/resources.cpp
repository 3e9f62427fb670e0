// Resource files: string tables and pictures by number.
#include "ui/resources.h"

#include <cstdlib>

#include "win/ini_file.h"
#include "win/library.h"

namespace ui {
namespace {

// Reads a resource file in ini form into two maps, texts and picture paths, both keyed by number.
// load takes the sections "Strings" and "Pictures", lets numberKey drop entries whose key is no
// number, and passes texts through unescape; besideProgram picks the file and calls load. Lookups
// then read the maps, and formatText puts an argument into a text.
std::string unescape(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it stands.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[++i]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // An unknown escape keeps its backslash, so \q stays two characters.
                out += '\\', out += raw[i];
                break;
        }
    }
    return out;
}

// A number key ("12"); nothing for anything else.
std::optional<int32_t> numberKey(const std::string& key) {
    // Nine digits at most keep atoi inside int32_t: 999999999 fits, while ten digits could
    // overflow.
    if (key.empty() || key.size() > 9) return std::nullopt;
    for (char c : key)
        if (c < '0' || c > '9') return std::nullopt;
    return std::atoi(key.c_str());
}

}  // namespace

Resources Resources::load(const std::filesystem::path& file) {
    Resources r;
    const win::IniFile ini = win::IniFile::atNativePath(file);
    for (const auto& [key, value] : ini.section("Strings")) {
        std::string text = value;
        // The reader keeps quotes; a quoted text keeps its blanks.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        // Quotes come off before unescaping, so \"hi\" keeps its escaped quotes. emplace does not
        // overwrite: with keys 7 and 07, both number 7, the entry read first stays.
        if (auto id = numberKey(key)) r.strings_.emplace(*id, unescape(text));
    }
    // A relative path is taken from the resource file's folder; an absolute one replaces that
    // folder.
    for (const auto& [key, value] : ini.section("Pictures"))
        if (auto id = numberKey(key)) r.pictures_.emplace(*id, file.parent_path() / value);
    return r;
}

Resources Resources::besideProgram() {
    std::filesystem::path program = win::modulePath(nullptr);
    // Appends to the whole name instead of replacing the extension: app.exe gives app.exe.res.
    program += ".res";
    return load(program);
}

std::string Resources::string(int32_t id) const {
    auto it = strings_.find(id);
    // An unknown id gives an empty text, which a caller can't tell from an empty entry.
    return it == strings_.end() ? std::string() : it->second;
}

std::optional<std::filesystem::path> Resources::picture(int32_t id) const {
    auto it = pictures_.find(id);
    if (it == pictures_.end()) return std::nullopt;
    return it->second;
}

std::string formatText(const std::string& format, const std::string& argument) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // "50%% of %s" with "x" gives "50% of x". Any other character after % leaves both
        // unchanged, as does a % at the end. The argument is not scanned again, so a %s inside it
        // stays.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 's') {
                out += argument;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace ui
