// Class 5: the port, made as Init's settings say: the simulated port 23 when Simulation is
// positive, else the configured port with its RP1210A adapter.
#include "frame/plugin_config.h"
#include "gorvin_settings.h"
#include "single_controllers.h"
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {

// Holds the plug-in's single port object and runs the job's port functions on it. The constructor
// only copies settings; create() later makes the port, verifies it and, where the settings ask for
// it, sets up the adapter. From then on port_ is the shared state: dispatch() needs it, and the
// destructor deletes it. Within dispatch(), arguments are popped first, then the run line is
// traced, the library is called through call() with the class and member names, and a result, if
// there is one, is pushed.
constexpr const char* kPortClass = "tvlPort";

int32_t setting(const frame::CPluginConfig& config, frame::ConfigPosition at) {
    return config.numericValue(at.section, at.entry);
}
std::string settingText(const frame::CPluginConfig& config, frame::ConfigPosition at) {
    return config.textValue(at.section, at.entry);
}

}  // namespace

CTvlPortController::CTvlPortController(CTvlInterface& face, const frame::CPluginConfig& config)
    : CController(face, "CTvlPortController") {
    settings_.simulation = setting(config, kSimulation);
    // Cut to 8 bits, as are the interrupt and device numbers, so the configured values must lie
    // between 0 and 255: 256 would become 0.
    settings_.portNo = static_cast<uint8_t>(setting(config, kPortNo));
    settings_.portIrqNo = static_cast<uint8_t>(setting(config, kPortIrqNo));
    settings_.dlaType = setting(config, kDlaType);
    settings_.rp1210aProtocol = settingText(config, kRp1210aProtocol);
    settings_.rp1210aDllName = settingText(config, kRp1210aDllName);
    settings_.rp1210aDeviceId = static_cast<uint8_t>(setting(config, kRp1210aDeviceId));
    settings_.tvlProtocolType = setting(config, kTvlProtocolType);
}

// port_ is null when create() never ran or failed, and then nothing has to be deleted.
CTvlPortController::~CTvlPortController() {
    if (port_ != nullptr) tvl().deletePort(port_);
}

// Returns true when a usable port exists. A repeated call keeps the first port and does not verify
// it again.
bool CTvlPortController::create() {
    face().traceLine(kLevelCreate, "create tvlPort-Object\n");
    if (port_ != nullptr) {
        face().traceLine(kLevelCreate, "tvlPort-Object already exists\n");
        return true;
    }
    // The sign of the setting decides: 1 gives the simulated port with interrupt 0 and no setDLA,
    // 0 gives the configured port followed by setDLA, and -1 gives the configured port without
    // setDLA.
    const bool simulated = settings_.simulation > 0;
    const uint8_t number = simulated ? kSimulatedPort : settings_.portNo;
    const uint8_t irq = simulated ? 0 : settings_.portIrqNo;
    port_ = call(kPortClass, "tvlPort", [&] { return tvl().newPort(number, irq); });
    int32_t status = call(kPortClass, "verify", [&] { return tvl().verify(port_); });
    // The adapter is set up only on a port that passed verify; otherwise the status of verify
    // stands and leads to the cleanup below.
    if (status == 0 && settings_.simulation == 0) {
        const PortSettings& s = settings_;
        status = call(kPortClass, "setDLA", [&] {
            return tvl().setDLA(port_, s.dlaType, s.rp1210aProtocol, s.rp1210aDllName,
                                s.rp1210aDeviceId, s.tvlProtocolType, 0);
        });
    }
    if (status == 0) return true;
    tvl().deletePort(port_);
    // Clearing the pointer keeps the destructor from deleting the port twice and lets a later
    // create() start afresh.
    port_ = nullptr;
    return false;
}

// Does not test port_ itself; dispatch() does so before calling it, and any other caller needs a
// successful create() first.
void CTvlPortController::yieldResources() {
    call(kPortClass, "yieldResources", [&] { tvl().yieldResources(port_); });
}

void CTvlPortController::dispatch(uint16_t method) {
    // Tested once, ahead of the switch, because the cases hand port_ to the library without a test
    // of their own.
    if (port_ == nullptr) objectMissing();
    switch (method) {
        case 1:
            runLine("FUNCID_TVLPORT_AUTODETECTENABLED");
            pushBoolean(
                call(kPortClass, "autoDetectEnabled", [&] { return tvl().autoDetectEnabled(port_); }));
            return;
        case 3:
            runLine("FUNCID_TVLPORT_DISABLEAUTODETECT");
            call(kPortClass, "disableAutoDetect", [&] { tvl().disableAutoDetect(port_); });
            return;
        case 4:
            runLine("FUNCID_TVLPORT_ENABLEAUTODETECT");
            call(kPortClass, "enableAutoDetect", [&] { tvl().enableAutoDetect(port_); });
            return;
        case 19: {
            const uint32_t baud = popLong();
            runLine("FUNCID_TVLPORT_SETBAUDRATE");
            // The signed status is pushed as its 32-bit pattern, so -1 reaches the job as
            // 0xFFFFFFFF.
            pushLong(static_cast<uint32_t>(
                call(kPortClass, "setBaudRate", [&] { return tvl().setBaudRate(port_, baud); })));
            return;
        }
        case 20: {
            // The pops must stay separate statements in this order: each takes the next argument,
            // and C++ does not fix the order in which arguments within one call are evaluated. The
            // channel is popped as a short, unlike its neighbours.
            const auto type = static_cast<int32_t>(popLong());
            const auto protocol = static_cast<int32_t>(popLong());
            const uint16_t channel = popShort();
            const uint32_t first = popLong();
            const uint32_t second = popLong();
            const uint32_t third = popLong();
            runLine("FUNCID_TVLPORT_SETDLA");
            pushLong(static_cast<uint32_t>(call(kPortClass, "setDLA", [&] {
                return tvl().setDLA(port_, type, protocol, channel, first, second, third);
            })));
            return;
        }
        case 21: {
            // The address is popped before the protocol. The library's member returns nothing, so
            // no result is pushed.
            const uint32_t address = popLong();
            const auto protocol = static_cast<int32_t>(popLong());
            runLine("FUNCID_TVLPORT_SETLOCALADDRESS");
            call(kPortClass, "setLocalAddress",
                 [&] { tvl().setLocalAddress(port_, address, protocol); });
            return;
        }
        case 23:
            runLine("FUNCID_TVLPORT_YIELDRESOURCES");
            yieldResources();
            return;
        // Reached by numbers without a case, such as 2 or 5 to 18; no argument has been popped by
        // then.
        default:
            invalidFunction();
    }
}

}  // namespace gorvin
