// What the module of a data-link context tells its device operators and the chain executor:
// the set options and write method of its file description, its component addresses, the
// module object the port's devices are kept for, and whether it is reached through the
// secured session. One accessor for all of it, so the module's own data comes in one place.
//
// A context without module (a detection walk) gets the defaults: set options 0, write method
// 0, no component addresses, no module object, not secured.
#pragma once

#include <cstdint>
#include <vector>

class tvlModule;
class tvlModuleDLACheck;

struct tvlModuleLinkSettings {
    uint8_t setOptions = 0;
    uint8_t writeMethod = 0;
    std::vector<uint32_t> componentAddresses;
    tvlModule* module = nullptr;
    bool secured = false;
};

tvlModuleLinkSettings tvlModuleLinkSettingsOf(const tvlModuleDLACheck& context);
