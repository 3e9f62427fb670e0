/*
 * Builds small XML jobs as text, hands them to CConfigurationSetting and checks what its getters
 * answer. Most tests are tables: a row gives a fragment for job() to wrap between the mandatory
 * items and the closing root, a new setting parses it, and the getters are compared with the row.
 * Missing or unreadable optional items have to fall back to defaults, while malformed XML or a
 * missing mandatory item makes the constructor raise. A setting built from empty text or from
 * nothing is covered too, and its values differ from those defaults.
 */
#include "transfer/configuration_setting.h"

#include <gtest/gtest.h>

#include <string>

#include "transfer_fixtures.h"

namespace transfer::test {
namespace {

// A job with the two mandatory items and `rest`.
std::u16string job(const std::string& rest, const std::string& wend = "Wend45",
                   const std::string& root = "YORL") {
    // `rest` is inserted as raw XML, so a fragment may hold several elements but must be well
    // formed, or the constructor raises.
    const std::string text = "<" + root + "><ProductID>TQM</ProductID><WendVersion>" + wend +
                             "</WendVersion>" + rest + "</" + root + ">";
    // The setting takes UTF-16 text, so the narrow string is converted by way of a Bstr.
    return com::Bstr(text).str();
}

class TransferJob : public TransferTest {};

// The fraction is cut off before the conversion to milliseconds: 10.5 becomes 10 and then 10000,
// and 0.9 becomes 0, which is a value and not a reason for the default. Missing, empty or
// non-numeric items give 6000 and 5000. 1e12 seconds would be 1e15 milliseconds, far above the
// 32-bit limit of 2147483647.
TEST_F(TransferJob, TimeOutsAreWholeSecondsInMilliseconds) {
    struct Row {
        const char* items;
        int32_t reconnect, update;
    };
    const Row rows[] = {
        {"<ReconnectTimeout>10.5</ReconnectTimeout><UpdateStatusTimeout>8.0</UpdateStatusTimeout>",
         10000, 8000},
        {"<ReconnectTimeout>0.9</ReconnectTimeout>", 0, 5000},
        {"", 6000, 5000},
        {"<ReconnectTimeout>soon</ReconnectTimeout><UpdateStatusTimeout/>", 6000, 5000},
        // Beyond a 32-bit count of milliseconds: unreadable, so the default.
        {"<ReconnectTimeout>1e12</ReconnectTimeout>", 6000, 5000},
    };
    for (const Row& row : rows) {
        CConfigurationSetting setting(job(row.items));
        EXPECT_EQ(setting.GetReconnectTimeout(), row.reconnect) << row.items;
        EXPECT_EQ(setting.GetUpdateStatusTimeout(), row.update) << row.items;
    }
}

// The attribute is compared as text, so "true" and " 1" do not enable. The process is looked up by
// name: an enabled AuditTrail says nothing about CalibrationCheck, and a disabled DataPlate listed
// first does not hide it.
TEST_F(TransferJob, OnlyAnEnableOfExactlyOneEnablesAProcess) {
    struct Row {
        const char* processes;
        bool enabled;
    };
    const Row rows[] = {
        {"<Process ProcessName='CalibrationCheck' Enable='1'/>", true},
        {"<Process ProcessName='CalibrationCheck' Enable='true'/>", false},
        {"<Process ProcessName='CalibrationCheck' Enable=' 1'/>", false},
        {"<Process ProcessName='CalibrationCheck'/>", false},
        {"<Process ProcessName='AuditTrail' Enable='1'/>", false},
        {"<Process ProcessName='DataPlate' Enable='0'/>"
         "<Process ProcessName='CalibrationCheck' Enable='1'/>",
         true},
    };
    for (const Row& row : rows) {
        CConfigurationSetting setting(
            job(std::string("<Processes>") + row.processes + "</Processes>"));
        EXPECT_EQ(setting.GetAdjustmentProcessEnabled(AdjustProcessType::CalibrationCheck),
                  row.enabled)
            << row.processes;
    }
    // Without a Processes element the answer is false, not an error.
    CConfigurationSetting none(job(""));
    EXPECT_FALSE(none.GetAdjustmentProcessEnabled(AdjustProcessType::HeaderRecords));
}

// The time-out and the retries fall back separately, each to the default of the command asked for.
// With timeout='2.9' StopBroadcast gets 2000 from the job but its default 3 retries; with
// timeout='3e9' and retries='1e12' both are too large, which leaves 0 and 3. An element for
// another command is ignored, so WRITE_ECM_STAT keeps 1000 and 2.
TEST_F(TransferJob, CommandTimeOutsAndRetriesFallBackOneByOne) {
    struct Row {
        const char* commands;
        DeviceCommands command;
        int32_t timeout, retries;
    };
    const Row rows[] = {
        {"<StopBroadcast timeout='10' retries='5'/>", DeviceCommands::StopBroadcast, 10000, 5},
        {"<StopBroadcast timeout='2.9'/>", DeviceCommands::StopBroadcast, 2000, 3},
        {"<StopBroadcast timeout='abc'/>", DeviceCommands::StopBroadcast, 0, 3},
        {"<StopBroadcast retries='x'/>", DeviceCommands::StopBroadcast, 0, 3},
        {"<StopBroadcast timeout='3e9' retries='1e12'/>", DeviceCommands::StopBroadcast, 0, 3},
        {"", DeviceCommands::RunBootLoader, 30000, 2},
        {"", DeviceCommands::ERASE_DEF_CAL, 90000, 2},
        {"<ERASE_DEF_CAL timeout='45' retries='1'/>", DeviceCommands::ERASE_DEF_CAL, 45000, 1},
        {"<StopBroadcast timeout='10'/>", DeviceCommands::WRITE_ECM_STAT, 1000, 2},
    };
    for (const Row& row : rows) {
        CConfigurationSetting setting(
            job(std::string("<CommandConfiguration>") + row.commands + "</CommandConfiguration>"));
        // Starts at -1, a value no row expects, so an output left unwritten is noticed.
        int32_t timeout = -1, retries = -1;
        EXPECT_EQ(setting.GetCommandTimeOutRetryValues(row.command, &timeout, &retries), S_OK);
        EXPECT_EQ(timeout, row.timeout) << row.commands;
        EXPECT_EQ(retries, row.retries) << row.commands;
    }
}

// Case and the dot in "Wend4.5" make no difference, but a space does: "Wend 45" is not recognised
// and gets 18 and 10, the same as BOOT. For a change from one version to another the type is
// usually that of the target, as BOOT_TO_WEND45 gives 8 like Wend45; WEND20_TO_WEND38 is the
// exception with 5, where Wend38 alone gives 7.
TEST_F(TransferJob, WendVersionGivesScenarioAndType) {
    struct Row {
        const char* word;
        int32_t scenario, type;
    };
    const Row rows[] = {
        {"wend45", 6, 8},
        {"Wend4.5", 6, 8},
        {"WEND20_TO_WEND38", 10, 5},
        {"BOOT", 18, 10},
        {"INITIAL", 18, 10},
        {"Sollam", 2, 3},
        {"Tervin", 3, 2},
        {"pavrik", 1, 4},
        {"Wend2", 4, 5},
        {"Wend38", 5, 7},
        {"BOOT_TO_WEND45", 9, 8},
        {"INITIAL_TO_WEND38", 16, 7},
        {"WEND45_TO_WEND38", 13, 7},
        {"Wend 45", 18, 10},
    };
    for (const Row& row : rows) {
        CConfigurationSetting setting(job("", row.word));
        int32_t type = 0;
        EXPECT_EQ(setting.GetCalibrationType(&type), S_OK);
        EXPECT_EQ(setting.GetCalibrationScenario(), row.scenario) << row.word;
        EXPECT_EQ(type, row.type) << row.word;
        // The version is handed back as the job spells it, not in the form used for matching.
        EXPECT_EQ(setting.GetWendVersion(), com::Bstr(row.word).view());
    }
}

// A missing attribute counts as true, but one that is present must be "1", so Confirm='yes' is
// false. The fallback to the second element works per attribute: in the last row Confirm='1' is
// taken from the first element, and only NeedDetect comes from the second.
TEST_F(TransferJob, DetectionFlagsDefaultToTrue) {
    struct Row {
        const char* items;
        bool needDetect, confirm;
    };
    const Row rows[] = {
        {"<ScrydenConfiguration NeedDetect='0'/>", false, true},
        {"<ScrydenConfiguration/>", true, true},
        {"", true, true},
        {"<ScrydenConfiguration NeedDetect='1' Confirm='yes'/>", true, false},
        // The misspelt element is asked when the first has no such attribute.
        {"<ScrydnConfiguration NeedDetect='0' Confirm='0'/>", false, false},
        {"<ScrydenConfiguration Confirm='1'/><ScrydnConfiguration NeedDetect='0' Confirm='0'/>",
         false, true},
    };
    for (const Row& row : rows) {
        CConfigurationSetting setting(job(row.items));
        EXPECT_EQ(setting.GetNeedDetect(), row.needDetect) << row.items;
        EXPECT_EQ(setting.GetConfirm(), row.confirm) << row.items;
    }
}

// The root element's name is not checked, and a block size that is absent or not a number is 0.
TEST_F(TransferJob, ReadsAnyRootTheBlockSizeAndItsSubTrees) {
    CConfigurationSetting plain(job("", "Wend45", "Anything"));
    EXPECT_EQ(plain.GetProductID(), u"TQM");
    EXPECT_EQ(plain.GetBlockSize(), 0);
    EXPECT_FALSE(plain.GetConfigurationItem(u"AuditTrail"));

    CConfigurationSetting sized(
        job("<BlockSizeForCalibrationTransfer>512</BlockSizeForCalibration"
            "Transfer><AuditTrail ToolSerialNumber='7'/>"
            "<SessionContextData><SessionParam/><SessionParam/>"
            "</SessionContextData>"));
    EXPECT_EQ(sized.GetBlockSize(), 512);
    EXPECT_TRUE(sized.GetConfigurationItem(u"AuditTrail"));
    int32_t count = 0;
    // The path is relative to the root and selects both SessionParam elements.
    ASSERT_EQ(sized.GetConfigurationItems(u"SessionContextData/SessionParam")->get_length(&count),
              S_OK);
    EXPECT_EQ(count, 2);
    com::Variant value;
    // This query answers 0 when the attribute is found and 1 when either the attribute or the
    // element is missing; neither case raises.
    EXPECT_EQ(sized.GetNamedNodeAttributeValue(u"ToolSerialNumber", u"AuditTrail", value.out()), 0);
    EXPECT_EQ(com::Bstr::copyOf(value.get().bstrVal), u"7");
    EXPECT_EQ(sized.GetNamedNodeAttributeValue(u"ProgramSerialNumber", u"AuditTrail", value.out()),
              1);
    EXPECT_EQ(sized.GetNamedNodeAttributeValue(u"ToolSerialNumber", u"DataPlate", value.out()), 1);

    CConfigurationSetting garbled(
        job("<BlockSizeForCalibrationTransfer>lots</BlockSizeFor"
            "CalibrationTransfer>"));
    EXPECT_EQ(garbled.GetBlockSize(), 0);
}

// Empty text is accepted by the constructor, but leaves other values than a job that merely lacks
// the items: the reconnect time-out is 0 instead of 6000, the detection flags are false instead of
// true, and the scenario is 0.
TEST_F(TransferJob, AnEmptyJobKeepsTheInitialValues) {
    CConfigurationSetting setting(u"");
    int32_t type = 0;
    setting.GetCalibrationType(&type);
    EXPECT_EQ(setting.GetProductID(), u"UNKNOWN");
    EXPECT_EQ(type, 10);
    EXPECT_EQ(setting.GetCalibrationScenario(), 0);
    EXPECT_FALSE(setting.GetNeedDetect());
    EXPECT_FALSE(setting.GetConfirm());
    EXPECT_EQ(setting.GetReconnectTimeout(), 0);
    EXPECT_EQ(setting.GetUpdateStatusTimeout(), 0);
    EXPECT_EQ(setting.GetConfigurationNode(), nullptr);
    com::Variant value;
    // With no configuration loaded, the attribute query raises instead of answering 1 for not
    // found.
    const com::ComError error =
        raisedBy([&] { setting.GetNamedNodeAttributeValue(u"Enable", u"Processes", value.out()); });
    EXPECT_EQ(error.hr(), E_FAIL);
    EXPECT_EQ(chainOf(error).front(), "Invalid Configuration.");
}

// The first row lacks its closing root tag; the other two each leave out one mandatory item, so
// the message must name that item.
TEST_F(TransferJob, RefusesWhatIsNoJobAndAQueryWithoutNameOrPath) {
    struct Row {
        std::u16string text;
        const char* raised;
    };
    const Row rows[] = {
        {u"<YORL><ProductID>TQM</ProductID>", "Failed to load the input XML string into a DOMNode"},
        {u"<YORL><WendVersion>Wend45</WendVersion></YORL>",
         "Can not read the configuration item: product id."},
        {u"<YORL><ProductID>TQM</ProductID></YORL>",
         "Can not read the configuration item: WendVersion."},
    };
    for (const Row& row : rows) {
        // The setting is constructed inside the callable, so it is the constructor itself that has
        // to raise.
        const com::ComError error = raisedBy([&] { CConfigurationSetting setting(row.text); });
        EXPECT_EQ(error.hr(), E_FAIL) << row.raised;
        const auto chain = chainOf(error);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), row.raised);
    }
    // The attribute exists in this job, so the empty name or the empty path is the only reason for
    // the refusal.
    CConfigurationSetting setting(job("<AuditTrail ToolSerialNumber='7'/>"));
    com::Variant value;
    // An empty argument is raised as E_INVALIDARG, unlike a name that is simply not found, which
    // returns 1.
    for (auto [name, path] : {std::pair{u"", u"AuditTrail"}, std::pair{u"ToolSerialNumber", u""}}) {
        const com::ComError error =
            raisedBy([&] { setting.GetNamedNodeAttributeValue(name, path, value.out()); });
        EXPECT_EQ(error.hr(), E_INVALIDARG);
        EXPECT_EQ(chainOf(error).front(), "Invalid Argument.");
    }
}

// The product is compared case by case with exact spelling, so "tqm" is refused where "TQM" is
// accepted.
TEST_F(TransferJob, ProductSupportIsExactInCase) {
    CConfigurationSetting setting(job(""));
    EXPECT_TRUE(setting.IsProductSupported(u"TQM"));
    EXPECT_FALSE(setting.IsProductSupported(u"tqm"));
    EXPECT_FALSE(setting.IsProductSupported(u"XYZ"));
    // Support can be asked before a job is loaded, so the answer does not depend on a job's
    // ProductID.
    CConfigurationSetting withoutJob;
    EXPECT_TRUE(withoutJob.IsProductSupported(u"TDR"));
}

}  // namespace
}  // namespace transfer::test
