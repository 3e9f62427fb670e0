// The registry writer of NT 4 and the keys Hollen keeps there (all under HKLM).
//
// writeValues creates or opens the key. A new key gets every value. An existing key is
// compared value by value (type, length, bytes) and written from the first difference on. A
// failed write ends the writing with false. *changed becomes 1 when anything was written and
// keeps its value otherwise. deleteKey: a missing key counts as deleted (*changed untouched);
// an existing one sets *changed and is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hollen/dev_info.h"

namespace hollen {

struct RegistryValue {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
};
RegistryValue dwordValue(std::string_view name, uint32_t value);
RegistryValue textValue(std::string_view name, std::string_view text);

bool writeValues(std::string_view key, const std::vector<RegistryValue>& values, int32_t* changed);
bool deleteKey(std::string_view key, int32_t* changed);

// Deletes <prefix>\0 to \7 (Services\Kavo\Parameters on NT 4, Services\Vxd\Kavo\Parameters on
// Windows 95).
void deleteCardParameterKeys(std::string_view prefix, int32_t* changed);
inline constexpr const char* kKavoParametersKey =
    "System\\CurrentControlSet\\Services\\Kavo\\Parameters";
inline constexpr const char* kVxdKavoParametersKey =
    "System\\CurrentControlSet\\Services\\Vxd\\Kavo\\Parameters";
// Type = 1, Start = 2, ErrorControl = 1 under Services\Kavo.
bool writeKavoServiceValues(int32_t* changed);
// The PC-card step of UpdateKAVOs on NT 4: the PCMCIA database keys and the Kavo1 service
// parameters from the first PC card of the list, or both Kavo1 keys deleted when it has none.
bool putPcCardIntoRegistry(const TDevInfo* list, int32_t* changed);

}  // namespace hollen
