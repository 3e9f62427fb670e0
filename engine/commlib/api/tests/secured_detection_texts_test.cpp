// The detection-rule table and the configuration texts of component detection, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commlib/detect_config_texts.h"
#include "commlib/detect_rule_table.h"
#include "testsupport/files.h"
#include "testsupport/temp_folder.h"
#include "tvldata/detect_rules.h"

namespace {

// Checks the pure text builders and the rule table on their own, with no port, system or
// registered component. The text tests pass an adapter, port and address, or a filled session
// struct, and compare the XML that comes back with strings assembled from the shared constants
// here. The rule tests build lines with the tvldata helpers, turn them into a table through parse,
// load or acquire, and then query it with match or read its rows. The acquire test depends on
// shared state, so the order in which its holders are released matters.
const std::string kTeskOpen = "<wnxDeviceConfiguration><protocol><J1939>\n";
const std::string kLinkClose =
    "\n</J1939></protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
    "<destinationAddress>0</destinationAddress></sourceDestinationAddress>"
    "</wnxDeviceConfiguration>";

TEST(CommlibSecuredTexts, DataLinkTextsOfEachAdapter) {
    EXPECT_EQ(tvlDataLinkConfigText({1, 0, {}, 0}),
              kTeskOpen +
                  "<Tesk_II><Port_Number>1</Port_Number><PC_BaudRate>115K Baud</PC_BaudRate>"
                  "</Tesk_II>" +
                  kLinkClose);
    // Adapters 1 and 8 give the same text. The port index counts from 0 while the text counts from
    // 1, so index 0 above is written as Port_Number 1.
    EXPECT_EQ(tvlDataLinkConfigText({8, 2, {}, 0}), tvlDataLinkConfigText({1, 2, {}, 0}));
    const std::string rp1210 = kTeskOpen +
                               "<RP1210a><Dll_Name>VENDOR32</Dll_Name><ServiceID>3</ServiceID>"
                               "<WnxTransportLevel>0</WnxTransportLevel></RP1210a>" +
                               kLinkClose;
    EXPECT_EQ(tvlDataLinkConfigText({11, 0, "VENDOR32", 3}), rp1210);
    // Adapter 11 has no block-mode form: the destination 0x1A is dropped and the text keeps
    // destination 0.
    EXPECT_EQ(tvlBlockModeConfigText({11, 0, "VENDOR32", 3}, 0x1A), rp1210);
    const std::string blockClose =
        "\n</J1939></protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
        "<destinationAddress>";
    const std::string blockEnd =
        "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
    // Adapter 4 is accepted here although the plain data-link text refuses it. The destination is
    // written in hexadecimal without a prefix, so 0x1A becomes 1A, and port index 1 becomes
    // Port_Number 2.
    for (int adapter : {1, 4, 8})
        EXPECT_EQ(tvlBlockModeConfigText({adapter, 1, {}, 0}, 0x1A),
                  kTeskOpen + "<TeskIIBlockMode><Port_Number>2</Port_Number></TeskIIBlockMode>" +
                      blockClose + "1A" + blockEnd)
            << adapter;
}

TEST(CommlibSecuredTexts, LongTextsAreCutAndOtherAdaptersRefused) {
    const std::string longName(600, 'L');
    // The name alone is longer than the result, so the text must have been cut. Only the total
    // length is checked, not where the cut falls.
    EXPECT_EQ(tvlDataLinkConfigText({11, 0, longName, 3}).size(), 462u);
    const std::string refused =
        "tvlLocalSystem::_setupDataLinkConfig: Support only provided for TESK 2 and RP1210A "
        "devices for WEND 4.5";
    for (int adapter : {0, 4, 5, 9}) {
        try {
            tvlDataLinkConfigText({adapter, 0, {}, 0});
            // Reached only when nothing was thrown; without it an accepted adapter would pass
            // unnoticed, since the message is compared only in the handler.
            ADD_FAILURE() << adapter;
        } catch (const tvlDetectConfigError& e) {
            EXPECT_EQ(e.what(), refused);
        }
    }
    EXPECT_THROW(tvlBlockModeConfigText({5, 0, {}, 0}, 0), tvlDetectConfigError);
    EXPECT_EQ(tvlDetectConfigText(), " <Scryden> <Type>All</Type> </Scryden>");
}

// Builds one expected parameter. The data is given as finished hex digits, so the expected widths
// stay visible in the tests.
std::string sessionParam(const char* comment, const char* id, const char* data) {
    return std::string("<SessionParam><ParamComment>") + comment + "</ParamComment><ParamID>" + id +
           "</ParamID><ParamData>" + data + "</ParamData></SessionParam>";
}

TEST(CommlibSecuredTexts, SessionTextHoldsSixOrSevenParameters) {
    // The test sets neither debugSession nor the last four password bytes, and relies on the
    // struct starting them at zero.
    _SessionInitStruct session;
    session.passwordType = TVL_PASSWORD_TEXT;
    session.password[0] = 'A';
    session.password[1] = 'B';
    session.toolFamily = TVL_TOOL_FAMILY_SERVICE;
    session.toolInstance = 0x12345678;
    session.toolVersion = 0xA0B;
    session.toolId = 0x2F;
    session.securityLevel = 0;
    // Numbers are padded with zeros to a fixed width per parameter: the instance 0x12345678 takes
    // twelve digits, the version 0xA0B eight and the id 0x2F four. The order is fixed too and does
    // not follow the ids, as 0100222D comes before 0100222C.
    const std::string params = sessionParam("_password_type", "01002228", "01") +
                               sessionParam("_password", "01002229", "414200000000") +
                               sessionParam("_tool_family", "0100222A", "02") +
                               sessionParam("_tool_instance", "0100222D", "000012345678") +
                               sessionParam("_tool_version", "0100222C", "00000A0B") +
                               sessionParam("_tool_id", "0100222B", "002F");
    const std::string level0 =
        "<VornSessionConfiguration><EncryptionLevel>0</EncryptionLevel>"
        "</VornSessionConfiguration>";
    EXPECT_EQ(tvlSessionConfigText(session), "<SessionConfiguration><SessionContextData>" + params +
                                                 "</SessionContextData>" + level0 +
                                                 "</SessionConfiguration>");
    session.debugSession = 1;
    // Level 2 is written as encryption level 1, so the number is not copied into the text. The
    // debug flag adds its parameter after the other six.
    session.securityLevel = 2;
    EXPECT_EQ(tvlSessionConfigText(session),
              "<SessionConfiguration><SessionContextData>" + params +
                  sessionParam("_debug_session", "010025D5", "01") + "</SessionContextData>" +
                  "<VornSessionConfiguration><EncryptionLevel>1</EncryptionLevel>"
                  "</VornSessionConfiguration></SessionConfiguration>");
    // Bytes above 0x7F are two digits each, not a sign-extended number.
    session.password[0] = char(0xE9);
    session.password[1] = char(0x80);
    EXPECT_NE(tvlSessionConfigText(session).find("<ParamData>E98000000000</ParamData>"),
              std::string::npos);
}

// The address counts only for E8: address 1 gives instance 2, address 0 gives 3 and address 7
// falls back to 1. E9 at address 1 still gives 1, as does an empty identifier.
TEST(CommlibSecuredRules, HarnessInstanceOfTheModuleIdentifier) {
    struct Row {
        const char* moduleId;
        uint32_t address;
        uint32_t instance;
    } rows[] = {{"E8", 1, 2}, {"E8", 0, 3}, {"E8", 7, 1}, {"E9", 1, 1}, {"", 0, 1}};
    for (const Row& r : rows)
        EXPECT_EQ(tvlHarnessInstanceOf(r.moduleId, r.address), r.instance)
            << r.moduleId << " " << r.address;
}

// Module E8, run location 1 and harness instance 2 are fixed, so a key must carry these to match
// whatever product, type and version range the caller picks.
tvldata::DetectRuleRow detectRow(const char* product, uint16_t type, uint32_t lowest = 0x100,
                                 uint32_t highest = 0x1FF) {
    return {product, "E8", 1, lowest, highest, type, 2};
}

TEST(CommlibSecuredRules, RowsMatchOnEveryField) {
    using tvldata::detectRuleLine;
    const tvlDetectRuleTable table = tvlDetectRuleTable::parse(
        detectRuleLine(detectRow("P1", 30)) + detectRuleLine({"P2", "E1", 3, 0, 0xFF, 31, 1}) +
        detectRuleLine(detectRow("P3", 0)) + detectRuleLine(detectRow("P4", 32)));
    // Parsing keeps the row of type 0; it takes effect only in match, where it ends the search
    // even for a key of another product. That is why P4 is not found although its own row fits.
    ASSERT_EQ(table.rows().size(), 4u);
    struct Case {
        tvlDetectRuleKey key;
        uint16_t type;  // 0: no match
    } cases[] = {
        {{"P1", "E8", 1, 0x1FF, 2}, 30},  // the highest version still matches
        {{"P1", "E8", 1, 0x100, 2}, 30},
        {{"P1", "E8", 1, 0x200, 2}, 0},  // one above does not
        {{"P1", "E8", 1, 0xFF, 2}, 0},
        {{"P1", "E9", 1, 0x150, 2}, 0},
        {{"P1", "E8", 2, 0x150, 2}, 0},
        {{"P1", "E8", 1, 0x150, 1}, 0},
        {{"PX", "E8", 1, 0x150, 2}, 0},
        {{"other", "E1", 3, 0x10, 1}, 31},  // a boot loader's product id is not compared
        {{"P4", "E8", 1, 0x150, 2}, 0},     // behind a row of type 0
    };
    for (const Case& c : cases) {
        const tvlDetectRule* row = table.match(c.key);
        EXPECT_EQ(row == nullptr ? 0 : row->moduleType, c.type)
            << c.key.productId << " " << c.key.moduleId << " " << c.key.version;
    }
    const tvlDetectRuleTable typeZeroFirst = tvlDetectRuleTable::parse(
        detectRuleLine(detectRow("P1", 0)) + detectRuleLine(detectRow("P1", 30)));
    // Checked against null directly, because the loop above would also accept a returned row whose
    // type is 0.
    EXPECT_EQ(typeZeroFirst.match({"P1", "E8", 1, 0x150, 2}), nullptr);
}

TEST(CommlibSecuredRules, UnusableRowsAndFilesGiveNoRows) {
    const std::string good = tvldata::detectRuleLine(detectRow("P1", 30));
    const std::string longField(254, 'x');
    // Two of the five lines survive. The first lacks the seventh field, the second has a product
    // id of 254 characters where 253 is still accepted, and the last has no line end. A dropped
    // line does not stop the ones after it from being read.
    const tvlDetectRuleTable table = tvlDetectRuleTable::parse(
        "P1,E8,1,100,1FF,30\n" + longField + ",E8,1,100,1FF,30,2\n" + good + std::string(253, 'y') +
        ",E8,1,100,1FF,31,2\n" + "P9,E8,1,100,1FF,32,2");  // no "\n"
    ASSERT_EQ(table.rows().size(), 2u);
    EXPECT_EQ(table.rows()[0].moduleType, 30);
    EXPECT_EQ(table.rows()[1].productId, std::string(253, 'y'));

    testsupport::TempFolder dir("rules");
    // A missing file and an empty one both load as a table without rows instead of throwing.
    EXPECT_TRUE(tvlDetectRuleTable::load(dir / "DetectRule.dat").rows().empty());
    testsupport::writeFile(dir / "DetectRule.dat", "");
    EXPECT_TRUE(tvlDetectRuleTable::load(dir / "DetectRule.dat").rows().empty());
    testsupport::writeFile(dir / "DetectRule.dat", tvldata::detectRuleFile(good));
    const tvlDetectRuleTable loaded = tvlDetectRuleTable::load(dir / "DetectRule.dat");
    ASSERT_EQ(loaded.rows().size(), 1u);
    EXPECT_EQ(loaded.rows()[0].productId, "P1");
    EXPECT_EQ(loaded.rows()[0].harnessKeyInstance, 2u);
    EXPECT_EQ(loaded.rows()[0].highestVersion, 0x1FFu);
}

TEST(CommlibSecuredRules, HoldersShareOneTableFreedWithTheLast) {
    testsupport::TempFolder first("rules");
    testsupport::TempFolder second("rules");
    testsupport::writeFile(first / "DetectRule.dat",
                           tvldata::detectRuleFile(tvldata::detectRuleLine(detectRow("P1", 30))));
    testsupport::writeFile(second / "DetectRule.dat",
                           tvldata::detectRuleFile(tvldata::detectRuleLine(detectRow("P2", 31))));
    auto a = tvlDetectRuleTable::acquire(first.path());
    auto b = tvlDetectRuleTable::acquire(second.path());
    // While a table is held, acquire returns it whatever folder is asked for, so b sees P1 and not
    // the P2 of its own folder.
    EXPECT_EQ(a, b);
    a.reset();
    ASSERT_EQ(b->rows().size(), 1u);
    EXPECT_EQ(b->rows()[0].productId, "P1");
    b.reset();
    // Freed with the last holder: the next one loads again.
    auto c = tvlDetectRuleTable::acquire(second.path());
    ASSERT_EQ(c->rows().size(), 1u);
    EXPECT_EQ(c->rows()[0].productId, "P2");
}

}  // namespace
