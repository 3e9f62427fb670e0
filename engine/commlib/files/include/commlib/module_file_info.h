// The description of a module or simulator file, compiled or text. Flags as the compiled
// file's parameter block: 0x1 Filename, 0x2 minimum token-file build date, 0x4 last
// modification date, 0x8 module type, 0x20 password, 0x40 component addresses, 0x80 write
// method, 0x100 set options, 0x200 minimum token-file version, 0x400 file version, 0x800
// format version.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/date.h"
#include "commlib/tvl_string.h"
#include "commlib/value.h"
#include "commlib/version.h"

struct tvlModuleFileInfo {
    enum : uint16_t {
        kFileName = 0x1,
        kMinTokenFileDate = 0x2,
        kLastModDate = 0x4,
        kModuleType = 0x8,
        kPassword = 0x20,
        kComponentAddresses = 0x40,
        kWriteMethod = 0x80,
        kSetOptions = 0x100,
        kMinTokenFileVersion = 0x200,
        kFileVersion = 0x400,
        kFormat = 0x800,
    };

    tvlString buildText;
    tvlValue password;  // bytes in the library's scrambled form
    tvlString fileName;
    tvlVersion formatVersion;
    tvlDate lastModDate;
    uint16_t flags = 0;
    tvlDate minTokenFileDate;
    uint16_t minTokenFileVersion = 0;
    uint16_t moduleType = 0;
    uint8_t setOptions = 0;
    std::vector<uint32_t> componentAddresses;
    uint8_t writeMethod = 0;
    uint16_t fileVersion = 0;
};
