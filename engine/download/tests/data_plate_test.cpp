// The data plate object on the scripted communications library: the plate's read and restore,
// the token saves, the restores with their dependency handling and retries, the list of
// parameters left unrestored, and the blocking table switch.
#include "data_plate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "communicator_fixture.h"
#include "download/tvl_api.h"
#include "english_texts.h"
#include "event_sinks.h"
#include "token_values.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {
namespace {

using tvlfake::ScriptedTvl;

// Links the played module to its set in `supportedTokens`, which is keyed by module type; holds()
// and forget() rely on the two being the same.
constexpr uint16_t kPlateModuleType = 30;

// The resource's texts are loaded, so the messages shown can be told apart.
class DataPlateTexts {
  protected:
    CXMLComModule texts;
    // Declared after `texts`, which it fills. Both sit in the first base class so that they are
    // ready before the fixture's `plate` member is constructed with `texts`, and outlive it.
    EnglishTexts english{texts};
};

class DownloadDataPlate : public DataPlateTexts,
                          public CommunicatorFixture,
                          public RecordedFeedback {
  protected:
    DownloadDataPlate() {
        settings.SetTvlPath(u"/tvl/data");
        settings.SetPassword("");
        ScriptedTvl::PlayedModule module;
        module.type = kPlateModuleType;
        // The address appears as 0x0 in the log lines, so the prefixes used by tokensOf() and
        // written() depend on it.
        module.address = 0;
        tvl.modules.push_back(module);
    }
    ~DownloadDataPlate() override {
        // The communicator is a base class member and would be destroyed after `tvl` and its
        // override. Ending it here lets its closing calls still reach the scripted library.
        onClock([&] { communicator.reset(); });
    }

    ScriptedTvl::PlayedModule& played() { return tvl.modules.front(); }
    // A token the module holds and the new calibration knows.
    void holds(uint32_t token, const TvlApi::Value& value, std::vector<uint16_t> usages = {}) {
        // A second call for the same token replaces the value but keeps the earlier usages when
        // none are passed. A test can thus give all plate tokens one text and then change a single
        // one.
        played().tokens[token] = value;
        if (!usages.empty()) played().usages[token] = std::move(usages);
        tvl.supportedTokens[kPlateModuleType].insert(token);
    }
    // Takes away only the calibration's knowledge of the token; the module's value stays. Called
    // after a save, it plays a new calibration that lacks a parameter the old one had.
    void forget(uint32_t token) { tvl.supportedTokens[kPlateModuleType].erase(token); }

    // Runs `step` on the clock with the session open and the log cleared first.
    template <class Step>
    auto run(Step step) {
        // The result is default constructed before the step runs, so a step can't return void.
        // Tests that call void methods wrap them in a lambda returning 0.
        decltype(step()) result{};
        onClock([&] {
            // Called before the logs are cleared, so that the calls that open the session don't
            // show up among those of the step. Each run() thus leaves only its own step's calls
            // and feedback to check.
            communicator->GetTvlModule();
            tvl.clearLog();
            sink->calls.clear();
            result = step();
        });
        return result;
    }

    // Token numbers of the log lines starting with `prefix` ("read 0x0 token ", ...).
    std::vector<uint32_t> tokensOf(const std::string& prefix) const {
        std::vector<uint32_t> tokens;
        // stoul stops at the first character that is not a digit, so the same code serves read
        // lines and write lines, where " = " and the value follow the number. Order and repeats
        // are kept, unlike in written().
        for (const auto& line : tvl.logOf(prefix))
            tokens.push_back(uint32_t(std::stoul(line.substr(prefix.size()))));
        return tokens;
    }
    // What each write carried: token → bytes.
    std::map<uint32_t, std::string> written() const {
        std::map<uint32_t, std::string> values;
        const std::string prefix = "write 0x0 token ";
        for (const auto& line : tvl.logOf(prefix)) {
            // "write 0x0 token 16 = SOFTWARE-SER" becomes 16 → "SOFTWARE-SER": the 3 skips the
            // separator. Being a map, the result is sorted by token and keeps only the last write
            // of each, so checks on order or repeats need tokensOf().
            const size_t equals = line.find(" = ");
            values[uint32_t(std::stoul(line.substr(prefix.size())))] = line.substr(equals + 3);
        }
        return values;
    }
    std::string unrestoredText() const {
        com::Bstr text;
        EXPECT_EQ(plate.GetUnrestoredText(text.out()), S_OK);
        return text.ansi();
    }

    ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
    // Last of the members, so that the scripted library is already installed when the plate is
    // constructed.
    CDataPlate plate{communicator.get(), &feedback, nullptr, texts};
};

TEST_F(DownloadDataPlate, TheFieldTableFindsEntriesByHeaderKey) {
    // Key 0 is a real entry of the table, at index 6, and not a mark for "none"; an unknown key
    // such as 7 gives -1.
    const std::pair<uint16_t, int32_t> rows[] = {{24, 0}, {166, 3}, {201, 5}, {0, 6}, {7, -1}};
    for (const auto& [key, index] : rows)
        EXPECT_EQ(CDataPlate::FindDataPlateField(key), index) << key;
    EXPECT_EQ(kDataPlateFields[4].secondToken, 53859u);
}

TEST_F(DownloadDataPlate, ReadsThePlateInOrderWithItsPercentages) {
    for (uint32_t token : kPlateTokens) holds(token, textValue("T" + std::to_string(token)));
    struct Row {
        bool customerOnly;
        std::vector<uint32_t> tokens;
        std::vector<int32_t> percentages;
    };
    // Progress goes up by 12 for each of the nine tokens and ends at 100 instead of 108. The
    // customer texts are the last three, and reading them alone reports the same 84, 96 and 100 as
    // in the full read, not a scale of its own.
    const Row rows[] = {
        {false, kPlateTokens, {12, 24, 36, 48, 60, 72, 84, 96, 100}},
        {true, {1009, 1010, 1011}, {84, 96, 100}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.customerOnly);
        EXPECT_EQ(run([&] { return plate.ReadDataPlate(true, row.customerOnly); }), 0);
        EXPECT_EQ(tokensOf("read 0x0 token "), row.tokens);
        EXPECT_EQ(percentages(), row.percentages);
        EXPECT_EQ(messages(), std::vector<std::string>{englishOf(kTextReadingDataPlate)});
        // Passing true as the first argument puts the read between one depDisable and one
        // depEnable. The next test passes false and expects neither.
        EXPECT_EQ(tvl.logOf("dep"),
                  (std::vector<std::string>{"depDisable 0x13862B6A", "depEnable"}));
    }
    // Checked after the customer-only read, which did not ask for these tokens: the texts from the
    // full read before it are still there.
    EXPECT_EQ(plate.FieldText(0), "T3004");
    EXPECT_EQ(plate.ProductText(), "T3003");
}

TEST_F(DownloadDataPlate, AnUnsupportedTokenReadsOnAndAFailedReadStops) {
    for (uint32_t token : kPlateTokens) holds(token, textValue("x"));
    forget(3004);
    tvl.script("read", 0);
    tvl.script("read", 0);
    // Scripted results are used up in call order, with 0 letting a call succeed. Token 3004 is
    // never asked for, so the third read is that of 1003. Its status 5 comes out as kFailed and
    // the remaining tokens are not read.
    tvl.script("read", 5);
    EXPECT_EQ(run([&] { return plate.ReadDataPlate(false, false); }), CDataPlate::kFailed);
    EXPECT_EQ(tokensOf("read 0x0 token "), (std::vector<uint32_t>{3003, 1001, 1003}));
    EXPECT_EQ(percentages(), (std::vector<int32_t>{12, 24, 36}));
    EXPECT_TRUE(tvl.logOf("dep").empty());
}

TEST_F(DownloadDataPlate, TheRestoreWritesTheTableByteCountsAndTheSerialNumbers) {
    // Every text fills its buffer, so each write shows how many bytes it takes.
    for (uint32_t token : kPlateTokens) holds(token, textValue(std::string(30, 'a')));
    plate.SetSerialNumberTexts("SOFTWARE-SERIAL-NUMBER", "TOOL-SERIAL-NUMBER");
    // The restore writes the texts this read stored in the plate, so the read has to come first.
    ASSERT_EQ(run([&] { return plate.ReadDataPlate(false, false); }), 0);
    EXPECT_EQ(run([&] { return plate.RestoreDataPlate(false, false); }), 0);

    std::map<uint32_t, size_t> sizes;
    for (const auto& [token, bytes] : written()) sizes[token] = bytes.size();
    // Each 30 character text is cut to the byte count of its token, 6 for 3004 for example. Tokens
    // 16 and 17 carry the serial numbers, of which the first 12 and 8 characters are written.
    const std::map<uint32_t, size_t> expected = {
        {16, 12},   {17, 8},    {3003, 8},  {3004, 6},  {1001, 15}, {1003, 15},
        {1005, 20}, {1006, 10}, {1009, 15}, {1010, 15}, {1011, 10},
    };
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(written()[16], "SOFTWARE-SER");
    EXPECT_EQ(written()[17], "TOOL-SER");
    EXPECT_EQ(written()[1011], std::string(10, 'a'));
    // Unlike the read, the restore switches the dependencies off and on again even with false as
    // its first argument.
    EXPECT_EQ(tvl.logOf("dep"), (std::vector<std::string>{"depDisable 0x13862B6A", "depEnable"}));
    EXPECT_EQ(percentages(), (std::vector<int32_t>{0, 50, 100}));
}

TEST_F(DownloadDataPlate, TheCustomerRestoreWritesTheCustomerTextsThatAreNotEmpty) {
    for (uint32_t token : kPlateTokens) holds(token, textValue("v"));
    // Replaces the "v" set by the loop. An empty customer text is skipped, so 1010 is missing
    // below, while the serial numbers 16 and 17 are written in the customer restore too.
    holds(1010, textValue(""));
    ASSERT_EQ(run([&] { return plate.ReadDataPlate(false, false); }), 0);
    EXPECT_EQ(run([&] { return plate.RestoreDataPlate(false, true); }), 0);
    std::vector<uint32_t> tokens;
    for (const auto& [token, bytes] : written()) tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<uint32_t>{16, 17, 1009, 1011}));
}

