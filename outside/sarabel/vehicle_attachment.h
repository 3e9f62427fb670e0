// The host's --vehicle option: the workshop's simulated vehicle hosted in the host's process,
// attached before the plug-in is loaded and detached after it is unloaded.
//
// Why in the host: the RP1210A vendor stand-in keeps its bus in the memory of the process, so
// the simulated modules must live in the process of the tool that reaches them; and the
// communications library takes its detection rules and the product database holds its records
// when the plug-in's Init makes the library's system, before any adapter is opened, so the
// vehicle's records must be in place before the plug-in is loaded. The vehicle library is
// loaded by its system name, so the host links none of the simulators.
#pragma once

#include <string>

#include "win/library.h"

namespace sarabel {

class VehicleAttachment {
  public:
    VehicleAttachment() = default;
    // Detaches a vehicle still attached, writing no memory.
    ~VehicleAttachment();
    VehicleAttachment(const VehicleAttachment&) = delete;
    VehicleAttachment& operator=(const VehicleAttachment&) = delete;

    // Hosts the vehicle kavo_vehicle_gen wrote into `folder`; false with the reason in `error`.
    bool attach(const std::string& folder, std::string& error);
    // Ends the vehicle, first writing each module's calibration memory into `memoryFolder`
    // unless it is empty; false with the reason in `error`. Nothing to do when none is attached.
    bool detach(const std::string& memoryFolder, std::string& error);

  private:
    win::ModuleHandle module_ = nullptr;
    bool attached_ = false;
};

}  // namespace sarabel
