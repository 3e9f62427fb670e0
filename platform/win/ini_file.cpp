/*
 * Reads and writes INI settings by section and key, with the file parsed into an IniDocument for
 * each operation. Reads of single values go through an IniSnapshot, which parses once and then
 * answers from memory; the listing methods parse the file directly. Writes check their arguments
 * where a bad character could change the line structure, then pass an edit to editDocument(),
 * which locks the folder, reads the file, applies the edit and replaces the file only if something
 * changed. Names are trimmed here before they reach the document, because its comparisons do not
 * trim what they are given.
 */
#include "win/ini_file.h"

#include "ini_file_access.h"
#include "temp_replace.h"
#include "win/error.h"
#include "win/install_root.h"
#include "win/path_case.h"

#include "base/text.h"

#include <climits>

namespace win {

using ini_detail::IniDocument;
using ini_detail::trimBlanks;
using ini_detail::unquote;

namespace ini_detail {

// The result of the read is not passed on: when no bytes come back, the document is empty and
// lookups fall to their defaults.
IniDocument readDocument(const std::filesystem::path& path) {
    std::string bytes;
    bool exists = false;
    storage::readFile(path, bytes, exists);
    return IniDocument::parse(bytes);
}

// The lock is taken before the read and lives until the return, so the edit works on the content
// it will replace; reading first could lose another writer's change made under the same lock. When
// edit returns false, nothing is written and the result is success.
uint32_t editDocument(const std::filesystem::path& path,
                      const std::function<bool(IniDocument&)>& edit) {
    // Replace the file a link points at, not the link.
    std::error_code ec;
    std::filesystem::path target = std::filesystem::canonical(path, ec);
    // canonical() fails for a file that does not exist yet; the absolute path still gives a parent
    // folder to lock.
    if (ec) target = std::filesystem::absolute(path, ec);
    storage::FileLock lock;
    uint32_t rc = lock.acquireFolder(target.parent_path());
    // What was not found is the folder, not the file, so the error is changed to say so.
    if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
    std::string bytes;
    bool exists = false;
    rc = storage::readFile(target, bytes, exists);
    if (rc != ERROR_SUCCESS) return rc;
    IniDocument doc = IniDocument::parse(bytes);
    if (!edit(doc)) return ERROR_SUCCESS;
    return storage::replaceFile(target, doc.serialize());
}

bool validSection(std::string_view section) {
    // The length is given because the literal holds a NUL, at which a view made from the bare
    // literal would end. A ']' would cut the name short: "a]b" would read back as "a".
    return section.find_first_of(std::string_view("\r\n\0]", 4)) == std::string_view::npos;
}

// A '=' would move the split between key and value. A leading '[' or ';' would turn the line into
// a header or a comment, and it is tested after trimming because classify() also looks past
// leading blanks.
bool validKey(std::string_view key) {
    if (key.find_first_of(std::string_view("\r\n\0=", 4)) != std::string_view::npos) return false;
    std::string_view t = trimBlanks(key);
    return t.empty() || (t.front() != '[' && t.front() != ';');
}

// A '=' is allowed, since only the first one on a line splits it.
bool validValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace ini_detail

// A name without a separator or drive letter belongs to the Windows folder: "app.ini" does,
// "C:app.ini" does not. If the exact path does not exist, the folder is searched for a file name
// that differs only in case. Without a match the path comes back as formed, so a write can create
// the file.
std::filesystem::path profilePath(std::string_view fileName) {
    bool bare = fileName.find_first_of("\\/") == std::string_view::npos &&
                !(fileName.size() >= 2 && fileName[1] == ':');
    std::filesystem::path path = bare ? windowsDirectory() / toNativePath(fileName)
                                      : toNativePath(fileName);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string wanted = path.filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // A path given without a folder was searched in ".", and goes back without that prefix.
        if (nativeNamesEqualNoCase(entry.path().filename().string(), wanted))
            return path.has_parent_path() ? entry.path() : entry.path().filename();
    }
    return path;
}

bool isProfileBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads a leading number and ignores what follows it: "12abc" is 12. Without a digit the default
// is returned; decimal values beyond the 32-bit range are clamped to its ends.
int32_t parseProfileInt(std::string_view text, int32_t defaultValue) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    auto hexValue = [](char c) {
        return (c >= '0' && c <= '9')   ? c - '0'
               : (c >= 'a' && c <= 'f') ? c - 'a' + 10
               : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                        : -1;
    };
    // "0x" text is what the hexadecimal profile writers produce; it carries all 32 bits, so
    // "0xFFFFFFFF" reads back as the same bit pattern (-1).
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexValue(text[i + 2]) >= 0) {
        // Digits beyond eight push the first ones out, so "0x1FFFFFFFF" also gives -1. The sign is
        // applied in unsigned arithmetic: "-0x10" is -16. A "0x" without a hex digit after it does
        // not get here and reads as decimal 0.
        uint32_t bits = 0;
        for (i += 2; i < text.size() && hexValue(text[i]) >= 0; ++i)
            bits = (bits << 4) | uint32_t(hexValue(text[i]));
        return int32_t(negative ? 0u - bits : bits);
    }
    size_t firstDigit = i;
    // Digits stop being added once the magnitude exceeds 2147483648, so it stays far inside 64
    // bits however long the text is. That limit is one above INT32_MAX so that "-2147483648" is
    // read exactly, while "2147483648" is clamped to 2147483647.
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (magnitude <= int64_t(INT32_MAX) + 1) magnitude = magnitude * 10 + (text[i] - '0');
    if (i == firstDigit) return defaultValue;
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

