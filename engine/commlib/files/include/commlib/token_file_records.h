// The records the token file hands out, which the keyword text readers fill as well for
// older token files: an adapter's protocol setup, a catalogue entry, the token file's own
// description and one token's description; and the data-link information records and
// detection attempts of token and module files.
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/date.h"
#include "commlib/link_types.h"
#include "commlib/tvl_string.h"
#include "commlib/type_size.h"
#include "commlib/version.h"

// One protocol setup of an adapter. Each field counts only when its flag is set.
struct tvlAdapterInfo {
    enum : uint16_t {
        kProtocol = 0x01,
        kChannel = 0x02,
        kPcBaudRate = 0x04,
        kAdapterBaudRate = 0x08,
        kMemoryAddress = 0x10,
        kPortAddress = 0x20,
        kOptionPointer = 0x40,
        kFirstText = 0x80,
        kSecondText = 0x100,
        kDeviceId = 0x200,
        kThirdText = 0x400,
    };

    uint16_t channel = 0;
    uint32_t adapterBaudRate = 0;
    uint16_t flags = 0;
    uint32_t pcBaudRate = 0;
    uint32_t memoryAddress = 0;
    uint32_t portAddress = 0;
    int32_t protocol = TVL_PROT_NONE;  // TVLProtType
    void* optionPointer = nullptr;  // the modem's option, a native pointer the caller owns
    tvlString firstText;
    tvlString secondText;
    uint8_t deviceId = 0;
    tvlString thirdText;
};

// A language, module or simulator file of the catalogue.
struct tvlCatalogEntry {
    uint16_t type = 0;
    uint16_t minVersion = 0;
    tvlString fileName;
};

// The token file's description. Flags as its parameter block: 0x1 Filename, 0x4 last
// modification date, 0x400 file version, 0x800 format version.
struct tvlTokenFileInfo {
    enum : uint16_t { kFileName = 0x1, kLastModDate = 0x4, kFileVersion = 0x400, kFormat = 0x800 };

    tvlString buildText;
    tvlString fileName;
    tvlVersion formatVersion;
    tvlDate lastModDate;
    uint16_t flags = 0;
    uint16_t fileVersion = 0;
};

// One token: its type byte holds the data type in the low four bits and the application-item
// flag in bit 4.
struct tvlTokenInfo {
    uint8_t decimalPlaces = 0;
    uint8_t typeByte = 0;
    uint16_t valueSet = 0;
    tvlTypeSize type;
    uint16_t units = 0;
    uint16_t unitsFamily = 0;
};

// One data-link information record. A record with an adapter type or protocol applies only
// to that adapter type or protocol.
struct tvlDLInfo {
    enum : uint16_t {
        kAdapter = 0x01,
        kProtocol = 0x02,
        kThirdMinVersion = 0x04,
        kSecondMinVersion = 0x08,
        kFirstMinVersion = 0x10,
        kTimeout = 0x20,
        kTries = 0x40,
    };

    uint16_t flags = 0;
    int32_t adapter = TVL_DLA_ANY;    // TVLDlaType
    int32_t protocol = TVL_PROT_NONE;  // TVLProtType
    tvlVersion thirdMinVersion;
    tvlVersion secondMinVersion;
    tvlVersion firstMinVersion;
    uint16_t timeout = 0;
    uint16_t tries = 0;
};

// One step of a detection attempt; the rule key also selects the detection method.
struct tvlDetectStep {
    uint32_t address = 0;
    uint16_t ruleKey = 0;
    uint16_t parameter = 0;
    uint16_t argument = 0;
};

// A detection attempt: adapter 13 matches any adapter, protocol 9 any protocol.
struct tvlDetectAttempt {
    int32_t adapter = TVL_DLA_ANY;
    int32_t protocol = TVL_PROT_NONE;
    std::vector<tvlDetectStep> steps;
};
