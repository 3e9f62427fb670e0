// The ECM memory parameters the classic calibrators read and write by identifier: where each
// lives and how its address is found.
#pragma once

#include <cstdint>
#include <span>

namespace download {

// How a parameter's address is found.
enum EcmAddressMode : uint16_t {
    kEcmAddressByName = 0,         // `size` bytes at `address`, read by name
    kEcmAddressPointer32 = 1,      // 4-byte pointer at `address` (name table), then offset
    kEcmAddressAbsolute = 2,       // `size` bytes at `address`, read by address
    kEcmAddressPointer16 = 3,      // 2-byte pointer at `address` (by address), then offset
    kEcmAddressNamePointer16 = 4,  // 2-byte pointer at `address` (by name), then offset
};

struct EcmParameter {
    uint16_t id = 0;
    uint16_t mode = 0;
    uint32_t address = 0;
    int32_t offset = 0;
    uint16_t size = 0;
    uint32_t resolvedAddress = 0;  // where the data was read, filled by the read
};

// Identifiers the calibrator base uses itself.
enum EcmParameterId : uint16_t {
    kEcmStatusWord = 17,
    kEcmIdWord = 18,  // also where the download key goes
    kEcmStateByte = 19,
    kEcmKeyChecksum = 34,
    kEcmHeaderBlock = 40,
};

// The 42 fixed rows.
std::span<const EcmParameter> EcmParameterTable();
// The row of `id`, or null.
const EcmParameter* FindEcmParameter(uint16_t id);

}  // namespace download
