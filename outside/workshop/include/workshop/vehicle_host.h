// The host's side: builds the vehicle's simulated modules from a folder the generator wrote
// (its map file, vehicle_map.h) and puts each on the RP1210A vendor stand-in as a client of
// its own, in the calling process: the vendor's bus is memory of the process, so the tool that
// reaches the modules through the vendor library runs in the same process. The modules run on
// the process's clock (a test's manual clock with its pump, or the real clock).
//
//   Wend 4.5: the simulated Wend 4.5 module with its secured module, hosting the tool's
//     session cipher setting;
//   Wend 3.8: a Wend 4.5 module turned into a Wend 3.8 module running its application, with
//     its harness-key input (1) at name-table entry 45;
//   heavy duty: the heavy-duty module on J1708, its identifier the map's module id, with wide
//     addresses and kHeavyDutyPassword for its restricted commands.
// A Wend 3.8 or heavy-duty module holds in its calibration memory what the data records of its
// calibration file "<key>.cal" put there. Then every named entry of the map: its name (and
// identifier), and the bytes at its address.
//
// Destroying the host disconnects the modules and sends nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "workshop/vehicle.h"

namespace ecmsim {
class EcmNode;
class NodeBinding;
}  // namespace ecmsim

namespace workshop {

class VehicleHost {
  public:
    // Throws std::runtime_error when the map does not read or a module cannot be connected.
    explicit VehicleHost(const std::filesystem::path& folder);
    ~VehicleHost();
    VehicleHost(const VehicleHost&) = delete;
    VehicleHost& operator=(const VehicleHost&) = delete;

    // What the map described, in its order.
    const Vehicle& vehicle() const { return vehicle_; }
    // The memory of module `index` at `address` (read between the frames it handles).
    std::vector<uint8_t> memory(size_t index, uint32_t address, uint32_t length);
    // Calls `f` with module `index` between the frames it handles.
    void withModule(size_t index, const std::function<void(ecmsim::EcmNode&)>& f);

    // A link fault: the bus drops module `index` right after the first frame it takes for
    // which `when` holds, before its answer goes out; the module keeps its memory and state.
    void dropWhen(size_t index, std::function<bool(const ecmsim::EcmNode&)> when);
    // Puts a dropped module back on the bus.
    void reconnect(size_t index);

  private:
    struct Hosted;
    Vehicle vehicle_;
    std::vector<std::unique_ptr<Hosted>> modules_;
};

}  // namespace workshop
