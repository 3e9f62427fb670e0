/*
 * Calls the public device functions as a program would and checks both the statuses and what is
 * left behind. Test rows stand in for the link and protocol machinery and count opens, closes,
 * processes and limit calls, so a test can tell a refusal made early from one made after work had
 * begun. Opening a device starts the shared service, and closing the last one stops it, which is
 * why many tests end by asking whether it still runs. A device can be closed only when no request
 * in another set names it, so such sets have to be deleted first.
 */
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/hal.h"
#include "core_fixture.h"
#include "datalink/testing/test_rows.h"
#include "datalink/wnx.h"
#include "datalink/wnx_status.h"

namespace datalink::tests {
namespace {

using WnxCoreApi = CoreTest;

// Reads the texts at raw byte offsets instead of through the fields, so a change in the record's
// layout fails here even if all the code still compiles. The 0x55 fill keeps leftover zeros from
// ending a text that was written without its terminator.
TEST_F(WnxCoreApi, VersionTextsSitAtTheirOffsets) {
    wnxVersionInfo info;
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(wnxGetVersion(&info), 0);
    const char* bytes = reinterpret_cast<const char*>(&info);
    EXPECT_STREQ(bytes + 0, "4.3.0.0");
    EXPECT_STREQ(bytes + 50, "Windows NT");
    EXPECT_STREQ(bytes + 100, "1996");
    EXPECT_EQ(wnxGetVersion(nullptr), wnx::kNullData);
}

// Each refused call has just one bad argument, so the status belongs to that argument alone.
TEST_F(WnxCoreApi, DefaultOptionsSetTheTypesTheCheckFlagAndTheJ1939Address) {
    wnxDeviceOptions options;
    EXPECT_EQ(wnxSetDefaultDeviceOptions(9, 0, &options), wnx::kInvalidLinkProtocol);
    EXPECT_EQ(wnxSetDefaultDeviceOptions(0, 14, &options), wnx::kAdapterTypeOutOfRange);
    EXPECT_EQ(wnxSetDefaultDeviceOptions(0, 0, nullptr), wnx::kNullData);

    // Filled with a nonzero pattern so that the loop below finds any byte the function fails to
    // clear.
    std::memset(&options, 0x55, sizeof options);
    ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1939_11, WNX_LINK_SIMULATOR, &options), 0);
    EXPECT_EQ(options.dlaType, WNX_LINK_SIMULATOR);
    EXPECT_EQ(options.linkProtocol, WNX_J1939_11);
    EXPECT_EQ(options.optionFlags, 1u);
    EXPECT_EQ(options.localAddress, 249);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&options);
    // Bytes before 12 are left to the field checks above. localAddress is skipped because it holds
    // 249 on a J1939 link.
    for (size_t i = 12; i < sizeof options; ++i) {
        if (i == offsetof(wnxDeviceOptions, localAddress)) continue;
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }

    // Uses the record that still holds 249, so the 0 expected below has to be written by this
    // call.
    ASSERT_EQ(wnxSetDefaultDeviceOptions(WNX_J1708, WNX_TESK, &options), 0);
    EXPECT_EQ(options.localAddress, 0);
}

// Devices on a J1939 link whose machinery a test row stands for.
class WnxCoreDevices : public CoreTest {
  protected:
    // Takes local by value, so an address written back by the open is lost to the caller; a test
    // that needs it calls wnxOpenDevice itself. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    WNX_DEVICE open(wnxDeviceOptions* options = nullptr, uint8_t local = 0x80) {
        WNX_DEVICE device = 0;
        EXPECT_EQ(wnxOpenDevice(&device, 1, 0, 0, 0, WNX_LINK_SIMULATOR, WNX_J1939_11, 0, 0, 0,
                                "secret", 0, &local, 0x00, options),
                  0);
        return device;
    }

    testing::TestLinkRow j1939{WNX_J1939_11};
    testing::TestLinkRow usb{WNX_USB_11};
};

// The two flags choose between a real pointer and null for the output arguments. what labels the
// case and also becomes part of the test's name.
struct OpenCase {
    const char* what;
    int32_t linkProtocol;
    int32_t dlaType;
    uint16_t pcPortAddr;
    const char* name;
    const char* password;
    bool devicePointer;
    bool localPointer;
    wnxStatus expected;
};

