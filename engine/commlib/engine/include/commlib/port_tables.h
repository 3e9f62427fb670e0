// The port's tables: adapter and protocol types to the data-link library's codes, the baud
// rate tables (their thresholds are 56700 and 115000), port numbers to names and port codes,
// the adapter settings record with its per-type defaults, the default local addresses, and
// the mapping of data-link statuses to TVLStatus with the rules that pick one of two statuses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/token_file_records.h"

// Adapter type (0-13) and protocol (0-9) to the data-link library's codes.
extern const std::array<int32_t, 14> tvlDlaWnxTable;
extern const std::array<int32_t, 10> tvlProtWnxTable;
int32_t tvlDlaToWnx(TVLDlaType type);      // out of range: TVL_DLA_NONE's code
int32_t tvlProtToWnx(TVLProtType protocol);  // out of range: itself

// A baud table row; a table ends with the terminator 0xFFFFFFFF.
struct tvlBaudEntry {
    uint32_t baud;
    int32_t wnxCode;
};
extern const std::array<tvlBaudEntry, 6> tvlPcBaudTable;
extern const std::array<tvlBaudEntry, 9> tvlDlaBaudTable;
// The row with the largest baud not above the given rate; below 19200 the 9600 row.
const tvlBaudEntry& tvlPcBaud(uint32_t baud);
const tvlBaudEntry& tvlDlaBaud(uint32_t baud);

// Port numbers 0-7 (COM1-8), 10-12 (LPT1-3), 23, 100-103, 254 and 255 are valid.
bool tvlPortIsValid(uint8_t port);
// The port's name, which names its system-wide mutex too; "(invalid)" for 254 and any
// unknown number.
std::string tvlPortName(uint8_t port);
// The data-link library's port code: TVL_NO_ERROR with the code, TVL_NOT_SUPPORTED for the
// simulator port 23, TVL_INV_PORT for 100-103 and unknown numbers.
TVLStatus tvlPortWnxCode(uint8_t port, int32_t& code);

// The local address a port starts with for a protocol: 249 for J1939 and the USB protocol
// (0, 1, 8), 172 for J1708, 0 otherwise.
uint32_t tvlDefaultLocalAddress(TVLProtType protocol);

// The adapter settings of a port are a tvlAdapterInfo, whose fields count by their flag
// bits. Filling the defaults of an adapter type gives every field whose bit is clear the
// type's default, then sets all bits.
constexpr uint16_t tvlAdapterInfoAllFlags = 0x7FF;
void tvlFillAdapterDefaults(tvlAdapterInfo& info, TVLDlaType type);
// Every setting equal, the flags aside.
bool tvlSameAdapterSettings(const tvlAdapterInfo& a, const tvlAdapterInfo& b);

// A data-link status as a TVLStatus; a code without a mapping is reported ("Failed to map
// Wnx error code %ld") and becomes TVL_COMP_ERR.
TVLStatus tvlMapWnxStatus(int32_t wnxCode);
// Of two statuses the one ranked higher, ranks rising from TVL_COMP_ERR (1) through
// TVL_MEM_ERR, TVL_DL_ERR, TVL_FILE_FMT, TVL_INV_HARDWARE, TVL_DL_TIME, TVL_MOD_REJ and
// TVL_INV_MOD to TVL_NO_ERROR (9), any other status 0; a on a tie.
TVLStatus tvlPreferStatus(TVLStatus a, TVLStatus b);
// a when it is an error, else b.
TVLStatus tvlFirstError(TVLStatus a, TVLStatus b);
