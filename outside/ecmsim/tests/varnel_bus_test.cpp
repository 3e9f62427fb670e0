// The RAM-window Varnel module through the tool's real device control on J1708: the probe words
// of a blank module, a window that carries bytes into program memory, and the stop and restart
// of its program.
#include <gtest/gtest.h>

#include "bus_fixture.h"
#include "ecmsim/varnel.h"

namespace ecmsim::testing {
namespace {

// Exercises a Varnel module over J1708: its memory when blank, the copy window into program
// memory, and stopping and restarting its program. Each test first calls start() with its options,
// which makes the module on the node and only then opens the bus. After that everything goes
// through tool requests, apart from the log of operations, which is read from the node itself.
constexpr char kVarnelPassword[] = "V4rn3L";

NodeOptions varnelJ1708() {
    NodeOptions options;
    options.link = moduledouble::Link::J1708;
    // The same password is given to the tool in start(); restricted commands such as running the
    // boot loader depend on the two matching.
    options.oldMfp.password = kVarnelPassword;
    return options;
}

class EcmsimVarnelBus : public BusTest {
  protected:
    EcmsimVarnelBus() : BusTest(varnelJ1708()) {}

    void start(const VarnelOptions& options) {
        makeVarnel(node_, options);
        startOnRp1210(kVarnelPassword);
    }
    void writeName(int32_t name, const Bytes& bytes) {
        writeAs(MFP_WRITE_DATA_BY_NTN, name, bytes);
    }
    void writeAt(uint32_t address, const Bytes& bytes) {
        writeAs(MFP_WRITE_DATA_BY_ADDR, int32_t(address), bytes);
    }
    void writeAs(tagMfpWriteTypeEnum type, int32_t target, const Bytes& bytes) {
        auto request = BusTest::write(type, target, 0, bytes);
        // The method has to be on the request before process() sends it.
        request.as<IQzMfpWriteRequest>()->put_WriteMethod(MFP_WRITE_DEVELOP_MEM);
        ASSERT_EQ(process(request.get()), S_OK) << errorText();
    }
    Bytes readAt(uint32_t address, int32_t length) {
        auto request = read(MFP_GET_DATA_BY_ADDR, int32_t(address), 0, length);
        // A fatal assertion needs a function returning void, so a failed read is only recorded and
        // the bytes are still returned.
        EXPECT_EQ(process(request.get()), S_OK) << errorText();
        return bytesOf(request.get());
    }
    Bytes readName(int32_t name, int32_t length) {
        auto request = read(MFP_GET_DATA_BY_NTN, name, 0, length);
        EXPECT_EQ(process(request.get()), S_OK) << errorText();
        return bytesOf(request.get());
    }
    void run(tagMfpCommandEnum number) {
        ASSERT_EQ(process(command(number).get()), S_OK) << errorText();
    }
    std::vector<std::string> operations() {
        return binding_->withNode([](EcmNode& n) { return n.log().operations; });
    }
};

TEST_F(EcmsimVarnelBus, ABlankModuleHoldsItsProbeWordsAndTheBuffersRegisters) {
    start({});
    // Eight words, 0x200 apart, each holding three times its index, low byte first: the last, at
    // 0x8E00, holds 21.
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(readAt(0x8000 + 0x200 * k, 2), (Bytes{uint8_t(3 * k), 0})) << k;
    EXPECT_EQ(readName(0x4052, 2), (Bytes{0x00, 0x10}));
    EXPECT_EQ(readName(0x4054, 2), (Bytes{0x00, 0x02}));
    EXPECT_EQ(readName(0x6000, 2), (Bytes{0, 0}));
    EXPECT_EQ(readName(0x2000, 1), (Bytes{0}));
    EXPECT_EQ(readAt(0x7BFE, 2), (Bytes{0x09, 0x70}));
    EXPECT_EQ(readAt(0x7000, 2), (Bytes{'E', 'C'}));
    EXPECT_EQ(readAt(kVarnelMarkerAt, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(EcmsimVarnelBus, AWindowCarriesTheBufferIntoProgramMemory) {
    VarnelOptions options;
    options.blank = false;
    options.identifier = "94";
    start(options);
    // A blank module has its probe word 3 at this address.
    EXPECT_EQ(readAt(0x8200, 2), (Bytes{1, 0}));
    // The short module names its buffer elsewhere.
    EXPECT_EQ(readName(0x411C, 2), (Bytes{0x00, 0x10}));
    // Open a window of 4 words on 0x9000: the buffer takes program memory's bytes.
    writeName(0x404E, {0x00, 0x10});
    writeName(0x404C, {0x00, 0x90});
    writeName(0x4050, {4, 0});
    // The buffer is filled from program memory first because the copy back writes the whole
    // window, 4 words or 8 bytes. Bytes 2 to 4 of the buffer then land at 0x9002 to 0x9004, and
    // the other five return as the 0xFF they were.
    run(MFP_CPY_DEV_COD_AND_DATA_FROM_DEF);
    EXPECT_EQ(readAt(0x1000, 8), Bytes(8, 0xFF));
    writeAt(0x1002, {1, 2, 3});
    run(MFP_WRITE_SCRATCH_PAD);
    EXPECT_EQ(readAt(0x9000, 8), (Bytes{0xFF, 0xFF, 1, 2, 3, 0xFF, 0xFF, 0xFF}));
}

TEST_F(EcmsimVarnelBus, TheProgramStopsAndRestartsWithTheRestartValue) {
    VarnelOptions options;
    options.blank = false;
    options.restartValue = 0x1234;
    start(options);
    run(MFP_RUN_BOOT_LOADER);
    EXPECT_EQ(readAt(kVarnelStatusAt, 1), (Bytes{0x80}));
    // Low byte first, this is 0x0001 and not the restart value 0x1234, so the next stop command
    // leaves the status at 0x80.
    writeAt(0x0300, {0x01, 0x00});
    run(MFP_STOP_EXECUTION);
    EXPECT_EQ(readAt(kVarnelStatusAt, 1), (Bytes{0x80}));
    writeAt(0x0300, {0x34, 0x12});
    run(MFP_STOP_EXECUTION);
    EXPECT_EQ(readAt(kVarnelStatusAt, 1), (Bytes{0x00}));
    // Command 66 is logged both times, ahead of its outcome, while the reads and writes leave no
    // entry.
    EXPECT_EQ(operations(), (std::vector<std::string>{"command 67", "command 66", "restart refused",
                                                      "command 66", "restart"}));
}

}  // namespace
}  // namespace ecmsim::testing
