// Internal: the in-memory form of one registry hive and its text file.
//
// A hive is a tree of keys; each key holds values in creation order and subkeys in creation
// order. Names compare without regard to case and keep the case they were created with.
//
// Text format of a hive file (readable, one key per block, like an exported .reg file):
//
//   KAVO registry hive 1
//   ; comments start with ';'
//   []                              <- the hive root (only when it holds values)
//   [Software\Vendor\App]           <- every key, full path, parents before children
//   @=sz:"default value"            <- "@" is the default (unnamed) value
//   "Name"=sz:"text"                <- REG_SZ  (data = text + NUL)
//   "Path"=expand:"%WINDIR%\x"      <- REG_EXPAND_SZ
//   "Count"=dword:0000002a          <- REG_DWORD (4 bytes, little-endian)
//   "List"=multi:"a","b"            <- REG_MULTI_SZ (each string + NUL, then a final NUL)
//   "Blob"=hex:01,ff                <- REG_BINARY
//   "Odd"=hex(b):00,01              <- any other type, or data the forms above cannot show
//
// Escapes: inside quotes '\\', '\"' and \xHH (exactly two hex digits) for bytes below 0x20
// and 0x7F; in key paths "%HH" for those bytes and for '%'. Other bytes (1252 text) are
// written as they are. Anything the parser does not recognise makes the whole file corrupt:
// the file is ours, so an unknown line means damage, not a dialect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win::registry_detail {

struct RegValue {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct RegNode {
    std::string name;
    bool isVolatile = false;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<RegNode>> children;

    RegNode* findChild(std::string_view childName) const;
    RegValue* findValue(std::string_view valueName);
    // Removes the child with that name; false when there is none.
    bool removeChild(std::string_view childName);
};

// The platform's limit on how deep keys nest: a path of more parts names no key, and a hive
// file that holds one is corrupt.
inline constexpr size_t kMaxKeyDepth = 512;

// Splits "A\B/C" into its parts, skipping empty ones. False when a part is longer than the
// platform's 255-character key-name limit or there are more than kMaxKeyDepth parts.
bool splitKeyPath(std::string_view path, std::vector<std::string>& parts);

// The node at parts below root, or nullptr.
RegNode* findNode(RegNode& root, const std::vector<std::string>& parts);

std::string formatHive(const RegNode& root);
// Fills root (which must be empty) from text; false when the text is not a hive file.
bool parseHive(std::string_view text, RegNode& root);

// Moves every volatile subtree of from into to, below the same parent path when that parent
// exists in to and has no key of the same name; the others are dropped.
void graftVolatileKeys(RegNode& from, RegNode& to);

}  // namespace win::registry_detail
