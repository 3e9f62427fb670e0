// The production configuration file extracted from its archive through the compression
// component, registered in the test's own install root, on archives the test writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "com/com_error.h"
#include "commlib/config_twins.h"
#include "commlib/production_config_file.h"
#include "commlib/symbolic_tree_cache.h"
#include "secured_fixtures.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "testsupport/components.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace commlib_api_test {
namespace {

const char kFailedText[] =
    "tvlLocalConfig::_getConfigFilePath: Error: Failed extracting the production config file.";

class CommlibSecuredProductionConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(testsupport::registerComponent("libsqueezel.so"), S_OK);
        ASSERT_EQ(testsupport::registerComponent("libkavo_zip.so"), S_OK);
    }

    // An archive in the data directory holding `entries` (name, contents), encrypted with
    // `password`.
    void writeArchive(const std::string& file,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::string& password = kArchivePassword) {
        commlib_api_test::writeArchive(data_.path() / file, entries, password);
    }

    std::string extracted(const std::string& name) {
        std::filesystem::path file;
        if (!ExtractProductionConfigFile(data_.path().string(), name).extract(file))
            return "<failed>";
        EXPECT_EQ(file.parent_path(), win::tempDirectory());
        EXPECT_EQ(file.filename().string().rfind("pcf", 0), 0u);
        std::string contents = testsupport::readFile(file);
        std::filesystem::remove(file);
        return contents;
    }

    std::set<std::string> tempFolder() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(win::tempDirectory()))
            names.insert(entry.path().filename().string());
        return names;
    }

    testsupport::TempRoot root_{"commlib-pcfg"};
    testsupport::TempFolder data_{"commlib-pcfg-data"};
};

TEST_F(CommlibSecuredProductionConfig, OwnArchiveElseTheDefaultAndTheFirstConfigurationFile) {
    writeArchive("productioncfgfile.qzc",
                 {{"readme.txt", "no"}, {"prod.cfg", "default"}, {"other.cfg", "second"}});
    writeArchive("P7_cfgfile.qzc", {{"p7.cfg", "own"}});
    const struct {
        const char* name;
        const char* contents;
    } cases[] = {
        {"P7", "own"},
        {"P8", "default"},
        {"", "default"},
        // Never joined into a path: the default archive, also when "../p" would name a file.
        {"../P7", "default"},
        {"..\\P7", "default"},
    };
    for (const auto& c : cases) EXPECT_EQ(extracted(c.name), c.contents) << c.name;
    EXPECT_TRUE(tempFolder().empty());
    EXPECT_TRUE(ExtractProductionConfigFile::hasOwnConfigFile(data_.path().string(), "P7"));
    EXPECT_FALSE(ExtractProductionConfigFile::hasOwnConfigFile(data_.path().string(), "P8"));
    EXPECT_FALSE(ExtractProductionConfigFile::hasOwnConfigFile(data_.path().string(), "../P7"));
}

TEST_F(CommlibSecuredProductionConfig,
       MissingDamagedOrLockedArchivesFailAndLeaveTheTempFolderClean) {
    EXPECT_EQ(extracted("P1"), "<failed>");  // no archive at all
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", "default"}}, "another password");
    EXPECT_EQ(extracted("P1"), "<failed>");
    testsupport::writeFile(data_.path() / "productioncfgfile.qzc", "not an archive");
    EXPECT_EQ(extracted("P1"), "<failed>");
    writeArchive("productioncfgfile.qzc", {{"notes.txt", "no configuration"}});
    EXPECT_EQ(extracted("P1"), "<failed>");
    // An entry that would land outside the extraction folder writes nothing.
    writeArchive("productioncfgfile.qzc", {{"../x.cfg", "outside"}});
    EXPECT_EQ(extracted("P1"), "<failed>");
    EXPECT_FALSE(std::filesystem::exists(win::tempDirectory().parent_path() / "x.cfg"));
    EXPECT_TRUE(tempFolder().empty());
}

TEST_F(CommlibSecuredProductionConfig, ThePasswordIsASetting) {
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", "default"}}, "site password");
    EXPECT_EQ(extracted(""), "<failed>");
    ASSERT_EQ(win::IniFile("PELMAR.INI")
                  .setString("ProductionConfig", "ArchivePassword", "site password"),
              0u);
    EXPECT_EQ(extracted(""), "default");
}

