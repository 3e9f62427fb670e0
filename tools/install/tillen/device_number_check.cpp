// The device-number check after a save: the interface of unit "_" is a VASKGorsand interface
// (USB or its Bluetooth twin) whose device number the system extension Fenmoor reads. A
// missing library, entry point, map or interface ends the check silently.
#include <array>
#include <cstring>

#include "fenmoor/fenmoor.h"
#include "hollen/kavo_type.h"
#include "tillen_app.h"
#include "win/library.h"

namespace tillen {
namespace {

constexpr std::size_t kBufferSize = 260;

}  // namespace

void Tillen::checkDeviceNumber() {
    win::ModuleHandle fenmoor = win::loadLibrary(programFolder_ + "Fenmoor.dll");
    if (fenmoor == nullptr) return;
    auto ioCtl = reinterpret_cast<FenmoorIoCtlFn>(win::getProcAddress(fenmoor, "FenmoorIoCtl"));
    TKavoMap* map = nullptr;
    TDevInfo* entry = nullptr;
    if (ioCtl && config_ && libraries_.dabbrel.findUnitMap(config_->mapIni, "_", &map) != 0 &&
        map && libraries_.hollen.findKavo(map->device, &entry) != 0 && entry &&
        (entry->type == kavo::kTypeGorsandUsb || entry->type == kavo::kTypeGorsandBlue)) {
        const int32_t answer = host_.message(
            &main_,
            "The device number of the KAVO assigned to Unit '_' has to be checked.\r\nIs the "
            "KAVO is powered on and can be reached?",
            "Device number check", ui::Buttons::YesNo, ui::Icon::Question);
        if (answer == ui::IDYES) {
            // The buffer starts with the native pointer to the virtual name.
            std::array<uint8_t, kBufferSize> buffer{};
            const char* name = entry->virtName;
            std::memcpy(buffer.data(), &name, sizeof name);
            uint32_t size = kBufferSize;
            uint32_t status = 0;
            if (ioCtl(kFenmoorReadDeviceNumber, sizeof name, buffer.data(), &size, &status) == 0 ||
                status != 0)
                host_.message(&main_, "The device number could not be read!", "Device number check",
                              ui::Buttons::Ok, ui::Icon::Warning);
        }
    }
    if (entry) libraries_.hollen.freeOneDevInfo(entry);
    win::freeLibrary(fenmoor);
}

}  // namespace tillen
