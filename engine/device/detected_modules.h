// The modules the last address-claim probe of the process found: one ordered list shared by
// every device of the process, in order of arrival, each module once (by source address).
// The probe fills it on the library's callback thread while another device may be building its
// device information from it, so it has a lock of its own, held only inside these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brastle {

// One detected module: its source address and its J1939 NAME as 16 lower-case hexadecimal
// digits, byte 0 first.
struct vRemoteDevices {
    uint8_t address = 0;
    std::string name;
};

namespace detected_modules {

void clear();
// Appends the module unless its address is listed already; true when it was appended. A name
// longer than 16 characters is not kept.
bool add(uint8_t address, const std::string& name);
std::vector<vRemoteDevices> snapshot();

}  // namespace detected_modules
}  // namespace brastle
