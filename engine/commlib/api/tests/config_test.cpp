// The configuration: its data directory, the token file and catalogue it opens, the queries
// of the data files, the password scrambler, and its flat functions.
#include <filesystem>
#include <fstream>
#include <string>

#include "api_fixture.h"
#include "commlib/config_imp.h"
#include "commlib/config_twins.h"
#include "commlib/local_config.h"
#include "commlib/module_file.h"
#include "commlib/name_source.h"
#include "commlib/password_scrambler.h"
#include "quelt/report_capture.h"

namespace commlib_api_test {
namespace {

namespace fs = std::filesystem;

// Tests a tvlConfig from its directory text to its files: opening and failing, queries by token,
// module and simulator type, password scrambling, copying, and the flat functions over the same
// object. Most tests build a configuration on the shared data set, and those that need other files
// write their own temporary folder. Creating a configuration also makes it the thread's current
// one, so the tests on copies and flat functions depend on the order of creation and destruction.
// This helper turns an invalid value into an empty text, so that a failed query shows up as a
// plain mismatch.
std::string text(const tvlValue& v) {
    return v.isValid() ? v.asText() : "";
}

TEST(CommlibConfig, DirectoryTextFormsGiveTheSameDirectoryAndTokenFile) {
    auto bare = makeConfig();
    ASSERT_EQ(bare->verify(), TVL_NO_ERROR);
    // The path is made canonical because the temporary folder may be reached through a symbolic
    // link. The configuration's own form ends in exactly one slash.
    const std::string expected = fs::canonical(dataSet()).string() + "/";
    EXPECT_EQ(text(bare->getFilePath()), expected);

    // Leading blanks and doubled separators of either kind at the end must vanish: the second form
    // ends in two backslashes and still gives a single slash.
    for (const std::string& form : {" " + dataSet() + "//", "  " + dataSet() + "\\\\"}) {
        SCOPED_TRACE(form);
        auto config = makeConfig(form);
        EXPECT_EQ(config->verify(), TVL_NO_ERROR);
        EXPECT_EQ(text(config->getFilePath()), expected);
        EXPECT_EQ(config->tokNumTokens(), bare->tokNumTokens());
        EXPECT_EQ(text(config->tokFileBuildString()), text(bare->tokFileBuildString()));
    }

    auto empty = makeConfig("");
    EXPECT_EQ(text(empty->getFilePath()), fs::current_path().string() + "/");
}

TEST(CommlibConfig, FailuresLeaveADestroyableConfiguration) {
    testsupport::TempFolder emptyDir("commlib-api");
    quelt::ReportCapture reports;
    {
        // No token file: the reader's not-found status; the readers still exist.
        auto config = makeConfig(emptyDir.path().string());
        EXPECT_EQ(config->verify(), TVL_NO_FILE);
        EXPECT_EQ(text(config->tokFileName()), "tokens.qzc");
        EXPECT_EQ(config->getOpenFileLimit(), 3);
        EXPECT_EQ(config->tokNumTokens(), 0);
    }
    // Drops the reports of the first case, so that the front line read further down belongs to the
    // missing directory.
    reports.take();

    // Nothing creates this subfolder, so the directory itself is invalid, not just empty. The
    // status is the same TVL_NO_FILE as above; the invalid path and the open file limit of 0 tell
    // the two cases apart.
    const std::string missing = (emptyDir / "absent").string();
    auto config = makeConfig(missing);
    EXPECT_EQ(config->verify(), TVL_NO_FILE);
    EXPECT_FALSE(config->getFilePath().isValid());
    EXPECT_EQ(config->getOpenFileLimit(), 0);
    EXPECT_EQ(text(config->tokFileName()), "tokens.qzc");
    const auto lines = reports.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "TVL configured with invalid relative path: " + missing);
}

// The first three bytes decide whether a text header is skipped.
TEST(CommlibConfig, TokenFileOpensWithOrWithoutItsTextHeader) {
    for (const std::string& header : {std::string("TVL:tokens:build 7:"), std::string()}) {
        SCOPED_TRACE(header);
        testsupport::TempFolder dir("commlib-api");
        tvldata::TokenFile file;
        file.header = header;
        // The 7 in the fifth place is the value that tokGetUnits must return, which shows that the
        // record was read from the right offset behind the header.
        file.tokens = {{1003, 2, 0, 1, 7, 0, 0}};
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the configuration opens it.
        std::ofstream(dir / "tokens.qzc", std::ios::binary) << file.bytes();
        auto config = makeConfig(dir.path().string());
        EXPECT_EQ(config->verify(), TVL_NO_ERROR);
        EXPECT_EQ(config->tokNumTokens(), 1);
        EXPECT_EQ(config->tokGetUnits(1003), 7);
    }
}

TEST(CommlibConfig, TokenQueries) {
    auto config = makeConfig();
    EXPECT_EQ(config->getOpenFileLimit(), 3);
    EXPECT_EQ(config->tokFileVersion(), 5);
    EXPECT_EQ(text(config->tokFileBuildString()), "build 2004.3");
    EXPECT_EQ(config->tokNumTokens(), 400);
    // Positions count from 0: position 1 holds 1000 + 3 * 1 = 1003.
    EXPECT_EQ(config->tokGetToken(1), 1003u);

    // Token 1050 (t = 50): an application item with its record's fields.
    EXPECT_EQ(config->tokIsValid(1150), 1);
    EXPECT_EQ(config->tokIsAppItem(1150), 1);
    EXPECT_EQ(config->tokIsAppItem(1003), 0);
    EXPECT_EQ(config->tokGetUnits(1003), 1);
    EXPECT_EQ(config->tokGetDecimal(1006), 2);
    EXPECT_EQ(config->tokGetType(1003).type, TVL_USHORT);

    // An internal token and one without a record answer nothing.
    for (uint32_t token : {0x80000001u, 1001u}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(config->tokIsValid(token), 0);
        EXPECT_EQ(config->tokGetDecimal(token), 0);
        EXPECT_EQ(config->tokGetType(token).type, TVL_NONE);
        EXPECT_EQ(config->tokGetType(token).size, 0);
        EXPECT_EQ(config->tokGetSet(token), 0);
    }
}

TEST(CommlibConfig, CatalogueQueriesAndIndexesBeyondTheirCount) {
    auto config = makeConfig();
    EXPECT_EQ(config->langNumTypes(), 2);
    // Index 1 is the second of the two languages, 9 and 12.
    EXPECT_EQ(config->langGetType(1), 12);
    EXPECT_EQ(text(config->langFileName(9)), "names_en.txt");
    EXPECT_EQ(config->langFileVersion(9), 7);
    EXPECT_EQ(config->modNumTypes(), 4);
    EXPECT_EQ(config->modIsValid(21), 1);
    EXPECT_EQ(config->modFileVersion(20), 4);
    EXPECT_EQ(text(config->modFileBuildString(20)), "build 20.7");
    EXPECT_EQ(config->simNumTypes(), 2);
    EXPECT_EQ(text(config->simFileName(4)), "sim/s4.qzc");
    EXPECT_EQ(config->simModuleType(3), 20);  // simulator 3 plays module type 20
    EXPECT_EQ(config->dlaNumTypes(), 3);
    EXPECT_EQ(config->dlaIsValid(TVL_DLA_TESK), 1);
    EXPECT_EQ(config->dlaIsValid(TVL_DLA_TOVRIX), 0);

    // Not listed: empty or 0, never a status.
    EXPECT_FALSE(config->langFileName(77).isValid());
    EXPECT_EQ(config->modFileVersion(77), 0);
    EXPECT_EQ(config->simModuleType(77), 0);

    // A count is itself the first index past the end. The type and token lists answer it with 0,
    // the lists of live objects with null.
    EXPECT_EQ(config->langGetType(config->langNumTypes()), 0);
    EXPECT_EQ(config->modGetType(config->modNumTypes()), 0);
    EXPECT_EQ(config->simGetType(config->simNumTypes()), 0);
    EXPECT_EQ(config->dlaGetType(config->dlaNumTypes()), 0);
    EXPECT_EQ(config->tokGetToken(config->tokNumTokens()), 0u);
    EXPECT_EQ(config->appGetPort(config->appNumPorts()), nullptr);
    EXPECT_EQ(config->appGetSystem(config->appNumSystems()), nullptr);
    EXPECT_EQ(config->appGetNameSource(config->appNumNameSources()), nullptr);
}

TEST(CommlibConfig, ModuleQueriesFollowTheSimulatorType) {
    auto config = makeConfig();
    const uint32_t first = config->modGetToken(20, 0, 0);
    EXPECT_EQ(config->modSupportsToken(20, first, 0), 1);
    EXPECT_EQ(config->modNumArrays(20), 3);
    TVLComType comType = TVL_COM_ALL;
    EXPECT_EQ(config->modGetComType(comType, 20, first, 0), TVL_NO_ERROR);
    // Starts from a value the file does not give, so that a call which returned success without
    // writing would be noticed; the rate below does the same.
    double precision = -1;
    EXPECT_EQ(config->modGetPrecision(precision, 20, first, 0), TVL_NO_ERROR);
    EXPECT_EQ(precision, 0.5);
    uint32_t rate = 1;
    EXPECT_EQ(config->modGetRefreshRate(rate, 20, first, 0), TVL_NO_ERROR);
    EXPECT_EQ(rate, 100u);
    // Queries with a status refuse the unknown module type 77, while the plain count has no status
    // to give and returns 0.
    EXPECT_EQ(config->modGetPrecision(precision, 77, first, 0), TVL_INV_TYPE);
    EXPECT_EQ(config->modNumTokens(77, 0), 0);
    // Taken before the simulator is set, for comparison with the count that replaces it.
    const uint16_t own = config->modNumTokens(20, 0);

    // From here on the simulator's module answers for whatever type is asked, even for 77, which
    // had no tokens a moment ago.
    config->setSimulatorType(3);
    const uint16_t simulated = config->modNumTokens(20, 0);
    EXPECT_GT(simulated, 0);
    EXPECT_NE(simulated, own);
    for (uint16_t type : {21, 22, 23, 77})
        EXPECT_EQ(config->modNumTokens(type, 0), simulated) << type;
}

TEST(CommlibConfig, PasswordScramblerRoundTrips) {
    auto config = makeConfig();
    const tvlValue secret("ECM20");
    const tvlValue scrambled = config->encryptPassword(secret);
    EXPECT_EQ(scrambled.getType().type, TVL_BINARY);
    // Five characters give five bytes, with no terminator. The texts are therefore built with an
    // explicit length.
    ASSERT_EQ(scrambled.getType().size, 5);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(scrambled.asBinary()), 5), "ECM20");

    const tvlValue plain = config->decryptPassword(scrambled);
    EXPECT_EQ(plain.getType().type, TVL_BINARY);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.asBinary()), 5), "ECM20");
    // A number's bytes come back as a byte string too.
    const tvlValue number = config->decryptPassword(config->encryptPassword(tvlValue(0x1234L)));
    ASSERT_EQ(number.getType().size, 4);
    EXPECT_EQ(number.asBinary()[0], 0x34);

    EXPECT_FALSE(config->encryptPassword(tvlValue()).isValid());
    EXPECT_FALSE(config->encryptPassword(tvlValue("")).isValid());

    // The module files store their passwords with the same factor.
    const std::shared_ptr<tvlModuleSource> module = config->obj()->localImp()->moduleFile(20);
    // The module source is dereferenced next, so a null one has to end the test here.
    ASSERT_NE(module, nullptr);
    const tvlValue stored = config->decryptPassword(module->fileInfo().password);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.asBinary()), stored.getType().size),
              "ECM20");
}