TEST_F(DownloadDataPlate, SavingTokensFindsTheAdjustableParameters) {
    struct Row {
        const char* what;
        std::vector<uint16_t> usages;
        bool leaveOutMandatory;
        bool found;
    };
    // Only the first usage decides whether a parameter counts as mandatory: {29, 3} is left out
    // when asked for, {3, 29} is kept. Usage 7 alone does not make a parameter adjustable.
    const Row rows[] = {
        {"no adjustable usage", {7}, false, false},
        {"mandatory first, left out", {29, 3}, true, false},
        {"mandatory first, kept", {29, 3}, false, true},
        {"mandatory later, left out", {3, 29}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        played().usages.clear();
        holds(700, numberValue(5), row.usages);
        // A new plate for each row, so that neither the found flag nor the saved records of the
        // row before can carry over.
        CDataPlate fresh(communicator.get(), &feedback, nullptr, texts);
        EXPECT_EQ(run([&] { return fresh.SaveTokens(false, row.leaveOutMandatory); }), 0);
        EXPECT_EQ(fresh.AreAdjustablesFound(), row.found);
        EXPECT_EQ(fresh.SavedAdjustables().size(), row.found ? 1u : 0u);
        const auto shown = messages();
        // Finding nothing is no failure: the save still returns 0 and shows the message once.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), englishOf(kTextNoAdjustables)),
                  row.found ? 0 : 1);
        // The group the save made is gone again.
        EXPECT_EQ(tvl.logOf("addGroup").size(), tvl.logOf("removeGroup").size());
    }
}

