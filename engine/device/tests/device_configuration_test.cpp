// Reading device configurations into the device's settings.
#include <gtest/gtest.h>

#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/error_info.h"
#include "device_configuration.h"
#include "device_testsupport/recording_wnx_api.h"
#include "testsupport/install_root.h"
#include "testsupport/thread_error.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace brastle {
namespace {

// Runs XML configurations through ParseDeviceConfiguration and checks the settings they leave, the
// trace lines, the library calls and, for failures, the HRESULT and error text. The fixture's
// parse loads the text, passes the root element on with a recording library double, and turns a
// thrown ComError into its HRESULT with the text kept in error_. settings_, logged_ and api_ live
// for the whole test and parse resets none of them, so a second parse starts from what the first
// one left. Some tests rely on that; others clear a field between parses.
const std::string kJ1939Tesk =
    "<wnxDeviceConfiguration><protocol><J1939><Tesk_II><Port_Number>1</Port_Number>"
    "</Tesk_II></J1939></protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
    "<destinationAddress>0</destinationAddress></sourceDestinationAddress>"
    "</wnxDeviceConfiguration>";

class BrastleDeviceConfiguration : public ::testing::Test {
  protected:
    // Parses `text` into `settings_`; the HRESULT and the error text of a failure.
    HRESULT parse(const std::string& text, ParseHooks hooks = {}) {
        com::Ptr<IXMLDOMDocument> document;
        EXPECT_EQ(com::createInstance(xml::CLSID_DOMDocument, document), S_OK);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        document->loadXML(com::Bstr::fromUtf8(text), &loaded);
        // Text that is not well formed is a mistake in the test itself; it is reported here with
        // the text, apart from the HRESULT that parse returns.
        EXPECT_EQ(loaded, VARIANT_TRUE) << text;
        com::Ptr<IXMLDOMElement> root;
        document->get_documentElement(root.put());
        // A caller that brings its own log hook keeps it; otherwise the lines collect in logged_.
        // No other hook is filled in.
        if (!hooks.log) hooks.log = [this](std::string_view line) { logged_.emplace_back(line); };
        try {
            ParseDeviceConfiguration(root.get(), settings_, api_, hooks);
            return S_OK;
        } catch (const com::ComError& error) {
            // Taken straight away, before another call on this thread can replace the error.
            // error_ is not cleared by a later success, so it means something only after a parse
            // that failed.
            error_ = errorText();
            return error.hr();
        }
    }
    static std::string errorText() { return testsupport::takeThreadError().description; }

