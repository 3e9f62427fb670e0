// The data access on a device: how reads and writes are cut into requests for each link and
// level, and what it does with the device's failures.
#include <atomic>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "caldata/sor_results.h"
#include "device/mfp_request.h"
#include "harnix_fixture.h"
#include "testsupport/clock_scope.h"

namespace image::test {
namespace {

using moduledouble::Call;
using moduledouble::Link;
using moduledouble::ModuleDouble;
using moduledouble::Outcome;

// Runs reads, writes and sets through the data access against a module double, then checks the
// calls the double recorded, the bytes in its memory and the error chain on the thread. A test
// gives the double its memory, names or parameters, attaches its device with useDevice, and passes
// a data server whose level steers the choice of request. Outcomes are scripted before the call
// they are meant for, and calls without a script are answered from the double's memory. Where a
// test has two phases, clearCalls keeps the second one's count free of the first.
const std::string kBlanks(31, ' ');

// Reduces the recorded calls to their lengths, so that one comparison checks the number, order and
// size of the chunks together.
std::vector<int32_t> lengths(const std::vector<Call>& calls) {
    std::vector<int32_t> out;
    for (const Call& call : calls) out.push_back(call.length);
    return out;
}

class HarnixDevice : public HarnixTest {};

// Each row is one transfer on a module and data access of its own. The chunks of a row add up to
// its size, with the remainder in the last one: 3000 = 1679 + 1321.
TEST_F(HarnixDevice, CutsReadsAndWritesIntoChunksThatFitTheLink) {
    struct Case {
        const char* name;
        Link link;
        bool secured;
        const char* level;
        // In the two rows that set it, a full chunk is ten bytes shorter than the message: 22
        // gives 12 and 100 gives 90.
        int32_t messageSize;  // 0: the default
        bool write;
        tagQzAddressingMode mode;
        int32_t size;
        std::vector<int32_t> chunks;
    };
    // The limit depends on the direction as well as on link and level. At Wend45 a write of 2000
    // bytes is cut after 1687, while a read of the same size goes out as one request; the read by
    // name at Wend4.5 is not cut either.
    const Case cases[] = {
        {"J1939 read", Link::J1939, false, "Wend38", 0, false, address, 3000, {1679, 1321}},
        {"J1939 write", Link::J1939, false, "Wend38", 0, true, address, 1700, {1679, 21}},
        {"J1708 default", Link::J1708, false, "Wend38", 0, false, address, 30, {14, 14, 2}},
        {"J1708 size 22", Link::J1708, false, "Wend38", 22, false, address, 30, {12, 12, 6}},
        {"J1708 size 100", Link::J1708, false, "Wend38", 100, true, address, 100, {90, 10}},
        {"Wend45 write", Link::J1939, true, "Wend45", 0, true, address, 2000, {1687, 313}},
        {"Wend45 read", Link::J1939, true, "Wend45", 0, false, address, 2000, {2000}},
        {"Wend4.5 by name", Link::J1939, false, "Wend4.5", 0, false, nameTableName, 3000, {3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleDouble module(c.link, c.secured);
        // The pattern has to cover the longest row, 3000 bytes from 0x4000, because reads are
        // compared with this memory.
        module.fillPattern(0x4000, 4000);
        // The name leads to the same 0x4000 the address rows use, so the checks below serve both
        // modes.
        module.addName(0x10, 0x4000);
        // A new data access per row keeps a message size set in one row from reaching the next.
        harnix = newHarnix();
        ASSERT_EQ(useDevice(module), S_OK);
        if (c.messageSize) {
            ASSERT_EQ(harnix.as<IQzMessageSize>()->put_MessageSize(c.messageSize), S_OK);
        }
        // The server refuses "Wend4.5" as a level, yet keeps it as its configuration.
        const bool refused = std::string_view(c.level) == "Wend4.5";
        auto server = dataServer(c.level, refused ? E_INVALIDARG : S_OK);
        const int32_t location = c.mode == address ? 0x4000 : 0x10;
        if (c.write) {
            Bytes bytes(size_t(c.size));
            // The values repeat only after 256 bytes, so a chunk stored at the wrong place shows
            // up. The second chunk of the 1700-byte write, for example, starts at index 1679 with
            // 5037 mod 256 = 173, not with 0 again.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3);
            ASSERT_EQ(write(c.mode, location, 0, bytes, server.get()), S_OK);
            EXPECT_EQ(module.memory(0x4000, uint32_t(c.size)), bytes);
        } else {
            Bytes bytes;
            ASSERT_EQ(read(c.mode, location, 0, c.size, server.get(), &bytes), S_OK);
            EXPECT_EQ(bytes, module.memory(0x4000, uint32_t(c.size)));
        }
        const auto calls = module.calls();
        EXPECT_EQ(lengths(calls), c.chunks);
        // Later chunks go to the same location, further on by the bytes done.
        if (calls.size() > 1 && !c.secured) {
            // Without a secured link the address stays as it was and the progress is in the offset
            // field: 1679 for the second J1939 chunk.
            EXPECT_EQ(calls[1].offset, c.chunks[0]);
        } else if (calls.size() > 1) {
            // On the secured link the address itself moves on: 0x4000 + 1687 = 0x4697.
            EXPECT_EQ(calls[1].address, 0x4000u + uint32_t(c.chunks[0]));
        }
    }
}

// Follows one data access from before its level is known to Wend45, where names are refused and
// parameter IDs take their place.
TEST_F(HarnixDevice, ChoosesRequestsByLevelAndMode) {
    ModuleDouble secured(Link::J1939, true);
    secured.addParameter(0x00012345, 0x4000, 2);
    secured.setMemory(0x4000, {0xAB, 0xCD});
    EXPECT_TRUE(secured.device().as<IQzVornSession>());
    // The session interface comes with the secured link; the same link unsecured does not offer
    // it.
    EXPECT_FALSE(ModuleDouble(Link::J1939).device().as<IQzVornSession>());
    ASSERT_EQ(useDevice(secured), S_OK);
    // The level is not known before the first read.
    tagQzAddressingMode mode{};
    ASSERT_EQ(harnix->get_PreferredAddressMode(&mode), S_OK);
    EXPECT_EQ(mode, nameTableName);

    auto server = dataServer("Wend45");
    // At Wend45 a name is an invalid argument in both directions. Each check of the chain takes
    // the error off the thread, so the second one can only be met by the write's own error.
    EXPECT_EQ(read(nameTableName, 0x10, 0, 4, server.get()), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid address mode"));
    EXPECT_EQ(write(nameTableName, 0x10, 0, {1}, server.get()), E_INVALIDARG);
    EXPECT_TRUE(chainHolds("Invalid address mode"));
    // This mode is answered as not implemented, a different code from the one for a mode that is
    // wrong for the level.
    EXPECT_EQ(read(indexTableNumber, 3, 0, 4, server.get()), E_NOTIMPL);

    Bytes bytes;
    ASSERT_EQ(read(parameterID, 0x00012345, 0, 2, server.get(), &bytes), S_OK);
    EXPECT_EQ(bytes, (Bytes{0xAB, 0xCD}));
    // The record has not been cleared since the device was attached, so a count of one also proves
    // that the three refused calls above sent nothing.
    ASSERT_EQ(secured.calls().size(), 1u);
    EXPECT_EQ(secured.calls()[0].instruction, VORN_GET_PARAMETERS_BY_ID);
    ASSERT_EQ(harnix->get_PreferredAddressMode(&mode), S_OK);
    // The read has shown the data access a Wend45 server, and the preference has moved from names
    // to parameter IDs.
    EXPECT_EQ(mode, parameterID);

    ASSERT_EQ(write(parameterID, 0x00012345, 0, {0x0A, 0x0B}, server.get()), S_OK);
    EXPECT_EQ(secured.memory(0x4000, 2), (Bytes{0x0A, 0x0B}));
    // Data that is no byte array is refused before any request.
    secured.clearCalls();
    // Calls WriteData directly because the fixture's write helper wraps its bytes in a byte array
    // and could not pass a plain integer.
    EXPECT_EQ(harnix->WriteData(address, 0x4000, 0, 1, 0, server.get(), com::Variant(int32_t(5)).get(),
                                WRITE_AUTOMATIC),
              E_INVALIDARG);
    EXPECT_TRUE(secured.calls().empty());
}

// The transfer engines describe one module first at its application's level and then, once it
// runs its boot loader, at the older level, through the same data access: every read, write and
// request built takes the level its server has at that moment.
TEST_F(HarnixDevice, EachRequestTakesTheLevelItsServerHasNow) {
    // The module knows both a parameter and a name, so it can answer at either level without being
    // replaced.
    ModuleDouble module(Link::J1939, true);
    module.addParameter(0x00012345, 0x4000, 2);
    module.addName(0x18, 0x5000);
    module.setMemory(0x5000, Bytes(4, 0));
    ASSERT_EQ(useDevice(module), S_OK);
    auto server = dataServer("Wend45");
    // This read makes the data access work at Wend45 first; a level remembered from here would
    // make the write by name below fail.
    ASSERT_EQ(read(parameterID, 0x00012345, 0, 2, server.get()), S_OK);

    // Only the configuration changes. The server object and the data access stay the same, so the
    // new level can be noticed only by asking the server again.
    ASSERT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend2</Wend_Level>")), S_OK);
    module.clearCalls();
    ASSERT_EQ(write(nameTableName, 0x18, 0, {1, 2, 3, 4}, server.get()), S_OK)
        << testsupport::takeThreadError().description;
    EXPECT_EQ(module.memory(0x5000, 4), (Bytes{1, 2, 3, 4}));
    ASSERT_EQ(module.calls().size(), 1u);
    // The link is still secured, yet the request is an MFP one: the level decides here, not what
    // the device could do.
    EXPECT_EQ(module.calls()[0].protocol, REQUEST_MFP);
    tagQzAddressingMode mode{};
    ASSERT_EQ(harnix->get_PreferredAddressMode(&mode), S_OK);
    EXPECT_EQ(mode, nameTableName);

    auto factory = harnix.as<IQzRawDataRequestFactory>();
    // Builds a two-byte read without sending it. It uses EXPECT because gtest's ASSERT macros
    // return without a value and so do not fit a lambda that returns the request.
    const auto built = [&](tagQzAddressingMode by, int32_t location) {
        com::Ptr<IQzRequest> request;
        EXPECT_EQ(factory->CreateReadRequest(by, com::Variant(location).get(), 0, 2, 1, 0, 7,
                                             server.get(), request.put()),
                  S_OK);
        return request;
    };
    EXPECT_TRUE(built(nameTableName, 0x18).as<IQzMfpReadRequest>());
    // Going back up shows that the switch works both ways on a factory obtained before the change.
    ASSERT_EQ(server->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")), S_OK);
    EXPECT_TRUE(built(parameterID, 0x00012345).as<IQzVornRequest>());
}

// On this link the offset is not sent with the name. The data access first asks for the name's
// address, 0x5000, then reads at 0x5000 + 4 = 0x5004.
TEST_F(HarnixDevice, ReadsByNameWithAnOffsetOnJ1708ByTheNamesAddress) {
    ModuleDouble module(Link::J1708);
    module.fillPattern(0x5000, 64);
    module.addName(0x21, 0x5000);
    ASSERT_EQ(useDevice(module), S_OK);
    auto server = dataServer("Wend38");
    Bytes bytes;
    ASSERT_EQ(read(nameTableName, 0x21, 4, 3, server.get(), &bytes), S_OK);
    EXPECT_EQ(bytes, module.memory(0x5004, 3));
    const auto calls = module.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].mfpType, MFP_GET_ADDR_AT_NTN);
    EXPECT_EQ(calls[1].mfpType, MFP_GET_DATA_BY_ADDR);
    EXPECT_EQ(calls[1].address, 0x5004u);

    auto size = harnix.as<IQzMessageSize>();
    // Tests both sides of the limit on J1708: 258 is refused with an error, 257 is still accepted.
    EXPECT_EQ(size->put_MessageSize(258), E_FAIL);
    EXPECT_TRUE(chainHolds("exceeds max protocol size"));
    EXPECT_EQ(size->put_MessageSize(257), S_OK);
}

TEST_F(HarnixDevice, RetriesAJ1708WriteOnceAfterFourSeconds) {
    // Declared first, so the manual clock is destroyed last and outlives the module and its
    // device.
    testsupport::ManualClockScope clock;
    ModuleDouble module(Link::J1708);
    module.fillPattern(0x4000, 16);
    ASSERT_EQ(useDevice(module), S_OK);
    auto server = dataServer("Wend38");
    // Only one failure is scripted, so the second attempt reaches the double's memory.
    module.script(Outcome{.hr = E_FAIL, .wnxStatus = 24});

    // Marks a write that has not returned yet. It must differ from any result the write can give,
    // as the loop below ends only when the value changes.
    constexpr HRESULT kRunning = 1;
    std::atomic<HRESULT> result{kRunning};
    // The write blocks while it waits for the clock, so it needs its own thread; this one has to
    // stay free to move the time.
    std::thread writer([&] { result = write(address, 0x4000, 0, {7, 8}, server.get()); });
    // Time moves only here; the writer's wait ends once four seconds have passed.
    while (result == kRunning) {
        clock.advance(500);
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(result, S_OK);
    const auto calls = module.calls();
    ASSERT_EQ(calls.size(), 2u);
    // At least, not exactly, 4000: the clock moves in steps of 500 and may move on before the
    // writer runs again.
    EXPECT_GE(calls[1].atMs - calls[0].atMs, 4000u);
    EXPECT_EQ(module.memory(0x4000, 2), (Bytes{7, 8}));
}

TEST_F(HarnixDevice, WritesByAddressWhenTheModuleRefusesNameOffsets) {
    ModuleDouble module(Link::J1939);
    module.fillPattern(0x5000, 16);
    module.addName(0x10, 0x5000);
    ASSERT_EQ(useDevice(module), S_OK);
    auto server = dataServer("Wend38");
    // The refusal hits the first request, the write by name and offset. The two that follow are
    // unscripted: the address lookup, then the write at 0x5000 + 4 = 0x5004.
    module.script(Outcome{.hr = E_FAIL, .wnxStatus = 48});
    ASSERT_EQ(write(nameTableName, 0x10, 4, {1, 2}, server.get()), S_OK);
    const auto calls = module.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].mfpType, MFP_WRITE_BY_NTN_OFFSET);
    EXPECT_EQ(calls[1].mfpType, MFP_GET_ADDR_AT_NTN);
    EXPECT_EQ(calls[2].mfpType, MFP_WRITE_DATA_BY_ADDR);
    EXPECT_EQ(calls[2].address, 0x5004u);
    EXPECT_EQ(module.memory(0x5004, 2), (Bytes{1, 2}));
}

// Checks the wording of the record that the data access adds behind the device's own two.
TEST_F(HarnixDevice, AddsTheModulesAnswerToTheDevicesFailure) {
    struct Case {
        tagQzAddressingMode mode;
        int16_t responseCode;
        std::string text;
    };
    // Response code 0 stands for no answer from the module and gives the closing sentence instead
    // of a response. A code is printed as four hex digits, 0x31 as 0031, while locations are
    // decimal, 0x4000 as 16384. The text for a parameter ID has neither offset nor size.
    const Case cases[] = {
        {address, 0,
         "Request status: 2. Parameter Information: Address = 16384, Offset = 0, Size = 8." +
             kBlanks + "Error occurred before a Vorn response was received."},
        {address, 0x31,
         "Request status: 2. Vorn Response: 0031 - Scripted response," + kBlanks +
             "Parameter Information: Address = 16384, Offset = 0, Size = 8"},
        {parameterID, 0,
         "Request status: 2. Parameter Information: ParameterID = 16384" + kBlanks +
             "Error occurred before a Vorn response was received."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModuleDouble module(Link::J1939, true);
        // The parameter's ID equals its address, so one location serves both modes.
        module.addParameter(0x4000, 0x4000, 8);
        harnix = newHarnix();
        ASSERT_EQ(useDevice(module), S_OK);
        auto server = dataServer("Wend45");
        module.script(Outcome{.hr = E_FAIL, .responseCode = c.responseCode});
        ASSERT_EQ(read(c.mode, 0x4000, 0, 8, server.get()), E_FAIL);
        // Taking the error removes it from the thread, so it is taken once and all records are
        // checked on the copy.
        const auto error = testsupport::takeThreadError();
        // The device's own records first, then the module's answer.
        ASSERT_GE(error.chain.size(), 3u);
        EXPECT_EQ(error.chain[0].description, "Scripted failure of the module double.");
        EXPECT_EQ(error.chain[1].description, "CModuleDevice::Process");
        EXPECT_EQ(error.chain[2].description, c.text);
    }
}

TEST_F(HarnixDevice, FailsAWriteTheDeviceDidNotConfirm) {
    ModuleDouble module(Link::J1939);
    ASSERT_EQ(useDevice(module), S_OK);
    auto server = dataServer("Wend38");
    // The call itself succeeds but no request status is scripted. S_OK alone is not enough:
    // without a successful status the write counts as failed.
    module.script(Outcome{.hr = S_OK});
    EXPECT_EQ(write(address, 0x4000, 0, {1}, server.get()), E_FAIL);
    EXPECT_TRUE(chainHolds("Failed to WriteDataToDevice in Harnix."));
    // The write used up the first outcome, so the read needs one of its own.
    module.script(Outcome{.hr = S_OK});
    EXPECT_EQ(read(address, 0x4000, 0, 1, server.get()), E_FAIL);
    EXPECT_TRUE(chainHolds("Failed to ReadDataFromDevice in Harnix."));
}

// A set goes to the device whole; the device answers every item and fails the set when one
// failed, and keeps the device set it built for the next processing.
TEST_F(HarnixDevice, HandsASetToTheDeviceWhichReportsEveryItem) {
    ModuleDouble module(Link::J1939);
    module.fillPattern(0x4000, 16);
    ASSERT_EQ(useDevice(module), S_OK);
    auto server = dataServer("Wend38");
    auto factory = harnix.as<IQzRawDataRequestFactory>();
    std::vector<com::Ptr<IQzRequest>> requests(3);
    ASSERT_EQ(factory->CreateReadRequest(address, com::Variant(int32_t(0x4000)).get(), 0, 4, 1, 0,
                                         -1, server.get(), requests[0].put()),
              S_OK);
    ASSERT_EQ(factory->CreateWriteRequest(address, com::Variant(int32_t(0x4008)).get(), 0, 1, 0,
                                          WRITE_AUTOMATIC, bytesVariant({9, 9}).get(), -1,
                                          server.get(), requests[1].put()),
              S_OK);
    ASSERT_EQ(factory->CreateReadRequest(address, com::Variant(int32_t(0x400C)).get(), 0, 2, 1, 0,
                                         -1, server.get(), requests[2].put()),
              S_OK);
    std::vector<com::Ptr<IQzSetItem>> items;
    // Items are made in the order of the requests, so items[i] reports on requests[i].
    auto set = setOf(requests, items);
    auto process = [&] { return harnix.as<IQzProcessRequest>()->Process(set.get()); };

    // Outcomes are used up by the items, not by the call for the set: this one goes to the first
    // read and the next one to the write. The second read has none and succeeds by itself.
    module.script(Outcome{.hr = S_OK, .reqStatus = REQUEST_SUCCESS});
    module.script(Outcome{.hr = E_FAIL, .wnxStatus = 24});
    EXPECT_EQ(process(), SOR_E_SETFAILED);
    EXPECT_TRUE(chainHolds("Errors in controlled or optimized set processing"));
    EXPECT_EQ(resultOf(items[0]), std::make_pair(SOR_S_SUCCESS, std::string("Success")));
    EXPECT_EQ(resultOf(items[1]), std::make_pair(SOR_E_WNXERROR, std::string("WNX Error")));
    // The item after the failed one is still carried out; a failure does not end the set.
    EXPECT_EQ(resultOf(items[2]), std::make_pair(SOR_S_SUCCESS, std::string("Success")));
    EXPECT_EQ(statusOf(requests[1].get()), REQUEST_FAIL);
    EXPECT_EQ(statusOf(requests[2].get()), REQUEST_SUCCESS);
    com::Variant data;
    requests[2]->get_ReqData(data.out());
    EXPECT_EQ(bytesIn(data), module.memory(0x400C, 2));
    auto calls = module.calls();
    // One call for the set and one for each of its three items, so the failed write was not tried
    // again.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].type, BRASTLE_SET);
    // For a set the recorded length is its number of items, not of bytes.
    EXPECT_EQ(calls[0].length, 3);

    com::Ptr<IQzWnxSet> built;
    set.as<IQzManageSetRequest>()->get_WnxSet(built.put());
    ASSERT_TRUE(built);
    module.clearCalls();
    // The script is used up, so the same set now succeeds and the write's earlier failure is
    // replaced by its new result.
    EXPECT_EQ(process(), S_OK);
    EXPECT_EQ(resultOf(items[1]), std::make_pair(SOR_S_SUCCESS, std::string("Success")));
    EXPECT_EQ(module.memory(0x4008, 2), (Bytes{9, 9}));
    EXPECT_EQ(module.calls().size(), 4u);
    com::Ptr<IQzWnxSet> kept;
    set.as<IQzManageSetRequest>()->get_WnxSet(kept.put());
    // Compares identity, not content. As `built` still holds its reference, a newly made set could
    // not turn up at the same address and pass by chance.
    EXPECT_EQ(kept.get(), built.get());
}

}  // namespace
}  // namespace image::test