TEST_F(DownloadDataPlate, UnsupportedParametersAreListedAndDoNotFailTheRestore) {
    holds(3004, textValue("s"), {3});
    holds(1001, textValue("b"), {4});
    holds(1003, textValue("m"), {4});
    holds(800, numberValue(9), {4});
    ASSERT_EQ(run([&] { return plate.SaveTokens(false, false); }), 0);
    // Forgotten only after the save, so the plate holds values for three parameters that can no
    // longer be written.
    for (uint32_t token : {3004u, 1001u, 1003u}) forget(token);
    EXPECT_EQ(run([&] { return plate.RestoreAdjustables(false); }), 0);
    EXPECT_EQ(unrestoredText(), "3004,1001,1003,");
    // The serial numbers go ahead of the parameters in this write. Token 800 still arrives
    // although the other three were dropped.
    EXPECT_EQ(tokensOf("write 0x0 token "), (std::vector<uint32_t>{16, 17, 800}));
    // Unsupported parameters go only into the unrestored text; Mismatched() is for those that were
    // tried and found to differ. Appended tokens join at the end in the order given, 42 before 7.
    EXPECT_TRUE(plate.Mismatched().empty());
    plate.AppendUnrestored({42, 7});
    EXPECT_EQ(unrestoredText(), "3004,1001,1003,42,7,");
}

