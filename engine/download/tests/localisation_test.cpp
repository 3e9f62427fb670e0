// The localisation base: language settings read from the registry, the localised resource
// name, and the texts of the shared XML resource.
#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"
#include "com/bstr.h"
#include "com/hresult.h"
#include "download/com_i18n.h"
#include "localisation_fixture.h"
#include "win/error.h"
#include "win/registry.h"

namespace download::test {
namespace {

// Checks how the language is chosen, how a resource file name is localised and how texts are read
// by number. Most tests follow one path: installLocalisation writes the settings, a CComI18n made
// on the module then loads the document they lead to, and textOf reads from that module. The
// settings have to be there before the component is made, since its construction does the loading.
// The language itself is looked up again at later calls, which some tests use by changing it under
// a living component. textOf starts from a stale string, so an empty result proves that the lookup
// cleared it.
std::string textOf(uint32_t number, const CXMLComModule& module, bool* found = nullptr) {
    com::Bstr text(u"stale");
    bool any = LoadResourceString(number, text.out(), module);
    if (found) *found = any;
    return text.utf8();
}

// Writes the user's own language, under the component's class id. A failed ASSERT leaves just this
// helper and the calling test runs on.
void setUserLanguage(std::string_view ext) {
    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::RegHive::LocalMachine,
                                  std::string(kUsersKey) + kCalDownloadClassId, key),
              0u);
    ASSERT_EQ(key.setString("LanguageExt", ext), 0u);
}

using DownloadLocalisationTest = LocalisationTest;

TEST_F(DownloadLocalisationTest, TheEnglishResourceHoldsEveryStringTheComponentShows) {
    ASSERT_EQ(servicetool::installLocalisation(english, "EN"), 0u);
    CComI18n component(kCalDownloadClassId, module);
    ASSERT_TRUE(module.IsXMLResourceLoaded());
    for (uint32_t number : servicetool::resourceStringNumbers()) {
        bool found = false;
        EXPECT_NE(textOf(number, module, &found), "") << number;
        EXPECT_TRUE(found) << number;
    }
    EXPECT_EQ(textOf(103, module), servicetool::englishText(103));
}

