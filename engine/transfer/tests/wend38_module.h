// A simulated Wend 4.5 module made a Wend 3.8 module running its application, as module
// detection and the Wend 2.0/3.8 engine see one; for the transfer tests and benchmarks on a bus.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/mfp_request.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/wend45.h"
#include "module_double/module_double.h"

namespace transfer::test {

// Where a Wend 3.8 module of product TQM keeps what module detection reads of it: the name-table
// entries of the product database's application group, kept from here on.
inline constexpr uint32_t kWend38EntriesAt = 0x3000;
inline constexpr int32_t kWend38ProductEntry = 67;
inline constexpr int32_t kWend38SerialNumberEntry = 40;  // its digits from offset 2
inline constexpr int32_t kWend38PartNumberEntry = 41;
inline constexpr int32_t kWend38VersionEntry = 44;
inline constexpr int32_t kWend38RunLocationCodeEntry = 54;
inline constexpr uint8_t kWend38RunLocationCodeApplication = 0x80;

// The node becomes a Wend 3.8 module of product TQM running its application: it names itself
// "VK" at entry 0 over the new protocol (not with the Wend 4.5 identifier, which only a secured
// session gets past), keeps its product, the numbers of `identity`, its calibration version
// (phase 2) and run-location code where the product database's application group puts them,
// and comes back as itself, at a valid program, when told to run its code after the blocks.
inline void runWend38Application(ecmsim::EcmNode& node, const ecmsim::Wend45Identity& identity) {
    moduledouble::ModuleDouble& model = node.model();
    const auto identify = [](moduledouble::ModuleDouble& m) {
        m.setMemory(*m.nameAddress(moduledouble::kIdentifierEntry), {'V', 'K'});
    };
    identify(model);
    const auto digits = [](uint32_t number) {
        const std::string text = std::to_string(number);
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    std::vector<uint8_t> serial = {0, 0};
    for (uint8_t digit : digits(identity.serialNumber)) serial.push_back(digit);
    const std::pair<int32_t, std::vector<uint8_t>> entries[] = {
        {kWend38ProductEntry, {'T', 'Q', 'M'}},
        {kWend38SerialNumberEntry, serial},
        {kWend38PartNumberEntry, digits(identity.partNumber)},
        // 0x00020200 read either way round: phase 2.
        {kWend38VersionEntry, {0x00, 0x02, 0x02, 0x00}},
        {kWend38RunLocationCodeEntry, {kWend38RunLocationCodeApplication}},
    };
    uint32_t at = kWend38EntriesAt;
    for (const auto& [entry, bytes] : entries) {
        model.addName(entry, at);
        model.setMemory(at, bytes);
        at += 0x20;
    }
    model.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, [identify](moduledouble::ModuleDouble& m) {
        identify(m);
        m.setRunLocation(ecmsim::kWend45Application);
        if (m.statusWord() == moduledouble::kStatusMemoryValid)
            m.setStatusWord(moduledouble::kStatusValidProgram);
    });
}

}  // namespace transfer::test
