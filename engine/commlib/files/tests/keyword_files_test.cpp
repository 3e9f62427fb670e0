// The keyword text files: protocol setups of the adapter file, the catalogue's lists, the
// Pombel module file's usages, and the Pombel token file as a language file; with the
// Filename rules each applies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commlib/adapter_file.h"
#include "commlib/catalog_file.h"
#include "commlib/pombel_module_file.h"
#include "commlib/pombel_token_file.h"
#include "files_fixture.h"
#include "stub_sources.h"
#include "tvldata/text_files.h"

namespace {

using commlib_files_test::FilesTest;
using commlib_files_test::nameOf;
using commlib_files_test::str;
using Strings = std::vector<std::string>;
using tvldata::KeywordText;

// Writes small keyword files into a scratch folder, opens them with the adapter, catalogue, module
// and token readers, and compares statuses, rows and names with what the text should yield. The
// usual path is put(), construction from the path, verify(), then lookups. The error reports are
// checked as closely as the statuses: taking them empties the capture, so a later check sees just
// what came after. Several tests hand in vectors or records that are already filled, to show that
// the readers clear old contents.
class CommlibTextKeywordFiles : public FilesTest {};

// The part of a setup that the adapter file can set, with a comparison, so that whole lists can be
// checked at once.
struct SetupFields {
    int32_t protocol;
    // Flags tell a given value from a default: 0x1 protocol, 0x2 channel, 0x4 PC baud rate, 0x8
    // adapter baud rate.
    uint16_t channel, flags;
    uint32_t pcBaud, adapterBaud;
    bool operator==(const SetupFields&) const = default;
};

// Keeps the row's order, so comparing the result also checks the order of the setups.
std::vector<SetupFields> setupsOf(const tvlAdapterRow& row) {
    std::vector<SetupFields> out;
    for (const tvlAdapterInfo& s : row.setups)
        out.push_back({s.protocol, s.channel, s.flags, s.pcBaudRate, s.adapterBaudRate});
    return out;
}

TEST_F(CommlibTextKeywordFiles, AdapterFileGivesOneSetupPerProtocolAndChannel) {
    // In adapter 4 the outer BaudRate is the PC side and the one inside DevProt the adapter side.
    // Protocol 0 has a block with channels 1 and 2 and becomes two setups; protocol 2 has no block
    // and becomes one, which makes three.
    const std::string path = put("dla.tvl", KeywordText()
                                                .param("Filename", "dla.tvl")
                                                .open("Adapters")
                                                .open("Adapter", 4)
                                                .param("Description", "bench adapter")
                                                .param("BaudRate", "9600")
                                                .param("DeviceProtocol", "0 2")
                                                .open("DevProt", 0)
                                                .param("BaudRate", "250000")
                                                .param("Channel", "1 2")
                                                .close()
                                                .close()
                                                .open("Adapter", 11)
                                                .param("DeviceProtocol", "2")
                                                .open("DevProt", 2)
                                                .close()
                                                .close()
                                                .open("Adapter", 3)  // no protocols
                                                .close()
                                                .close()
                                                .open("DeviceProtocols")
                                                .open("DevProt", 0)
                                                .param("Description", "J1939")
                                                .close()
                                                .close()
                                                .text());
    tvlAdapterFile f(str(path));
    ASSERT_EQ(f.verify(), TVL_NO_ERROR);
    // Adapter 3 counts as a row although it has no setups. The DevProt under DeviceProtocols
    // describes a protocol and adds neither a row nor a setup.
    ASSERT_EQ(f.numRows(), 3);
    // Flags of adapter 4: all four values are given for protocol 0, hence 0xF. Protocol 2 has just
    // itself and the outer baud rate, 0x1 + 0x4 = 0x5, and its channel and adapter rate stay 0.
    const struct {
        int32_t type;
        std::vector<SetupFields> setups;
    } rows[] = {
        {4,
         {{0, 1, 0xF, 9600, 250000}, {0, 2, 0xF, 9600, 250000}, {2, 0, 0x5, 9600, 0}}},
        {11, {{2, 0, 0x3, 0, 0}}},  // a DevProt block without Channel: channel 0, flagged
        {3, {}},
    };
    // Rows come in file order, 4, 11, 3, and are not sorted by adapter number.
    for (uint16_t i = 0; i < 3; ++i) {
        tvlAdapterRow row;
        ASSERT_EQ(f.copyRow(i, row), TVL_NO_ERROR);
        EXPECT_EQ(row.type, rows[i].type);
        EXPECT_EQ(setupsOf(row), rows[i].setups) << "adapter " << rows[i].type;
    }
    tvlAdapterRow row;
    EXPECT_EQ(f.copyRow(3, row), TVL_INV_INDEX);
    EXPECT_TRUE(reports_.take().empty());
}

TEST_F(CommlibTextKeywordFiles, CatalogueListsTypesWithLowerCasedFiles) {
    // Type 20 stands before type 7 to show that the list keeps the file's order. The upper-case
    // name carries a folder, which must survive the change to lower case.
    const std::string path = put("filectlg.tvl", KeywordText()
                                                     .param("Filename", "filectlg.tvl")
                                                     .open("ModuleTypes")
                                                     .open("ModuleType", 20)
                                                     .param("Description", "engine")
                                                     .param("ModuleFile", "M20\\CELECT.QZC")
                                                     .close()
                                                     .open("ModuleType", 7)
                                                     .param("ModuleFile", "m7.qzc")
                                                     .close()
                                                     .close()
                                                     .text());
    tvlCatalogFile f(str(path));
    ASSERT_EQ(f.verify(), TVL_NO_ERROR);
    // The simulator list starts with two entries, so the empty result further down proves that the
    // reader clears the vector and does not merely add nothing.
    std::vector<tvlCatalogEntry> modules, simulators(2);
    ASSERT_EQ(f.readModuleTypes(modules), TVL_NO_ERROR);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].type, 20);
    EXPECT_STREQ(modules[0].fileName.at(0), "m20\\celect.qzc");
    EXPECT_EQ(modules[1].type, 7);
    // The file gives no minimum version, which reads as 0.
    EXPECT_EQ(modules[1].minVersion, 0);
    EXPECT_EQ(f.readSimulatorTypes(simulators), TVL_NO_ERROR);  // no block: an empty list
    EXPECT_TRUE(simulators.empty());
}

