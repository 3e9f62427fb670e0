// The vehicle's simulated modules (see vehicle_host.h).
#include "workshop/vehicle_host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <stdexcept>

#include "cipher_setting.h"
#include "file_text.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/heavy_duty.h"
#include "ecmsim/hex_record_data.h"
#include "ecmsim/rp1210_binding.h"
#include "ecmsim/wend38.h"
#include "ecmsim/wend45.h"
#include "module_identity.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_map.h"

namespace workshop {
namespace {

// The link follows the module's bus, and the bus address is handed over for J1939 only. The family
// adds its own options independently of the bus.
ecmsim::NodeOptions optionsOf(const VehicleModule& m) {
    ecmsim::NodeOptions options;
    if (m.bus == Bus::J1939) {
        options.link = moduledouble::Link::J1939;
        options.address = m.address;
    } else {
        options.link = moduledouble::Link::J1708;
    }
    if (m.family == Family::HeavyDuty) {
        // Its calibration lies above 64 KiB; a download's restricted commands need its password.
        options.oldMfp.wideAddresses = true;
        options.oldMfp.password = ecmsim::oldProtocolPassword(kHeavyDutyPassword);
    }
    return options;
}

// Builds the family's model first and lays the map's parameters over it, so where both set the
// same memory the map's bytes stand.
void makeModel(ecmsim::EcmNode& node, const VehicleModule& m) {
    switch (m.family) {
        case Family::Wend45:
            ecmsim::makeWend45(node, wend45IdentityOf(m), brastle::readCipherSetting());
            break;
        case Family::Wend38:
            // A Wend38 module starts as a Wend45 node on which the Wend38 application is then run,
            // so the order of these two calls matters.
            ecmsim::makeWend45(node, wend45IdentityOf(m), brastle::readCipherSetting());
            ecmsim::runWend38Application(node, wend45IdentityOf(m));
            break;
        case Family::HeavyDuty: {
            ecmsim::HeavyDutyOptions options;
            options.identifier = m.moduleId;
            options.calibrationAt = m.calibrationAt;
            options.calibrationSize = m.calibrationSize;
            ecmsim::makeHeavyDuty(node, options);
            break;
        }
    }
    for (const VehicleParameter& p : m.parameters) {
        node.model().addName(p.name, p.address);
        // Id 0 marks a parameter that has no identifier; it is reachable by name and address only.
        if (p.id != 0) node.model().addParameter(p.id, p.address, uint32_t(p.bytes.size()));
        node.model().setMemory(p.address, p.bytes);
    }
}

// The calibration the generator delivered the module with, where the family has one: what its
// file's data records put into the module's calibration memory.
void loadDeliveredCalibration(ecmsim::EcmNode& node, const VehicleModule& m,
                              const std::filesystem::path& folder) {
    // A Wend45 module's memory comes from the map's parameters alone.
    if (m.family == Family::Wend45) return;
    // A record counts only if it lies wholly inside the calibration range; one that crosses an
    // edge is skipped, not cut. With a range of 0x100 bytes at 0x10000, 16 bytes at 0x100F0 are
    // loaded and 16 bytes at 0x100F8 are not. The end is summed in 64 bits so that a range up to
    // the top of the address space does not wrap.
    for (const auto& [at, bytes] : ecmsim::hexRecordData(readFileText(folder / (m.key + ".cal"))))
        if (at >= m.calibrationAt &&
            at + bytes.size() <= uint64_t(m.calibrationAt) + m.calibrationSize)
            node.model().setMemory(at, bytes);
}

}  // namespace

// One simulated module: its node and the binding through which the host reaches it.
struct VehicleHost::Hosted {
    Hosted(const VehicleModule& m, const std::filesystem::path& folder) : node(optionsOf(m)) {
        makeModel(node, m);
        loadDeliveredCalibration(node, m, folder);
        // Made last, so the model and its memory are complete before the node can be reached
        // through the binding.
        binding = std::make_unique<ecmsim::Rp1210Binding>(node);
    }
    // Declared before the binding made from it, so it is destroyed after the binding.
    ecmsim::EcmNode node;
    std::unique_ptr<ecmsim::NodeBinding> binding;
};

VehicleHost::VehicleHost(const std::filesystem::path& folder)
    : vehicle_(parseVehicleMap(readFileText(folder / kVehicleMapFile))) {
    // The order of the map is kept, so the index the other methods take is the module's position
    // in the map. Each Hosted has its own allocation, so a growing vector does not move a node
    // away from its binding.
    for (const VehicleModule& m : vehicle_.modules)
        modules_.push_back(std::make_unique<Hosted>(m, folder));
}

// Defined here because destroying the modules needs the complete Hosted type.
VehicleHost::~VehicleHost() = default;

// Reads through the binding, as withModule does, instead of touching the node directly. An index
// out of range throws std::out_of_range.
std::vector<uint8_t> VehicleHost::memory(size_t index, uint32_t address, uint32_t length) {
    return modules_.at(index)->binding->withNode(
        [&](ecmsim::EcmNode& n) { return n.model().memory(address, length); });
}

void VehicleHost::withModule(size_t index, const std::function<void(ecmsim::EcmNode&)>& f) {
    modules_.at(index)->binding->withNode([&](ecmsim::EcmNode& n) {
        f(n);
        // withNode passes on what its callable returns, as memory() uses it; f has no result, so a
        // dummy is returned.
        return 0;
    });
}

void VehicleHost::dropWhen(size_t index, std::function<bool(const ecmsim::EcmNode&)> when) {
    withModule(index, [&](ecmsim::EcmNode& n) {
        // The condition is moved into the hook because the hook outlives this call.
        n.setFrameHook([when = std::move(when)](ecmsim::EcmNode& node) {
            // Once the node is off the bus the condition is no longer asked.
            if (!node.offBus() && when(node)) node.setOffBus(true);
        });
    });
}

void VehicleHost::reconnect(size_t index) {
    withModule(index, [](ecmsim::EcmNode& n) {
        // The hook goes first: a condition that still holds could otherwise take the node off the
        // bus again.
        n.setFrameHook(nullptr);
        n.setOffBus(false);
    });
}

}  // namespace workshop
