// The device operators on the recording data-link seam: the records each one queues, how the
// answer becomes its value, and the operators' refusals.
#include "engine_fixture.h"

namespace commlib_api_test {
namespace {

using namespace rec;

// Evaluates rules, mostly through runRule, and compares what the operators queued with the
// expected words, data bytes, link settings and opened address. setUp puts the elements into a
// token file and opens the port; the recorder answers from readAnswer or onProcess. Tests that
// loop over cases drop the port, the token file and the configuration before each setUp, but the
// recorder keeps its log, so they look at its last entry or at its growth since the case began.
class CommlibEngineOperators : public EngineTest {};

// The words of a record as the data link reads them (7 of a read's, 8 of a write's; our
// records carry a streaming part after them, left zero).
std::vector<uint32_t> words(std::initializer_list<uint32_t> w, size_t n) {
    // Words not given count as zero: words({2, 1, 5}, 7) yields 2, 1, 5 and four zeros.
    std::vector<uint32_t> out(w);
    out.resize(n, 0);
    return out;
}
std::vector<uint32_t> head(const std::vector<uint32_t>& w, size_t n) {
    // A record shorter than n comes back whole, so the comparison fails on its length and nothing
    // is read past its end.
    return std::vector<uint32_t>(w.begin(), w.begin() + std::min(n, w.size()));
}

TEST_F(CommlibEngineOperators, ATwoByteReadOnJ1939QueuesOneRequestAndTakesItsAnswer) {
    // DR#[2](protocol 1, name 0x0123)
    setUp({u8(1), u32(0x0123), op(DR, 2, {1, 2})}, {3});
    wnx_.readAnswer = {0x12, 0x34};
    tvlValue v;
    ASSERT_EQ(runRule(1, &v), TVL_NO_ERROR);
    const auto reads = requestsOf("wnxRead");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].link.device, 1);
    EXPECT_EQ(reads[0].link.instructionProtocol, 3);
    EXPECT_EQ(reads[0].link.timeoutMs, 0u);
    EXPECT_EQ(reads[0].link.tries, 1);
    EXPECT_EQ(head(reads[0].words, 7), words({2, 1, 0x0123}, 7));
    EXPECT_EQ(v.getRawType().type, TVL_USHORT);
    // The first byte is the low one: 0x12 + 0x34 * 256 = 0x3412.
    EXPECT_EQ(v.asUint16(), 0x3412);
}

TEST_F(CommlibEngineOperators, ATwentyByteReadOnJ1708GoesInPartsFromTheResolvedAddress) {
    setUp({u8(1), u32(0x0042), op(DR, 20, {1, 2})}, {3}, TVL_PROT_J1708);
    wnx_.readAnswer = {0x00, 0x10, 0x00, 0x00};  // the name's address: 0x1000
    ASSERT_EQ(runRule(1), TVL_NO_ERROR);
    const auto reads = requestsOf("wnxRead");
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].set, 0);  // read at once, outside the set
    EXPECT_EQ(reads[0].link.tries, 3);
    // Method 2 fetches the 4-byte address that belongs to the name; the answer 00 10 00 00, low
    // byte first, is 0x1000.
    EXPECT_EQ(head(reads[0].words, 7), words({4, 2, 0x0042}, 7));
    // Method 4 reads by address: the name word is filled with 0xFFFFFFFF and the address takes the
    // word after it. The 20 bytes split into 14 + 6.
    EXPECT_EQ(head(reads[1].words, 7), words({14, 4, 0xFFFFFFFF, 0x1000}, 7));
    EXPECT_EQ(head(reads[2].words, 7), words({6, 4, 0xFFFFFFFF, 0x1000 + 14}, 7));
    EXPECT_EQ(reads[1].length, 14u);
    EXPECT_EQ(reads[2].length, 6u);
    EXPECT_EQ(static_cast<uint8_t*>(reads[2].buffer) - static_cast<uint8_t*>(reads[1].buffer), 14);
}

TEST_F(CommlibEngineOperators, TheSwapColumnDecidesTheByteOrder) {
    // Protocol 3 swaps, protocol 2 does not (both by address on J1708).
    setUp({u8(3), u8(2), u32(0x10), op(DR, 2, {1, 3}), op(DR, 2, {2, 3})}, {4, 5}, TVL_PROT_J1708);
    wnx_.readAnswer = {0x12, 0x34};
    tvlValue swapped, plainOrder;
    ASSERT_EQ(runRule(1, &swapped), TVL_NO_ERROR);
    ASSERT_EQ(runRule(2, &plainOrder), TVL_NO_ERROR);
    // The same two bytes give 0x1234 when the first is the high byte and 0x3412 when it is the low
    // byte.
    EXPECT_EQ(swapped.asUint16(), 0x1234);
    EXPECT_EQ(plainOrder.asUint16(), 0x3412);
    EXPECT_EQ(head(requestsOf("wnxRead")[0].words, 7), words({2, 4, 0xFFFFFFFF, 0x10}, 7));
}