// Each reader with a Filename in other case than its file's own name, and one naming another
// file.
TEST_F(CommlibTextKeywordFiles, FilenameMustNameTheFile) {
    // Builds a file whose one parameter is the Filename under test. Pombel files also get an empty
    // Tokens block, so that nothing but the name is left to object to.
    auto fileWith = [](const std::string& file, const std::string& filename) {
        KeywordText text;
        text.param("Filename", filename);
        if (file.ends_with(".pombel")) text.open("Tokens").close();
        return text.text();
    };
    // The adapter file and the catalogue compare names with case, the Pombel readers without. A
    // Pombel token file may also carry the general name tokens.pombel whatever its own name is; a
    // module file may not.
    const struct {
        const char* file;
        const char* filename;
        TVLStatus status;
        bool formatMessage;  // the Pombel readers add "Format error in text file"
    } rows[] = {
        {"dla.tvl", "DLA.TVL", TVL_FILE_FMT, false},
        {"filectlg.tvl", "FileCtlg.tvl", TVL_FILE_FMT, false},
        {"m20.pombel", "M20.POMBEL", TVL_NO_ERROR, false},
        {"token_fr.pombel", "Token_FR.pombel", TVL_NO_ERROR, false},
        {"token_fr.pombel", "TOKENS.POMBEL", TVL_NO_ERROR, false},  // the general file's name
        {"token_fr.pombel", "token_sp.pombel", TVL_FILE_FMT, true},
        {"m20.pombel", "tokens.pombel", TVL_FILE_FMT, true},  // only token files take it
    };
    for (const auto& r : rows) {
        // A std::string, so that the comparisons below look at the characters and not at the
        // addresses of two literals.
        const std::string name = r.file;
        const std::string path = put(name, fileWith(name, r.filename));
        TVLStatus status;
        // The readers are temporaries that end with their statement, so just the status is kept.
        // The reports outlast them in reports_.
        if (name == "dla.tvl") status = tvlAdapterFile(str(path)).verify();
        else if (name == "filectlg.tvl") status = tvlCatalogFile(str(path)).verify();
        else if (name == "m20.pombel") status = tvlPombelModuleFile(str(path)).verify();
        else status = tvlPombelTokenFile(str(path), nullptr, tvlString()).verify();
        EXPECT_EQ(status, r.status) << r.file << " " << r.filename;
        // The order matters: the name mismatch is reported first, then the Pombel readers' general
        // format error.
        Strings expected;
        if (r.status != TVL_NO_ERROR)
            expected.push_back(path + ": Parameter 'Filename=" + r.filename +
                               "' does not match file name");
        if (r.formatMessage) expected.push_back(path + ": Format error in text file");
        EXPECT_EQ(reports_.take(), expected) << r.file << " " << r.filename;
    }
    // Without a Filename at all: the Pombel readers say it is missing, the adapter file and the
    // catalogue that it does not match.
    const std::string path = put("token_en.pombel", KeywordText().open("Tokens").close().text());
    tvlPombelTokenFile f(str(path), nullptr, tvlString());
    EXPECT_EQ(f.verify(), TVL_FILE_FMT);
    EXPECT_EQ(reports_.take(), (Strings{path + ": Missing Filename parameter",
                                        path + ": Format error in text file"}));
    // A refused file offers no tokens, even though its Tokens block was well formed.
    EXPECT_EQ(f.numTokens(), 0);
    // Here an absent Filename is treated as an empty one, which is why the report reads
    // 'Filename=' with nothing behind it.
    const std::string adapters = put("dla.tvl", KeywordText().open("Adapters").close().text());
    EXPECT_EQ(tvlAdapterFile(str(adapters)).verify(), TVL_FILE_FMT);
    const std::string catalogue =
        put("filectlg.tvl", KeywordText().open("ModuleTypes").close().text());
    EXPECT_EQ(tvlCatalogFile(str(catalogue)).verify(), TVL_FILE_FMT);
    // Nothing was taken between the two readers, so both reports are here in the order of the
    // calls.
    EXPECT_EQ(reports_.take(),
              (Strings{adapters + ": Parameter 'Filename=' does not match file name",
                       catalogue + ": Parameter 'Filename=' does not match file name"}));
}

