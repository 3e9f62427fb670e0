/*
 * Builds the table that steers the reading of a device configuration. A container's id is also the
 * number of the row that lists its children, so following ids from row to row walks the element
 * tree. The same element name gets a different id under each parent, which lets a reader tell link
 * and adapter from the id alone.
 */
#include "configuration_grammar.h"

#include <initializer_list>

#include "vocabulary.h"

namespace brastle {
namespace {

using namespace words;

ConfigurationGrammar build() {
    ConfigurationGrammar grammar{};
    // Entries fill a row from column 0 and the rest keep the id 9999. The index is unchecked, so a
    // row must not list more than 15 entries.
    auto row = [&](int32_t r, std::initializer_list<GrammarEntry> entries) {
        int32_t j = 0;
        for (const GrammarEntry& entry : entries) grammar[r][j++] = entry;
    };
    row(0, {{1, kProtocol}, {5, kSourceDestinationAddress}, {18, kOptimizations},
            {370, kAutoReconnect}});
    // InstructionProtocol comes last because its reader needs the link that the containers before
    // it establish.
    row(1, {{2, kJ1708}, {3, kJ1939}, {4, kUsb11}, {371, kInstructionProtocol}});
    row(2, {{6, kTeskTeskI}, {7, kTeskII}, {8, kTeskIIBlockMode}, {9, kRp1210a},
            {10, kLinkSimulator}});
    row(3, {{11, kTeskII}, {12, kTeskIIBlockMode}, {13, kQuorb}, {14, kTovrix}, {15, kRp1210a},
            {16, kLinkSimulator}, {20, kPeakSys}});
    row(4, {{210, kName}, {220, kDestinationDevice}, {17, kLinkSimulator}});
    row(5, {{230, kSourceAddress}, {240, kDestinationAddress}});
    row(6, {{250, kPortNumber}, {260, kDlaBaudRate}});
    row(7, {{251, kPortNumber}, {261, kDlaBaudRate}});
    row(8, {{252, kPortNumber}, {262, kDlaBaudRate}});
    // Row order is reading order: DllName sets the defaults that the elements after it refine.
    row(9, {{270, kDllName}, {280, kServiceId}, {290, kWnxTransportLevel}});
    row(10, {{300, kScriptingFileName}});
    row(11, {{253, kPortNumber}, {360, kDatalinkRate1939}});
    row(12, {{254, kPortNumber}, {361, kDatalinkRate1939}});
    row(13, {{310, kMemAddress}, {320, kChannel}, {362, kDatalinkRate1939}});
    row(14, {{311, kMemAddress}, {321, kChannel}, {363, kDatalinkRate1939}});
    row(15, {{271, kDllName}, {281, kServiceId}, {291, kWnxTransportLevel}});
    row(16, {{301, kScriptingFileName}});
    row(17, {{302, kScriptingFileName}});
    row(18, {{19, kGlobSetOptimizations}, {330, kCombineDuplicateReqst},
             {331, kMultiplePendingReqst}, {332, kSplit2AvoidTransp}, {333, kBufferedAccessCode},
             {334, kJoinContiguousReads}, {335, kJoinNearContigReads},
             {336, kJoinContiguousWrites}, {337, kJoinNearContigWrites},
             {338, kEnableRestrictedAccess}, {339, kEnableUnRestrictedAccess},
             {340, kCombineMultipleReqst}, {341, kPackedMfpJ1587}, {342, kGetAddressesClaimed}});
    row(19, {{345, kSetToRunAsyncMode}, {346, kSetToRunContinuous}, {347, kSetToAbortOnFail},
             {348, kSetToYield}});
    row(20, {{322, kNetName}, {364, kDatalinkRate1939}});
    return grammar;
}

}  // namespace

const ConfigurationGrammar& configurationGrammar() {
    static const ConfigurationGrammar grammar = build();
    return grammar;
}

// The first test also covers containers, which may be absent. PortNumber (250) passes every test
// and is required; MultiplePendingReqst (331) is not.
bool isRequiredElement(int32_t id) {
    if (id <= 200 || id >= 400) return false;
    if (id == 290 || id == 291 || id == 310 || id == 311) return false;
    if (id >= 330 && id <= 342) return false;
    if (id >= 360 && id <= 364) return false;
    return id != 370 && id != 371;
}

}  // namespace brastle
