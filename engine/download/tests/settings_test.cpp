// The job's settings record: derived values, the settings check and its result codes, the
// master password setting and the temporary file it keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/text.h"
#include "download/calibration_settings.h"
#include "testsupport/install_root.h"
#include "win/ini_file.h"

namespace download::test {
namespace {

// Checks the settings record of a job: its defaults, the values it derives, and the result code
// Validate gives for each kind of bad setting. The fixture makes two small files and a record that
// passes the check, so a test changes one setting and the result can be traced to it. Table tests
// that derive values take a new passing record for each row, so nothing carries over. Others reuse
// the fixture's record and set what they vary again each time. Where two settings are bad at once,
// the result shows which check runs first.
class DownloadSettingsTest : public ::testing::Test {
  protected:
    DownloadSettingsTest() {
        makeFile("a.cal");
        makeFile("b.lab");
        settings.SetCalibrationFileList(wide(root / "a.cal"));
        settings.SetPcPort(1);
        settings.SetSoftwareSerialNumber("0123456789ab");
        settings.SetToolSerialNumber("89ABCDEF");
    }
    // A record that passes the check: one readable file, port 1, valid serial numbers.
    std::unique_ptr<CCalibrationSettings> passingRecord() const {
        auto record = std::make_unique<CCalibrationSettings>();
        record->SetCalibrationFileList(wide(root / "a.cal"));
        record->SetPcPort(1);
        record->SetSoftwareSerialNumber("0123456789ab");
        record->SetToolSerialNumber("89ABCDEF");
        return record;
    }
    void makeFile(const std::string& name) { std::ofstream(root / name) << "x"; }
    static std::u16string wide(const std::filesystem::path& path) {
        return base::ansiToUtf16(path.string());
    }
    static std::vector<uint8_t> bytes(const std::string& text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    // Must stay before the record: members are destroyed in reverse order, and a record removes
    // its temporary file when it goes, while the folder still exists.
    testsupport::TempRoot root{"download"};
    CCalibrationSettings settings;
};

TEST_F(DownloadSettingsTest, DefaultsAreTheOnesTheRestOfTheSystemReads) {
    EXPECT_EQ(settings.GetDataLinkProtocol(), kProtocolJ1708);
    EXPECT_EQ(settings.GetAdapterType(), kAdapterTeskI);
    // Here -1 marks a value not set, as 0 would be a real one for several of these.
    EXPECT_EQ(settings.GetTrovamBlockingTable(), -1);
    EXPECT_EQ(settings.GetRp1210DeviceNumber(), 0);
    EXPECT_EQ(settings.GetRp1210Protocol(), 0);
    EXPECT_EQ(settings.GetFamilyOption2(), 0);
    EXPECT_EQ(settings.GetFamilyOption1(), -1);
    EXPECT_EQ(settings.GetReadChunkSize(), -1);
    EXPECT_EQ(settings.GetSaveRestore(), -1);
    EXPECT_EQ(settings.GetApplicationRemoteAddress(), "00");
    EXPECT_EQ(settings.GetEcmPartNumber(), "0");
    EXPECT_EQ(settings.GetDefaultPassword(), "MOPLUX");
    EXPECT_EQ(settings.GetWriteAuditTrail(), 1);
    EXPECT_EQ(settings.GetDeviceXmlOverride(), "");
    EXPECT_EQ(settings.GetToolContextXmlOverride(), "");
    EXPECT_EQ(settings.GetSessionLevelXmlOverride(), "");
    EXPECT_EQ(settings.GetJobXmlOverride(), "");
    EXPECT_EQ(settings.GetXmlOverride(), 0);
    // One setter feeds both protocol values, so they can't differ after it.
    settings.SetRpWnxProtocol(1);
    EXPECT_EQ(settings.GetDataLinkProtocol(), 1);
    EXPECT_EQ(settings.GetRp1210Protocol(), 1);
}

TEST_F(DownloadSettingsTest, PortsGiveTheirCodeResultAndInterruptLine) {
    struct Row {
        int32_t port;
        uint32_t code;
        int32_t result;
        uint16_t line;
    };
    const Row rows[] = {
        {12, 0xFF, 0, 3},
        {5, 4, kWrongPort, 0},
        {1, 0, 0, 4},
        {2, 1, 0, 3},
        {3, 2, 0, 4},
        {4, 3, 0, 3},
        {8, 7, kWrongPort, 0},
        {9, 0x0A, kWrongPort, 0},
        {10, 0x0B, kWrongPort, 0},
        {11, 0x0C, kWrongPort, 0},
        {13, 0xFE, kWrongPort, 0},
        {0, 0xFFFFFFFE, kWrongPort, 0},
        {257, 0x1FE, kWrongPort, 0},
    };
    for (const Row& row : rows) {
        auto eachRecord = passingRecord();
        CCalibrationSettings& each = *eachRecord;
        each.SetPcPort(row.port);
        // Compared unsigned, as port 0 gives a code with the top bit set.
        EXPECT_EQ(uint32_t(each.GetPortCode()), row.code) << row.port;
        EXPECT_EQ(each.Validate(), row.result) << row.port;
        EXPECT_EQ(each.GetInterruptLine(), row.line) << row.port;
    }
}

TEST_F(DownloadSettingsTest, PasswordsAreShiftedAndPaddedExceptForWend45) {
    struct Row {
        const char* password;
        uint16_t ecmType;
        std::vector<uint8_t> encoded;
        int32_t result;
    };
    // Each character is doubled: A is 0x41 and becomes 0x82. Short passwords are filled to six
    // bytes with 0x40, a doubled blank, except for type 250, which gets no filling. Seven
    // characters stay seven. An empty password gives the default as it is, not doubled. The
    // control character is refused and stands unshifted in the encoded bytes.
    const Row rows[] = {
        {"AB", 100, {0x82, 0x84, 0x40, 0x40, 0x40, 0x40}, 0},
        {"ab", 100, {0x82, 0x84, 0x40, 0x40, 0x40, 0x40}, 0},  // upper-cased when set
        {"AB", 250, {0x82, 0x84}, 0},
        {"ABCDEFG", 100, {0x82, 0x84, 0x86, 0x88, 0x8A, 0x8C, 0x8E}, 0},
        {"", 100, bytes("MOPLUX"), 0},
        {"A\x01", 250, {0x82, 0x01}, kBadPassword},
    };
    for (const Row& row : rows) {
        auto eachRecord = passingRecord();
        CCalibrationSettings& each = *eachRecord;
        each.SetEcmType(row.ecmType);
        each.SetPassword(row.password);
        EXPECT_EQ(each.Validate(), row.result) << row.password;
        EXPECT_EQ(bytes(each.GetEncodedPassword()), row.encoded) << row.password;
        EXPECT_EQ(each.GetEffectivePassword(),
                  *row.password ? base::ansiUpper(row.password) : "MOPLUX");
        // Argument 1 gives the default whatever password was set; argument 0 gives the encoded
        // one, or the default if there is none.
        EXPECT_EQ(each.GetSessionPassword(1), "MOPLUX");
        EXPECT_EQ(each.GetSessionPassword(0), *row.password ? each.GetEncodedPassword() : "MOPLUX");
    }
}

TEST_F(DownloadSettingsTest, TheMasterPasswordIsASettingWithItsDefault) {
    // Written before the new record is made. The fixture's own record existed earlier, so it isn't
    // the one used here.
    ASSERT_EQ(win::IniFile(kMasterPasswordFile)
                  .setString(kMasterPasswordSection, kMasterPasswordKey, "QWERTY"),
              0u);
    auto configuredRecord = passingRecord();
    CCalibrationSettings& configured = *configuredRecord;
    EXPECT_EQ(configured.Validate(), 0);
    // The configured password takes the place of the default and, like it, is neither doubled nor
    // filled.
    EXPECT_EQ(configured.GetEncodedPassword(), "QWERTY");
    EXPECT_EQ(configured.GetSessionPassword(0), "QWERTY");
}

TEST_F(DownloadSettingsTest, EveryListedFileIsCheckedWithoutItsLeadingBlanks) {
    const std::u16string a = wide(root / "a.cal"), b = wide(root / "b.lab");
    // A comma at the end makes one more, empty name, which fails like a missing file. One bad
    // entry fails the whole list.
    const std::pair<std::u16string, int32_t> rows[] = {
        {u" " + a + u",   " + b, 0},
        {a, 0},
        {u"", kBadCalibrationFile},
        {u"   ", kBadCalibrationFile},
        {a + u",", kBadCalibrationFile},
        {a + u"," + wide(root / "missing.cal"), kBadCalibrationFile},
        {wide(root.path()), kBadCalibrationFile},  // a folder is no file
    };
    for (const auto& [list, result] : rows) {
        settings.SetCalibrationFileList(list);
        EXPECT_EQ(settings.Validate(), result) << base::utf16ToAnsi(list);
    }
    settings.SetCalibrationFileList(u"x.cal,  y.cal,,z");
    // Index 2 is an empty entry and index 4 lies past the end, and both give an empty name. An
    // empty name therefore doesn't mark the end of the list: z still follows at index 3.
    const std::u16string names[] = {u"x.cal", u"y.cal", u"", u"z", u""};
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(settings.GetCalibrationFileName(n), names[n]);
}

TEST_F(DownloadSettingsTest, AnRp1210LibraryMustLoadBeforeAnyFileIsChecked) {
    // The empty list stays bad through the first two checks, so the result code tells whether the
    // library or the files were looked at first.
    settings.SetCalibrationFileList(u"");
    settings.SetRp1210LibraryName(u"NOSUCHRP.DLL");
    EXPECT_EQ(settings.Validate(), kRp1210LibraryNotLoaded);
    settings.SetRp1210LibraryName(u"KESTRUM.DLL");
    EXPECT_EQ(settings.Validate(), kBadCalibrationFile);  // loaded, so the files come next
    settings.SetCalibrationFileList(wide(root / "a.cal"));
    EXPECT_EQ(settings.Validate(), 0);
}

TEST_F(DownloadSettingsTest, TheProtocolSetsTheLinkOptions) {
    struct Row {
        int32_t protocol;
        int32_t adapter;
        int32_t result, open1, open2, writeMode, chunk, adapterBaud;
    };
    // Protocol 2 reads in chunks of 14 and the other accepted ones in chunks of 1000; adapter 12
    // changes just the second open option, from 0 to 4. A refused protocol leaves the chunk size
    // at its default of -1.
    const Row rows[] = {
        {2, 4, 0, 0, 0, 0, 14, 0},
        {2, 12, 0, 0, 4, 0, 14, 0},
        {0, 4, 0, 5, 5, 5, 1000, 5},
        {8, 2, 0, 5, 5, 5, 1000, 5},
        {3, 4, kBadProtocol, 0, 0, 0, -1, 5},
    };
    for (const Row& row : rows) {
        auto eachRecord = passingRecord();
        CCalibrationSettings& each = *eachRecord;
        each.SetDataLinkProtocol(row.protocol);
        each.SetAdapterType(row.adapter);
        EXPECT_EQ(each.Validate(), row.result) << row.protocol;
        EXPECT_EQ(each.GetOpenOption1(), row.open1) << row.protocol;
        EXPECT_EQ(each.GetOpenOption2(), row.open2) << row.protocol;
        EXPECT_EQ(each.GetWriteMode(), row.writeMode) << row.protocol;
        EXPECT_EQ(each.GetReadChunkSize(), row.chunk) << row.protocol;
        // The same for every row, while the adapter's own index falls to 0 with protocol 2.
        EXPECT_EQ(each.GetPcBaudRateIndex(), 5);
        EXPECT_EQ(each.GetAdapterBaudRateIndex(), row.adapterBaud) << row.protocol;
    }
    settings.SetCompressed(2);
    EXPECT_EQ(settings.Validate(), kBadCompressedFlag);
}

TEST_F(DownloadSettingsTest, TheSoftwareSerialIsCheckedBeforeTheToolSerial) {
    // The software serial takes 12 hex digits and the tool serial 8, in either case. In the third
    // row both are a digit short, and the software serial is the one reported.
    const std::tuple<const char*, const char*, int32_t> rows[] = {
        {"0123456789ab", "89abcdef", 0},
        {"0123456789ab", "89ABCDE", kBadToolSerial},
        {"0123456789a", "89ABCDE", kBadSoftwareSerial},
        {"0123456789ag", "89ABCDEF", kBadSoftwareSerial},
        {"0123456789AB", "89ABCDEG", kBadToolSerial},
    };
    for (const auto& [software, tool, result] : rows) {
        settings.SetSoftwareSerialNumber(software);
        settings.SetToolSerialNumber(tool);
        EXPECT_EQ(settings.Validate(), result) << software << " " << tool;
        if (result == 0) {
            // The checked numbers keep the case they were given in; the first row has lower-case
            // letters in both.
            EXPECT_EQ(settings.GetCheckedSoftwareSerialNumber(), software);
            EXPECT_EQ(settings.GetCheckedToolSerialNumber(), tool);
        }
    }
}

TEST_F(DownloadSettingsTest, TypeAdapterAndProtocolTables) {
    const uint16_t wend45[] = {105, 106, 125, 135, 250, 260, 270, 280, 290, 291,
                               292, 300, 301, 302, 330, 340, 365, 370, 371, 375,
                               380, 390, 391, 400, 410, 420, 430, 440};
    int count = 0;
    // The counter is wider than the type it covers: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would never end. A count of 28 over all values, with the 28 listed types each
    // accepted below, proves that no other type is.
    for (uint32_t type = 0; type <= 0xFFFF; ++type)
        count += CCalibrationSettings::IsWend45EcmType(uint16_t(type));
    EXPECT_EQ(count, 28);
    for (uint16_t type : wend45) EXPECT_TRUE(CCalibrationSettings::IsWend45EcmType(type)) << type;

    // Several adapters share code 0, including number 13, past the end of the known ones, so 0
    // can't be turned back into an adapter.
    const std::pair<int32_t, int32_t> dla[] = {{0, 1}, {1, 8}, {2, 0}, {3, 0}, {4, 4},   {5, 0},
                                               {6, 5}, {7, 0}, {8, 2}, {9, 3}, {12, 12}, {13, 0}};
    for (auto [adapter, code] : dla) {
        settings.SetAdapterType(adapter);
        EXPECT_EQ(settings.GetTvlDlaCode(), code) << adapter;
    }
    // Only 0 and 1 are named J1939. Protocols 7 and 8 share a name but not a code, and 8 and -1
    // both give 9.
    const std::tuple<int32_t, const char16_t*, int32_t> protocols[] = {
        {0, u"J1939", 0}, {1, u"J1939", 1}, {2, u"J1708", 2},
        {7, u"J1708", 7}, {8, u"J1708", 9}, {-1, u"J1708", 9}};
    for (auto [protocol, name, code] : protocols) {
        settings.SetRpWnxProtocol(protocol);
        EXPECT_EQ(settings.GetRpProtocolName(), name) << protocol;
        EXPECT_EQ(settings.GetTvlProtocolCode(), code) << protocol;
    }
    settings.SetModuleType(135);
    EXPECT_TRUE(settings.IsModuleType135());
}

TEST_F(DownloadSettingsTest, ANewTemporaryFileRemovesTheOneRecordedBefore) {
    makeFile("first.tmp");
    makeFile("second.tmp");
    {
        // A record of its own in a block, so that its destruction can be seen before the test
        // ends.
        CCalibrationSettings record;
        record.SetTempFile(wide(root / "first.tmp"));
        record.SetTempFile(wide(root / "second.tmp"));
        EXPECT_FALSE(std::filesystem::exists(root / "first.tmp"));
        // Setting the same path again must not remove the file, or the record would keep the name
        // of a file it had just deleted.
        record.SetTempFile(wide(root / "second.tmp"));  // the same file again stays
        EXPECT_TRUE(std::filesystem::exists(root / "second.tmp"));
    }
    EXPECT_FALSE(std::filesystem::exists(root / "second.tmp"));  // gone with the record
}

}  // namespace
}  // namespace download::test