TEST_F(CommlibEngineOperators, AReadOfSizeZeroNeedsNoDevice) {
    // VR#[4](protocol 1, name 5, size 0)
    setUp({u8(1), u32(5), tvldata::uint16Constant(2, 0), op(VR, 4, {1, 2, 3})}, {4});
    tvlValue v;
    EXPECT_EQ(runRule(1, &v), TVL_NO_ERROR);
    EXPECT_TRUE(wnx_.requests().empty());
    EXPECT_EQ(wnx_.count("wnxCreateSet"), 0u);
    // The type still follows the operator's own size of 4, although the size operand of 0 left
    // nothing to read; the value is then zero.
    EXPECT_EQ(v.getType().type, TVL_ULONG);
    EXPECT_EQ(v.asUint32(), 0u);
}

TEST_F(CommlibEngineOperators, AScaledFloatProtocolConstantTypesTheRead) {
    setUp({u8(70), u32(5), op(DR, 4, {1, 2}), u8(1), op(DR, 4, {4, 2})}, {3, 5});
    loadRoots();
    EXPECT_EQ(root(0)->normalType().type, TVL_FLOAT);
    EXPECT_EQ(root(1)->normalType().type, TVL_ULONG);
}

TEST_F(CommlibEngineOperators, ProtocolsTheTablesRefuseAreReported) {
    struct Case {
        const char* what;
        std::vector<std::string> elements;
        TVLProtType link;
        TVLStatus status;
        std::string report;
    };
    const std::vector<Case> cases{
        {"DG# on a protocol without offsets", {u8(2), u32(0), u32(9), op(DG, 2, {1, 2, 3})},
         TVL_PROT_J1708, TVL_FILE_FMT, "NTN/Offset read operator incompatible with protocol [2]"},
        {"DR# on an offset protocol", {u8(22), u32(9), op(DR, 2, {1, 2})}, TVL_PROT_J1939_11,
         TVL_FILE_FMT, "Read operator incompatible with NTN/Offset protocol [22]"},
        {"read protocol unknown", {u8(99), u32(9), op(DR, 2, {1, 2})}, TVL_PROT_J1939_11,
         TVL_FILE_FMT, "Read operator using unrecognized protocol number [99]"},
        {"command protocol unknown", {u8(99), u32(1), plain(CMD, {1, 2})}, TVL_PROT_J1708,
         TVL_FILE_FMT, "Command operator using unrecognized protocol number [99]"},
        {"write protocol unknown", {u8(99), u32(9), u8(1), op(DW, 1, {1, 2, 3})},
         TVL_PROT_J1939_11, TVL_FILE_FMT, "Write operator using unrecognized protocol number [99]"},
        {"command missing from the table", {u8(1), u32(0x99), plain(CMD, {1, 2})},
         TVL_PROT_J1939_11, TVL_COMP_ERR, ""},
    };
    for (const Case& c : cases) {
        port_.reset();
        tokens_.reset();
        config_.reset();
        // The operator under test is the last element of each case, and numbering starts at 1, so
        // the element count is its number.
        const uint16_t rootId = uint16_t(c.elements.size());
        setUp(c.elements, {rootId}, c.link);
        reports_.take();
        EXPECT_EQ(runRule(1), c.status) << c.what;
        const auto reports = reports_.take();
        if (!c.report.empty()) {
            EXPECT_EQ(reports, std::vector<std::string>{c.report}) << c.what;
        }
        // The recorder is shared by the cases, so a read queued by an earlier case would show up
        // here too.
        EXPECT_TRUE(requestsOf("wnxRead").empty()) << c.what;
    }
}

TEST_F(CommlibEngineOperators, OperandsOfRefusedTypesFailTheLoad) {
    // A text as protocol, a signed name.
    setUp({tvldata::textConstant("x"), u32(1), op(DR, 2, {1, 2}), u8(1),
           tvldata::uint32Constant(5, 7), op(DR, 2, {4, 5})},
          {3, 6});
    tvlValue v;
    // setUp accepted the file, so operand types are checked only when a rule is loaded: the text
    // as protocol fails rule 1, the signed constant as name fails rule 2.
    EXPECT_EQ(runRule(1), TVL_INV_TYPE);
    EXPECT_EQ(runRule(2), TVL_INV_TYPE);
}