TEST_F(CommlibTextKeywordFiles, PombelModuleFileListsUsagesInAscendingOrder) {
    // Tokens and usages both stand in descending order, so that sorted results can be told from
    // results in file order.
    const std::string path = put("m20.pombel", KeywordText()
                                                   .param("Filename", "m20.pombel")
                                                   .param("LastModDate", "3/14/2004")
                                                   .param("Type", "20")
                                                   .open("Tokens")
                                                   .open("Token", 300)
                                                   .param("Name", "Boost pressure")
                                                   .param("Usage", "5 1")
                                                   .close()
                                                   .open("Token", 100)
                                                   .param("Usage", "1")
                                                   .close()
                                                   .close()
                                                   .text());
    tvlPombelModuleFile f(str(path));
    ASSERT_EQ(f.verify(), TVL_NO_ERROR);
    const tvlModuleFileInfo& info = f.fileInfo();
    // A flag is set for a parameter that is present. The file gives three, so an exact comparison
    // also shows that no other flag slips in.
    EXPECT_EQ(info.flags, tvlModuleFileInfo::kFileName | tvlModuleFileInfo::kLastModDate |
                              tvlModuleFileInfo::kModuleType);
    EXPECT_EQ(info.moduleType, 20);
    EXPECT_EQ(info.lastModDate.year, 2004);
    // Usage 1 is named by both tokens and counts once: the distinct usages are 1 and 5.
    ASSERT_EQ(f.numUsages(), 2);
    EXPECT_EQ(f.usageAt(0), 1);
    EXPECT_EQ(f.usageAt(1), 5);
    // Past the end the answer is 0, so the caller has to stay below numUsages().
    EXPECT_EQ(f.usageAt(2), 0);
    tvlPombelUsage usage;
    ASSERT_EQ(f.usageTokens(1, usage), TVL_NO_ERROR);
    EXPECT_EQ(usage.tokens, (std::vector<uint32_t>{300, 100}));  // file order
    // Usage 2 lies between the two that exist; the lookup needs an exact match.
    EXPECT_EQ(f.usageTokens(2, usage), TVL_NO_VAL);

    // Lookups in any order find every record, the cursor notwithstanding.
    tvlPombelTokenRecord record;
    // Token 300 is the first record and 100 the second, so the order 300, 100, 300 makes the
    // reader go forward and then back. Reading on from the last position alone would miss the
    // third lookup.
    ASSERT_EQ(f.tokenRecord(300, record), TVL_NO_ERROR);
    EXPECT_STREQ(record.name.at(0), "Boost pressure");
    EXPECT_EQ(record.usages, (std::vector<uint16_t>{5, 1}));
    ASSERT_EQ(f.tokenRecord(100, record), TVL_NO_ERROR);
    // The record still held the name and flags of token 300. Flags of exactly kUsages show that
    // they are set anew for each lookup, so a leftover name cannot pass for this token's.
    EXPECT_EQ(record.flags, tvlPombelTokenRecord::kUsages);
    ASSERT_EQ(f.tokenRecord(300, record), TVL_NO_ERROR);
    // An unknown token has its own status, unlike an unknown usage, which gives TVL_NO_VAL.
    EXPECT_EQ(f.tokenRecord(301, record), TVL_INV_TKN);
}

