// Element tables: the nine-column text records that describe each firmware module, read from
// the element files and written into the load configuration.
//
// Columns: 1 binary file, 2 application name, 3 LOAD/START, 4 entry point, 5 start of the
// constant area ("?" until located), 6 its length, 7 start of the whole area, 8 its length,
// 9 CRC-16. Each column keeps at most 15 characters; a longer one is refused.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "generator_logs.h"

namespace ostrel {

inline constexpr std::size_t kColumnCount = 9;
inline constexpr std::size_t kMaxColumn = 15;

struct Element {
    std::array<std::string, kColumnCount> column;
    bool extended = false;  // member or marker of the extended load-point list

    const std::string& name() const { return column[1]; }
    uint32_t length() const;        // column 6
    uint32_t constantStart() const; // column 5; not a number reads as 0
    bool unplaced() const { return !column[4].empty() && column[4][0] == '?'; }
};

using ElementList = std::vector<Element>;

// Hexadecimal column as an unsigned 32-bit number (no digits: 0).
uint32_t hexColumn(const std::string& text);
std::string hexText(uint32_t value);

// Appends the file's elements to list (each flagged `extended`). Results: 0; openResult when
// the file cannot be opened (C library text and "Can't open file %s!"); cutResult when it ends
// inside an element, after a comment, or a column is too long.
uint32_t readElementTable(const std::filesystem::path& path, ElementList& list,
                          uint32_t openResult, uint32_t cutResult, bool extended,
                          GeneratorLogs& logs);

// The two markers that enclose the extended load-point list.
Element listStartMarker();
Element listEndMarker();

}  // namespace ostrel
