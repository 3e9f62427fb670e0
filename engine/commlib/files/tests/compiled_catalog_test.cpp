// The file catalogue over module, simulator and language files, and the generated data set
// opened end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include "commlib/file_catalog.h"
#include "commlib/token_file.h"
#include "files_fixture.h"
#include "stub_sources.h"
#include "tvldata/compiled_files.h"
#include "tvldata/text_files.h"

namespace {

using namespace commlib_files_test;
using tvldata::ModuleFile;

// Checks that a file catalogue turns a type or language number into an open module, simulator or
// language file, and turns down files that break what the catalogue entry promised. Each test
// writes files into the fixture's directory, ties their names to numbers and asks a tvlFileCatalog
// to open them. A refused file comes back as a null pointer, and the reason is read from
// reports_.take(), which also empties the collected reports for the next check. The last test
// takes the names from a generated token file instead of the stub.
class CommlibCompiledCatalog : public FilesTest {
  protected:
    // A small module file of that type, with or without header.
    void putModule(const std::string& name, uint16_t type, bool header = true) {
        ModuleFile m;
        if (header) m.header = tvldata::fileHeader("module", name);
        m.fileName = name;
        m.moduleType = type;
        put(name, m.bytes());
        catalogue_.modules[type] = name;
    }

    std::vector<uint16_t> moduleTypes(const tvlFileCatalog& c) {
        std::vector<uint16_t> types;
        for (const auto& f : c.moduleFiles()) types.push_back(f->fileInfo().moduleType);
        return types;
    }

    // The slash at the end is needed because the catalogue puts the file name straight behind this
    // text, as the expected reports show.
    tvlString dataPath() { return str(dir_.path().string() + "/"); }

