// The tool's side of a workshop session on the hosted vehicle, in the process's install root:
// the component libraries the tool creates classes of registered there, the generated product
// records handed to the metadata component, the detection-rule table of the generated data set,
// one configuration on that data set and one RP1210A port (type 11) on the vendor stand-in for
// each bus, each connected to a system of its own.
//
// The metadata component and the rule table are process-wide: one session at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "commlib/status.h"
#include "workshop/vehicle.h"

class tvlConfig;
class tvlSystem;

namespace workshop {

// Registers the classes of component library `file` in the install root; throws
// std::runtime_error when it does not load or register.
void registerComponentLibrary(const std::filesystem::path& file);
// Registers the component libraries of `libraryFolder` the session needs in the install root;
// throws std::runtime_error naming the first one that does not register.
void registerSessionComponents(const std::filesystem::path& libraryFolder);

// The library's name of a status ("TVL_FILE_CRC"), its number when it has none.
std::string statusText(TVLStatus status);
// Throws std::runtime_error "<step>: <status text>" unless `status` is TVL_NO_ERROR.
void checkStatus(TVLStatus status, const std::string& step);

class WorkshopSession {
  public:
    // `vehicleFolder` is what the generator wrote. Throws std::runtime_error naming the step
    // that failed and, for the communications library, its status.
    explicit WorkshopSession(const std::filesystem::path& vehicleFolder);
    ~WorkshopSession();
    WorkshopSession(const WorkshopSession&) = delete;
    WorkshopSession& operator=(const WorkshopSession&) = delete;

    tvlConfig& config();
    // The system connected to the port on `bus`.
    tvlSystem& system(Bus bus);

  private:
    struct BusPort;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace workshop