TEST_F(DownloadDataPlate, NothingLeftUnrestoredGivesANullText) {
    // Starts as a pointer that is not null, so the check shows that the method itself sets null
    // and does not just leave the variable alone.
    BSTR text = reinterpret_cast<BSTR>(this);
    EXPECT_EQ(plate.GetUnrestoredText(&text), S_OK);
    EXPECT_EQ(text, nullptr);
}

TEST_F(DownloadDataPlate, AParameterAWriteCannotTakeIsListedWhenTheModuleHoldsAnotherValue) {
    holds(900, numberValue(1), {3});
    holds(901, numberValue(2), {3});
    ASSERT_EQ(run([&] { return plate.SaveTokens(false, false); }), 0);
    played().tokens[901] = numberValue(3);  // the new calibration's own value
    // More failures than the restore has writes, so no attempt succeeds. The comparison after the
    // retries then decides: 900 still holds its saved 1 and is dropped, while 901 holds 3 instead
    // of 2 and is listed with the status 5 of its write.
    for (int i = 0; i < 20; ++i) tvl.script("write", 5);
    EXPECT_EQ(run([&] { return plate.RestoreAdjustables(false); }), 0);
    ASSERT_EQ(plate.Mismatched().size(), 1u);
    EXPECT_EQ(plate.Mismatched()[0].token, 901u);
    EXPECT_EQ(plate.Mismatched()[0].status, 5);
    EXPECT_EQ(unrestoredText(), "901,");
}

TEST_F(DownloadDataPlate, AParameterARetryCannotTakeUpStaysUnrestored) {
    holds(900, numberValue(1), {3});
    ASSERT_EQ(run([&] { return plate.SaveTokens(false, false); }), 0);
    played().tokens[900] = numberValue(3);
    tvl.script("write", 5);
    // The 0 has to be scripted because results are taken in call order; without it the first pass
    // would already be refused its group. The check afterwards gets a group again and finds 3
    // where 1 was saved.
    tvl.script("addGroup", 0);  // the first pass's group
    tvl.script("addGroup", 1);  // the retry gets none
    EXPECT_EQ(run([&] { return plate.RestoreAdjustables(false); }), 0);
    ASSERT_EQ(plate.Mismatched().size(), 1u);
    EXPECT_EQ(plate.Mismatched()[0].token, 900u);
    EXPECT_EQ(unrestoredText(), "900,");
}