TEST(CommlibConfig, ConfigFilePathFailsAsAThrownTextThatTheTwinKeepsIn) {
    auto config = makeConfig();
    try {
        config->getConfigFilePath();
        ADD_FAILURE() << "no exception";
    } catch (const char* message) {
        // The exception is a bare character pointer, not a std::exception, so a handler for the
        // latter would miss it.
        EXPECT_STREQ(message,
                     "tvlLocalConfig::_getConfigFilePath: Error: Failed extracting the production "
                     "config file.");
    }
    // The lock was released as the exception passed.
    EXPECT_EQ(config->getOpenFileLimit(), 3);

    // The flat function returns nothing and lets no exception out. An untouched result is all that
    // tells its caller of the failure, hence the known text put in beforehand.
    tvlValue result("kept");
    TVLCFG_getConfigFilePath(config.get(), &result);
    EXPECT_STREQ(result.asText(), "kept");
}

TEST(CommlibConfig, CopyHasItsOwnFilesAndTheSettings) {
    auto config = makeConfig();
    config->setSimulatorType(4);
    config->enableAutoRead();
    {
        // The copy lives only in this block, so that the checks after it see what its destruction
        // leaves behind.
        tvlConfig copy(*config);
        EXPECT_EQ(copy.verify(), TVL_NO_ERROR);
        EXPECT_EQ(copy.obj()->localImp()->autoReadEnabled(), 1);
        EXPECT_EQ(text(copy.getFilePath()), text(config->getFilePath()));
        EXPECT_EQ(copy.getSimulatorType(), 4);
        // Different implementations show that the copy does not share the original's; the
        // simulator type and automatic reading were carried over as values.
        EXPECT_NE(copy.obj(), config->obj());
        // Making the copy also made it current. Every get here is paired with a release.
        tvlConfig* current = tvlConfig::get();
        EXPECT_EQ(current, &copy);
        tvlConfig::release(current);
    }
    // With the copy gone, the original is current again without a call to set.
    tvlConfig* current = tvlConfig::get();
    EXPECT_EQ(current, config.get());
    tvlConfig::release(current);
}

