// Driver dispatch: every interpreter operation that touches the interface comes here and goes
// to the family of the current context's transport class. The remote class and classes
// without a family give fixed answers and set the status word to 1024. The telegram buffer
// operations are the same for every device-layer family and live here.
#include <algorithm>
#include <cstring>

#include "admin/api_state.h"
#include "admin/system_layer.h"
#include "binding/siblings.h"
#include "card/card_family.h"
#include "config/configuration.h"
#include "config/software_config.h"
#include "driver/board_types.h"
#include "driver/driver_layer.h"
#include "driver/driver_state.h"
#include "driver/device_layer_family.h"
#include "driver/unit_uses.h"
#include "interp/driver_port.h"
#include "trace/admin_trace.h"

namespace kavolib::driver {
namespace {

// The driver type of a context, cached once known from its device entry. Before the device
// lookup has given it one (a dispatch before the first open), the interface configured for
// the context's unit answers, uncached, so that the lookup's own entry decides later. A
// simulated context never gets an entry and runs on no driver: the interface configured for
// its unit belongs to the unit's other applications, whose connection its end must not drop.
int32_t driverTypeOf(KavoContext& context) {
    if (context.driverType != kTypeUnknown) return context.driverType;
    if (!context.deviceInfo) {
        if (isSimulated(context)) return kTypeUnknown;
        int32_t configured = kTypeUnknown;
        const char* unitName = unitNameOf(context.unitIndex);
        if (!unitName || deviceClassLookup(unitName, &configured) != ifh::kNone) return kTypeUnknown;
        return configured > 0 ? configured : kTypeUnknown;
    }
    int32_t type = bound::getKavoComType(context.deviceInfo);
    if (type > 0) context.driverType = type;
    return type > 0 ? type : kTypeUnknown;
}

// Entry and exit lines of a driver operation in the administration trace.
class Traced : public admtrace::Scope {
  public:
    explicit Traced(const char* name) : admtrace::Scope("driver", name, false) {}
};

class Dispatch final : public interp::DriverPort {
  public:
    int32_t isDeviceOpen() override {
        Traced t("ddIsDeviceOpen");
        auto [context, fam, type] = target();
        if (!context) return 0;
        if (!fam && type != kTypeRemote) return unknown(*context, 0);
        return static_cast<int32_t>(driverState(*context).deviceOpen);
    }
    int32_t openDevice() override {
        Traced t("ddOpenDevice");
        auto [context, fam, type] = target();
        if (!context) return -1;
        if (!fam) return unknown(*context, -1);
        return fam->openDevice();
    }
    int32_t closeDevice() override {
        Traced t("ddCloseDevice");
        auto [context, fam, type] = target();
        if (fam) fam->closeDevice();
        return 0;
    }
    uint16_t getDriverError() override {
        Traced t("ddGetDriverError");
        auto [context, fam, type] = target();
        if (!context) return kWordUnknownDriver;
        if (!fam && type != kTypeRemote) {
            driverState(*context).statusWord = kWordUnknownDriver;
            return 1;
        }
        return driverState(*context).statusWord;
    }
    const uint8_t* getDriverStatus() override {
        Traced t("ddGetDriverStatus");
        auto [context, fam, type] = target();
        if (!context) return nullptr;
        if (!fam) {
            if (driverState(*context).deviceOpen) driverState(*context).statusWord = kWordUnknownDriver;
            return nullptr;
        }
        return fam->getDriverStatus();
    }
    int32_t changeMode(uint8_t) override {
        Traced t("ddChangeMode");
        auto [context, fam, type] = target();
        if (!context) return -1;
        return fam ? 0 : unknown(*context, -1);
    }
    int32_t resetDriver() override {
        Traced t("ddResetDriver");
        auto [context, fam, type] = target();
        if (!context) return -1;
        return fam ? fam->resetDriver() : unknown(*context, -1);
    }
    int32_t setTimeout(int32_t) override { return noFamilyDoesIt("ddSetTimeout"); }
    int32_t triggerTimeout(int32_t) override { return noFamilyDoesIt("ddTriggerTimeout"); }
    int32_t clearBuffer() override {
        Traced t("ddClearBuffer");
        auto [context, fam, type] = target();
        if (!context) return 0;
        if (!fam) return unknown(*context, 0);
        context->bufferB.length = 0;
        return 0;
    }
    int32_t putBuffer(const uint8_t* data, uint16_t length) override {
        Traced t("ddPutBuffer");
        auto [context, fam, type] = target();
        if (!context) return 0;
        if (!fam) return unknown(*context, 0);
        TelegramBuffer& buffer = context->bufferB;
        uint16_t room = static_cast<uint16_t>(TelegramBuffer::kRoom - buffer.length);
        uint16_t taken = std::min(room, length);
        if (taken && data) std::memcpy(buffer.data() + buffer.length, data, taken);
        buffer.length = static_cast<uint16_t>(buffer.length + taken);
        return taken;
    }
    int32_t getBuffer(uint8_t* data, uint16_t length, int32_t mode, int32_t offset) override {
        Traced t("ddGetBuffer");
        auto [context, fam, type] = target();
        if (!context) return 0;
        if (!fam) return unknown(*context, 0);
        TelegramBuffer& buffer = context->bufferB;
        offset = std::clamp<int32_t>(offset, 0, TelegramBuffer::kRoom - 1);
        int32_t available = offset < buffer.length ? buffer.length - offset : 0;
        int32_t n = std::min<int32_t>(length, available);
        // Mode 2 (point into the buffer) has no pointer to hand back through this port;
        // the interpreter copies in both cases.
        if ((mode == 1 || mode == 2) && data && n > 0) std::memcpy(data, buffer.data() + offset, static_cast<size_t>(n));
        return n;
    }
    int32_t sendBuffer() override {
        Traced t("ddSendBuffer");
        auto [context, fam, type] = target();
        if (!context) return 3;
        if (!fam) return unknown(*context, 3);
        return fam->write(context->bufferB.data(), context->bufferB.length) == 0 ? 2 : 3;
    }
    int32_t receiveBuffer(int32_t waitFlag) override {
        Traced t("ddReceiveBuffer");
        auto [context, fam, type] = target();
        if (!context) return 3;
        if (!fam) return unknown(*context, 3);
        return fam->receiveBuffer(waitFlag);
    }

