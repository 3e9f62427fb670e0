// The configuration texts and the session dictionary of the Wend 4.5 path.
#include <gtest/gtest.h>

#include "base/text.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "download/calibration_settings.h"
#include "download/xml_config_settings.h"
#include "testsupport/components.h"
#include "testsupport/install_root.h"
#include "transfer/configuration_setting.h"

namespace download::test {
namespace {

// Checks the texts and the dictionary built from the calibration settings. The builder keeps a
// pointer to the settings and reads them on each call, so a test changes a setting and then asks
// the same builder again. The device configuration is compared as text, the dictionary item by
// item as bytes, and the job is parsed again with the transfer service's own reader, which ties
// the writer to its consumer. Failures show up as an empty text or a null dictionary together with
// the builder's error texts.
class DownloadXmlBuilderTest : public ::testing::Test {
  protected:
    DownloadXmlBuilderTest() {
        for (const char* library :
             {"libkavo_xml.so", "libdictionary.so", "libmetadata.so", "libambrel.so",
              "libpostlet.so", "libspoorlog.so", "libgaffel.so"})
            EXPECT_EQ(testsupport::registerComponent(library), S_OK) << library;
        // The expected values below follow from these: type 250 gives the product X5R, only the
        // first eight digits of the software serial number are used, and the tool serial number is
        // filled up with zeros in front.
        settings.SetEcmType(250);
        settings.SetSoftwareSerialNumber("0123456789AB");
        settings.SetToolSerialNumber("89ABCDEF");
    }

    // The dictionary's items as bytes, by parameter identifier.
    std::map<uint32_t, std::vector<uint8_t>> itemsOf(IQzDictionary* dictionary) {
        std::map<uint32_t, std::vector<uint8_t>> items;
        // The end is inclusive: 0x01002228 to 0x0100222D are the six identifiers, and a parameter
        // added beyond them would be noticed only by the count check.
        for (uint32_t id = 0x01002228; id <= 0x0100222D; ++id) {
            com::Variant key{int32_t(id)}, item;
            EXPECT_EQ(dictionary->get_Item(key.ptr(), item.ptr()), S_OK);
            util::ByteArrayValue bytes(item.get());
            std::vector<uint8_t> copy(bytes.size());
            if (!copy.empty()) bytes.copyTo(uint32_t(copy.size()), copy.data());
            items[id] = copy;
        }
        return items;
    }

