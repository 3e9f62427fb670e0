// CVciAccess over the libraries bound for one operation: Kavolib loads the interface firmware,
// Travet lists the interfaces on USB, Narwel tests the WLAN link.
#include <array>
#include <cstring>

#include "base/byte_order.h"
#include "layers/layer_types.h"
#include "string_ids.h"
#include "tobrin/tobrin.h"
#include "vci_access.h"
#include "win/sync.h"

namespace olmstave {
namespace {

// GetUsbKAVOs' entries: name (16 bytes), serial text (16), description (32), product id (2).
constexpr size_t kUsbEntries = 4;
// The sum of the four fields: 16 + 16 + 32 + 2 = 66 bytes, with no padding between entries.
constexpr size_t kUsbEntrySize = 66;
// The product id follows the three text fields: 16 + 16 + 32 = 64.
constexpr size_t kUsbProductIdAt = 64;

constexpr uint32_t kSystemModeControl = layers::ENTER_SYSMODE;
constexpr uint8_t kSystemModeRequest[] = {0xFF, 0x40};
// LinkEvents fills this many places in both arrays of LinkCommEventSet, so it must not exceed
// their size.
constexpr int32_t kLinkChannels = 3;
constexpr int32_t kReadRoom = 1024;

// The entry points return 0 for success. In the 32-bit stdcall names the number after @ is the
// size of the arguments in bytes: 12 for Init's three, 0 for AdmInit.
struct Kavolib {
    int32_t (*AdmInit)() = nullptr;
    int32_t (*AdmEnd)() = nullptr;
    int32_t (*AdmActivate)() = nullptr;
    int32_t (*AdmDeactivate)() = nullptr;
    int32_t (*Init)(int32_t*, const char*, const char*) = nullptr;
    int32_t (*End)(int32_t) = nullptr;
    int32_t (*Load)(int32_t, int32_t) = nullptr;

    // Stops at the first name that is not found. After false some pointers may be set and others
    // still null, so the caller must not use any of them.
    bool bind(const BoundLibrary& l) {
        return l.bind(AdmInit, "_KavoAdmInit@0") && l.bind(AdmEnd, "_KavoAdmEnd@0") &&
               l.bind(AdmActivate, "_KavoAdmActivate@0") &&
               l.bind(AdmDeactivate, "_KavoAdmDeactivate@0") && l.bind(Init, "_KavoInit@12") &&
               l.bind(End, "_KavoEnd@4") && l.bind(Load, "_KavoLoad@8");
    }
};

// The reverse of Kavolib: TestWlanLink takes a nonzero result for success, and 0 from OpenKAVOhw
// means no handle.
struct Narwel {
    int32_t (*Init)() = nullptr;
    int32_t (*OpenKAVOhw)(int32_t, const char*) = nullptr;
    int32_t (*CloseKAVO)(int32_t) = nullptr;
    int32_t (*StartCommunication)(int32_t, const layers::LinkCommEventSet*) = nullptr;
    int32_t (*StopCommunication)(int32_t) = nullptr;
    int32_t (*ReadData)(int32_t, int32_t, uint8_t*, int32_t) = nullptr;
    int32_t (*WriteData)(int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t) = nullptr;
    int32_t (*ControlCommand)(int32_t, const layers::ControlCommandRecord*) = nullptr;

