// Name sources over the catalogue's language files.
#include "api_fixture.h"
#include "commlib/config_twins.h"
#include "commlib/name_source.h"

namespace commlib_api_test {
namespace {

// Turns an invalid value into an empty string, so a missing name shows up as a text mismatch and
// asText is called on valid values only.
std::string text(const tvlValue& v) {
    return v.isValid() ? v.asText() : "";
}

TEST(CommlibNames, AnswersFromANamesFileAndAPombelTokenFile) {
    auto config = makeConfig();
    tvlNameSource english(9);
    ASSERT_EQ(english.verify(), TVL_NO_ERROR);
    EXPECT_EQ(english.language(), 9);
    EXPECT_EQ(text(english.getTokenName(1003, 0)), "Parameter number 1003");
    // The second argument selects a module's own name: token 1000 with qualifier 2 gives module
    // 2's text, while 0 above asks for the general name.
    EXPECT_EQ(text(english.getTokenName(1000, 2)), "Parameter 1000 of module 2");
    EXPECT_EQ(text(english.getUnitsAbbrev(7)), "u7");
    EXPECT_EQ(text(english.getLanguageName(12)), "French");
    // Checked through isValid because text() would give the same empty string for a missing name
    // and an empty one.
    EXPECT_FALSE(english.getTokenName(1001, 0).isValid());

    tvlNameSource french(12);
    ASSERT_EQ(french.verify(), TVL_NO_ERROR);
    EXPECT_EQ(text(french.getTokenName(1006, 0)), "Parametre 1006");
    // The qualifier names a module type whose Pombel module file has its own name.
    EXPECT_EQ(text(french.getTokenName(1015, 20)), "Parametre 1015 du module 20");
    EXPECT_EQ(config->appNumNameSources(), 2);
    // Sources are indexed in order of construction, so french, made second, is at index 1, and the
    // config hands back the object itself.
    EXPECT_EQ(config->appGetNameSource(1), &french);
}

TEST(CommlibNames, UnlistedLanguageGivesEmptyNamesAndStillCounts) {
    // The inner block ends the source's life before the last check, which expects its destructor
    // to take the count from 1 back to 0.
    auto config = makeConfig();
    {
        tvlNameSource unknown(77);
        EXPECT_EQ(unknown.verify(), TVL_FILE_FMT);
        EXPECT_EQ(unknown.language(), 0);
        EXPECT_FALSE(unknown.getTokenName(1003, 0).isValid());
        EXPECT_FALSE(unknown.getUnitsName(1).isValid());
        EXPECT_EQ(config->appNumNameSources(), 1);
    }
    EXPECT_EQ(config->appNumNameSources(), 0);
}

TEST(CommlibNames, SourcesOfOneLanguageShareTheOpenFile) {
    auto config = makeConfig();
    EXPECT_EQ(config->getOpenFileCount(), 0);
    tvlNameSource a(9);
    tvlNameSource b(9);
    EXPECT_EQ(text(a.getUnitsName(3)), text(b.getUnitsName(3)));
    // Counted after both sources have answered: two sources of language 9 raise the count from 0
    // to 1, not 2.
    EXPECT_EQ(config->getOpenFileCount(), 1);
}

TEST(CommlibNames, FlatFunctions) {
    auto config = makeConfig();
    tvlNameSource* source = TVLNAMSRC_create(9);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(TVLNAMSRC_verify(source), TVL_NO_ERROR);
    EXPECT_EQ(TVLNAMSRC_language(source), 9);
    // A null output must be tolerated, and the same request with a real value must still be
    // answered afterwards.
    TVLNAMSRC_getTokenName(source, nullptr, 1003, 0);
    tvlValue name;
    TVLNAMSRC_getTokenName(source, &name, 1003, 0);
    EXPECT_EQ(text(name), "Parameter number 1003");
    TVLNAMSRC_destroy(source);
    EXPECT_EQ(config->appNumNameSources(), 0);
}

}  // namespace
}  // namespace commlib_api_test