// With no group for the check after the retries nothing tells whether the values arrived:
// every parameter still waiting is listed.
TEST_F(DownloadDataPlate, ParametersTheCheckCannotReadBackAreListed) {
    holds(900, numberValue(1), {3});
    holds(901, numberValue(2), {3});
    ASSERT_EQ(run([&] { return plate.SaveTokens(false, false); }), 0);
    for (int i = 0; i < 20; ++i) tvl.script("write", 5);
    tvl.script("addGroup", 0);  // the first pass
    tvl.script("addGroup", 0);  // one retry, which changes nothing
    tvl.script("addGroup", 1);  // the check
    EXPECT_EQ(run([&] { return plate.RestoreAdjustables(false); }), 0);
    // A retry that leaves the number of waiting parameters unchanged ends the retries, which gives
    // one group each for the first pass, the retry and the check. Token 900 is listed below
    // although the module still holds its saved value, because no comparison could be made.
    EXPECT_EQ(tvl.logOf("addGroup").size(), 3u);
    ASSERT_EQ(plate.Mismatched().size(), 2u);
    EXPECT_EQ(plate.Mismatched()[0].token, 900u);
    EXPECT_EQ(plate.Mismatched()[1].token, 901u);
    EXPECT_EQ(unrestoredText(), "900,901,");
}