// ---- Flat functions and facades --------------------------------------------------------------

TEST(CommlibConfigFacades, NullArgumentsAndFacadesWithoutImplementation) {
    // The flat functions check for null themselves: create returns null without a path, and the
    // destroy functions do nothing.
    EXPECT_EQ(TVLCFG_create(nullptr), nullptr);
    TVLCFG_destroy(nullptr);
    TVLNAMSRC_destroy(nullptr);

    // Made while no configuration exists: no implementation.
    tvlNameSource orphan(9);
    EXPECT_EQ(orphan.verify(), TVL_MEM_ERR);
    EXPECT_FALSE(orphan.getTokenName(1000, 0).isValid());
    EXPECT_EQ(orphan.language(), 0);
}

TEST(CommlibConfigFacades, FlatFunctionsCallTheMembers) {
    const tvlValue path(dataSet().c_str());
    tvlConfig* config = TVLCFG_create(&path);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(TVLCFG_verify(config), TVL_NO_ERROR);

    // A null result pointer is accepted, and the call has nowhere to write.
    TVLCFG_getFilePath(config, nullptr);
    tvlValue directory;
    TVLCFG_getFilePath(config, &directory);
    EXPECT_EQ(text(directory), text(config->getFilePath()));

    // 1018 is 1000 + 3 * 6. The class returns type and size together, while the flat functions
    // need one call for each.
    const tvlTypeSize type = config->tokGetType(1018);  // a text of 16 characters
    EXPECT_EQ(TVLCFG_tokGetType(config, 1018), type.type);
    EXPECT_EQ(TVLCFG_tokGetSize(config, 1018), type.size);
    EXPECT_EQ(type.size, 16);

    tvlValue scrambled, plain;
    const tvlValue secret("pw");
    TVLCFG_encryptPassword(config, &secret, &scrambled);
    TVLCFG_decryptPassword(config, &scrambled, &plain);
    // The missing input must leave the result alone: plain still holds the two bytes of "pw" from
    // the call before.
    TVLCFG_decryptPassword(config, nullptr, &plain);
    EXPECT_EQ(plain.getType().size, 2);

    // The copy is the newest configuration, so it becomes current until TVLCFG_set below puts the
    // original back in front.
    tvlConfig* copy = TVLCFG_createCPY(config);
    EXPECT_EQ(TVLCFG_get(), copy);
    TVLCFG_release(copy);
    EXPECT_EQ(TVLCFG_set(config), TVL_NO_ERROR);
    EXPECT_EQ(TVLCFG_get(), config);
    TVLCFG_release(config);
    TVLCFG_destroy(copy);
    TVLCFG_destroy(config);
    // Both are destroyed by now, so the thread has no current configuration left.
    EXPECT_EQ(TVLCFG_get(), nullptr);
}

}  // namespace
}  // namespace commlib_api_test
