// The compiled token file: both formats, its sources, and the faults that make it refuse a
// file.
#include <gtest/gtest.h>

#include "commlib/element.h"
#include "commlib/token_file.h"
#include "files_fixture.h"
#include "tvldata/compiled_files.h"
#include "tvldata/elements.h"
#include "tvldata/text_files.h"

namespace {

using namespace commlib_files_test;
using tvldata::KeywordText;
using tvldata::TokenFile;

// A format-1 token file with three tokens, two rules and one attempt.
TokenFile smallTokenFile() {
    TokenFile t;
    // The blanks around the build text are deliberate: Format1AnswersEverySource expects "build
    // 7.1" without them.
    t.header = tvldata::fileHeader("tokens", "  build 7.1  ");
    t.fileVersion = 5;
    t.lastModDate = {1, 2, 2003};
    t.elements = {tvldata::uint16Constant(2, 0x1234), tvldata::uint16Constant(2, 0x0042)};
    // Rules name their elements counting from 1. Key 9 is the second rule, which names element 2,
    // so its value is 0x0042; key 7 leads to element 1 and 0x1234.
    t.ruleElements = {1, 2};
    t.ruleKeys = {7, 9};
    // Steps begin with a rule key, and 9 and 7 both stand in ruleKeys. A key outside that list,
    // such as 8, makes the reader refuse the whole file.
    t.attempts = {{0xFFFF, 0xFFFF, {{9, 0x80, 1, 2}}}, {4, 0, {{7, 0, 0, 0}}}};
    t.tokens = {{1001, 2, 0, 1, 7, 0, 3}, {1004, 0x18, 20, 0, 0, 5, 0}, {1007, 0x19, 32, 2, 9, 4, 6}};
    t.languages = {{9, "names_en.txt", 1}};
    t.modules = {{20, "m20.qzc", 2}};
    t.simulators = {{3, "s3.qzc", 0}};
    // The first number flags which of the others count. 0x0F covers protocol, channel and both
    // baud rates; 0x30 covers the memory and port addresses, so the protocol 0 stored in the
    // second setup is not an answer.
    t.adapters = {{4, {{0x0F, 2, 1, 9600, 250000, 0, 0}, {0x30, 0, 0, 0, 0, 0x3F8, 7}}}};
    tvldata::DLInfo dl;
    // Three bits for the three fields set below. The protocol is left out, and the reader must
    // answer TVL_PROT_NONE for it.
    dl.flags = 0x61;
    dl.adapter = 4;
    dl.timeout = 250;
    dl.tries = 3;
    t.dlInfo = {dl};
    return t;
}

class CommlibCompiledTokenFile : public FilesTest {
  protected:
    // Writes the file under the given name and lets tvlHasTextHeader choose the constructor's
    // second argument. The default name has to stay the one in the file's Filename, since format 1
    // compares the two with case.
    std::unique_ptr<tvlQzCTokenFile> open(const TokenFile& t, const std::string& name = "tokens.qzc") {
        const std::string path = put(name, t.bytes());
        return std::make_unique<tvlQzCTokenFile>(str(path), tvlHasTextHeader(str(path)));
    }
};

TEST_F(CommlibCompiledTokenFile, Format1AnswersEverySource) {
    const TokenFile t = smallTokenFile();
    auto f = open(t);
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    EXPECT_TRUE(reports_.take().empty());

    const tvlTokenFileInfo& info = f->fileInfo();
    EXPECT_STREQ(info.buildText.at(0), "build 7.1");
    EXPECT_EQ(info.formatVersion.major, 1);
    EXPECT_EQ(info.fileVersion, 5);
    EXPECT_STREQ(info.lastModDate.asText().at(0), "January 2, 2003");

    // The third token's record lies at the first record + 20.
    tvlTokenInfo token;
    ASSERT_EQ(f->readToken(1007, token), TVL_NO_ERROR);
    EXPECT_EQ(token.typeByte, 0x19);
    // The stored size counts for binary and text tokens: type byte 0x19 with 32 gives a 32-byte
    // binary, and 0x18 with 20 gives a text of 20.
    EXPECT_EQ(token.type, tvlTypeSize(TVL_BINARY, 32));
    EXPECT_EQ(token.decimalPlaces, 2);
    EXPECT_EQ(token.units, 9);
    EXPECT_EQ(token.valueSet, 4);
    EXPECT_EQ(token.unitsFamily, 6);
    ASSERT_EQ(f->readToken(1004, token), TVL_NO_ERROR);
    EXPECT_EQ(token.type, tvlTypeSize(TVL_TEXT, 20));
    ASSERT_EQ(f->readToken(1001, token), TVL_NO_ERROR);
    EXPECT_EQ(token.type, tvlTypeSize(TVL_USHORT));  // a number's stored size does not count
    // 1002 lies between the stored 1001 and 1004, so a search that settles for the nearest token
    // would show up here.
    EXPECT_EQ(f->readToken(1002, token), TVL_NO_VAL);
    EXPECT_EQ(f->numTokens(), 3);
    EXPECT_EQ(f->tokenAt(2), 1007u);
    // Index 3 equals the count. Positions past the end answer 0, not an error, so callers must
    // compare with numTokens() to tell the two apart.
    EXPECT_EQ(f->tokenAt(3), 0u);
    EXPECT_TRUE(f->hasToken(1004));

    // Attempts: 0xFFFF keeps any adapter and any protocol.
    ASSERT_EQ(f->numAttempts(), 2);
    const tvlDetectAttempt any = f->getAttempt(0);
    EXPECT_EQ(any.adapter, TVL_DLA_ANY);
    EXPECT_EQ(any.protocol, TVL_PROT_NONE);
    ASSERT_EQ(any.steps.size(), 1u);
    EXPECT_EQ(any.steps[0].ruleKey, 9);
    EXPECT_EQ(any.steps[0].address, 0x80u);
    EXPECT_EQ(f->getAttempt(1).adapter, 4);
    // Protocol 0 is a real protocol. It must not be folded into TVL_PROT_NONE, which stands for a
    // stored 0xFFFF.
    EXPECT_EQ(f->getAttempt(1).protocol, 0);
    EXPECT_TRUE(f->getAttempt(2).steps.empty());
    EXPECT_EQ(f->ruleKeyAt(1), 9);
    EXPECT_TRUE(f->hasRule(7));
    EXPECT_FALSE(f->hasRule(8));

    tvlCatalogEntry entry;
    ASSERT_EQ(f->findModule(20, entry), TVL_NO_ERROR);
    EXPECT_STREQ(entry.fileName.at(0), "m20.qzc");
    EXPECT_EQ(entry.minVersion, 2);
    EXPECT_EQ(f->findModule(21, entry), TVL_NO_VAL);
    EXPECT_EQ(f->languageAt(0), 9);
    EXPECT_EQ(f->simulatorAt(0), 3);

    tvlAdapterInfo setup;
    ASSERT_EQ(f->numSetups(4), 2);
    ASSERT_EQ(f->getSetup(4, 0, setup), TVL_NO_ERROR);
    EXPECT_EQ(setup.protocol, 2);
    EXPECT_EQ(setup.channel, 1);
    EXPECT_EQ(setup.pcBaudRate, 9600u);
    EXPECT_EQ(setup.adapterBaudRate, 250000u);
    ASSERT_EQ(f->getSetup(4, 1, setup), TVL_NO_ERROR);
    EXPECT_EQ(setup.memoryAddress, 0x3F8u);
    EXPECT_EQ(setup.portAddress, 7u);
    // The record holds 0 here, but its flags 0x30 lack bit 0x01, so the protocol counts as not
    // given.
    EXPECT_EQ(setup.protocol, TVL_PROT_NONE);
    // A setup index past the end and an unknown adapter give the same status; numSetups() is what
    // tells how far the index may run.
    EXPECT_EQ(f->getSetup(4, 2, setup), TVL_NO_VAL);
    EXPECT_EQ(f->getSetup(5, 0, setup), TVL_NO_VAL);

    ASSERT_EQ(f->numDLInfo(), 1);
    const tvlDLInfo dl = f->getDLInfo(0);
    EXPECT_EQ(dl.adapter, 4);
    EXPECT_EQ(dl.protocol, TVL_PROT_NONE);
    EXPECT_EQ(dl.timeout, 250);
    EXPECT_EQ(dl.tries, 3);
    EXPECT_EQ(f->getDLInfo(1).adapter, TVL_DLA_ANY);
}

TEST_F(CommlibCompiledTokenFile, Format0TakesCatalogueAndAdaptersFromTheTextFiles) {
    TokenFile t = smallTokenFile();
    // Without the text header and with this flag word the file reads as format 0. Bit 0x0001 stays
    // set, so a Filename is still stored and the wrong name below is really put to the test.
    t.header.clear();
    t.flagWords = {0x0005};
    t.fileName = "whatever.QZC";  // format 0 does not check the name
    // Both text files go into the token file's own folder before it is opened, as the format 0
    // reader looks for its catalogue and adapters there.
    put("filectlg.tvl", KeywordText()
                            .param("Filename", "filectlg.tvl")
                            .open("ModuleTypes")
                            .open("ModuleType", 20)
                            .param("ModuleFile", "m20.qzc")
                            .close()
                            .close()
                            .text());
    put("dla.tvl", KeywordText()
                       .param("Filename", "dla.tvl")
                       .open("Adapters")
                       .open("Adapter", 4)
                       .param("BaudRate", "9600")
                       .param("DeviceProtocol", "0")
                       .close()
                       .close()
                       .text());
    auto f = open(t);
    ASSERT_EQ(f->status(), TVL_NO_ERROR) << testing::PrintToString(reports_.take());
    EXPECT_EQ(f->fileInfo().formatVersion.major, 0);
    // The catalogue written above has no language block and none of these four files exists, so
    // the list has to come from the reader itself.
    const struct {
        uint16_t type;
        const char* file;
    } languages[] = {{9, "token_en.pombel"}, {10, "token_sp.pombel"}, {11, "token_fi.pombel"},
                     {12, "token_fr.pombel"}};
    ASSERT_EQ(f->numLanguages(), 4);
    for (const auto& l : languages) {
        tvlCatalogEntry entry;
        ASSERT_EQ(f->findLanguage(l.type, entry), TVL_NO_ERROR);
        EXPECT_STREQ(entry.fileName.at(0), l.file);
        EXPECT_EQ(entry.minVersion, 0);
    }
    EXPECT_TRUE(f->hasModule(20));
    EXPECT_EQ(f->numSimulators(), 0);
    // smallTokenFile() gives adapter 4 two setups and dla.tvl gives it one, so the count shows
    // which source answered. The simulator count does the same: one in the token file's data, none
    // in the catalogue.
    EXPECT_EQ(f->numSetups(4), 1);
    EXPECT_EQ(f->numAttempts(), 0);
    EXPECT_EQ(f->numDLInfo(), 0);
    EXPECT_EQ(f->ruleKeyAt(0), -1);  // format 0 has no rule keys
    tvlTokenInfo token;
    EXPECT_EQ(f->readToken(1007, token), TVL_NO_ERROR);
}

TEST_F(CommlibCompiledTokenFile, ContinuationWordsChangeNothing) {
    TokenFile t = smallTokenFile();
    // Bit 0x8000 says that another flag word follows: 0x8C05 and 0x8000 carry it, 0x0001 ends the
    // run. Were the words miscounted, all that follows would be read from the wrong place, which
    // the version and token count would show.
    t.flagWords = {0x8C05, 0x8000, 0x0001};
    auto f = open(t);
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    EXPECT_EQ(f->fileInfo().fileVersion, 5);
    EXPECT_EQ(f->numTokens(), 3);
}

TEST_F(CommlibCompiledTokenFile, RefusesFaultyFiles) {
    const std::string errorText = ": Error in binary file (may be incorrect version)";
    struct Case {
        const char* what;
        // Changes the contents before they are turned into bytes. It is null for the two cases
        // that damage the finished bytes instead.
        void (*breakIt)(TokenFile&);
        TVLStatus status;
        std::vector<std::string> reports;  // after the path
    } cases[] = {
        {"format 1.0", [](TokenFile&) {}, TVL_NO_ERROR, {}},
        {"format 0.0", [](TokenFile& t) { t.formatMajor = 0; }, TVL_NO_ERROR, {}},
        {"format 1.1", [](TokenFile& t) { t.formatMinor = 1; }, TVL_FILE_FMT,
         {": Unsupported token file format [1.1]", errorText}},
        {"name differs in case", [](TokenFile& t) { t.fileName = "Tokens.qzc"; }, TVL_FILE_FMT,
         {": Parameter 'Filename=Tokens.qzc' does not match file name", errorText}},
        {"no Filename", [](TokenFile& t) { t.flagWords = {0x0C04}; }, TVL_FILE_FMT,
         {": Missing Filename parameter", errorText}},
        {"unknown rule key", [](TokenFile& t) { t.attempts[1].steps.push_back({8, 0, 0, 0}); },
         TVL_FILE_FMT, {": Attempt #2 has invalid rule number 8", errorText}},
        {"truncated", nullptr, TVL_FILE_FMT, {}},
        {"flipped byte", nullptr, TVL_FILE_CRC, {": Failed CRC check"}},
    };
    for (const Case& c : cases) {
        TokenFile t = smallTokenFile();
        std::string bytes;
        if (c.breakIt != nullptr) {
            c.breakIt(t);
            bytes = t.bytes();
        } else if (std::string(c.what) == "truncated") {
            bytes = t.bytes();
            // Where the reader first notices the cut is left open, so this case asks for the
            // status and at least one report, not for exact texts.
            bytes.resize(bytes.size() - 30);
        } else {
            bytes = t.bytes();
            bytes[t.firstTokenRecord() + 3] ^= 0x40;  // a token's units: read only on demand
        }
        const std::string path = put("tokens.qzc", bytes);
        // The second argument is fixed at 1, unlike in open(), because all these files keep their
        // text header, the one of format 0.0 included.
        tvlQzCTokenFile f(str(path), 1);
        EXPECT_EQ(f.status(), c.status) << c.what;
        std::vector<std::string> expected;
        for (const std::string& r : c.reports) expected.push_back(path + r);
        // Taking the reports also empties the capture, so they are taken once and kept for
        // whichever comparison applies.
        const auto reports = reports_.take();
        if (std::string(c.what) == "truncated")
            EXPECT_FALSE(reports.empty()) << c.what;
        else
            EXPECT_EQ(reports, expected) << c.what;
    }
}

// Takes the rule's expression: the value of its root element.
class RuleProbe : public tvlRuleEvaluator {
  public:
    tvlMARBELStore& store() override { return store_; }
    TVLStatus evaluate(tvlMARBELElem& rule) override {
        // Copies the number out, so the tests need not rely on the element after the call.
        value = rule.value().asUint16();
        return TVL_NO_ERROR;
    }
    // Keeps the last rule's value. A lookup that finds no rule leaves it as it was, so check the
    // status before trusting it.
    uint16_t value = 0;

  private:
    tvlMARBELStore store_;
};

TEST_F(CommlibCompiledTokenFile, EvaluateRuleLoadsTheRuleByKeyOrIndex) {
    auto f = open(smallTokenFile());
    ASSERT_EQ(f->status(), TVL_NO_ERROR);
    RuleProbe probe;
    // The key decides and the index is ignored: key 9 is the rule at index 1, while index 0 would
    // have given 0x1234.
    EXPECT_EQ(f->evaluateRule(probe, 9, 0), TVL_NO_ERROR);
    EXPECT_EQ(probe.value, 0x0042);
    EXPECT_EQ(f->evaluateRule(probe, -1, 0), TVL_NO_ERROR);
    EXPECT_EQ(probe.value, 0x1234);
    // Index 0 is valid here, yet an unknown key does not fall back on it. The index counts when
    // the key is -1.
    EXPECT_EQ(f->evaluateRule(probe, 8, 0), TVL_NO_VAL);
    EXPECT_EQ(f->evaluateRule(probe, -1, 2), TVL_NO_VAL);
}

}  // namespace