    testsupport::BuildRootScope root_;
    testing::RecordingWnxApi api_;
    DeviceSettings settings_;
    std::vector<std::string> logged_;
    std::string error_;
};

TEST_F(BrastleDeviceConfiguration, MinimalJ1939Tesk) {
    ASSERT_EQ(parse(kJ1939Tesk), S_OK);
    EXPECT_EQ(settings_.port, 1);
    EXPECT_EQ(settings_.linkProtocol, 0);
    EXPECT_EQ(settings_.dlaType, 0);
    // The text gives no rate, so this is a default.
    EXPECT_EQ(settings_.pcBaud, 5);
    // Addresses are read as hexadecimal: "F9" is 249.
    EXPECT_EQ(settings_.localAddress, 0xF9);
    EXPECT_EQ(settings_.remoteAddress, 0);
    // This adapter needs no option record, unlike the RP1210 one below, whose options point to the
    // record inside the settings.
    EXPECT_EQ(settings_.options, nullptr);
    EXPECT_EQ(settings_.defaultInstructionProtocol, BRASTLE_MFPJ1939);
    // Reading this configuration fills the settings without a single library call.
    EXPECT_TRUE(api_.calls().empty());
}

TEST_F(BrastleDeviceConfiguration, J1708Rp1210FillsTheRecord) {
    ASSERT_EQ(parse("<c><protocol><J1708><RP1210a><Dll_Name>ADAPT32</Dll_Name>"
                    "<ServiceID>3</ServiceID></RP1210a></J1708></protocol></c>"),
              S_OK);
    EXPECT_EQ(settings_.dlaType, WNX_RP1210);
    // The XML has no port number; 12 comes with the adapter type and lies outside the 1 to 8 that
    // a written Port_Number must keep to.
    EXPECT_EQ(settings_.port, 12);
    EXPECT_EQ(settings_.irq, 0);
    EXPECT_EQ(settings_.pcBaud, 0);
    EXPECT_EQ(settings_.dlaBaud, 0);
    EXPECT_EQ(settings_.linkProtocol, WNX_J1708);
    // The address is compared, not the contents: options points into settings_ itself, so it is
    // good only as long as that object lives.
    ASSERT_EQ(settings_.options, &settings_.record);
    EXPECT_STREQ(settings_.record.protocolString, "J1708");
    EXPECT_STREQ(settings_.record.name, "ADAPT32");
    // The ServiceID, 3, has to arrive in both places, the settings and the option record.
    EXPECT_EQ(settings_.pcPortAddr, 3);
    EXPECT_EQ(settings_.record.pcPortAddr, 3);
    EXPECT_EQ(settings_.defaultInstructionProtocol, BRASTLE_MFPJ1708_32);
}

// What a configuration's values leave in the settings, one configuration per row.
TEST_F(BrastleDeviceConfiguration, ValuesAndTheirDefaults) {
    struct Row {
        const char* what;
        std::string xml;
        // A pointer to member lets each row name the one field it checks, so a single loop serves
        // them all.
        int32_t DeviceSettings::*field;
        int32_t expected;
    };
    // Left open inside Tesk_II, so a row can add elements there before it closes the tags itself.
    const std::string j1939 = "<c><protocol><J1939><Tesk_II><Port_Number>2</Port_Number>";
    // Several rows show a value being replaced instead of refused: 1M Baud ends as 5, the code for
    // 250K, and a Timeout of 0 as 1250. "3x" is read up to the first character that is no digit
    // and gives 3. In the last row "10A" is hexadecimal, 266, and 266 modulo 256 leaves 10, or
    // 0x0A.
    const Row rows[] = {
        {"1M Baud falls back to 250K", j1939 + "<DatalinkRate_1939>1M Baud</DatalinkRate_1939>"
             "</Tesk_II></J1939></protocol></c>", &DeviceSettings::dlaBaud, 5},
        {"500K", j1939 + "<DatalinkRate_1939>500K Baud</DatalinkRate_1939>"
             "</Tesk_II></J1939></protocol></c>", &DeviceSettings::dlaBaud, 6},
        {"Timeout 0 keeps 1250", j1939 + "</Tesk_II></J1939></protocol><Optimizations>"
             "<GetAddressesClaimed Timeout='0'>true</GetAddressesClaimed></Optimizations></c>",
             &DeviceSettings::probeDelayMs, 1250},
        {"Timeout given", j1939 + "</Tesk_II></J1939></protocol><Optimizations>"
             "<GetAddressesClaimed Timeout='300'>true</GetAddressesClaimed></Optimizations></c>",
             &DeviceSettings::probeDelayMs, 300},
        {"decimal read as far as it parses", "<c><protocol><J1939><Tesk_II><Port_Number>3x"
             "</Port_Number></Tesk_II></J1939></protocol></c>", &DeviceSettings::port, 3},
        {"J1939 simulator", "<c><protocol><J1939><LinkSimulator><ScriptingFileName>a.txt"
             "</ScriptingFileName></LinkSimulator></J1939></protocol></c>",
             &DeviceSettings::dlaType, WNX_LINK_SIMULATOR},
        {"PEAK", "<c><protocol><J1939><PeakSys><Net_Name>CAN1</Net_Name></PeakSys></J1939>"
             "</protocol></c>", &DeviceSettings::dlaType, WNX_PEAK},
        {"plain USB by instance", "<c><protocol><USB_1.1><Name>adapter</Name><DestinationDevice>10A"
             "</DestinationDevice></USB_1.1></protocol></c>", &DeviceSettings::dlaType, 12},
    };
    for (const Row& row : rows) {
        // Settings carry over from row to row. Without this, a record pointer set by an earlier
        // row could still be there when the check after the loop expects none.
        settings_.options = nullptr;
        logged_.clear();
        ASSERT_EQ(parse(row.xml), S_OK) << row.what << ": " << error_;
        EXPECT_EQ(settings_.*row.field, row.expected) << row.what;
    }
    // The last row: instance modulo 256 and no option record.
    EXPECT_EQ(settings_.pcPortAddr, 0x0A);
    EXPECT_EQ(settings_.options, nullptr);
}

TEST_F(BrastleDeviceConfiguration, TheRateTraceAndTheProbeSwitch) {
    ASSERT_EQ(parse("<c><protocol><J1939><Tesk_II><Port_Number>1</Port_Number><DatalinkRate_1939>"
                    "1M Baud</DatalinkRate_1939></Tesk_II></J1939></protocol><Optimizations>"
                    "<GetAddressesClaimed>true</GetAddressesClaimed><Split2AvoidTransp>ENABLE"
                    "</Split2AvoidTransp><CombineDuplicateReqst>off</CombineDuplicateReqst>"
                    "</Optimizations></c>"),
              S_OK);
    // The whole list is compared, so the fallback to 250K must be traced and nothing else may be.
    EXPECT_EQ(logged_, std::vector<std::string>{
                           "CWnxDevice::Datalink_Rate(), datalink rate defaults to 250K"});
    // The probe is switched on by the element's value alone; this text has no Timeout attribute.
    EXPECT_EQ(settings_.probeEnabled, 1u);
    EXPECT_EQ(settings_.desiredOptionWord, 1u);  // Split2AvoidTransp on, CombineDuplicate off
}

TEST_F(BrastleDeviceConfiguration, PeakNameOfTwentyCharactersStaysTerminated) {
    ASSERT_EQ(parse("<c><protocol><J1939><PeakSys><Net_Name>ABCDEFGHIJKLMNOPQRST</Net_Name>"
                    "</PeakSys></J1939></protocol></c>"),
              S_OK);
    // Twenty characters are the longest name kept, and with the terminator they fill 21 bytes.
    EXPECT_STREQ(settings_.record.name, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(settings_.irq, 7);
    // Checked before the second parse, because the recorded calls add up over the test. The PEAK
    // branch asks the library for its default options, once.
    ASSERT_EQ(api_.callNames(), std::vector<std::string>{"wnxSetDefaultDeviceOptions"});
    ASSERT_EQ(parse("<c><protocol><J1939><PeakSys><Net_Name>ABCDEFGHIJKLMNOPQRSTU</Net_Name>"
                    "</PeakSys></J1939></protocol></c>"),
              S_OK);
    // One character more, 21, and the name is not cut short but replaced as a whole by the
    // default.
    EXPECT_STREQ(settings_.record.name, "Halvard_Net");
}

TEST_F(BrastleDeviceConfiguration, InstructionProtocolIsDecidedOnce) {
    // J1708 is left open so that InstructionProtocol can follow its closing tag, still inside
    // protocol.
    const std::string j1708 = "<c><protocol><J1708><Tesk_II><Port_Number>1</Port_Number>"
                              "<DLA_BaudRate>9600 Baud</DLA_BaudRate></Tesk_II>";
    ASSERT_EQ(parse(j1708 + "</J1708></protocol></c>"), S_OK);
    EXPECT_EQ(settings_.defaultInstructionProtocol, BRASTLE_MFPJ1708_32);
    ASSERT_EQ(parse(j1708 + "</J1708><InstructionProtocol>BRASTLE_MFPJ1708_16</InstructionProtocol>"
                            "</protocol></c>"),
              S_OK);
    // The second text asks for BRASTLE_MFPJ1708_16, but the first parse already settled the field,
    // and a settled value is kept.
    EXPECT_EQ(settings_.defaultInstructionProtocol, BRASTLE_MFPJ1708_32);

    // BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL marks the field as undecided; with it back in place,
    // the next parse takes the protocol named in the text.
    settings_.defaultInstructionProtocol = BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL;
    ASSERT_EQ(parse(j1708 + "</J1708><InstructionProtocol>BRASTLE_MFPJ1708_16_NOCRC"
                            "</InstructionProtocol></protocol></c>"),
              S_OK);
    EXPECT_EQ(settings_.defaultInstructionProtocol, BRASTLE_MFPJ1708_16_NOCRC);
}

// Invalid or missing values: E_FAIL with the reader's text; a reader's failure stops the parse.
TEST_F(BrastleDeviceConfiguration, FailuresGiveTheirTexts) {
    // The general text, expected where an element is missing or empty and for a bad
    // SetToRunContinuous; the other readers name the value they could not accept.
    const std::string parseFailed = "Fail to read xml configuration file correctly.";
    // A valid beginning without the closing tag of the root, so what a row appends is the part
    // that fails.
    const std::string tesk = "<c><protocol><J1939><Tesk_II><Port_Number>1</Port_Number>"
                             "</Tesk_II></J1939></protocol>";
    // Most values sit just outside their range: 1FF is 511 where FF, 255, is the limit; port 9
    // follows 8, channel 3 follows 2 and transport level 4 follows 3. The last two rows fail at
    // different steps: "yes" is no valid AutoReconnect value, while "TRUE" is accepted as one and
    // then fails to subscribe, the test having supplied only the log hook.
    struct Row {
        std::string xml;
        std::string text;
    } rows[] = {
        {tesk + "<sourceDestinationAddress><destinationAddress>0</destinationAddress>"
                "</sourceDestinationAddress></c>", parseFailed},
        {tesk + "<Optimizations><GlobSetOptimizations><SetToRunAsyncMode>ENABLE"
                "</SetToRunAsyncMode><SetToRunContinuous>x</SetToRunContinuous><SetToYield>x"
                "</SetToYield></GlobSetOptimizations></Optimizations></c>", parseFailed},
        {"<c><protocol/></c>", parseFailed},
        {"<c><protocol><J1939/></protocol></c>", parseFailed},
        {"<c/>", parseFailed},
        {"<c><protocol><J1939><Tesk_II/></J1939></protocol></c>", parseFailed},
        {tesk + "<sourceDestinationAddress><sourceAddress>1FF</sourceAddress>"
                "<destinationAddress>0</destinationAddress></sourceDestinationAddress></c>",
         "Failed to get a Valid SourceAddr (0-FF)!"},
        {"<c><protocol><J1939><Tesk_II><Port_Number>9</Port_Number></Tesk_II></J1939>"
         "</protocol></c>", "Failed to get a Valid Port Number(1-8)!"},
        {"<c><protocol><J1708><Tesk_II><Port_Number>1</Port_Number><DLA_BaudRate>4800 Baud"
         "</DLA_BaudRate></Tesk_II></J1708></protocol></c>",
         "Failed to get a Valid DLA_BaudRate!(9600 Baud or 19200 Baud)"},
        {"<c><protocol><J1939><Quorb><Channel>3</Channel></Quorb></J1939></protocol></c>",
         "Failed to get a Valid DLA_CHANNEL ( 1 - 2 )!"},
        {"<c><protocol><J1939><LinkSimulator><ScriptingFileName/></LinkSimulator></J1939>"
         "</protocol></c>", "Failed to get a Valid Simulator FileName!"},
        {"<c><protocol><J1939><RP1210a><Dll_Name>" + std::string(99, 'a') + "</Dll_Name>"
         "<ServiceID>1</ServiceID></RP1210a></J1939></protocol></c>",
         "Failed to get a Valid Dll_Name!"},
        {"<c><protocol><J1939><RP1210a><Dll_Name>a</Dll_Name><ServiceID>x</ServiceID>"
         "</RP1210a></J1939></protocol></c>",
         "Failed to get a Valid ServiceID Number(Decimal Format)!"},
        {"<c><protocol><J1939><RP1210a><Dll_Name>a</Dll_Name><ServiceID>1</ServiceID>"
         "<WnxTransportLevel>4</WnxTransportLevel></RP1210a></J1939></protocol></c>",
         "Failed to get a Valid WnxEmulateTransport Value(0-3)!"},
        {tesk + "<AutoReconnect>yes</AutoReconnect></c>",
         "Failed to get a valid AutoReconnect value "},
        {tesk + "<AutoReconnect>TRUE</AutoReconnect></c>", "Failed to subscribe with AutoReconnect"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(parse(row.xml), E_FAIL) << row.xml;
        // The text is searched for and not compared whole, so the message may carry more around
        // it.
        EXPECT_NE(error_.find(row.text), std::string::npos) << row.xml << "\n" << error_;
    }
    // One check covers all rows, since the recorded calls are not cleared between them: no failing
    // configuration may have reached the library.
    EXPECT_TRUE(api_.calls().empty());
}

}  // namespace
}  // namespace brastle
