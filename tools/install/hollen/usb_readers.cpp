// The USB and Trelm readers: entries for the interfaces the USB device layer enumerates. The
// layer is loaded by file name from Hollen's own folder, then the configured library path
// (never the current folder), and freed after each call.
//
// Descriptions are compared without regard to case: the layer reports "BRENLOW AG KAVO-Trelm
// Interface" and "BRENLOW AG VaskGorsand Interface", which an exact comparison with the texts
// Hollen knows would drop every KAVO-TRELM and VASKGorsand interface.
#include <cstring>

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"
#include "dev_info_list.h"
#include "discovery.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"

namespace hollen {
namespace {

using namespace kavo;

// GetUsbKAVOs' entries: name (16 bytes, unused), serial number as decimal text (16), description
// (32), USB product id (2, unused).
constexpr size_t kUsbEntries = 4;
constexpr size_t kUsbEntrySize = 66;
constexpr size_t kSerialOffset = 16, kSerialSize = 16;
constexpr size_t kDescriptionOffset = 32, kDescriptionSize = 32;

struct UsbModel {
    const char* description;
    uint16_t type;
};

constexpr UsbModel kUsbModels[] = {
    {"BRENLOW AG Travet Interface", kTypeTravetUsb},
    {"BRENLOW AG Glimmet Interface", kTypeGlimmetUsb},
    {"BRENLOW AG VASKGorsand Interface", kTypeGorsandUsb},
    {"BRENLOW AG ROLT-VCI", kTypeRoltVciUsb},
};
constexpr UsbModel kTrelmModels[] = {{"BRENLOW AG KAVO-TRELM Interface", kTypeTrelmUsb}};

using InitFn = int32_t (*)();
using GetUsbKavosFn = int32_t (*)(uint8_t* buffer, int32_t* count);

std::string fieldText(const uint8_t* at, size_t size) {
    const auto* text = reinterpret_cast<const char*>(at);
    return std::string(text, strnlen(text, size));
}

// The serial text as an unsigned decimal number; the conversion stops at the first non-digit.
uint32_t decimalOf(const std::string& text) {
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + uint32_t(c - '0');
    }
    return value;
}

template <size_t N>
int32_t readLayer(win::ModuleHandle module, TDevInfo** list, const UsbModel (&models)[N],
                  const char* readerName) {
    if (list == nullptr) return 0;
    *list = nullptr;
    LoadedLibrary layer(module);
    auto init = layer.function<InitFn>("Init");
    auto getUsbKavos = layer.function<GetUsbKavosFn>("GetUsbKAVOs");
    if (!init || !getUsbKavos || init() == 0) return 0;
    uint8_t buffer[kUsbEntries * kUsbEntrySize] = {};
    int32_t count = 0;
    if (getUsbKavos(buffer, &count) == 0) return 0;
    Log& log = processLog();
    int32_t found = 0;
    for (int32_t i = 0; i < count && size_t(i) < kUsbEntries; ++i) {
        const uint8_t* entry = buffer + size_t(i) * kUsbEntrySize;
        std::string description = fieldText(entry + kDescriptionOffset, kDescriptionSize);
        const UsbModel* model = nullptr;
        for (const UsbModel& m : models)
            if (base::ansiEqualNoCase(description, m.description)) model = &m;
        if (model == nullptr) {
            log.printf(2, "%s: ignoring dev id:'%s'\r\n", readerName, description.c_str());
            continue;
        }
        TDevInfo* e = newDevInfo();
        if (e == nullptr) break;
        e->type = model->type;
        e->u.usb.serialNumber = decimalOf(fieldText(entry + kSerialOffset, kSerialSize));
        e->u.usb.channels = 2;
        if (!CreateVirtName(e, &e->virtName)) {
            log.printf(1, "%s: could not create virtual name\r\n", readerName);
            FreeOneDevInfo(e);
            continue;
        }
        corrimet_link::callAllocCopy(&e->name, e->virtName);
        appendDevInfo(list, e);
        ++found;
    }
    return found;
}

}  // namespace

int32_t readUsbInterfaces(TDevInfo** list) {
    return readLayer(win::loadLibrary("Travet.dll"), list, kUsbModels, "GetUSBKAVOsFromDriver2K");
}

int32_t readTrelmInterfaces(TDevInfo** list) {
    win::ModuleHandle layer = win::loadLibrary("Travet.dll");
    if (layer == nullptr) layer = win::loadLibrary("KavoTrelm.dll");
    return readLayer(layer, list, kTrelmModels, "GetKAVO_TRELM_FromDriver2K");
}

}  // namespace hollen