    // Handed to the catalogues by address. As a member it outlives the local tvlFileCatalog of
    // each test that uses it.
    StubCatalog catalogue_;
};

TEST_F(CommlibCompiledCatalog, EvictsTheLastFileOfTheKindBeingOpened) {
    for (uint16_t type : {20, 21, 22}) putModule("m" + std::to_string(type) + ".qzc", type);
    ModuleFile simulator;
    simulator.fileName = "s3.qzc";
    simulator.moduleType = 90;
    put("s3.qzc", simulator.bytes());
    catalogue_.simulators[3] = "s3.qzc";
    tvlFileCatalog c(&catalogue_, dataPath(), nullptr);
    c.setOpenFileLimit(3);

    tvlModuleSource* m20 = c.openModuleFile(20);
    ASSERT_NE(m20, nullptr);
    ASSERT_NE(c.openModuleFile(21), nullptr);
    ASSERT_NE(c.openSimulatorFile(3), nullptr);
    EXPECT_EQ(c.openModuleFile(20), m20);  // reused, and moved to the front
    // A newly opened file goes to the end of the list and moves forward when it is asked for
    // again, so the order is not simply oldest first. Here 20 leads because it was reused.
    EXPECT_EQ(moduleTypes(c), std::vector<uint16_t>({20, 21}));
    // Modules 20 and 21 and simulator 3 fill the limit of 3. Room for the fourth file comes from
    // the module list, so the simulator file stays open.
    ASSERT_NE(c.openModuleFile(22), nullptr);  // 21 stood last
    EXPECT_EQ(moduleTypes(c), std::vector<uint16_t>({20, 22}));
    EXPECT_EQ(c.simulatorFiles().size(), 1u);
    ASSERT_NE(c.openModuleFile(21), nullptr);  // the newest, 22, stood last
    EXPECT_EQ(moduleTypes(c), std::vector<uint16_t>({20, 21}));
    EXPECT_TRUE(reports_.take().empty());

    c.setOpenFileLimit(2);  // below the three open: all go
    EXPECT_EQ(c.openFileCount(), 0);
    c.setOpenFileLimit(0);
    for (uint16_t type : {20, 21, 22}) ASSERT_NE(c.openModuleFile(type), nullptr);
    ASSERT_NE(c.openSimulatorFile(3), nullptr);
    EXPECT_EQ(c.openFileCount(), 4);  // no limit
    c.setOpenFileLimit(0);            // 0 lies below any count: all go
    EXPECT_EQ(c.openFileCount(), 0);
}

TEST_F(CommlibCompiledCatalog, ChecksWhatTheCatalogPromised) {
    putModule("m20.qzc", 20, false);  // no header: probed, read without one
    putModule("m12.qzc", 12);
    catalogue_.modules[14] = "m12.qzc";
    catalogue_.modules[15] = "missing.qzc";
    // These four names could lead out of the data folder: a backslash path, a leading slash, a
    // step up behind a sub-folder and a drive letter.
    catalogue_.modules[16] = "..\\x.qzc";
    catalogue_.modules[17] = "/x.qzc";
    catalogue_.modules[18] = "sub/../../x.qzc";
    catalogue_.modules[19] = "c:x.qzc";
    std::filesystem::create_directory(dir_ / "sub");
    ModuleFile nested;
    // The embedded name carries no folder, though the catalogue entry does: it has to match the
    // last part of the path.
    nested.fileName = "m30.qzc";
    nested.moduleType = 30;
    put("sub/m30.qzc", nested.bytes());
    catalogue_.modules[30] = "sub/m30.qzc";
    tvlFileCatalog c(&catalogue_, dataPath(), nullptr);
    c.setOpenFileLimit(3);

    EXPECT_NE(c.openModuleFile(20), nullptr);
    EXPECT_NE(c.openModuleFile(30), nullptr);  // sub-folders stay allowed
    EXPECT_TRUE(reports_.take().empty());

    const std::string dir = dir_.path().string() + "/";
    // Reports are compared whole and in order. The missing file gives three lines and ends in code
    // 27, while the four refused paths give a single line with code 23 and no "File not found".
    const struct {
        uint16_t type;
        std::vector<std::string> reports;
    } refused[] = {
        {14, {dir + "m12.qzc: Embedded module type [12] does not match catalog [14]"}},
        {15, {dir + "missing.qzc: File not found", dir + "missing.qzc: File not found",
              "Could not open module file " + dir + "missing.qzc [27]"}},
        {16, {"Could not open module file " + dir + "..\\x.qzc [23]"}},
        {17, {"Could not open module file " + dir + "/x.qzc [23]"}},
        {18, {"Could not open module file " + dir + "sub/../../x.qzc [23]"}},
        {19, {"Could not open module file " + dir + "c:x.qzc [23]"}},
        {40, {"Module type 40 not found in file catalog"}},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(c.openModuleFile(r.type), nullptr) << r.type;
        EXPECT_EQ(reports_.take(), r.reports) << r.type;
        // A refusal must neither leave the refused file in the list nor close the two good ones.
        EXPECT_EQ(moduleTypes(c), std::vector<uint16_t>({20, 30})) << r.type;
    }

    // A catalogue entry asking for a later file version.
    struct : StubCatalog {
        // Answers any type with m20.qzc and echoes the type asked for, so the type check passes
        // for 20 and the minimum version decides: the file says 1, the entry wants 2.
        TVLStatus findModule(uint16_t type, tvlCatalogEntry& entry) const override {
            entry.type = type;
            entry.fileName = str("m20.qzc");
            entry.minVersion = 2;
            return TVL_NO_ERROR;
        }
    } newer;
    tvlFileCatalog versioned(&newer, dataPath(), nullptr);
    EXPECT_EQ(versioned.openModuleFile(20), nullptr);
    EXPECT_EQ(reports_.take(), std::vector<std::string>(
                                   {dir + "m20.qzc: File version [1] is older than minimum version [2]"}));
    EXPECT_EQ(tvlFileCatalog(nullptr, dataPath(), nullptr).openModuleFile(20), nullptr);
}

TEST_F(CommlibCompiledCatalog, OpensLanguageFilesByTheirExtension) {
    put("names_en.txt", tvldata::namesFile("names_en.txt", 20));
    put("token_fr.pombel", tvldata::KeywordText()
                               .param("Filename", "token_fr.pombel")
                               .open("Tokens")
                               .open("Token", 1000)
                               .param("Name", "Regime")
                               .close()
                               .close()
                               .text());
    put("fr.txt", tvldata::namesFile("fr.txt", 5));  // says it is language 9
    catalogue_.languages = {{9, "names_en.txt"}, {12, "token_fr.pombel"}, {13, "fr.txt"}};
    tvlFileCatalog c(&catalogue_, dataPath(), nullptr);
    c.setOpenFileLimit(3);

    tvlEntityNameSource* english = c.openLanguageFile(9);
    ASSERT_NE(english, nullptr);
    EXPECT_NE(dynamic_cast<tvlNamesFile*>(english), nullptr);
    tvlEntityNameSource* french = c.openLanguageFile(12);
    ASSERT_NE(french, nullptr);
    EXPECT_NE(dynamic_cast<tvlPombelTokenFile*>(french), nullptr);
    EXPECT_STREQ(french->getTokenName(1000, 0).asText(), "Regime");
    EXPECT_EQ(c.openLanguageFile(12), french);
    EXPECT_EQ(c.openLanguageFile(9), english);
    EXPECT_EQ(c.openLanguageFile(13), nullptr);
    // No entry exists for 14. That gives null without a report, so the single line expected below
    // belongs to 13.
    EXPECT_EQ(c.openLanguageFile(14), nullptr);
    EXPECT_EQ(reports_.take(), std::vector<std::string>(
                                   {dir_.path().string() + "/fr.txt: Embedded language [9] does not match catalog [13]"}));
}

TEST_F(CommlibCompiledCatalog, TheGeneratedDataSetOpensEndToEnd) {
    ASSERT_TRUE(tvldata::writeDataSet(dir_.path().string(), 4000));
    const tvlString tokensPath = str((dir_ / "tokens.qzc").string());
    tvlQzCTokenFile tokens(tokensPath, tvlHasTextHeader(tokensPath));
    ASSERT_EQ(tokens.status(), TVL_NO_ERROR) << testing::PrintToString(reports_.take());
    EXPECT_EQ(tokens.numTokens(), 4000);
    EXPECT_GE(tokens.numModules(), 4);
    EXPECT_EQ(tokens.numSimulators(), 2);

    // The token file serves both as catalogue and as token source. It is declared first, so it is
    // destroyed after the catalogue that points to it.
    tvlFileCatalog c(&tokens, dataPath(), &tokens);
    c.setOpenFileLimit(3);
    for (uint16_t i = 0; i < tokens.numModules(); ++i) {
        // With at least four modules and a limit of 3, later passes close files opened earlier, so
        // m is used within its own pass and not kept.
        tvlModuleSource* m = c.openModuleFile(tokens.moduleAt(i));
        ASSERT_NE(m, nullptr) << tokens.moduleAt(i);
        EXPECT_GT(m->numTokens(0), 1000);
        EXPECT_GT(m->numInternalTokens(), 0);
        EXPECT_GT(m->numFeatures(), 0);
        for (uint16_t a = 0; a < m->numArrays(); ++a) {
            tvlArrayInfo array;
            EXPECT_EQ(m->getArrayInfo(array, m->arrayAt(a)), TVL_NO_ERROR);
        }
        // With more than 1000 tokens, steps of 97 still read at least 11 records, at positions 0
        // to 970.
        for (uint16_t k = 0; k < m->numTokens(0); k += 97) {
            tvlModuleTokenInfo info;
            EXPECT_EQ(m->getTokenInfo(info, m->tokenAt(k, 0), 0), TVL_NO_ERROR);
        }
        for (uint16_t t = 0; t < m->numTables(); ++t) {
            tvlModuleTable table;
            EXPECT_EQ(m->lookupTable(table, m->tableAt(t)), TVL_NO_ERROR);
        }
    }
    for (uint16_t i = 0; i < tokens.numSimulators(); ++i)
        EXPECT_NE(c.openSimulatorFile(tokens.simulatorAt(i)), nullptr);
    tvlEntityNameSource* english = c.openLanguageFile(9);
    ASSERT_NE(english, nullptr);
    EXPECT_STREQ(english->getTokenName(1003, 0).asText(), "Parameter number 1003");
    tvlEntityNameSource* french = c.openLanguageFile(12);
    ASSERT_NE(french, nullptr);
    EXPECT_STREQ(french->getTokenName(1006, 0).asText(), "Parametre 1006");
    // The second argument picks the module: 0 asks for the general name, 20 for the name token
    // 1015 has in module 20.
    EXPECT_STREQ(french->getTokenName(1015, 20).asText(), "Parametre 1015 du module 20");
    EXPECT_TRUE(reports_.take().empty());
}

}  // namespace