  private:
    struct Target {
        KavoContext* context;
        DriverFamily* fam;
        int32_t type;
    };
    static Target target() {
        KavoContext* context = currentContext();
        if (!context) return {nullptr, nullptr, kTypeUnknown};
        int32_t type = driverTypeOf(*context);
        return {context, type == kTypeRemote ? nullptr : family(type), type};
    }
    static int32_t unknown(KavoContext& context, int32_t result) {
        driverState(context).statusWord = kWordUnknownDriver;
        return result;
    }
    static int32_t noFamilyDoesIt(const char* name) {
        Traced t(name);
        KavoContext* context = currentContext();
        if (context && !target().fam) driverState(*context).statusWord = kWordUnknownDriver;
        return -1;
    }
};

Dispatch& dispatch() {
    static Dispatch instance;
    return instance;
}

// The dispatch becomes the interpreter's port unless a test has installed its own.
void installDispatch() {
    interp::setDriverPortIfNone(&dispatch());
}

// The current context and its family; marks 1024 when the context has no family.
struct Current {
    KavoContext* context = nullptr;
    DriverFamily* fam = nullptr;
    int32_t type = kTypeUnknown;
};
Current currentFamily() {
    Current c;
    c.context = currentContext();
    if (!c.context) return c;
    c.type = driverTypeOf(*c.context);
    c.fam = c.type == kTypeRemote ? nullptr : family(c.type);
    if (!c.fam) driverState(*c.context).statusWord = kWordUnknownDriver;
    return c;
}

}  // namespace

interp::DriverPort& dispatchPort() { return dispatch(); }

IfhError baseInit() {
    Traced t("ddBaseInit");
    ApiState& state = apiState();
    for (KavoContext& context : state.contexts) {
        ContextDriverState& ds = driverState(context);
        ds = ContextDriverState{};
        ds.statusWord = kWordNotOpen;
    }
    for (int32_t unit = 0; unit < kUnitSlots; ++unit) unitDriverSlotAt(unit) = UnitDriverSlot{};
    state.contexts[0].driverType = kTypeUnknown;
    driverTypeOf(state.contexts[0]);
    if (!family(kTypeBluetooth)) setFamily(kTypeBluetooth, &bluetoothFamily());
    if (!family(kTypeUsb)) setFamily(kTypeUsb, &usbFamily());
    if (!family(kTypeEther)) setFamily(kTypeEther, &etherFamily());
    if (!family(kTypeCard)) setFamily(kTypeCard, &card::cardFamily());
    // Bluetooth, PC card, USB, TCP, in that order.
    for (int32_t type : {kTypeBluetooth, kTypeCard, kTypeUsb, kTypeEther})
        if (DriverFamily* fam = family(type)) fam->baseInit();
    installDispatch();
    return ifh::kNone;
}

void baseEnd() {
    Traced t("ddBaseEnd");
    ApiState& state = apiState();
    state.contexts[0].driverType = kTypeUnknown;
    driverTypeOf(state.contexts[0]);
    for (int32_t type : {kTypeBluetooth, kTypeUsb, kTypeEther})
        if (DriverFamily* fam = family(type)) fam->baseEnd();
    if (&interp::driverPort() == &dispatch()) interp::setDriverPort(nullptr);
}

void closeDevice() { dispatch().closeDevice(); }

void releaseComTrace() {
    Traced t("ddReleaseComTrace");
    Current c = currentFamily();
    if (!c.fam) return;
    ContextDriverState& ds = driverState(*c.context);
    ds.traceActive[static_cast<size_t>(c.type)] = 0;
    // The use goes back even after a deactivation, which keeps it: else it would hold the
    // unit's connection until the context ends.
    if (ds.traceUse[static_cast<size_t>(c.type)]) {
        ds.traceUse[static_cast<size_t>(c.type)] = 0;
        driver::releaseDevice(*c.fam, c.type, kUseTrace);
    }
}

void releaseDevice(int32_t use) {
    Traced t("ddReleaseDevice");
    Current c = currentFamily();
    if (c.fam) driver::releaseDevice(*c.fam, c.type, use);
}

int32_t activateTrace(TraceSetup& setup) {
    Traced t("ddActivateTrace");
    setup = TraceSetup{};
    Current c = currentFamily();
    if (c.type == kTypeRemote) {
        setup.itemCount = 2048;
        return 0;
    }
    return c.fam ? c.fam->activateTrace(setup) : -1;
}

void deactivateTrace() {
    Traced t("ddDeactivateTrace");
    Current c = currentFamily();
    if (c.fam) c.fam->deactivateTrace();
}

int32_t flushTrace() {
    Traced t("ddFlushTrace");
    Current c = currentFamily();
    if (c.type == kTypeRemote) return 0;
    return c.fam ? c.fam->flushTrace() : -1;
}

int32_t getTraceData(uint8_t* buffer, int32_t length, int32_t* count) {
    Traced t("ddGetTraceData");
    if (count) *count = 0;
    Current c = currentFamily();
    if (c.type == kTypeRemote) driverState(*c.context).statusWord = kWordUnknownDriver;
    return c.fam ? c.fam->getTraceData(buffer, length, count) : -1;
}

int32_t testResume(bool clear) {
    Traced t("ddTestResume");
    Current c = currentFamily();
    // Without a family the table answers -1; the administration reads anything but 0 as a
    // resume, so a context without a driver reports "not resumed".
    return c.fam ? c.fam->testResume(clear) : 0;
}

bool loadClearsResume() {
    KavoContext* context = currentContext();
    if (!context) return false;
    const int32_t type = driverTypeOf(*context);
    const DriverFamily* fam = type == kTypeRemote ? nullptr : family(type);
    return fam && fam->loadClearsResume();
}

}  // namespace kavolib::driver