TEST_F(CommlibEngineOperators, CommandsBecomeTheDataLinksCommands) {
    struct Case {
        TVLProtType link;
        uint8_t protocol;
        uint32_t command;
        int32_t wnx;
        std::vector<uint8_t> data;
        uint16_t device;  // the address opened
        uint8_t destination;
    };
    // Where a command's argument sits depends on the protocol and the command. In 0x00120079 the
    // upper half, 0x0012, is sent low byte first as 12 00. In 0x4012 the low byte 0x12 is the
    // data, while 0x8012 has the same low byte and sends none.
    const std::vector<Case> cases{
        {TVL_PROT_J1708, 61, 0x00120079, 35, {0x12, 0x00}, 1, 171},
        {TVL_PROT_J1939_11, 1, 0x66, 3, {0xFE, 0xFE}, 1, 0},
        {TVL_PROT_J1708, 102, 0x8012, 0, {}, 1, 128},
        {TVL_PROT_J1708, 102, 0x4012, 40, {0x12}, 1, 128},
    };
    for (const Case& c : cases) {
        port_.reset();
        tokens_.reset();
        config_.reset();
        setUp({u8(c.protocol), u32(c.command), plain(CMD, {1, 2})}, {3}, c.link);
        const size_t before = wnx_.requests().size();
        const size_t opensBefore = wnx_.opens().size();
        tvlValue v;
        // With 0xFFFFFFFF in place of the module's 0x80, the destination opened has to come from
        // the operator: 171 for protocol 61, 128 for protocol 102 and 0 for protocol 1 on J1939.
        ASSERT_EQ(runRule(1, &v, 0xFFFFFFFF), TVL_NO_ERROR) << c.command;
        const auto all = wnx_.requests();
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back().call, "wnxCommand");
        EXPECT_EQ(all.back().command, c.wnx) << c.command;
        EXPECT_EQ(all.back().data, c.data) << c.command;
        ASSERT_EQ(wnx_.opens().size(), opensBefore + 1);
        EXPECT_EQ(wnx_.opens().back().destination, c.destination) << c.command;
        EXPECT_EQ(v.asUint8(), 1);
    }
}

TEST_F(CommlibEngineOperators, ATimedOutCommandIsNoFailureATimedOutWriteIs) {
    setUp({u8(1), u32(0x66), plain(CMD, {1, 2}), u8(1), u32(5), u8(7), op(DW, 1, {4, 5, 6})},
          {3, 7});
    wnx_.onProcess = [](RecordingWnx::Request&) { return wnxStatus(23); };
    tvlValue v;
    // A command without a reply turns into the value 0 and the rule goes on; a write in the same
    // situation ends its rule with TVL_DL_TIME.
    EXPECT_EQ(runRule(1, &v), TVL_NO_ERROR);
    EXPECT_EQ(v.asUint8(), 0);
    EXPECT_EQ(runRule(2, &v), TVL_DL_TIME);
}

TEST_F(CommlibEngineOperators, WritesTakeTheirMethodAndAddress) {
    struct Case {
        TVLProtType link;
        uint8_t protocol;
        uint32_t name;
        std::string call;
        uint32_t writeMethodOrCommand;
        uint8_t destination;
    };
    // Protocol 14 takes write method 3 on J1708 and 2 on J1939. Protocol 62 turns the write into a
    // command, number 37 for name 5 and 36 for name 0.
    const std::vector<Case> cases{
        {TVL_PROT_J1708, 14, 5, "wnxWrite", 3, 128},
        {TVL_PROT_J1939_11, 14, 5, "wnxWrite", 2, 0},
        {TVL_PROT_J1708, 62, 5, "wnxCommand", 37, 171},
        {TVL_PROT_J1708, 62, 0, "wnxCommand", 36, 171},
    };
    for (const Case& c : cases) {
        port_.reset();
        tokens_.reset();
        config_.reset();
        // DW#[2](protocol, name, data 0x0102)
        setUp({u8(c.protocol), u32(c.name), tvldata::uint16Constant(2, 0x0102),
               op(DW, 2, {1, 2, 3})},
              {4}, c.link);
        const size_t opensBefore = wnx_.opens().size();
        ASSERT_EQ(runRule(1, nullptr, 0xFFFFFFFF), TVL_NO_ERROR) << int(c.protocol);
        const auto r = wnx_.requests().back();
        EXPECT_EQ(r.call, c.call);
        if (c.call == "wnxWrite") {
            EXPECT_EQ(head(r.words, 8), words({2, 4, 0xFFFFFFFF, c.name, c.writeMethodOrCommand}, 8));
        } else {
            EXPECT_EQ(r.command, int32_t(c.writeMethodOrCommand));
        }
        // The value 0x0102 leaves low byte first, through wnxWrite and wnxCommand alike.
        EXPECT_EQ(r.data, (std::vector<uint8_t>{0x02, 0x01}));
        ASSERT_EQ(wnx_.opens().size(), opensBefore + 1);
        EXPECT_EQ(wnx_.opens().back().destination, c.destination);
    }
}

TEST_F(CommlibEngineOperators, AComponentBeyondTheListTakesTheModuleAddress) {
    // CR#[1](component 3, protocol 1, name 9): no module, so no component list.
    setUp({u8(3), u8(1), u32(9), op(CR, 1, {1, 2, 3})}, {4});
    // Component 3 has no list to be looked up in; that must not fail the rule, and the 0x42 given
    // here becomes the destination.
    ASSERT_EQ(runRule(1, nullptr, 0x42), TVL_NO_ERROR);
    EXPECT_EQ(wnx_.opens().back().destination, 0x42);
}

}  // namespace
}  // namespace commlib_api_test
