// The header of a language file (names file or Pombel token file). Flags: 0x1 file name,
// 0x4 last modification date, 0x200 minimum token file version, 0x400 file version, 0x800
// format version, 0x4000 language.
#pragma once

#include <cstdint>

#include "commlib/date.h"
#include "commlib/tvl_string.h"
#include "commlib/version.h"

struct tvlTextFileInfo {
    enum : uint16_t {
        kFileName = 0x1,
        kLastModDate = 0x4,
        kMinTokenFileVersion = 0x200,
        kFileVersion = 0x400,
        kFormat = 0x800,
        kLanguage = 0x4000,
    };

    tvlString fileName;
    tvlVersion formatVersion;
    tvlDate lastModDate;
    uint16_t flags = 0;
    uint16_t minTokenFileVersion = 0;
    uint16_t language = 0;
    uint16_t fileVersion = 0;
};
