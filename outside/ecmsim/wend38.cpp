/*
 * Gives a node the identity and entries of a Wend 3.8 application. The identifier entry must
 * already have an address, so the node is made as a Wend 4.5 module first. A hook on the
 * run-application command puts the identifier back after the boot loader has changed it.
 */
#include "ecmsim/wend38.h"

#include <string>
#include <utility>
#include <vector>

#include "device/mfp_request.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/wend45.h"

namespace ecmsim {
namespace {

// Leaves room for the longest entry, a serial number of two zero bytes and up to ten digits.
constexpr uint32_t kWend38EntryStride = 0x20;

Bytes decimalDigits(uint32_t number) {
    const std::string text = std::to_string(number);
    return Bytes(text.begin(), text.end());
}

void identifyAsWend38(moduledouble::ModuleDouble& model) {
    model.setMemory(*model.nameAddress(moduledouble::kIdentifierEntry), {'V', 'K'});
}

}  // namespace

void runWend38Application(EcmNode& node, const Wend45Identity& identity) {
    moduledouble::ModuleDouble& model = node.model();
    identifyAsWend38(model);
    // The digits follow two zero bytes, so 123 is stored as 0, 0, '1', '2', '3'; the part number
    // has no such lead.
    Bytes serial = {0, 0};
    for (uint8_t digit : decimalDigits(identity.serialNumber)) serial.push_back(digit);
    const std::pair<int32_t, Bytes> entries[] = {
        {kWend38ProductEntry, {'T', 'Q', 'M'}},
        {kWend38SerialNumberEntry, serial},
        {kWend38PartNumberEntry, decimalDigits(identity.partNumber)},
        // 0x00020200 read either way round: phase 2.
        {kWend38VersionEntry, {0x00, 0x02, 0x02, 0x00}},
        {kWend38RunLocationCodeEntry, {kWend38RunLocationCodeApplication}},
        {kWend38HarnessKeyInputEntry, {1}},
    };
    uint32_t at = kWend38EntriesAt;
    for (const auto& [entry, bytes] : entries) {
        model.addName(entry, at);
        model.setMemory(at, bytes);
        at += kWend38EntryStride;
    }
    model.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, [](moduledouble::ModuleDouble& m) {
        identifyAsWend38(m);
        m.setRunLocation(kWend45Application);
        // Only the memory-valid status is raised to valid program; any other status stays as it
        // was.
        if (m.statusWord() == moduledouble::kStatusMemoryValid)
            m.setStatusWord(moduledouble::kStatusValidProgram);
    });
}

}  // namespace ecmsim
