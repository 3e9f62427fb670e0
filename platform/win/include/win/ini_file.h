// INI files read and written with the platform's private-profile rules.
//
// File names: a bare name (no '\' or '/') lies in windowsDirectory(); any other name is a
// Windows-style path (see toNativePath). When that exact file does not exist but the folder
// holds one whose name differs only in case, that one is used, as the platform's
// case-insensitive file names would.
//
// Reading (see also the rules at the top of each function):
// - sections "[name]", entries "key=value", comments start with ';'; other lines are ignored
//   but kept. Section names and keys compare without regard to case; a section written twice
//   is one section and the first entry of a key wins.
// - values are trimmed of blanks (isProfileBlank); the string reader takes one pair of surrounding double or
//   single quotes off; the integer reader reads optional blanks, an optional sign and decimal
//   digits up to the first other character ("12abc" as 12, clamped to the int32_t range) or
//   "0x" and hexadecimal digits ("0x10" as 16, "0xFFFFFFFF" as -1: all 32 bits), and gives the
//   default when there is no digit.
// - a missing or unreadable file reads like an empty one.
//
// Writing: the file is changed under an exclusive lock on its folder and replaced atomically
// (temp file + rename), so concurrent writers in several processes lose nothing and readers
// never see half a file. Only the lines concerned change; every other byte stays. New lines
// end with CRLF. A section, key or value that would change the file's structure (a line
// break or NUL anywhere, ']' in a section name, '=' in a key, a key starting with '[' or ';')
// is refused with ERROR_INVALID_PARAMETER and nothing is written: a value from outside can
// never inject a section or an entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {

// Where the file named fileName (platform style) lies on this machine.
std::filesystem::path profilePath(std::string_view fileName);

// The integer reader's conversion of a value text (already trimmed and unquoted or not).
int32_t parseProfileInt(std::string_view text, int32_t defaultValue);

// The characters the reader trims around names and values (blank, tab, CR, VT, FF): a writer
// quotes a value that begins or ends with one, or it would read back changed.
bool isProfileBlank(char c);

// An INI file by name. Holds only the path: every call reads (or locks and rewrites) the
// file, so it always sees other processes' changes.
class IniFile {
public:
    explicit IniFile(std::string_view fileName);  // resolved by profilePath
    static IniFile atNativePath(std::filesystem::path nativePath);

    const std::filesystem::path& path() const { return path_; }
    bool exists() const;

    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue = {}) const;
    int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keys(std::string_view section) const;
    // (key, value) of each key of the section; values trimmed, quotes kept (as the platform's
    // whole-section reader gives them).
    std::vector<std::pair<std::string, std::string>> section(std::string_view section) const;

    // Each returns an ERROR_* number. Writing creates the file and the section as needed;
    // deleting what does not exist succeeds and leaves the file untouched.
    uint32_t setString(std::string_view section, std::string_view key,
                       std::string_view value) const;
    uint32_t setInt(std::string_view section, std::string_view key, int32_t value) const;
    uint32_t deleteKey(std::string_view section, std::string_view key) const;
    uint32_t deleteSection(std::string_view section) const;
    // Replaces all entries of the section by these (the section's comments stay).
    uint32_t writeSection(std::string_view section,
                          const std::vector<std::pair<std::string, std::string>>& entries) const;

private:
    IniFile() = default;
    std::filesystem::path path_;
};

namespace ini_detail {
class IniDocument;
}

// An INI file read once, looked up with IniFile's reading rules as it was when read: for a
// reader that takes many entries of a file nobody changes meanwhile, without reading the
// file again for each.
class IniSnapshot {
public:
    static IniSnapshot atNativePath(const std::filesystem::path& nativePath);

    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue = {}) const;
    int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool hasKey(std::string_view section, std::string_view key) const;

private:
    std::shared_ptr<const ini_detail::IniDocument> doc_;
};

// ---- The platform-shaped forms, for code that keeps the original calls ----
// They set the thread's last error (win/error.h) and accept nullptr where the platform does.

// section == nullptr: all section names; key == nullptr: all keys of the section; each name
// NUL-terminated, the list ended by one more NUL; the result counts all but that last NUL.
// The list fits only with a byte to spare; otherwise it is cut (mid-name), the buffer ends
// with two NULs and the result is size - 2, so size - 2 means "try a bigger buffer". A single value (or the default, its
// trailing blanks removed; nullptr = "") is cut to size - 1 characters and NUL-terminated;
// the result is the number of characters copied. buffer == nullptr or size == 0 gives 0.
uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName);
// The default when section, key or the entry is missing or has no digit.
int32_t getPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* fileName);
// "key=value" entries of the section, as a NUL-separated list (rules as above).
uint32_t getPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* fileName);
uint32_t getPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName);
// key == nullptr deletes the section; value == nullptr deletes the key. With section ==
// nullptr (the platform's "flush the cache") nothing is cached here, so it only succeeds
// when key and value are nullptr too.
bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);
// entries: "key=value" strings each NUL-terminated, ended by an empty string; they replace
// the section's entries. entries == nullptr deletes the section.
bool writePrivateProfileSection(const char* section, const char* entries, const char* fileName);

}  // namespace win
