// The communicator's data-link device through device control's seams: the device opens for
// each kind of link, the command table, memory reads and writes in pieces, and the gas-engine
// controller's blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "communicator_fixture.h"
#include "communicator_progress.h"
#include "data_link_descriptors.h"

namespace download::test {
namespace {

using DownloadCommunicatorDataLink = CommunicatorFixture;

// Each row changes a fresh settings record, opens a device from it and searches the recorded open
// for the expected fragment. The remaining checks cover the single-instruction call and the values
// the communicator then keeps in its device address.
TEST_F(DownloadCommunicatorDataLink, OpensEachKindOfLinkWithItsOwnArguments) {
    struct Row {
        const char* what;
        std::function<void(CCalibrationSettings&)> set;
        std::string open;        // in the recorded open's arguments
        bool singleInstruction;  // wnxChangeSingleInstOpt(520) follows
        int32_t instructionProtocol;
    };
    const Row rows[] = {
        {"J1939 ignores the adapter type",
         [](auto& s) {
             // The adapter type set here is 8, yet the open must carry dla=1, so for protocol 0
             // the type does not reach the library.
             s.SetDataLinkProtocol(0);
             s.SetAdapterType(8);
         },
         "port=1 irq=0 pcPortAddr=0 pcMemAddr=0 dla=1 protocol=0 channel=0", false, 3},
        {"USB",
         [](auto& s) {
             // Adapter type 12 appears both as port and as dla, replacing the PC port 1 set for
             // every row. Family option 2 is 2 here, but the instruction protocol stays 3; in the
             // J1708 rows below the same option, set to 9, does become the instruction protocol.
             s.SetDataLinkProtocol(8);
             s.SetAdapterType(12);
             s.SetFamilyOption2(2);
         },
         "port=12 irq=0 pcPortAddr=255 pcMemAddr=0 dla=12 protocol=8 channel=0", false, 3},
        {"J1708 with the job's adapter",
         [](auto& s) {
             s.SetDataLinkProtocol(2);
             s.SetAdapterType(4);
             s.SetFamilyOption2(9);
         },
         "port=1 irq=0 pcPortAddr=0 pcMemAddr=0 dla=4 protocol=2 channel=0", true, 9},
        {"RP1210 on J1708",
         [](auto& s) {
             // No data-link protocol is set in this row: protocol=2 comes from the RP1210 protocol
             // setting. Device number 3 travels as pcPortAddr, and the port is 12 although the PC
             // port is 1.
             s.SetRp1210LibraryName(u"VENDOR32");
             s.SetRp1210DeviceNumber(3);
             s.SetRpWnxProtocol(2);
             s.SetAdapterType(2);
             s.SetEmulateTransport(1);
             s.SetFamilyOption2(9);
         },
         "port=12 irq=0 pcPortAddr=3 pcMemAddr=0 dla=2 protocol=2 channel=0", true, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A local record hides the fixture's one, so no option carries over from row to row. It is
        // declared before the communicator that holds its address, and so outlives it.
        CCalibrationSettings settings;
        settings.SetPcPort(1);
        row.set(settings);
        wnx.clearCalls();
        CCommunicator each(&settings, nullptr);
        each.SetDeviceAddress(0x21);
        int32_t result = -1;
        // Opening waits on the manual clock, which moves only inside onClock; called directly on
        // the test's thread, the wait would have nobody to end it.
        onClock([&] { result = each.InitializeWnx(false); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(each.IsDeviceOpen());
        const auto opens = argsOf("wnxOpenDevice");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_NE(opens[0].find(row.open), std::string::npos) << opens[0];
        // Remote 33 is the 0x21 given to SetDeviceAddress above.
        EXPECT_NE(opens[0].find("local=249 remote=33"), std::string::npos) << opens[0];
        // The whole list of calls is compared, so a row without the option proves that the call
        // was not made at all, and a row with it that it was made once, for the device just
        // opened.
        EXPECT_EQ(
            argsOf("wnxChangeSingleInstOpt"),
            row.singleInstruction
                ? std::vector<std::string>{"device=" +
                                           std::to_string(WNX_DEVICE(each.DeviceAddress().device)) +
                                           " options=520"}
                : std::vector<std::string>{});
        EXPECT_EQ(int32_t(each.DeviceAddress().instructionProtocol), row.instructionProtocol);
        EXPECT_EQ(uint32_t(each.DeviceAddress().timeoutMs), 20000u);
        EXPECT_EQ(uint16_t(each.DeviceAddress().tries), 0u);
        // Disconnected while the clock is being moved, because the destructor of `each` runs on
        // the test's own thread at the end of the row, where nothing advances it.
        onClock([&] { each.Disconnect(); });
    }
}

TEST_F(DownloadCommunicatorDataLink, AnRp1210OpenFillsTheOptionsFromTheLibraryDefaults) {
    for (uint8_t emulate : {uint8_t{0}, uint8_t{1}}) {
        CCalibrationSettings settings;
        settings.SetRp1210LibraryName(u"VENDOR32");
        settings.SetRpWnxProtocol(1);
        settings.SetEmulateTransport(emulate);
        wnx.clearCalls();
        CCommunicator each(&settings, nullptr);
        onClock([&] { each.InitializeWnx(false); });
        // A find result of 0 means that the recorded arguments begin with this text. Protocol 1
        // set in the record is passed as it is, and the open below names it J1939.
        EXPECT_EQ(argsOf("wnxSetDefaultDeviceOptions").at(0).find("protocol=1 dla=2"), 0u)
            << argsOf("wnxSetDefaultDeviceOptions").at(0);
        const std::string open = argsOf("wnxOpenDevice").at(0);
        EXPECT_NE(open.find("options={name=\"VENDOR32\" protocolString=\"J1939\""),
                  std::string::npos)
            << open;
        // The double's defaults leave the other bits clear.
        EXPECT_NE(open.find(emulate ? "flags=3}" : "flags=0}"), std::string::npos) << open;
        onClock([&] { each.Disconnect(); });
    }
}

TEST_F(DownloadCommunicatorDataLink, AFailingOpenIsTriedThreeTimesAndLeavesTheDeviceClosed) {
    checkSettings(2);
    // A scripted status answers one call, so three are needed for three failing attempts; with
    // fewer, a later attempt would get the double's ordinary answer and the open would succeed.
    for (int i = 0; i < 3; ++i) wnx.script("wnxOpenDevice", 42);
    int32_t result = 0;
    // Three attempts have two gaps between them: 2000 + 2 * 1000 = 4000 ms. The clock moves in
    // steps of 50 ms, which divide these waits evenly, so the total can be compared exactly.
    const uint64_t took = onClock([&] { result = communicator->InitializeWnx(false); });
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(communicator->IsDeviceOpen());
    EXPECT_EQ(wnx.count("wnxOpenDevice"), 3u);
    // 2000 ms before the first attempt, 1000 ms between J1708 attempts.
    EXPECT_EQ(took, 4000u);
}

TEST_F(DownloadCommunicatorDataLink, CommandsGoOutWithTheirNumbersDataAndOptions) {
    checkSettings(0);
    openDevice();
    struct Row {
        uint16_t code;
        std::string args;  // time-out, tries, command and length as recorded
        std::vector<uint8_t> data;
    };
    // Code is the communicator's own number and command the one the library receives: 83 goes out
    // as command 1, for example. Time-out and tries also depend on the code.
    const Row rows[] = {
        {4, "timeout=20000 tries=0 command=4 length=0 data=null", {}},
        {83, "timeout=90000 tries=0 command=1 length=0 data=null", {}},
        {102, "timeout=20000 tries=0 command=3 length=2 data=given", {0xFE, 0xFE}},
        {119, "timeout=3 tries=2 command=12 length=0 data=null", {}},
        {67, "timeout=20000 tries=2 command=10 length=0 data=null", {}},
        {105, "timeout=20000 tries=0 command=6 length=0 data=null", {}},
    };
    for (const Row& row : rows) {
        wnx.clearCalls();
        EXPECT_EQ(communicator->Command(row.code), 0) << row.code;
        const auto calls = wnx.calls();
        ASSERT_EQ(calls.size(), 1u) << row.code;
        EXPECT_NE(calls[0].args.find(row.args), std::string::npos) << calls[0].args;
        EXPECT_EQ(calls[0].data, row.data) << row.code;
        // The time-out and tries of one command must not stay in the device address. After code 83
        // with 90000 ms, code 102 has to go out with 20000 ms again.
        EXPECT_EQ(uint32_t(communicator->DeviceAddress().timeoutMs), 20000u);
        EXPECT_EQ(uint16_t(communicator->DeviceAddress().tries), 0u);
    }
    // A long time-out set by a timed request stays for command 67.
    uint8_t buffer[4] = {};
    // Command 67 takes the time-out in force instead of one of its own: 20000 ms in the table
    // above, 45000 ms after this request.
    communicator->MemoryRequestTimed(kReadByName, 1, buffer, 4, 45000);
    wnx.clearCalls();
    communicator->Command(67);
    EXPECT_NE(argsOf("wnxCommand").at(0).find("timeout=45000 tries=2"), std::string::npos);
}

TEST_F(DownloadCommunicatorDataLink, CommandStatusesBecomeCalibrationResults) {
    checkSettings(0);
    openDevice();
    struct Row {
        uint16_t code;
        std::vector<wnxStatus> statuses;
        int32_t result;
        size_t sent;
        int32_t lastStatus;
    };
    // Status 27 becomes result 4, while the other failures here become 11; the last status keeps
    // the library's own number. Each row scripts as many statuses as it expects calls, so none is
    // left over to answer the next row.
    const Row rows[] = {
        {4, {27}, 4, 1, 27},             // the module refuses
        {4, {23}, 11, 1, 23},            // no retries
        {119, {23, 23, 23}, 11, 3, 23},  // one attempt and two retries
        {119, {23, 0}, 0, 2, 0},
        {67, {5, 5, 5}, 11, 3, 5},
        {999, {}, 11, 0, 93},  // unknown: nothing sent
    };
    for (const Row& row : rows) {
        wnx.clearCalls();
        for (wnxStatus status : row.statuses) wnx.script("wnxCommand", status);
        EXPECT_EQ(communicator->Command(row.code), row.result) << row.code;
        EXPECT_EQ(wnx.count("wnxCommand"), row.sent) << row.code;
        EXPECT_EQ(communicator->GetLastStatus(), row.lastStatus) << row.code;
    }
}

TEST_F(DownloadCommunicatorDataLink, ReadsGoInPiecesOfTheLinksReadSize) {
    struct Row {
        int32_t protocol;
        uint16_t length;
        std::vector<std::string> pieces;
    };
    // Protocol 2 reads 14 bytes at a time and protocol 0 reads 1000. For 30 bytes from address 256
    // that gives 14 at 256, 14 at 270 and the remaining 2 at 284. The name 4294967295 is
    // 0xFFFFFFFF, sent when the request goes by address.
    const Row rows[] = {
        {2,
         30,
         {"length=14 type=0 name=4294967295 address=256",
          "length=14 type=0 name=4294967295 address=270",
          "length=2 type=0 name=4294967295 address=284"}},
        {0,
         2500,
         {"length=1000 type=0 name=4294967295 address=256",
          "length=1000 type=0 name=4294967295 address=1256",
          "length=500 type=0 name=4294967295 address=2256"}},
    };
    for (const Row& row : rows) {
        checkSettings(row.protocol);
        openDevice();
        std::vector<uint8_t> buffer(row.length);
        EXPECT_EQ(communicator->MemoryRequest(kReadByAddress, 256, buffer.data(), row.length),
                  row.length);
        const auto reads = argsOf("wnxRead");
        ASSERT_EQ(reads.size(), row.pieces.size());
        for (size_t i = 0; i < reads.size(); ++i)
            EXPECT_NE(reads[i].find(row.pieces[i]), std::string::npos) << reads[i];
        // The device has to be closed before the next row: initializing with an open device only
        // checks that it answers, and would not open one for the new protocol.
        onClock([&] { communicator->Disconnect(); });
    }
}

TEST_F(DownloadCommunicatorDataLink, EachReadKindNamesItsTypeNameAndOffset) {
    checkSettings(0);
    openDevice();
    // The same 77 is sent as the name or as the address depending on the kind; requests by name
    // start at offset 0.
    const std::pair<uint16_t, std::string> rows[] = {
        {kReadByNameTableAddress, "length=8 type=2 name=77 address=0"},
        {kReadByAddress, "length=8 type=0 name=4294967295 address=77"},
        {kReadByName, "length=8 type=1 name=77 address=0"},
    };
    for (const auto& [kind, args] : rows) {
        wnx.clearCalls();
        uint8_t buffer[8];
        EXPECT_EQ(communicator->MemoryRequest(kind, 77, buffer, 8), 8);
        EXPECT_NE(argsOf("wnxRead").at(0).find(args), std::string::npos) << kind;
    }
}

TEST_F(DownloadCommunicatorDataLink, AFailingPieceIsTriedThreeTimesAndEndsTheRead) {
    checkSettings(2);
    openDevice();
    // The first piece of 14 bytes succeeds and the second fails three times, giving four calls.
    // The request then returns 0, not the 14 bytes already read, and the last piece is never asked
    // for.
    wnx.script("wnxRead", 0);
    for (int i = 0; i < 3; ++i) wnx.script("wnxRead", 24);
    uint8_t buffer[40] = {};
    EXPECT_EQ(communicator->MemoryRequest(kReadByName, 5, buffer, 40), 0);
    EXPECT_EQ(wnx.count("wnxRead"), 4u);
    EXPECT_EQ(communicator->GetLastStatus(), 24);
}

TEST_F(DownloadCommunicatorDataLink, WritesGoInPiecesOfFamilyOptionOneAndPublishTheirProgress) {
    checkSettings(0);
    // Set after the settings check, so that the piece size is 240 whatever the check leaves in
    // this option.
    settings.SetFamilyOption1(240);
    openDevice();
    std::vector<uint8_t> data(500);
    // The values wrap at 256, but the pieces still begin with different bytes (0, 240 and 224), so
    // a piece taken from the wrong offset shows up in the data comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    EXPECT_EQ(communicator->MemoryRequest(kWriteByName, 9, data.data(), 500), 500);
    const auto calls = wnx.calls();
    ASSERT_EQ(calls.size(), 3u);
    const std::pair<uint32_t, uint32_t> pieces[] = {{0, 240}, {240, 240}, {480, 20}};
    for (size_t i = 0; i < 3; ++i) {
        const auto [offset, size] = pieces[i];
        EXPECT_NE(calls[i].args.find("length=" + std::to_string(size) + " type=1 name=9 address=" +
                                     std::to_string(offset) + " method=5"),
                  std::string::npos)
            << calls[i].args;
        EXPECT_EQ(calls[i].data,
                  std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + size));
    }
    // The progress is read after the request has ended, so it describes the last piece, bytes 480
    // up to but not including 500.
    EXPECT_EQ(communicatorProgress().chunkStart.load(), 480u);
    EXPECT_EQ(communicatorProgress().lastChunkStart.load(), 480u);
    EXPECT_EQ(communicatorProgress().lastChunkEnd.load(), 500u);

    wnx.clearCalls();
    // 100 bytes fit in one piece of 240. By address, the target itself (0x8000 = 32768) takes the
    // place of the offset and the name is all ones.
    EXPECT_EQ(communicator->MemoryRequest(kWriteByAddress, 0x8000, data.data(), 100), 100);
    EXPECT_NE(argsOf("wnxWrite").at(0).find("length=100 type=0 name=4294967295 address=32768"),
              std::string::npos);
}

// The descriptor fields the double records that the controller block (bytes 12-20) covers:
// bytes 12-15 as `address`, 16-19 as `method`.
std::string controllerFields(const ControllerBlock& block) {
    // A and B are stored low byte first in two bytes each, C in three. On a little-endian machine
    // {2, 0x1234, 1, 3} gives the bytes 02 34 12 01 and 00 03 00 00, so address=17970178
    // (0x01123402) and method=768 (0x300).
    uint8_t bytes[8] = {block.code,
                        uint8_t(block.a),
                        uint8_t(block.a >> 8),
                        uint8_t(block.b),
                        uint8_t(block.b >> 8),
                        uint8_t(block.c),
                        uint8_t(block.c >> 8),
                        uint8_t(block.c >> 16)};
    uint32_t address, method;
    std::memcpy(&address, bytes, 4);
    std::memcpy(&method, bytes + 4, 4);
    return "length=2 type=0 name=0 address=" + std::to_string(address) +
           " method=" + std::to_string(method);
}

TEST_F(DownloadCommunicatorDataLink, ControllerKindsCarryTheirBlockInPlaceOfTheOffset) {
    checkSettings(2);
    openDevice();
    struct Row {
        uint16_t kind;
        ControllerBlock block;  // for address 0x1234 and length 7
        const char* call;
    };
    // Plain reads and writes put the length in the code and the address in C. The other kinds have
    // a fixed code and carry the address in A; label and code writes share code 2 and differ only
    // in B and C.
    const Row rows[] = {
        {kControllerRead, {7, 0, 0, 0x1234}, "wnxRead"},
        {kControllerWrite, {7, 0, 0, 0x1234}, "wnxWrite"},
        {kControllerSelectPage, {10, 0x1234, 0, 0}, "wnxWrite"},
        {kControllerWriteLabel, {2, 0x1234, 1, 3}, "wnxWrite"},
        {kControllerWriteCode, {2, 0x1234, 0, 1}, "wnxWrite"},
    };
    for (const Row& row : rows) {
        wnx.clearCalls();
        uint8_t buffer[8] = {0xAA, 0xBB};
        EXPECT_EQ(communicator->MemoryRequest(row.kind, 0x1234, buffer, 7), 7) << row.kind;
        const auto args = argsOf(row.call);
        ASSERT_EQ(args.size(), 1u) << row.kind;
        std::string expected = controllerFields(row.block);
        // Recorded reads are compared only up to the address, which holds the code, A and the low
        // byte of B. C is therefore checked on the write rows.
        if (row.call == std::string("wnxRead")) expected.resize(expected.find(" method"));
        EXPECT_NE(args[0].find(expected), std::string::npos) << row.kind << ": " << args[0];
    }

    // A write of the block is tried three times.
    wnx.clearCalls();
    for (int i = 0; i < 3; ++i) wnx.script("wnxWrite", 23);
    uint8_t buffer[2] = {};
    EXPECT_EQ(communicator->MemoryRequest(kControllerWriteLabel, 1, buffer, 2), 0);
    EXPECT_EQ(wnx.count("wnxWrite"), 3u);

    // An unknown kind sends nothing and reports the whole length.
    wnx.clearCalls();
    EXPECT_EQ(communicator->MemoryRequest(150, 1, buffer, 2), 2);
    EXPECT_TRUE(wnx.calls().empty());
}

TEST_F(DownloadCommunicatorDataLink, AFailedDeviceCheckReopensAtTheRemoteAddress) {
    checkSettings(0);
    communicator->SetDeviceAddress(0x17);
    communicator->SetJ1708Address(0);
    openDevice();
    // Initializing with an open device first sends a command to it. Three failures use up its
    // attempts, after which the device is closed and opened once more, at remote 23 (0x17).
    for (int i = 0; i < 3; ++i) wnx.script("wnxCommand", 23);
    int32_t result = -1;
    onClock([&] { result = communicator->InitializeWnx(false); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(communicator->IsDeviceOpen());
    EXPECT_EQ(wnx.count("wnxCommand"), 3u);
    EXPECT_EQ(wnx.count("wnxCloseDevice"), 1u);
    const auto opens = argsOf("wnxOpenDevice");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].find("remote=23"), std::string::npos) << opens[0];

    // The device answering the check is kept as it is.
    wnx.clearCalls();
    onClock([&] { result = communicator->InitializeWnx(false); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(wnx.callNames(), std::vector<std::string>{"wnxCommand"});
}

}  // namespace
}  // namespace download::test