TEST_F(DownloadLocalisationTest, TheSystemLanguagePicksTheResourceBesideTheEnglishOne) {
    // The temporary stream closes the file at the end of the statement, before the component reads
    // it. Number 103 stands under two tags, and the text expected below is the one under 1001, so
    // the number alone doesn't pick a string.
    std::ofstream(root / "Dl_FR.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><RESOURCE Tag=\"1000\"><STRING ID=\"103\">"
           "non</STRING></RESOURCE><RESOURCE Tag=\"1001\"><STRING ID=\"103\">T\xC3\xA9l\xC3\xA9"
           "chargement</STRING></RESOURCE></R>";
    ASSERT_EQ(servicetool::installLocalisation(english, "FR"), 0u);
    CComI18n component(kCalDownloadClassId, module);
    // The literal is split because a hex escape takes every hex digit after it: the c of the next
    // part would be read as part of \xA9.
    EXPECT_EQ(textOf(103, module),
              "T\xC3\xA9l\xC3\xA9"
              "chargement");
    bool found = true;
    EXPECT_EQ(textOf(104, module, &found), "");  // not in the French file
    EXPECT_FALSE(found);
}

TEST_F(DownloadLocalisationTest, LocalisedNamesReplaceOnlyALanguagePartOfTheSameLength) {
    ASSERT_EQ(servicetool::installLocalisation(english, "DE"), 0u);
    CComI18n component(kCalDownloadClassId, module);
    // The language is DE, two letters. Just the first name has a two-letter part between
    // underscore and extension; ENU is too long, and an underscore in a folder name or after the
    // dot doesn't count. A name left alone is still S_OK.
    const std::pair<std::u16string, std::u16string> rows[] = {
        {u"C:\\Tool\\Strings_EN.xml", u"C:\\Tool\\Strings_DE.xml"},
        {u"Strings_ENU.xml", u"Strings_ENU.xml"},
        {u"Strings.xml", u"Strings.xml"},
        {u"dir_a\\Strings.xml", u"dir_a\\Strings.xml"},
        {u"a_b.c_d", u"a_b.c_d"},
    };
    for (const auto& [name, localized] : rows) {
        std::u16string out;
        EXPECT_EQ(component.GetLocalizedFileName(name, out), S_OK);
        EXPECT_EQ(out, localized) << base::utf16ToAnsi(name);
    }
    setUserLanguage("FR");  // the user's language comes first
    std::u16string out;
    // The component was made under DE, yet the new user setting applies at once. No French file is
    // written in this test, so the name given back doesn't show that a document was read.
    EXPECT_EQ(component.LoadXMLResource(u"Dl_EN.xml", out), S_OK);
    EXPECT_EQ(out, u"Dl_FR.xml");
    setUserLanguage("FRA");  // three letters: the name stays
    EXPECT_EQ(component.GetLocalizedFileName(u"Dl_EN.xml", out), S_OK);
    EXPECT_EQ(out, u"Dl_EN.xml");
}

TEST_F(DownloadLocalisationTest, WithoutSettingsOrFileEveryTextIsEmpty) {
    {
        CComI18n component(kCalDownloadClassId, module);  // nothing registered
        EXPECT_EQ(module.XMLResourceReferences(), 0u);
        std::u16string out;
        // Even when the language lookup fails, the output holds the name that was passed in, so a
        // caller can go on with it.
        EXPECT_EQ(component.GetLocalizedFileName(u"Dl_EN.xml", out),
                  HRESULT_FROM_WIN32(win::ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(out, u"Dl_EN.xml");
        EXPECT_EQ(component.GetLanguageIndex(), 9);  // EN
        EXPECT_EQ(component.GetLangId(), 0x409);
        bool found = true;
        EXPECT_EQ(textOf(103, module, &found), "");
        EXPECT_FALSE(found);
    }
    ASSERT_EQ(servicetool::installLocalisation(root / "missing_EN.xml", "EN"), 0u);
    CComI18n component(kCalDownloadClassId, module);
    // The reference is counted although the file is missing; a count above zero doesn't mean that
    // a document is loaded.
    EXPECT_EQ(module.XMLResourceReferences(), 1u);
    EXPECT_FALSE(module.IsXMLResourceLoaded());
    EXPECT_EQ(textOf(103, module), "");
    char16_t buffer[4] = u"abc";
    EXPECT_EQ(module.GetResourceString(103, buffer, 4), E_FAIL);
}

TEST_F(DownloadLocalisationTest, TheRegistryIsOnlyRead) {
    ASSERT_EQ(servicetool::installLocalisation(english, "EN"), 0u);
    CComI18n component(kCalDownloadClassId, module);
    std::u16string out;
    component.GetUserResourceDll(out);
    component.GetUserLanguageExt(out);
    component.Initialize();
    win::RegKey user;
    // Opening, unlike creating, leaves no key behind, so not found here proves that none of the
    // calls above made the user's key.
    EXPECT_EQ(win::RegKey::open(win::RegHive::LocalMachine,
                                std::string(kUsersKey) + kCalDownloadClassId, user),
              uint32_t(win::ERROR_FILE_NOT_FOUND));
    component.Terminate();
}

TEST_F(DownloadLocalisationTest, TwoComponentObjectsShareOneDocument) {
    ASSERT_EQ(servicetool::installLocalisation(english, "EN"), 0u);
    CComI18n first(kCalDownloadClassId, module);
    IXMLDOMDocument* document = module.XMLResource();
    ASSERT_NE(document, nullptr);
    {
        CComI18n second(kCalDownloadClassId, module);
        EXPECT_EQ(module.XMLResource(), document);
        EXPECT_EQ(module.XMLResourceReferences(), 2u);
        // Terminate gives up the second reference and the destructor follows at the end of the
        // block. It must not release again: the count would fall to zero and the text read below
        // would be gone.
        EXPECT_EQ(second.Terminate(), S_OK);
    }
    EXPECT_EQ(textOf(112, module), "The calibration is complete.");
    EXPECT_EQ(first.Terminate(), S_OK);
    EXPECT_EQ(module.XMLResource(), nullptr);
    EXPECT_FALSE(module.IsXMLResourceLoaded());
}

TEST_F(DownloadLocalisationTest, LongTextsAreCutToTheBuffer) {
    ASSERT_EQ(servicetool::installLocalisation(english, "EN"), 0u);
    CComI18n component(kCalDownloadClassId, module);
    char16_t buffer[5] = u"????";
    EXPECT_EQ(module.GetResourceString(103, buffer, 5), S_OK);
    const std::string english103 = servicetool::englishText(103);
    // Five units hold four characters and the terminator.
    EXPECT_EQ(std::u16string(buffer), std::u16string(english103.begin(), english103.begin() + 4));
    char16_t untouched[5] = u"keep";
    // A number the resource lacks leaves the caller's buffer as it was, unlike textOf, which comes
    // back empty.
    module.GetResourceString(999, untouched, 5);
    EXPECT_EQ(std::u16string(untouched), u"keep");
}

TEST_F(DownloadLocalisationTest, LanguageTableGivesIndexAndIdentifier) {
    // The index is the low ten bits of the identifier: 0x80A & 0x3FF = 10, 0x41F & 0x3FF = 31. An
    // unknown language gives 0 for both, while an empty one counts as English.
    const std::tuple<const char*, int32_t, uint16_t> rows[] = {
        {"EN", 9, 0x409},  {"FR", 12, 0x40C}, {"ZH", 4, 0x804}, {"ES", 10, 0x80A},
        {"TR", 31, 0x41F}, {"XY", 0, 0},      {"", 9, 0x409}};
    // Made once, before any language is installed, so each row also proves that the values aren't
    // kept from construction.
    CComI18n component(kCalDownloadClassId, module);
    for (auto [ext, index, id] : rows) {
        ASSERT_EQ(servicetool::installLocalisation(english, ext), 0u);
        EXPECT_EQ(component.GetLanguageIndex(), index) << ext;
        EXPECT_EQ(component.GetLangId(), id) << ext;
    }
}

}  // namespace
}  // namespace download::test