IniFile::IniFile(std::string_view fileName) : path_(profilePath(fileName)) {}

// Takes the path as given, without the Windows folder rule or the search of profilePath().
IniFile IniFile::atNativePath(std::filesystem::path nativePath) {
    IniFile file;
    file.path_ = std::move(nativePath);
    return file;
}

bool IniFile::exists() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(path_, ec);
}

// Each call reads the file again, so two calls may see different contents; values that must fit
// together should come from one IniSnapshot.
std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    return IniSnapshot::atNativePath(path_).getString(section, key, defaultValue);
}

int32_t IniFile::getInt(std::string_view section, std::string_view key,
                        int32_t defaultValue) const {
    return IniSnapshot::atNativePath(path_).getInt(section, key, defaultValue);
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return IniSnapshot::atNativePath(path_).hasKey(section, key);
}

std::vector<std::string> IniFile::sectionNames() const {
    return ini_detail::readDocument(path_).sectionNames();
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    return ini_detail::readDocument(path_).keys(trimBlanks(section));
}

// The values keep their quotes, unlike those from getString().
std::vector<std::pair<std::string, std::string>> IniFile::section(
    std::string_view section) const {
    return ini_detail::readDocument(path_).entries(trimBlanks(section));
}

// The document is const and parsed once, so later writes to the file do not show in this snapshot.
IniSnapshot IniSnapshot::atNativePath(const std::filesystem::path& nativePath) {
    IniSnapshot snapshot;
    snapshot.doc_ = std::make_shared<const IniDocument>(ini_detail::readDocument(nativePath));
    return snapshot;
}

std::string IniSnapshot::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    const std::string* raw = doc_->find(trimBlanks(section), trimBlanks(key));
    // An entry with an empty value gives an empty string, not the default. The default is returned
    // as passed, without unquoting.
    return std::string(raw ? unquote(*raw) : defaultValue);
}

int32_t IniSnapshot::getInt(std::string_view section, std::string_view key,
                            int32_t defaultValue) const {
    const std::string* raw = doc_->find(trimBlanks(section), trimBlanks(key));
    // Quotes come off first, so a quoted "12" reads as 12. The default also serves an entry whose
    // text has no number.
    return raw ? parseProfileInt(unquote(*raw), defaultValue) : defaultValue;
}

bool IniSnapshot::hasKey(std::string_view section, std::string_view key) const {
    return doc_->find(trimBlanks(section), trimBlanks(key)) != nullptr;
}

// The value is written untrimmed, but a read trims it and removes one pair of quotes; a caller
// that needs outer blanks kept must put quotes around the value.
uint32_t IniFile::setString(std::string_view section, std::string_view key,
                            std::string_view value) const {
    if (!ini_detail::validSection(section) || !ini_detail::validKey(key) ||
        !ini_detail::validValue(value))
        return ERROR_INVALID_PARAMETER;
    return ini_detail::editDocument(path_, [&](IniDocument& doc) {
        return doc.set(trimBlanks(section), trimBlanks(key), value);
    });
}

uint32_t IniFile::setInt(std::string_view section, std::string_view key, int32_t value) const {
    return setString(section, key, std::to_string(value));
}

// The names are only compared, never written, so they need no check. A missing key is success and
// leaves the file alone.
uint32_t IniFile::deleteKey(std::string_view section, std::string_view key) const {
    return ini_detail::editDocument(path_, [&](IniDocument& doc) {
        return doc.removeKey(trimBlanks(section), trimBlanks(key));
    });
}

uint32_t IniFile::deleteSection(std::string_view section) const {
    return ini_detail::editDocument(
        path_, [&](IniDocument& doc) { return doc.removeSection(trimBlanks(section)); });
}

uint32_t IniFile::writeSection(
    std::string_view section,
    const std::vector<std::pair<std::string, std::string>>& entries) const {
    if (!ini_detail::validSection(section)) return ERROR_INVALID_PARAMETER;
    std::vector<std::string> lines;
    // All entries are checked before the file is touched, so one bad entry means that none is
    // written. A key given twice is written twice, and reads then take the first.
    for (const auto& [key, value] : entries) {
        if (!ini_detail::validKey(key) || !ini_detail::validValue(value))
            return ERROR_INVALID_PARAMETER;
        lines.push_back(std::string(trimBlanks(key)) + "=" + value);
    }
    return ini_detail::editDocument(path_, [&](IniDocument& doc) {
        return doc.replaceEntries(trimBlanks(section), lines);
    });
}

}  // namespace win
