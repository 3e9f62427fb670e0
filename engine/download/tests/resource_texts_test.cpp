// Every string the component shows has an English text: the numbers the calibrators fetch are
// all named in one header (calibrate_ecm_texts.h), no source fetches a number of its own, and
// the service tool's resource, read through the localisation base, gives each a text of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "calibrate_ecm_texts.h"
#include "com/bstr.h"
#include "download/com_i18n.h"
#include "localisation_fixture.h"
#include "testsupport/build_paths.h"
#include "testsupport/files.h"

namespace download::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSources = testsupport::sourceDir() / "engine/download";
constexpr char kTextsHeader[] = "calibrate_ecm_texts.h";

// The numbers the header names, by the text of its definitions.
std::set<uint32_t> shownNumbers() {
    const std::string header = testsupport::readFile(kSources / kTextsHeader);
    const std::regex definition(R"(inline constexpr uint32_t kText\w+ = (\d+);)");
    std::set<uint32_t> numbers;
    for (std::sregex_iterator it(header.begin(), header.end(), definition), end; it != end; ++it)
        numbers.insert(uint32_t(std::stoul((*it)[1])));
    return numbers;
}

// What a source of the component does that would show a number the header does not name:
// define a text number of its own, or fetch or show a text by a literal number.
std::vector<std::string> strayUses(const std::string& source) {
    static const std::regex stray[] = {
        std::regex(R"(constexpr\s+uint32_t\s+k(Text|Label|Report)\w*\s*=)"),
        std::regex(R"(\b(ResourceText|ShowText|LoadResourceString|text)\(\s*\d)"),
        std::regex(R"(\bShowNotice\([^;]*,\s*\d+\s*\))"),
    };
    std::vector<std::string> found;
    for (const std::regex& pattern : stray)
        for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it)
            found.push_back(it->str());
    return found;
}

TEST(DownloadResourceTexts, NoSourceShowsANumberTheTextsHeaderDoesNotName) {
    size_t sources = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSources)) {
        const fs::path& path = entry.path();
        const std::string relative = fs::relative(path, kSources).string();
        if (!entry.is_regular_file() || relative.starts_with("tests/") ||
            relative.starts_with("bench/") || relative.starts_with("fuzz/") ||
            path.filename() == kTextsHeader)
            continue;
        if (path.extension() != ".cpp" && path.extension() != ".h") continue;
        ++sources;
        for (const std::string& use : strayUses(testsupport::readFile(path)))
            ADD_FAILURE() << relative << ": " << use;
    }
    EXPECT_GT(sources, 50u);
    // The walk itself: it finds what it looks for.
    EXPECT_EQ(strayUses("ShowText(163); ReportProgress(ResourceText(129), 0); ShowNotice(m, 121);"
                        "constexpr uint32_t kLabelX = 115;")
                  .size(),
              4u);
}

using DownloadResourceTextsLoaded = LocalisationTest;

TEST_F(DownloadResourceTextsLoaded, EveryShownNumberReadsItsOwnEnglishText) {
    const std::set<uint32_t> numbers = shownNumbers();
    // The header's definitions were read: a few the calibrators show at every download.
    for (uint32_t number : {kTextLoadingCalibration, kTextRestoreReportCaption,
                            kTextLabelCalibrationLoaded, kTextProgrammingGcmAgain, kTextKeySwitchOn})
        EXPECT_EQ(numbers.count(number), 1u) << number;

    ASSERT_EQ(servicetool::installLocalisation(english, "EN"), 0u);
    CComI18n component(kCalDownloadClassId, module);
    ASSERT_TRUE(module.IsXMLResourceLoaded());
    std::set<std::string> texts;
    for (uint32_t number : numbers) {
        com::Bstr text;
        EXPECT_TRUE(LoadResourceString(number, text.out(), module)) << number;
        const std::string loaded = text.utf8();
        EXPECT_EQ(loaded, servicetool::englishText(number)) << number;
        EXPECT_EQ(loaded.find(std::to_string(number)), std::string::npos) << loaded;
        EXPECT_TRUE(texts.insert(loaded).second) << number << " repeats \"" << loaded << "\"";
    }
}

}  // namespace
}  // namespace download::test