// The case table keeps only the pointer from c_str(), so the string has to live as long as the
// tests do.
const std::string kLongName(140, 'u');

class WnxCoreDevicesRefused : public WnxCoreDevices,
                              public ::testing::WithParamInterface<OpenCase> {};

// The status alone would not show how far the call went. The counters of both rows and the stopped
// service prove that it gave up before opening a link or starting anything.
TEST_P(WnxCoreDevicesRefused, NothingIsOpened) {
    const OpenCase& c = GetParam();
    wnxDeviceOptions options;
    wnxSetDefaultDeviceOptions(WNX_USB_11, 12, &options);
    options.name = c.name;
    WNX_DEVICE device = 0;
    uint8_t local = 1;
    EXPECT_EQ(wnxOpenDevice(c.devicePointer ? &device : nullptr, 0, 0, c.pcPortAddr, 0, c.dlaType,
                            c.linkProtocol, 0, 0, 0, c.password, 0,
                            c.localPointer ? &local : nullptr, 0, &options),
              c.expected);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(j1939.opens + usb.opens, 0u);
    EXPECT_FALSE(svcRunning());
}

// The first case is wrong in every argument it can vary and still expects 71, which fixes the null
// local address as the first check. The others have a single fault each, so they fix the status
// but not the order.
INSTANTIATE_TEST_SUITE_P(
    Cases, WnxCoreDevicesRefused,
    ::testing::Values(
        OpenCase{"null local address first", 99, 99, 0, nullptr, nullptr, false, false, 71},
        OpenCase{"USB name of 140", WNX_USB_11, 12, 254, kLongName.c_str(), "p", true, true, 16},
        OpenCase{"USB device 200 without name", WNX_USB_11, 12, 200, nullptr, "p", true, true, 5},
        OpenCase{"null password", WNX_J1939_11, 2, 0, nullptr, nullptr, true, true, 64},
        OpenCase{"null device pointer", WNX_J1939_11, 2, 0, nullptr, "p", false, true, 66},
        OpenCase{"adapter type 14", WNX_J1939_11, 14, 0, nullptr, "p", true, true, 61},
        OpenCase{"link protocol 9", 9, 2, 0, nullptr, "p", true, true, 61}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and have to be unique: "USB
        // name of 140" becomes USB_name_of_140. The cast is there because isalnum is undefined for
        // negative char values.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The protocol number is a valid one, but the fixture has rows only for J1939 and USB. The open
// has to fail without leaving a service or a worker thread behind.
TEST_F(WnxCoreDevices, ALinkProtocolWithoutMachineryCannotBeOpened) {
    WNX_DEVICE device = 0;
    uint8_t local = 1;
    EXPECT_EQ(wnxOpenDevice(&device, 0, 0, 0, 0, kAdapterEmpty, WNX_J1850_CHRYS, 0, 0, 0, "p",
                            0, &local, 0, nullptr),
              wnx::kInvalidInstructionProtocol);
    EXPECT_EQ(device, 0);
    EXPECT_FALSE(svcRunning());
    EXPECT_EQ(testing::workerThreadCount(), 0u);
}

TEST_F(WnxCoreDevices, OpenWritesBackTheLinksAddressAndCloseUndoesEverything) {
    // Differs from the 0x80 passed in, so finding 0x8A in local shows that the link's address was
    // copied back.
    j1939.claimedAddress = 0x8A;
    wnxDeviceOptions options;
    wnxSetDefaultDeviceOptions(WNX_J1939_11, 0, &options);
    uint8_t local = 0x80;
    WNX_DEVICE device = 0;
    ASSERT_EQ(wnxOpenDevice(&device, 1, 0, 0, 0, WNX_LINK_SIMULATOR, WNX_J1939_11, 0, 0, 0,
                            "secret", 0, &local, 0x00, &options),
              0);
    EXPECT_NE(device, 0);
    EXPECT_EQ(local, 0x8A);
    EXPECT_EQ(options.dlaType, WNX_LINK_SIMULATOR);  // the arguments are written into them
    EXPECT_TRUE(svcRunning());                       // its single-instruction set uses it
    EXPECT_EQ(j1939.processesMade.load(), 1u);

    EXPECT_EQ(wnxChangeSingleInstOpt(device, 0x10), 0);
    wnxDeviceInfoRecord info;
    EXPECT_EQ(wnxGetDeviceInfo(device, nullptr), wnx::kNullData);
    EXPECT_EQ(wnxGetDeviceInfo(device, &info), wnx::kInvalidLinkHandle);  // no link table yet

    // The counters after this call match those of the open: one close for the link and one process
    // destroyed for the one made.
    EXPECT_EQ(wnxCloseDevice(device), 0);
    EXPECT_EQ(j1939.closes.load(), 1u);
    EXPECT_EQ(j1939.processesDestroyed.load(), 1u);
    EXPECT_FALSE(svcRunning());
    // The handle must be unknown to every one of these calls once the device is closed, including
    // a second close.
    for (wnxStatus r : {wnxCloseDevice(device), wnxChangeSingleInstOpt(device, 0),
                        wnxGetDeviceInfo(device, &info)})
        EXPECT_EQ(r, wnx::kUnknownDevice);
}

TEST_F(WnxCoreDevices, ASeventeenthDeviceIsRefusedBeforeAnythingIsMade) {
    std::vector<WNX_DEVICE> devices;
    for (int i = 0; i < 16; ++i) devices.push_back(open());
    uint8_t local = 0;
    WNX_DEVICE extra = 0;
    EXPECT_EQ(wnxOpenDevice(&extra, 1, 0, 0, 0, WNX_LINK_SIMULATOR, WNX_J1939_11, 0, 0, 0, "p", 0,
                            &local, 0, nullptr),
              wnx::kTooManyDevices);
    // Still 16, so the limit is checked before the row is asked to open a link.
    EXPECT_EQ(j1939.opens.load(), 16u);
    for (WNX_DEVICE d : devices) EXPECT_EQ(wnxCloseDevice(d), 0);
}

// The device has a single-instruction set of its own that does not block closing; a request in a
// set made by the user does. After the refusal the device is still open, and deleting the set is
// what allows the second close to succeed.
TEST_F(WnxCoreDevices, ADeviceNamedByAnotherSetsRequestCannotBeClosed) {
    // Serves protocol 3 on J1939 links only, as the bit mask says. The 3 in the data link below
    // has to match it for the command to be accepted.
    testing::TestProtocolRow row(3, 1u << WNX_J1939_11);
    WNX_DEVICE device = open();
    WNX_SET set = 0;
    ASSERT_EQ(wnxCreateSet(&set), 0);
    WNX_DATA_LINK link{device, 3, 0, 0};
    ASSERT_EQ(wnxCommand(&link, 11, nullptr, 0, set, nullptr), 0);
    EXPECT_EQ(wnxCloseDevice(device), wnx::kDeviceInUse);
    EXPECT_EQ(j1939.closes.load(), 0u);

    EXPECT_EQ(wnxSetMaxPendingReplies(set, 3), 0);  // the device's process, in entries 3 and 7
    EXPECT_EQ(j1939.pendingLimitCalls.load(), 2u);
    EXPECT_EQ(j1939.lastPendingLimit.load(), 3u);
    EXPECT_EQ(wnxSetMaxPendingReplies(0x7777, 3), wnx::kUnknownSet);

    EXPECT_EQ(wnxDeleteSet(set), 0);
    EXPECT_EQ(wnxCloseDevice(device), 0);
    // Compares the two counters with each other, so the test does not depend on how many objects
    // the row was asked to make.
    EXPECT_EQ(row.destroys.load(), row.creates.load());
}

TEST_F(WnxCoreApi, AdapterInformationNeedsARecordAndLeavesNoLink) {
    wnxDlaInfo info{};
    EXPECT_EQ(wnxGetDLAInfo(0, 0, 0, 0, WNX_RP1210, WNX_J1939_11, 0, 0, 0, nullptr, nullptr),
              wnx::kNullData);
    // The driverless row: the link opens without a driver and is closed again.
    EXPECT_EQ(wnxGetDLAInfo(0, 0, 0, 0, kAdapterEmpty, WNX_J1939_11, 0, 0, 0, nullptr, &info), 0);
    EXPECT_FALSE(svcRunning());
}

}  // namespace
}  // namespace datalink::tests
