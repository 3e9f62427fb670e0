// Internal: an INI file as a list of its lines, so that a write changes only the lines it
// must and keeps every other byte (comments, unknown lines, blank lines, line endings).
//
// Reading rules, the platform's private-profile reader as the programs rely on it:
// - "[name]" starts a section (text after the ']' is ignored); "key=value" is an entry;
//   a line whose first non-blank character is ';' is a comment; anything else is kept but
//   ignored. Entries before the first section belong to no section.
// - Section names and keys are trimmed and compare without regard to case (1252 folding).
// - A section that appears twice is one section: lookups see its parts in file order and
//   the first entry of a key wins; lists name each section or key once.
// - Values are trimmed; the surrounding quotes are taken off by the string reader only.
//
// Writing: a changed entry is rewritten in place as "key=value" with its own line ending;
// a new entry goes after the last entry of the section's first part; a new section goes at
// the end. New lines end with CRLF.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win::ini_detail {

struct IniLine {
    enum class Kind { Other, Section, Entry };
    std::string text;  // without the line ending
    std::string eol;   // "\r\n", "\n" or "" (last line without one)
    Kind kind = Kind::Other;
    std::string name;   // section name or key, trimmed
    std::string value;  // entry value, trimmed, quotes kept
};

class IniDocument {
public:
    static IniDocument parse(std::string_view bytes);
    std::string serialize() const;

    // The raw (trimmed, quoted) value of the first entry of key in section, or nullptr.
    const std::string* find(std::string_view section, std::string_view key) const;
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keys(std::string_view section) const;
    // key, raw value of each key of the section (first entry of each key).
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // Each returns whether the document changed.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    bool removeKey(std::string_view section, std::string_view key);
    bool removeSection(std::string_view section);
    // Replaces every entry of the section by these "key=value" lines (creating the section).
    bool replaceEntries(std::string_view section, const std::vector<std::string>& lines);

private:
    // Calls fn(index) for every line inside a part of the section (headers excluded).
    template <typename Fn>
    void forEachLineIn(std::string_view section, Fn fn) const;
    size_t firstHeader(std::string_view section) const;  // npos when missing
    void insertLines(size_t at, const std::vector<std::string>& texts);
    void appendSection(std::string_view section, const std::vector<std::string>& texts);

    std::vector<IniLine> lines_;
};

std::string_view trimBlanks(std::string_view s);
// The string reader's view of a raw value: one pair of surrounding '"' or '\'' removed.
std::string_view unquote(std::string_view raw);

}  // namespace win::ini_detail
