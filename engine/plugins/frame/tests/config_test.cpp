#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/plugin_config.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"

namespace {

using frame::CPluginConfig;

const std::vector<std::string> kTemplate = {
    "#Configuration",
    "TracePath           = s, C:\\My Traces",
    "#TVL",
    "Language            = e, 9",
    "PortNo              = i, 255",
    "Mask                = i, 0xFFFFFFFF",
    "Minus               = i, -1",
    "Empty               = i,",
    "Octal               = i, 010",
};

class PluginConfig : public ::testing::Test {
  protected:
    std::string iniPath() const { return (root_ / "SARABEL.INI").string(); }

    testsupport::TempRoot root_{"plugcfg"};
};

TEST_F(PluginConfig, TemplateDefaultsFollowTheValueRule) {
    CPluginConfig config(iniPath(), "", 0);
    ASSERT_TRUE(config.parseTemplate(kTemplate));
    ASSERT_TRUE(config.read());                         // no file: every key keeps its default
    EXPECT_EQ(config.textValue(0, 0), "C:\\MyTraces");  // blanks inside a default vanish
    EXPECT_EQ(config.numericValue(1, 0), 9);
    EXPECT_EQ(config.numericValue(1, 1), 255);
    EXPECT_EQ(config.numericValue(1, 2), 2147483647);  // beyond the range: the nearest limit
    EXPECT_EQ(config.textValue(1, 2), "0xFFFFFFFF");
    EXPECT_EQ(config.numericValue(1, 3), -1);
    EXPECT_EQ(config.numericValue(1, 4), 0);
    EXPECT_EQ(config.numericValue(1, 5), 8);
    EXPECT_EQ(config.numericValue(0, 0), 0);  // a text entry has no number
    EXPECT_EQ(config.numericValue(2, 0), 0);  // outside the lists
    EXPECT_EQ(config.numericValue(1, 6), 0);
    EXPECT_EQ(config.textValue(5, 5), "");
}

TEST_F(PluginConfig, TemplatesThatDoNotParseLeaveNoSections) {
    const std::vector<std::string> broken[] = {
        {"Key = i, 1", "#Section"},                 // key line before any section
        {"#Section", "Key = x, 1"},                 // unknown kind
        {"#Section", "Key = i"},                    // no default
        {"#Section", "Key i, 1"},                   // no "="
        {"#Section", "Ok = i, 1", "Key = i, 12a"},  // default does not parse
    };
    for (const auto& lines : broken) {
        CPluginConfig config(iniPath(), "", 0);
        EXPECT_FALSE(config.parseTemplate(lines)) << lines.back();
        EXPECT_TRUE(config.sections().empty()) << lines.back();
    }
}

TEST_F(PluginConfig, ReadTakesTheIniValues) {
    testsupport::writeFile(root_ / "SARABEL.INI",
                           "[Configuration]\r\nTracePath = C:\\My Traces\r\n"
                           "[TVL]\r\nPortNo=0x10\r\nMinus=\r\nLanguage=-2147483649\r\n");
    CPluginConfig config(iniPath(), "", 0);
    ASSERT_TRUE(config.parseTemplate(kTemplate));
    ASSERT_TRUE(config.read());
    EXPECT_EQ(config.textValue(0, 0), "C:\\My Traces");  // an INI value keeps its blanks
    EXPECT_EQ(config.numericValue(1, 1), 16);
    EXPECT_EQ(config.numericValue(1, 3), 0);  // empty gives 0
    EXPECT_EQ(config.numericValue(1, 0), -2147483647 - 1);
    EXPECT_EQ(config.numericValue(1, 5), 8);  // missing key: the default

    // A value that does not parse fails the read there; the keys after it keep their values.
    testsupport::writeFile(root_ / "SARABEL.INI", "[TVL]\r\nPortNo=12a\r\nMask=5\r\n");
    CPluginConfig bad(iniPath(), "", 0);
    ASSERT_TRUE(bad.parseTemplate(kTemplate));
    EXPECT_FALSE(bad.read());
    EXPECT_EQ(bad.numericValue(1, 1), 0);
    EXPECT_EQ(bad.numericValue(1, 2), 2147483647);
}

TEST_F(PluginConfig, BesideAModuleThatIsNotLoadedThereIsNoFile) {
    CPluginConfig config("SARABEL.INI", "NOSUCHPLUGIN.DLL", 1);
    EXPECT_EQ(config.filePath(), "");
    ASSERT_TRUE(config.parseTemplate(kTemplate));
    EXPECT_FALSE(config.read());
}

}  // namespace