TEST_F(CommlibSecuredProductionConfig, ConfigFilePathGivesTheExtractedFileOrThrows) {
    auto config = makeConfig(data_.path().string());
    try {
        config->getConfigFilePath();
        ADD_FAILURE() << "no exception";
    } catch (const char* message) {
        EXPECT_STREQ(message, kFailedText);
    }
    writeArchive("_cfgfile.qzc", {{"own.cfg", "own"}});
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", "default"}});
    const tvlValue path = config->getConfigFilePath();
    EXPECT_EQ(testsupport::readFile(path.asText()), "own");
    std::filesystem::remove(path.asText());
    EXPECT_TRUE(tempFolder().empty());
}

// The symbolic trees of the production configurations, one per archive, on the real
// symbolic-tree and configuration-file components.
class CommlibSecuredTreeCache : public CommlibSecuredProductionConfig {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(registerSecuredModuleComponents());
        cache().releaseAll();
    }
    void TearDown() override { cache().releaseAll(); }

    static tvlCacheSymbolicTree& cache() { return tvlCacheSymbolicTree::instance(); }
    IQzSymbolicTree* tree(const std::string& name) {
        // The cache keeps its own reference: the pointer stays good until releaseAll.
        return cache().getSymbolicTree(data_.path().string(), name).get();
    }
    static std::string configuration() { return configFile45({{"SPEED", 12, 2}}); }
};

TEST_F(CommlibSecuredTreeCache, NamesWithoutArchiveShareTheDefaultTreeAndOwnArchivesHaveTheirs) {
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", configuration()}});
    writeArchive("P7_cfgfile.qzc", {{"p7.cfg", configuration()}});
    IQzSymbolicTree* shared = tree("P1");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(tree("P2"), shared);
    // Never joined into a path: the default archive's tree.
    EXPECT_EQ(tree("../P7"), shared);
    EXPECT_EQ(cache().size(), 1u);
    IQzSymbolicTree* own = tree("P7");
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(tree("P7"), own);
    EXPECT_EQ(cache().size(), 2u);
    EXPECT_TRUE(tempFolder().empty());
}

TEST_F(CommlibSecuredTreeCache, AFailedLoadCachesNothingAndIsTriedAgain) {
    EXPECT_EQ(tree("P1"), nullptr);  // no archive
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", configuration()}}, "another password");
    EXPECT_EQ(tree("P1"), nullptr);
    EXPECT_EQ(cache().size(), 0u);
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", configuration()}});
    EXPECT_NE(tree("P1"), nullptr);
    EXPECT_TRUE(tempFolder().empty());
    // A file the configuration-file component refuses: the load fails as a call, the temporary
    // file still goes.
    writeArchive("P8_cfgfile.qzc", {{"p8.cfg", "not a configuration"}});
    EXPECT_THROW(tree("P8"), com::ComError);
    EXPECT_EQ(cache().size(), 1u);
    EXPECT_TRUE(tempFolder().empty());
}

TEST_F(CommlibSecuredTreeCache, ThreadsAskingAtOnceLoadOneTree) {
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", configuration()}});
    IQzSymbolicTree* seen[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i, this] { seen[i] = tree("P" + std::to_string(i)); });
    for (std::thread& t : threads) t.join();
    for (IQzSymbolicTree* t : seen) EXPECT_EQ(t, seen[0]);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(cache().size(), 1u);
}

// The library's unload lets go of every cached tree while the trees' components are still
// loaded, and the next load starts a new, empty cache. This program links the library, so a
// program of its own loads and unloads it twice, using a production configuration each time;
// under LeakSanitizer a tree left behind fails it.
TEST_F(CommlibSecuredTreeCache, TheLibraryUnloadedLetsGoOfItsTreesAndComesBackWithAnEmptyCache) {
    writeArchive("productioncfgfile.qzc", {{"prod.cfg", configuration()}});
    const std::filesystem::path lib = testsupport::buildLibraryDir();
    testsupport::ChildOptions options;
    options.captureErrors = true;
    const testsupport::ProgramRun run = testsupport::runProgram(
        {testsupport::buildProgram("commlib_unload_twice").string(), data_.path().string(),
         (lib / "libcommlib_unload_probe.so").string(), (lib / "libpelmar.so").string()},
        options);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output,
              "trees 0, tree 1, trees 1, unloaded\n"
              "trees 0, tree 1, trees 1, unloaded\n");
    EXPECT_TRUE(tempFolder().empty());
}

}  // namespace
}  // namespace commlib_api_test