TEST_F(DownloadDataPlate, ABlockingDependencyExcludesItsItem) {
    struct Row {
        const char* what;
        int32_t comType;
        bool blocking;
        bool excluded;
    };
    const Row rows[] = {
        {"blocking, type 1", 1, true, true},
        {"blocking, type 2", 2, true, true},
        {"blocking, another type", 3, true, false},
        {"not blocking", 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The played module lives through all rows, so the dependencies and usages of the row
        // before are removed by hand.
        played().dependencies.clear();
        played().usages.clear();
        holds(500, numberValue(1), {3});
        holds(501, numberValue(2), {3});
        played().dependencies[501] = {{row.comType, row.blocking, true}};
        CDataPlate fresh(communicator.get(), &feedback, nullptr, texts);
        ASSERT_EQ(run([&] { return fresh.SaveTokens(false, false); }), 0);
        EXPECT_EQ(run([&] { return fresh.RestoreAdjustables(false); }), 0);
        if (row.excluded) {
            // The retry meets the same dependency: the record stays marked.
            EXPECT_EQ(tokensOf("write 0x0 token "), (std::vector<uint32_t>{16, 17, 500}));
            // Records that were written leave the saved list, so only the excluded 501 remains in
            // it.
            ASSERT_EQ(fresh.SavedAdjustables().size(), 1u);
            EXPECT_EQ(fresh.SavedAdjustables()[0].token, 501u);
            EXPECT_EQ(fresh.SavedAdjustables()[0].status, CDataPlate::kBlockedByDependency);
        } else {
            // Nothing could be left out: no write at all.
            EXPECT_TRUE(tokensOf("write 0x0 token ").empty());
            // With no item to exclude, the attempt is given up for 500 and the serial numbers as
            // well, and the desired values are cleared once. The restore still returns 0.
            EXPECT_EQ(tvl.logOf("clearDesiredValues").size(), 1u);
        }
    }
}

TEST_F(DownloadDataPlate, AnExclusionDuringTheMandatoryRestoreMarksTheMandatoryRecord) {
    holds(600, numberValue(4), {29});
    holds(601, numberValue(5), {29});
    played().dependencies[601] = {{1, true, true}};
    run([&] {
        plate.SaveMandatorySaveRestoreTokens();
        return 0;
    });
    ASSERT_EQ(plate.SavedMandatory().size(), 2u);
    run([&] {
        plate.RestoreMandatorySaveRestoreTokens();
        return 0;
    });
    // No tokens 16 and 17 here: the mandatory restore does not send the serial numbers along. The
    // mandatory list also keeps its records after the restore, so both can still be checked for
    // their status.
    EXPECT_EQ(tokensOf("write 0x0 token "), std::vector<uint32_t>{600});
    EXPECT_EQ(plate.SavedMandatory()[1].status, CDataPlate::kBlockedByDependency);
    EXPECT_EQ(plate.SavedMandatory()[0].status, 0);
}

TEST_F(DownloadDataPlate, TheRetriesStopAfterTenPassesWhileTheCountKeepsChanging) {
    for (uint32_t token = 1; token <= 12; ++token) holds(token, numberValue(token), {16});
    ASSERT_EQ(run([&] { return plate.SaveTokens(false, false); }), 0);
    // The serial numbers go on; the first pass adds none; each retry adds one and fails the
    // rest.
    tvl.script("addItem", 0);
    tvl.script("addItem", 0);
    for (int i = 0; i < 12; ++i) tvl.script("addItem", 9);
    // Before retry number `pass`, 13 - pass parameters wait: one is accepted and 12 - pass fail.
    // Twelve retries are scripted although ten are expected, so it is the limit that stops them
    // and not the end of the script.
    for (int pass = 1; pass <= 12; ++pass) {
        tvl.script("addItem", 0);
        for (int i = 0; i < 12 - pass; ++i) tvl.script("addItem", 9);
    }
    EXPECT_EQ(run([&] { return plate.RestoreAdjustables(false); }), 0);
    // One group for the first pass, ten retries, one to verify what is left.
    EXPECT_EQ(tvl.logOf("addGroup").size(), 12u);
    // Two serial numbers from the first pass and one parameter from each of the ten retries; 2 of
    // the 12 parameters are never written.
    EXPECT_EQ(tokensOf("write 0x0 token ").size(), 2u + 10u);
    EXPECT_EQ(unrestoredText(), "");  // the two left hold their saved values
}

TEST_F(DownloadDataPlate, TheBlockingTableIsRestoredOnlyWhileItsSwitchIsSet) {
    // With usages 29 and 3 the token is both mandatory and adjustable, so all three restores below
    // come across it and each has to respect the switch.
    holds(CDataPlate::kBlockingTableToken, numberValue(7), {29, 3});
    for (bool cleared : {false, true}) {
        SCOPED_TRACE(cleared);
        CDataPlate fresh(communicator.get(), &feedback, nullptr, texts);
        if (cleared) fresh.ClearBlockingTableRestore();
        ASSERT_EQ(run([&] { return fresh.SaveTROVAMBlockingTable(); }), 0);
        // The switch does not affect saving: the value is read and kept in both rows, and only the
        // restores differ.
        EXPECT_EQ(fresh.BlockingTableValue(), 7);
        ASSERT_EQ(run([&] { return fresh.SaveTokens(false, false); }), 0);
        run([&] {
            fresh.SaveMandatorySaveRestoreTokens();
            return 0;
        });
        const std::vector<uint32_t> restored =
            cleared ? std::vector<uint32_t>{}
                    : std::vector<uint32_t>{CDataPlate::kBlockingTableToken};
        run([&] {
            fresh.RestoreMandatorySaveRestoreTokens();
            return 0;
        });
        EXPECT_EQ(tokensOf("write 0x0 token "), restored) << "mandatory";
        run([&] { return fresh.RestoreAdjustables(false); });
        // Counts this one token instead of comparing the whole list, because the adjustable
        // restore may also write the serial numbers.
        EXPECT_EQ(written().count(CDataPlate::kBlockingTableToken), restored.size())
            << "adjustables";
        run([&] { return fresh.RestoreTROVAMBlockingTable(); });
        EXPECT_EQ(tokensOf("write 0x0 token "), restored) << "table";
        if (!cleared) {
            EXPECT_EQ(written()[CDataPlate::kBlockingTableToken], "7");
        }
    }
}

}  // namespace
}  // namespace download::test