TEST_F(CommlibTextKeywordFiles, PombelModuleFileStopsPastTheLargestUsage) {
    KeywordText text;
    text.param("Filename", "big.pombel").open("Tokens");
    // 65536 tokens share usage 3, one more than a 16-bit count can hold. The counter has 32 bits
    // because a 16-bit one would wrap to 0 and the loop would not end.
    for (uint32_t t = 1; t <= 0x10000; ++t) text.open("Token", long(t)).param("Usage", "3").close();
    const std::string path = put("big.pombel", text.close().text());
    tvlPombelModuleFile f(str(path));
    EXPECT_EQ(f.verify(), TVL_MEM_ERR);
    // The list is dropped as a whole: not even a shortened usage 3 is offered.
    EXPECT_EQ(f.numUsages(), 0);
}

TEST_F(CommlibTextKeywordFiles, PombelTokenFileTakesItsLanguageFromItsName) {
    // The Filename parameter is the same in all these files, so the differing language can only
    // come from the name on disk. The general file counts as English, 9, and an ending that is not
    // known, such as de, gives 0.
    const struct {
        const char* file;
        uint16_t language;
    } rows[] = {{"tokens.pombel", 9}, {"token_en.pombel", 9}, {"token_fr.pombel", 12},
                {"token_sp.pombel", 10}, {"token_fi.pombel", 11}, {"token_de.pombel", 0}};
    for (const auto& r : rows) {
        const std::string path = put(r.file, KeywordText()
                                                 .param("Filename", "tokens.pombel")
                                                 .param("LastModDate", "1/2/2003")
                                                 .open("Tokens")
                                                 .close()
                                                 .text());
        tvlPombelTokenFile f(str(path), nullptr, tvlString());
        ASSERT_EQ(f.verify(), TVL_NO_ERROR) << r.file;
        const tvlTextFileInfo& info = f.fileInfo();
        EXPECT_EQ(info.language, r.language) << r.file;
        // With language 0 the language flag stays clear, so a reader of the info can tell
        // "unknown" from a real language.
        EXPECT_EQ(info.flags, (r.language != 0 ? tvlTextFileInfo::kLanguage : 0) |
                                  tvlTextFileInfo::kFileName | tvlTextFileInfo::kLastModDate)
            << r.file;
    }
}