    // The root is the first member, so it is in place before the constructor body registers the
    // components and goes away after the settings and the builder.
    testsupport::TempRoot root{"download"};
    CCalibrationSettings settings;
    // The builder holds the address of the settings, so they must be declared first and outlive
    // it.
    CXMLConfigSettings builder{&settings, nullptr};
};

TEST_F(DownloadXmlBuilderTest, DeviceConfigurationGoldens) {
    struct Row {
        int32_t protocol, adapter, port;
        std::string expected;
    };
    // Protocol 2 with adapter 4 writes the port and baud rates; protocol 0 with adapter 2 writes
    // the library name and device number instead, and port 3 appears nowhere. The destination
    // address keeps the lower case it was set in.
    const Row rows[] = {
        {2, 4, 3,
         "<wnxDeviceConfiguration><protocol><J1708><Tesk_TeskI><Port_Number>3</Port_Number>"
         "<PC_BaudRate>115K Baud</PC_BaudRate><DLA_BaudRate>9600 Baud</DLA_BaudRate>"
         "</Tesk_TeskI></J1708></protocol><sourceDestinationAddress><sourceAddress>F9"
         "</sourceAddress><destinationAddress>fa</destinationAddress>"
         "</sourceDestinationAddress></wnxDeviceConfiguration>"},
        {0, 2, 3,
         "<wnxDeviceConfiguration><protocol><J1939><RP1210a><Dll_Name>KESTRUM.DLL</Dll_Name>"
         "<ServiceID>7</ServiceID><WnxTransportLevel>0</WnxTransportLevel></RP1210a></J1939>"
         "</protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
         "<destinationAddress>fa</destinationAddress></sourceDestinationAddress>"
         "</wnxDeviceConfiguration>"},
    };
    for (const Row& row : rows) {
        settings.SetDataLinkProtocol(row.protocol);
        settings.SetAdapterType(row.adapter);
        settings.SetPcPort(row.port);
        settings.SetRp1210LibraryName(u"KESTRUM.DLL");
        settings.SetRp1210DeviceNumber(7);
        settings.SetApplicationRemoteAddress("fa");
        std::string xml = builder.GetBrastleCofig();
        // Line breaks are dropped because the expected texts are written without them; other white
        // space still counts.
        std::erase(xml, '\r');
        std::erase(xml, '\n');
        EXPECT_EQ(xml, row.expected) << row.protocol;
    }
}

TEST_F(DownloadXmlBuilderTest, UnsupportedProtocolsAndAdaptersGiveNoDeviceConfiguration) {
    struct Row {
        int32_t protocol, adapter;
        const char* text;
    };
    // Adapter 4 works with protocol 2 above, so the first row fails on the protocol alone.
    const Row rows[] = {
        {8, 4, "configured device protocol is not supported."},
        {2, 6, "The specified dla type is not supported."},
        {2, 7, "The specified dla type is not supported."},
        {0, 3, "Specified DLA type is not suppported."},
        {0, 5, "Specified DLA type is not suppported."},
    };
    for (const Row& row : rows) {
        settings.SetDataLinkProtocol(row.protocol);
        settings.SetAdapterType(row.adapter);
        EXPECT_EQ(builder.GetBrastleCofig(), "") << row.protocol << "/" << row.adapter;
        // The rows share one builder, so exactly two on each pass means that a call starts with a
        // fresh list; a growing one would hold four after the second row.
        ASSERT_EQ(builder.ErrorTexts().size(), 2u);
        EXPECT_EQ(builder.ErrorTexts()[0],
                  std::string("CXMLConfigSettings::UpdateDeviceXMLNode: ") + row.text);
        EXPECT_EQ(builder.ErrorTexts()[1],
                  "CXMLConfigSettings:GetBrastleCofig: Failed to update the device control "
                  "configuration according to the communication settings");
    }
}

TEST_F(DownloadXmlBuilderTest, PortsOutsideTwoToEightAreWrittenAsOne) {
    const std::pair<int32_t, const char*> rows[] = {{1, "1"}, {9, "1"}, {12, "1"},
                                                    {0, "1"}, {2, "2"}, {8, "8"}};
    settings.SetAdapterType(0);                // TeskIIBlockMode, J1708 by default
    settings.SetApplicationRemoteAddress("");  // the template's address stays
    for (auto [port, text] : rows) {
        settings.SetPcPort(port);
        const std::string xml = builder.GetBrastleCofig();
        EXPECT_NE(xml.find(std::string("<Port_Number>") + text + "</Port_Number>"),
                  std::string::npos)
            << port;
        EXPECT_NE(xml.find("<destinationAddress>00</destinationAddress>"), std::string::npos);
        EXPECT_NE(xml.find("<TeskIIBlockMode>"), std::string::npos);
    }
}

TEST_F(DownloadXmlBuilderTest, TheDictionaryHoldsTheSixSessionParameters) {
    using Bytes = std::vector<uint8_t>;
    // Each password is upper-cased and gives one byte per character, with zeros added behind up to
    // six bytes. Six is a minimum, not a limit: seven letters give seven bytes.
    const std::pair<const char*, Bytes> passwords[] = {
        {"", {0, 0, 0, 0, 0, 0}},
        {"AB", {0x41, 0x42, 0, 0, 0, 0}},
        {"abcdefg", {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}},  // upper-cased, unpadded
    };
    for (const auto& [password, bytes] : passwords) {
        settings.SetPassword(password);
        com::Ptr<IQzDictionary> dictionary = builder.GetToolContextDictionary();
        ASSERT_TRUE(dictionary) << password;
        int32_t count = 0;
        dictionary->get_Count(&count);
        EXPECT_EQ(count, 6);
        auto items = itemsOf(dictionary.get());
        EXPECT_EQ(items[0x01002228], Bytes{0x01});
        EXPECT_EQ(items[0x01002229], bytes) << password;
        EXPECT_EQ(items[0x0100222A], Bytes{0x02});
        EXPECT_EQ(items[0x0100222B], (Bytes{0x00, 0x0F}));
        EXPECT_EQ(items[0x0100222C], (Bytes{0x01, 0x23, 0x45, 0x67}));
        EXPECT_EQ(items[0x0100222D], (Bytes{0x00, 0x00, 0x89, 0xAB, 0xCD, 0xEF}));
    }
    // Padding adds whole pairs only, so 415 becomes 4150000000000, thirteen digits, and the
    // conversion refuses an odd count.
    settings.SetPassword("A\x05");  // "41" "5": an odd number of digits
    EXPECT_FALSE(builder.GetToolContextDictionary());
    ASSERT_EQ(builder.ErrorTexts().size(), 1u);
    EXPECT_EQ(builder.ErrorTexts()[0],
              "CXMLConfigSettings:GetToolContextDictionary: Failed to convert the parameter data "
              "to byte array.");
}

TEST_F(DownloadXmlBuilderTest, HexHelpers) {
    // No leading zero is written, so 0x01 gives one digit. A character from 0x80 up is widened as
    // a negative number, which is why 0x80 gives eight digits.
    const std::pair<std::string, std::string> encoded[] = {
        {"A", "41"}, {"\x01", "1"}, {"\x80", "ffffff80"}, {"\xff", "ffffffff"}, {"", ""}};
    for (const auto& [text, hex] : encoded) EXPECT_EQ(CXMLConfigSettings::EncodeAsHex(text), hex);
    // The number of zeros comes from the whole pairs already there: 41421 counts as two bytes,
    // lacks four and gets eight zeros, ending at thirteen digits. Text of six bytes or more is
    // unchanged.
    const std::pair<std::string, std::string> padded[] = {{"", "000000000000"},
                                                          {"4142", "414200000000"},
                                                          {"41421", "4142100000000"},
                                                          {"41424344454", "4142434445400"},
                                                          {"414243444546", "414243444546"},
                                                          {"41424344454647", "41424344454647"}};
    // Taken by value because PadHex changes its argument in place and the rows are const.
    for (auto [text, result] : padded) {
        CXMLConfigSettings::PadHex(text);
        EXPECT_EQ(text, result);
    }
    // A pair is read up to its first character that is not a hex digit: G1 gives 0 and 1G gives 1,
    // without an error. An odd length, as 123 below, gives null, while empty text gives a value of
    // size zero.
    const std::pair<const char16_t*, std::vector<uint8_t>> converted[] = {
        {u"", {}}, {u"0F10", {0x0F, 0x10}}, {u"G11G", {0x00, 0x01}}, {u"ff", {0xFF}}};
    for (const auto& [hex, bytes] : converted) {
        auto value = CXMLConfigSettings::ConvertHexStringToByteArray(com::Bstr(hex));
        ASSERT_TRUE(value);
        std::vector<uint8_t> copy(value->size());
        if (!copy.empty()) value->copyTo(uint32_t(copy.size()), copy.data());
        EXPECT_EQ(copy, bytes);
    }
    EXPECT_FALSE(CXMLConfigSettings::ConvertHexStringToByteArray(com::Bstr(u"123")));
}

TEST_F(DownloadXmlBuilderTest, ProductIdentifiersByEcmType) {
    const std::pair<uint16_t, const char16_t*> rows[] = {
        {391, u"Q6G"}, {400, u"Q6G"}, {291, u"W3J"}, {292, u"W3J"}, {301, u"W3S"},
        {302, u"W3S"}, {250, u"X5R"}, {105, u"Q4M"}, {440, u"Q6N"}, {100, u""}};
    for (auto [type, product] : rows) EXPECT_EQ(CXMLConfigSettings::ProductIdOf(type), product);
    // The counter is wider than the type it covers: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end. The full pass ties both functions together, so a type added to one
    // must be added to the other.
    for (uint32_t type = 0; type <= 0xFFFF; ++type)
        EXPECT_EQ(CXMLConfigSettings::ProductIdOf(uint16_t(type)).empty(),
                  !CCalibrationSettings::IsWend45EcmType(uint16_t(type)))
            << type;
}

TEST_F(DownloadXmlBuilderTest, TheJobReadsBackThroughTheTransferService) {
    using transfer::AdjustProcessType;
    const std::string job = builder.GetYorlConfig();
    ASSERT_NE(job, "");
    EXPECT_EQ(job.find("MOPLUX"), std::string::npos);
    // Passwords enter the job as hex, so a search for the plain text alone would miss one.
    EXPECT_EQ(job.find(CXMLConfigSettings::EncodeAsHex("MOPLUX")), std::string::npos);
    // Without a password the field is still present, as six zero bytes.
    EXPECT_NE(job.find("<ParamData>000000000000</ParamData>"), std::string::npos);
    EXPECT_NE(job.find("<ParamData>01234567</ParamData>"), std::string::npos);
    EXPECT_NE(job.find("<ParamData>000089ABCDEF</ParamData>"), std::string::npos);
    transfer::CConfigurationSetting read(base::ansiToUtf16(job));
    EXPECT_EQ(read.GetProductID().view(), u"X5R");
    EXPECT_EQ(read.GetCalibrationScenario(), 6);
    int32_t type = 0;
    EXPECT_EQ(read.GetCalibrationType(&type), S_OK);
    EXPECT_EQ(type, 8);
    EXPECT_EQ(read.GetReconnectTimeout(), 10000);
    EXPECT_EQ(read.GetUpdateStatusTimeout(), 8000);
    // This test sets no module type, so of the processes listed only the calibration check is on.
    for (auto process : {AdjustProcessType::HeaderRecords, AdjustProcessType::SaveAndRestore,
                         AdjustProcessType::DataPlate, AdjustProcessType::AuditTrail,
                         AdjustProcessType::SecureModule, AdjustProcessType::ClearAuditTrail})
        EXPECT_FALSE(read.GetAdjustmentProcessEnabled(process)) << int(process);
    EXPECT_TRUE(read.GetAdjustmentProcessEnabled(AdjustProcessType::CalibrationCheck));
    const std::tuple<transfer::DeviceCommands, int32_t, int32_t> commands[] = {
        {transfer::DeviceCommands::StopBroadcast, 10000, 3},
        {transfer::DeviceCommands::RunBootLoader, 50000, 2},
        {transfer::DeviceCommands::ERASE_DEF_CAL, 110000, 2}};
    for (auto [command, timeout, retries] : commands) {
        int32_t readTimeout = 0, readRetries = 0;
        EXPECT_EQ(read.GetCommandTimeOutRetryValues(command, &readTimeout, &readRetries), S_OK);
        EXPECT_EQ(readTimeout, timeout) << int(command);
        EXPECT_EQ(readRetries, retries) << int(command);
    }
}

TEST_F(DownloadXmlBuilderTest, ModuleType135EnablesOneMoreProcess) {
    using transfer::AdjustProcessType;
    struct Row {
        uint16_t moduleType, connectedEcmType;
        bool saveAndRestore, clearAuditTrail;
    };
    // Module type 135 turns on one process, chosen by the connected type: 250, which is also the
    // fixture's ECM type, gives save and restore, and 260 gives clearing of the audit trail.
    // Module type 134 with 260 gives neither, so both settings count.
    const Row rows[] = {{135, 250, true, false}, {135, 260, false, true}, {134, 260, false, false}};
    for (const Row& row : rows) {
        settings.SetModuleType(row.moduleType);
        settings.SetConnectedEcmType(row.connectedEcmType);
        transfer::CConfigurationSetting read(base::ansiToUtf16(builder.GetYorlConfig()));
        EXPECT_EQ(read.GetAdjustmentProcessEnabled(AdjustProcessType::SaveAndRestore),
                  row.saveAndRestore);
        EXPECT_EQ(read.GetAdjustmentProcessEnabled(AdjustProcessType::ClearAuditTrail),
                  row.clearAuditTrail);
        EXPECT_TRUE(read.GetAdjustmentProcessEnabled(AdjustProcessType::CalibrationCheck));
    }
}

TEST_F(DownloadXmlBuilderTest, SessionLevelAndPasswordInTheJob) {
    EXPECT_EQ(builder.GetSessionConfigLevel(),
              "<VornSessionConfiguration> <EncryptionLevel>0</EncryptionLevel> "
              "</VornSessionConfiguration>");
    // AB is 4142 in hex, filled up with eight zeros to twelve digits, the same bytes the
    // dictionary holds.
    settings.SetPassword("AB");
    EXPECT_NE(builder.GetYorlConfig().find("<ParamData>414200000000</ParamData>"),
              std::string::npos);
}

}  // namespace
}  // namespace download::test