    bool bind(const BoundLibrary& l) {
        return l.bind(Init, "Init") && l.bind(OpenKAVOhw, "OpenKAVOhw") &&
               l.bind(CloseKAVO, "CloseKAVO") && l.bind(StartCommunication, "StartCommunication") &&
               l.bind(StopCommunication, "StopCommunication") && l.bind(ReadData, "ReadData") &&
               l.bind(WriteData, "WriteData") && l.bind(ControlCommand, "ControlCommand");
    }
};

// The six events of a link test, closed at the end of the scope.
struct LinkEvents {
    // Zeroed first, so that a handle that was not created tests false in the destructor.
    layers::LinkCommEventSet set{};
    LinkEvents() {
        set.count = kLinkChannels;
        for (int i = 0; i < kLinkChannels; ++i) {
            set.data[i] = win::createEvent(false, false);
            set.second[i] = win::createEvent(true, false);
        }
    }
    ~LinkEvents() {
        for (int i = 0; i < kLinkChannels; ++i) {
            if (set.data[i]) win::closeHandle(set.data[i]);
            if (set.second[i]) win::closeHandle(set.second[i]);
        }
    }
    // A copy would close the same handles a second time.
    LinkEvents(const LinkEvents&) = delete;
    LinkEvents& operator=(const LinkEvents&) = delete;
};

}  // namespace

// Reports nothing to the caller: a missing library, a missing entry point or a failed call just
// ends the attempt. Each step that succeeded is undone in reverse order (End, AdmDeactivate,
// AdmEnd), and the counterpart of a failed step is not called.
void CVciAccess::LoadInterfaceFirmware() {
    if (open_) return;
    BoundLibrary library(libraries_.load("kavolib.dll"));
    Kavolib api;
    if (!library || !api.bind(library)) return;
    if (api.AdmInit() != 0) return;
    if (api.AdmActivate() == 0) {
        int32_t handle = 0;
        if (api.Init(&handle, "_", nullptr) == 0) {
            api.Load(handle, 0);
            api.End(handle);
        }
        api.AdmDeactivate();
    }
    api.AdmEnd();
}

// False stands for a missing library or entry point and a failed call as well as for no matching
// interface; the caller cannot tell them apart.
bool CVciAccess::IsUsbVciAttached() {
    BoundLibrary library(libraries_.load("Travet.dll"));
    int32_t (*init)() = nullptr;
    int32_t (*getUsbKavos)(uint8_t*, int32_t*) = nullptr;
    if (!library || !library.bind(init, "Init") || !library.bind(getUsbKavos, "GetUsbKAVOs"))
        return false;
    std::array<uint8_t, kUsbEntries * kUsbEntrySize> list{};
    int32_t count = 0;
    if (init() == 0 || getUsbKavos(list.data(), &count) == 0) return false;
    // The count comes from the library, so the loop also ends at the fourth entry, the last one
    // the list has room for. The product id of entry 1 is read at 66 + 64 = 130.
    for (int32_t i = 0; i < count && size_t(i) < kUsbEntries; ++i)
        if (base::readLe16(&list[size_t(i) * kUsbEntrySize + kUsbProductIdAt]) == kVciUsbProductId)
            return true;
    return false;
}

// Returns 1 when the interface answers on channel 0 in time, otherwise 0. A message is shown just
// for a missing or incomplete library; the later failures are silent. Each opened stage is closed
// again on the way out, innermost first.
int32_t CVciAccess::TestWlanLink(const std::string& address) {
    BoundLibrary library(libraries_.load("narwel.dll"));
    if (!library) {
        host_.message(nullptr, host_.string(str::kLayerMissing), host_.string(str::kError),
                      ui::Buttons::Ok, ui::Icon::Error);
        return 0;
    }
    Narwel layer;
    if (!layer.bind(library)) {
        host_.message(nullptr, host_.string(str::kLayerIncomplete), host_.string(str::kError),
                      ui::Buttons::Ok, ui::Icon::Error);
        return 0;
    }
    layer.Init();
    const int32_t handle = layer.OpenKAVOhw(kWlanInterfaceType, address.c_str());
    if (handle == 0) return 0;
    int32_t result = 0;
    {
        // Declared in this inner block so that the events outlive StopCommunication, and are
        // closed before the handle is.
        LinkEvents events;
        if (layer.StartCommunication(handle, &events.set) != 0) {
            // The record carries this variable's address as an integer, so the variable must live
            // until ControlCommand returns.
            int32_t parameter = 0;
            const layers::ControlCommandRecord systemMode{kSystemModeControl,
                                                          reinterpret_cast<uintptr_t>(&parameter)};
            if (layer.ControlCommand(handle, &systemMode) != 0 &&
                layer.WriteData(handle, 0, int32_t(sizeof kSystemModeRequest), kSystemModeRequest,
                                int32_t(sizeof kSystemModeRequest),
                                int32_t(layers::kWriteHeader | layers::kWriteSend)) != 0) {
                // All three channels have events, but the answer to the request is awaited on
                // channel 0.
                const win::Handle channel0[2] = {events.set.data[0], events.set.second[0]};
                // With false the wait ends at the first signalled handle and returns its index.
                // WAIT_OBJECT_0 is thus the data event; the second event or a time-out leaves the
                // result at 0.
                if (win::waitForMultipleObjects(2, channel0, false, kLinkTestWaitMs) ==
                    win::WAIT_OBJECT_0) {
                    std::array<uint8_t, kReadRoom> answer{};
                    // Takes the answer off the channel. Its bytes are not examined: the signalled
                    // data event decides the result.
                    layer.ReadData(handle, 0, answer.data(), kReadRoom);
                    result = 1;
                }
            }
            layer.StopCommunication(handle);
        }
    }
    layer.CloseKAVO(handle);
    return result;
}

}  // namespace olmstave