TEST_F(CommlibTextKeywordFiles, PombelTokenFileAnswersNames) {
    put("m20.pombel", KeywordText()
                          .param("Filename", "m20.pombel")
                          .open("Tokens")
                          .open("Token", 1001)
                          .param("Name", "Module speed")
                          .close()
                          .open("Token", 1002)  // no name: the token file's answers
                          .close()
                          .close()
                          .text());
    const std::string path = put("token_en.pombel", KeywordText()
                                                        .param("Filename", "token_en.pombel")
                                                        .open("Tokens")
                                                        .open("Token", 1002)
                                                        .param("Name", "Coolant")
                                                        .close()
                                                        .open("Token", 1001)
                                                        .param("Name", "Engine speed")
                                                        .close()
                                                        .open("Token", 1003)
                                                        .close()
                                                        .close()
                                                        .text());
    commlib_files_test::StubCatalog catalogue;
    // The catalogue names the compiled file. Its folder is dropped and its ending replaced, so
    // this entry leads to m20.pombel in the folder handed to the reader.
    catalogue.modules[20] = "MODS\\M20.QZC";
    catalogue.modules[30] = "m30.qzc";  // its Pombel file is missing
    // Joining with an empty name leaves a separator at the end of the folder, so that a file name
    // can be put straight behind it.
    tvlPombelTokenFile f(str(path), &catalogue, str((dir_ / "").string()));
    ASSERT_EQ(f.verify(), TVL_NO_ERROR);
    // A module's own name wins: 1001 in module 20 is "Module speed". 1002 has no name there and
    // falls back to the token file, as do types 30, whose file is absent, and 99, which the
    // catalogue lacks. Type 99 causes no report.
    const struct {
        uint32_t token;
        uint16_t moduleType;
        const char* name;
    } tokens[] = {
        {1001, 0, "Engine speed"}, {1001, 20, "Module speed"}, {1002, 20, "Coolant"},
        {1001, 30, "Engine speed"}, {1001, 99, "Engine speed"}, {1003, 0, "<none>"},
        {4711, 0, "<none>"},
    };
    for (const auto& t : tokens)
        EXPECT_EQ(nameOf(f.getTokenName(t.token, t.moduleType)), t.name)
            << t.token << "/" << t.moduleType;
    EXPECT_EQ(reports_.take(),
              (Strings{(dir_ / "m30.pombel").string() + ": File not found"}));  // opened once

    EXPECT_EQ(nameOf(f.getLanguageName(9)), "English");
    EXPECT_EQ(nameOf(f.getLanguageName(8)), "");
    EXPECT_EQ(nameOf(f.getArrayName(1001, 3)), "Coolant level fault history");
    EXPECT_EQ(nameOf(f.getArrayName(20, 0)), "");
    EXPECT_EQ(nameOf(f.getAdapterName(TVL_DLA_TESK)), "TVL_DLA_TESK");
    EXPECT_EQ(nameOf(f.getAdapterName(TVLDlaType(11))), "");
    EXPECT_EQ(nameOf(f.getDevProtName(TVL_PROT_J1708)), "TVL_PROT_J1708");
    // Without set data the count has nothing to count and answers the same as the name.
    EXPECT_EQ(nameOf(f.getSetCount(2)), nameOf(f.getSetName(2)));
    EXPECT_EQ(nameOf(f.getDetectRuleName(1)), "<none>");
    EXPECT_EQ(nameOf(f.getFeatureName(1, 0)), "<none>");
    EXPECT_EQ(nameOf(f.getJ1587MIDName(128)), "<none>");
    commlib_files_test::StubTokenFile tokenFile;
    EXPECT_EQ(f.checkTokenSource(tokenFile), TVL_NO_ERROR);
}

TEST_F(CommlibTextKeywordFiles, FailedFilesKeepTheirStatusAndOfferNothing) {
    const std::string broken = put("dla.tvl", "Filename = dla.tvl\nAdapters {\n");
    tvlAdapterFile adapters(str(broken));
    EXPECT_EQ(adapters.verify(), TVL_FILE_FMT);
    EXPECT_EQ(adapters.numRows(), 0);
    EXPECT_EQ(reports_.take(), Strings{broken + ": 3: Syntax error"});

    const std::string missing = (dir_ / "token_en.pombel").string();
    tvlPombelTokenFile tokens(str(missing), nullptr, tvlString());
    EXPECT_EQ(tokens.verify(), TVL_NO_FILE);
    EXPECT_EQ(nameOf(tokens.getTokenName(1, 0)), "<none>");
    EXPECT_EQ(reports_.take(), Strings{missing + ": File not found"});

    // Filled beforehand to show that a failed read also clears the list, so old entries cannot
    // pass for the catalogue's.
    std::vector<tvlCatalogEntry> entries(3);
    tvlCatalogFile catalogue(str((dir_ / "filectlg.tvl").string()));
    // There is no verify() before this call: the read itself hands on the status of the file.
    EXPECT_EQ(catalogue.readModuleTypes(entries), TVL_NO_FILE);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
