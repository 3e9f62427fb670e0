// Element records of the token engine's compiled expressions, and the element data with its
// index: records are grouped into runs of equal size, and the index gives the data's base
// offset and each run's record size and count, so element k (numbered from 1 in file order)
// is found by arithmetic over the runs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tvldata {

// Encoding flags of an operator record, as the element table gives them.
inline constexpr uint8_t kEncType = 0x10;
inline constexpr uint8_t kEncDropped = 0x80;
inline constexpr uint8_t kEncParam1 = 0x20;
inline constexpr uint8_t kEncParam2 = 0x40;
inline constexpr uint8_t kEncParam4 = 0x60;

// An operator record: the code, then by the encoding flags a type byte (`typeByte`), two
// dropped bytes and the parameter, then `ids` as given (a slave's master first, the
// operands, a master's slaves last).
std::string operatorRecord(uint8_t code, uint8_t encoding, uint32_t parameter,
                           const std::vector<uint16_t>& ids, uint8_t typeByte = 0);

// Constant records: the code (the data type), then the value bytes.
std::string uint8Constant(uint8_t code, uint8_t v);                    // UCHAR 0, CHAR 1
std::string uint16Constant(uint8_t code, uint16_t v);                  // USHORT 2, SHORT 3
std::string uint32Constant(uint8_t code, uint32_t v);                  // ULONG 4, LONG 5
std::string floatConstant(float v);                                    // 6
std::string doubleConstant(double v);                                  // 7
std::string textConstant(const std::string& text);                     // 8
std::string binaryConstant(const std::string& bytes);                  // 9
std::string relTimeConstant(uint32_t seconds, uint16_t milliseconds);  // 11

struct ElementData {
    uint32_t base = 0;
    std::vector<std::pair<uint16_t, uint16_t>> runs;  // record size, record count
    std::string records;                              // the element data, from `base`

    // The file offset of element k, or -1 when there is none.
    int64_t offsetOf(uint16_t k) const;
    // The index as a file stores it: base (32-bit), run count (16-bit), the runs.
    std::string index() const;
};

// Consecutive records of one size form a run; element k is records[k - 1].
ElementData elementData(uint32_t base, const std::vector<std::string>& records);

}  // namespace tvldata
