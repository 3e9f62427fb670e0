// The port's tables: baud rows, port numbers, adapter defaults and the status rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commlib/port_tables.h"
#include "quelt/report_capture.h"

namespace commlib_api_test {
namespace {

// Checks both lookups with the same requested rate. A rate between two rows takes the lower one,
// so 10000 gives 9600, and 57600 gives 56700 because that is the figure the row holds. A rate
// under the first row still gets that row: 0 gives 9600. The PC side tops out at 115000 while the
// adapter side goes on, so 250000 gives 115000 with code 5 on one and 250000 with code 5 on the
// other.
TEST(CommlibPortTables, BaudRatesRoundDownToTheRowNotAboveTheRate) {
    struct Case {
        uint32_t baud;
        uint32_t pcBaud;
        int32_t pcCode;
        uint32_t dlaBaud;
        int32_t dlaCode;
    };
    const Case cases[] = {
        {0, 9600, 0, 9600, 0},
        {10000, 9600, 0, 9600, 0},
        {19200, 19200, 1, 19200, 1},
        {38400, 38400, 3, 38400, 2},  // the PC side has no code 2
        {57600, 56700, 4, 56700, 3},
        {115200, 115000, 5, 115000, 4},
        {250000, 115000, 5, 250000, 5},
        {0xFFFFFFFF, 115000, 5, 1000000, 7},  // the terminator is never handed out
    };
    for (const Case& c : cases) {
        // The rows share the same four checks, so the trace names the rate of the row that failed.
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(tvlPcBaud(c.baud).baud, c.pcBaud);
        EXPECT_EQ(tvlPcBaud(c.baud).wnxCode, c.pcCode);
        EXPECT_EQ(tvlDlaBaud(c.baud).baud, c.dlaBaud);
        EXPECT_EQ(tvlDlaBaud(c.baud).wnxCode, c.dlaCode);
    }
}

// Name, library code and validity are three separate answers for one number. COM ports 0 to 7 run
// to codes 1 to 8, and the LPT ports starting at 10 continue at 9, so the gap at 8 and 9 uses up
// no codes.
TEST(CommlibPortTables, PortNumbersGiveNamesAndCodes) {
    struct Case {
        uint8_t port;
        const char* name;
        TVLStatus status;
        int32_t code;
    };
    const Case cases[] = {
        {0, "TVL_PORT_COM1", TVL_NO_ERROR, 1},       {7, "TVL_PORT_COM8", TVL_NO_ERROR, 8},
        {8, "(invalid)", TVL_INV_PORT, -1},          {9, "(invalid)", TVL_INV_PORT, -1},
        {10, "TVL_PORT_LPT1", TVL_NO_ERROR, 9},      {12, "TVL_PORT_LPT3", TVL_NO_ERROR, 11},
        {23, "TVL_PORT_SIMULATOR", TVL_NOT_SUPPORTED, -1},
        {100, "TVL_PORT_SIM1", TVL_INV_PORT, -1},    {103, "TVL_PORT_SIM4", TVL_INV_PORT, -1},
        {104, "(invalid)", TVL_INV_PORT, -1},        {254, "(invalid)", TVL_NO_ERROR, 0},
        {255, "TVL_PORT_MURVCOMM", TVL_NO_ERROR, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.port));
        EXPECT_EQ(tvlPortName(c.port), c.name);
        // Starts at -1, the value the refused rows expect, so a failing lookup must not leave some
        // other code behind.
        int32_t code = -1;
        EXPECT_EQ(tvlPortWnxCode(c.port, code), c.status);
        EXPECT_EQ(code, c.code);
        // Valid means named, with 254 as the one unnamed exception. Ports 23 and 100 therefore
        // count as valid although they have no library code.
        EXPECT_EQ(tvlPortIsValid(c.port), std::string(c.name) != "(invalid)" || c.port == 254);
    }
}

TEST(CommlibPortTables, AdapterAndProtocolTypesMapToLibraryCodes) {
    // The index is the adapter type and the value its library code, so type 11 gives 2. Types 0
    // and 10 share code 5, which means a code cannot be turned back into one type.
    const int32_t dla[] = {5, 0, 8, 9, 4, 6, 7, 10, 1, 11, 5, 2, 12, 14};
    for (int32_t t = 0; t < 14; ++t) EXPECT_EQ(tvlDlaToWnx(TVLDlaType(t)), dla[t]) << t;
    for (int32_t p = 0; p < 10; ++p) EXPECT_EQ(tvlProtToWnx(TVLProtType(p)), p);
    // A type beyond the table must fall back to 5, the same code as type 0.
    EXPECT_EQ(tvlDlaToWnx(TVLDlaType(200)), 5);
}

TEST(CommlibPortTables, DefaultsFillOnlyTheFieldsNotGiven) {
    struct Case {
        int32_t type;
        TVLProtType protocol;
        uint16_t channel;
        uint32_t memAddr;
        uint32_t pcBaud;
        uint32_t dlaBaud;
    };
    const Case cases[] = {
        {4, TVL_PROT_J1708, 0, 0, 9600, 9600},
        {1, TVL_PROT_J1939_11, 0, 0, 115000, 250000},
        {5, TVL_PROT_J1939_11, 0, 0xD000DFFF, 9600, 250000},
        {6, TVL_PROT_J1939_11, 0, 0xD000DFFF, 9600, 250000},
        {7, TVL_PROT_J1708, 1, 0, 9600, 9600},
        {8, TVL_PROT_J1939_11, 0, 0, 115000, 250000},
        {12, TVL_PROT_J1708, 0, 0, 115000, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh info per row, so nothing carries over from the previous type and the fill must
        // end with all flags set.
        tvlAdapterInfo info;
        tvlFillAdapterDefaults(info, TVLDlaType(c.type));
        EXPECT_EQ(info.flags, tvlAdapterInfoAllFlags);
        EXPECT_EQ(info.protocol, c.protocol);
        EXPECT_EQ(info.channel, c.channel);
        EXPECT_EQ(info.memoryAddress, c.memAddr);
        EXPECT_EQ(info.pcBaudRate, c.pcBaud);
        EXPECT_EQ(info.adapterBaudRate, c.dlaBaud);
    }

    // A given protocol decides the adapter baud's default; given fields stay.
    tvlAdapterInfo usb;
    // Type 12 on its own defaults to J1708 and 9600, as the last row above shows. With protocol 8
    // given, the adapter baud must come out as 250000.
    usb.protocol = 8;
    usb.thirdText.assign("usb0", 0xFFFF);
    // Assigning a field does not mark it as given; its flag does, so both flags are set by hand
    // here.
    usb.flags = tvlAdapterInfo::kProtocol | tvlAdapterInfo::kThirdText;
    tvlFillAdapterDefaults(usb, TVLDlaType(12));
    EXPECT_EQ(usb.adapterBaudRate, 250000u);
    EXPECT_STREQ(usb.thirdText.at(0), "usb0");

    tvlAdapterInfo other = usb;
    other.flags = 0;  // the flags are no setting
    other.thirdText.assign("usb0", 0xFFFF);  // equal texts in another body
    EXPECT_TRUE(tvlSameAdapterSettings(other, usb));
    // One differing setting is enough to make the two unequal.
    other.deviceId = 3;
    EXPECT_FALSE(tvlSameAdapterSettings(other, usb));
}

TEST(CommlibPortTables, DefaultLocalAddressesByProtocol) {
    // Indexed by protocol number: J1708 is 2 and gives 172, while 0, 1 and 8 give 249.
    const uint32_t expected[] = {249, 249, 172, 0, 0, 0, 0, 0, 249, 0};
    for (int32_t p = 0; p < 10; ++p)
        EXPECT_EQ(tvlDefaultLocalAddress(TVLProtType(p)), expected[p]) << p;
}

TEST(CommlibPortTables, WnxStatusesMapAndUnknownCodesAreReported) {
    struct Case {
        int32_t code;
        TVLStatus status;
    };
    std::vector<Case> cases = {{0, TVL_NO_ERROR},  {2, TVL_MEM_ERR},       {22, TVL_DL_ERR},
                               {23, TVL_DL_TIME},  {58, TVL_DL_TIME},      {97, TVL_DL_TIME},
                               {27, TVL_INV_PSWD}, {85, TVL_NOT_SUPPORTED}, {89, TVL_INV_HARDWARE}};
    // These six codes share one status, so they are appended in a loop instead of being listed one
    // by one.
    for (int32_t code : {24, 25, 26, 28, 40, 52}) cases.push_back({code, TVL_MOD_REJ});
    // Opened before the mapped codes run, so the empty check below proves that a known code
    // reports nothing.
    quelt::ReportCapture reports;
    for (const Case& c : cases) EXPECT_EQ(tvlMapWnxStatus(c.code), c.status) << c.code;
    EXPECT_TRUE(reports.take().empty());

    for (int32_t code : {1, 17, 21, 53, -4}) EXPECT_EQ(tvlMapWnxStatus(code), TVL_COMP_ERR) << code;
    // The whole list is compared, so each unknown code must report exactly once, in call order,
    // and negative codes keep their sign.
    EXPECT_EQ(reports.take(), (std::vector<std::string>{
                                  "Failed to map Wnx error code 1", "Failed to map Wnx error code 17",
                                  "Failed to map Wnx error code 21", "Failed to map Wnx error code 53",
                                  "Failed to map Wnx error code -4"}));
}

TEST(CommlibPortTables, PreferStatusKeepsTheHigherRankAndFirstErrorTheFirst) {
    // Ranks rise from TVL_COMP_ERR to TVL_NO_ERROR; statuses off the list rank below all.
    const TVLStatus ranked[] = {TVL_COMP_ERR,     TVL_MEM_ERR, TVL_DL_ERR,  TVL_FILE_FMT,
                                TVL_INV_HARDWARE, TVL_DL_TIME, TVL_MOD_REJ, TVL_INV_MOD,
                                TVL_NO_ERROR};
    for (size_t i = 0; i < std::size(ranked); ++i) {
        // TVL_INV_PSWD is not in the list, so even TVL_COMP_ERR, the lowest ranked, must win over
        // it from either side.
        EXPECT_EQ(tvlPreferStatus(TVL_INV_PSWD, ranked[i]), ranked[i]);
        EXPECT_EQ(tvlPreferStatus(ranked[i], TVL_INV_PSWD), ranked[i]);
        // Since j starts above i, ranked[j] is the higher of the pair. Both argument orders are
        // tried, so position must not matter between different ranks.
        for (size_t j = i + 1; j < std::size(ranked); ++j) {
            EXPECT_EQ(tvlPreferStatus(ranked[i], ranked[j]), ranked[j]);
            EXPECT_EQ(tvlPreferStatus(ranked[j], ranked[i]), ranked[j]);
        }
    }
    EXPECT_EQ(tvlPreferStatus(TVL_INV_PSWD, TVL_INV_PORT), TVL_INV_PSWD);  // a tie keeps a

    EXPECT_EQ(tvlFirstError(TVL_DL_TIME, TVL_DL_ERR), TVL_DL_TIME);
    // Here the two functions part ways: tvlPreferStatus would return TVL_NO_ERROR, its highest
    // rank, but tvlFirstError skips success and returns the error.
    EXPECT_EQ(tvlFirstError(TVL_NO_ERROR, TVL_DL_ERR), TVL_DL_ERR);
    EXPECT_EQ(tvlFirstError(TVL_NO_ERROR, TVL_NO_ERROR), TVL_NO_ERROR);
}

}  // namespace
}  // namespace commlib_api_test
