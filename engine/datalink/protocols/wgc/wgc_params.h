// The WGC parameter block: the fields WGC reads from a read or write descriptor, packed at fixed
// byte positions (little-endian), whichever kind of access it names.
//   0 WGC kind (32-bit): 0 ABLS, 1 parameter, 2 record
//   4 ABLS item (16-bit)           6 ABLS type 0-3 (32-bit)
//  10 parameter data length 1-16  11 parameter number
//  12 record data count 1-10      13 record number (16-bit)
//  15 record offset (16-bit)      17 record type 0-26 (32-bit)
#pragma once

#include <cstdint>

#include "api/library_request.h"
#include "base/byte_order.h"

namespace datalink {

inline constexpr uint32_t kWgcAbls = 0;
inline constexpr uint32_t kWgcParameter = 1;
inline constexpr uint32_t kWgcRecord = 2;

struct WgcParams {
    uint32_t kind = 0;
    uint16_t ablsItem = 0;
    uint32_t ablsType = 0;
    uint8_t parameterLength = 0;
    uint8_t parameterNumber = 0;
    uint8_t count = 0;
    uint16_t recordNumber = 0;
    uint16_t recordOffset = 0;
    uint32_t recordType = 0;
};

// Record types a record read serves (read from the record's start).
inline bool isRecordReadType(uint32_t type) {
    return type == 4 || type == 5 || type == 7 || type == 10;
}

// Record types written from the record's start.
inline bool isWholeRecordWrite(uint32_t type) {
    return type == 6 || type == 8 || type == 9;
}

inline WgcParams wgcParams(const INSTR_STRUCT& request) {
    const auto* d = reinterpret_cast<const uint8_t*>(&request.descriptor);
    WgcParams p;
    p.kind = base::readLe32(d);
    p.ablsItem = base::readLe16(d + 4);
    p.ablsType = base::readLe32(d + 6);
    p.parameterLength = d[10];
    p.parameterNumber = d[11];
    p.count = d[12];
    p.recordNumber = base::readLe16(d + 13);
    p.recordOffset = base::readLe16(d + 15);
    p.recordType = base::readLe32(d + 17);
    return p;
}

}  // namespace datalink
