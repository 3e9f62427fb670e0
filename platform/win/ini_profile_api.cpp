// The platform-shaped private-profile functions over IniFile: buffer sizes, NUL-separated
// lists and nullptr arguments behave as the ported code expects.
#include "win/ini_file.h"

#include "ini_document.h"
#include "win/error.h"

#include <algorithm>
#include <cstring>

namespace win {
namespace {

// A single string cut to size - 1 characters; the result is the count copied.
uint32_t copyString(std::string_view text, char* buffer, uint32_t size) {
    // Callers must pass a size of at least 1, or size - 1 would wrap. "hello" in a buffer of 4
    // becomes "hel" plus the NUL, and the result is 3.
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return uint32_t(n);
}

// Items each NUL-terminated, then one more NUL. The list counts as fitting only with a byte
// to spare; otherwise it is cut, the buffer ends with two NULs and the result is size - 2
// (so a caller seeing size - 2 retries with a bigger buffer).
uint32_t copyList(const std::vector<std::string>& items, char* buffer, uint32_t size) {
    // With room for one NUL only, size - 2 below would wrap around to a huge count.
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::string all;
    for (const auto& item : items) {
        all += item;
        all += '\0';
    }
    // Each item already carries its NUL, so "a" and "bc" make 5 bytes and need a size of 7. At
    // size 6 the list is cut: 4 bytes are copied, two NULs follow and the result is 4.
    if (all.size() + 2 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        // An empty list has no item NUL of its own, so the second one is written here; size is at
        // least 2 by now.
        if (all.empty()) buffer[1] = '\0';
        return uint32_t(all.size());
    }
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// Records the code on success too, so a successful write clears an earlier error.
bool finish(uint32_t rc) {
    setLastError(rc);
    return rc == ERROR_SUCCESS;
}

}  // namespace

uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* fileName) {
    // Checked ahead of the file name, because that failure already writes to buffer[0].
    if (!buffer || size == 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!fileName) {
        setLastError(ERROR_INVALID_PARAMETER);
        buffer[0] = '\0';
        return 0;
    }
    IniFile file{std::string_view(fileName)};
    setLastError(ERROR_SUCCESS);
    // A null section wins over whatever key is given: the names of the sections are listed and the
    // key is ignored.
    if (!section) return copyList(file.sectionNames(), buffer, size);
    if (!key) return copyList(file.keys(section), buffer, size);
    // Asking for the key first keeps a stored empty value apart from a missing key, which takes
    // the default.
    if (file.hasKey(section, key)) return copyString(file.getString(section, key), buffer, size);
    setLastError(ERROR_FILE_NOT_FOUND);
    // Trailing spaces are cut from the default only, so "off  " comes back as "off"; a null
    // default acts as an empty one.
    std::string_view fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return copyString(fallback, buffer, size);
}

int32_t getPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                             const char* fileName) {
    // A missing argument gives the default and leaves the last error as it was.
    if (!section || !key || !fileName) return defaultValue;
    return IniFile{std::string_view(fileName)}.getInt(section, key, defaultValue);
}

uint32_t getPrivateProfileSection(const char* section, char* buffer, uint32_t size,
                                  const char* fileName) {
    if (!buffer || size == 0 || !section || !fileName) {
        setLastError(ERROR_INVALID_PARAMETER);
        if (buffer && size) buffer[0] = '\0';
        return 0;
    }
    std::vector<std::string> items;
    for (const auto& [key, value] : IniFile{std::string_view(fileName)}.section(section))
        items.push_back(key + "=" + value);
    setLastError(ERROR_SUCCESS);
    // The items are "key=value" strings, cut by the same rules as the lists of names; no items
    // give a result of 0.
    return copyList(items, buffer, size);
}

uint32_t getPrivateProfileSectionNames(char* buffer, uint32_t size, const char* fileName) {
    return getPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, fileName);
}

bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    // With section, key and value all null the call succeeds without touching a file, whatever
    // fileName is. A key or value without a section is an error.
    if (!section) return finish(!key && !value ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    if (!fileName) return finish(ERROR_INVALID_PARAMETER);
    IniFile file{std::string_view(fileName)};
    // A null key removes the whole section, even if a value is given. A null value removes one
    // key, while an empty string still goes to setString.
    if (!key) return finish(file.deleteSection(section));
    if (!value) return finish(file.deleteKey(section, key));
    return finish(file.setString(section, key, value));
}

bool writePrivateProfileSection(const char* section, const char* entries, const char* fileName) {
    if (!section || !fileName) return finish(ERROR_INVALID_PARAMETER);
    IniFile file{std::string_view(fileName)};
    if (!entries) return finish(file.deleteSection(section));
    std::vector<std::pair<std::string, std::string>> pairs;
    // The entries are strings laid end to end, closed by an empty one, as in "a=1\0b=2\0\0".
    // Without that last NUL the loop would run past the end of the block.
    for (const char* p = entries; *p; p += std::strlen(p) + 1) {
        std::string_view line(p);
        // The first '=' splits the line, so "a = b=c" has "b=c" on its value side.
        size_t eq = line.find('=');
        // One line without '=' fails the call before anything is written, since writeSection runs
        // only after the whole list is parsed.
        if (eq == std::string_view::npos) return finish(ERROR_INVALID_PARAMETER);
        pairs.emplace_back(ini_detail::trimBlanks(line.substr(0, eq)),
                           ini_detail::trimBlanks(line.substr(eq + 1)));
    }
    return finish(file.writeSection(section, pairs));
}

}  // namespace win
