// File names outside ASCII between the clients' text and this machine's UTF-8 file system:
// narrow text is Windows-1252, wide text UTF-16, and what is read back from the file system
// is narrow text that names the same file again.
#include "win/install_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "temp_root.h"
#include "win/error.h"
#include "win/path_case.h"
#include "win/temp_file.h"

namespace {

namespace fs = std::filesystem;

// "Übungen" and "Téléchargements" as UTF-8 (the file system) and as Windows-1252 (narrow text).
const std::string kUebungenUtf8 = "\xC3\x9C" "bungen";
const std::string kUebungenAnsi = "\xDC" "bungen";
const std::string kDownloadsUtf8 = "T\xC3\xA9l\xC3\xA9" "chargements";
const std::string kDownloadsAnsi = "T\xE9l\xE9" "chargements";
// "Загрузки" (downloads), which Windows-1252 cannot spell.
const std::string kCyrillicUtf8 = "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB8";
const std::u16string kCyrillicWide = u"\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0438";

class NativeNames : public win_test::TempRootTest {};

TEST_F(NativeNames, NarrowAndWideNamesReachTheFileSystemAsUtf8) {
    const fs::path c = root_ / "c";
    EXPECT_EQ(win::toNativePath("C:\\" + kUebungenAnsi + "\\kal.bin"), c / kUebungenUtf8 / "kal.bin");
    EXPECT_EQ(win::toNativePath(kDownloadsAnsi + "\\a.cal"), fs::path(kDownloadsUtf8) / "a.cal");
    EXPECT_EQ(win::toNativePath(u"C:\\" + kCyrillicWide + u"\\kal.bin"), c / kCyrillicUtf8 / "kal.bin");
    EXPECT_EQ(win::toNativePath(u"C:\\\u00DCbungen\\kal.bin"), c / kUebungenUtf8 / "kal.bin");
    // Read back, a name is narrow text again; a letter outside Windows-1252 cannot be kept.
    EXPECT_EQ(win::fromNativePath(fs::path(kUebungenUtf8) / "kal.bin"), kUebungenAnsi + "/kal.bin");
    EXPECT_EQ(win::fromNativePath(kCyrillicUtf8), std::string(8, '?'));
}

// A name the platform made (a temporary file in an accented folder) comes back as narrow text
// that names the file it made.
TEST_F(NativeNames, ATemporaryFileNameComesBackAsTextThatNamesIt) {
    fs::create_directories(root_ / "c" / kDownloadsUtf8);
    char name[260] = {};
    const std::string folder = "C:\\" + kDownloadsAnsi;
    ASSERT_NE(0u, win::getTempFileName(folder.c_str(), "CAL", 0, name)) << win::lastError();
    const std::string text = name;
    EXPECT_NE(std::string::npos, text.find(kDownloadsAnsi)) << text;
    const fs::path made = win::toNativePath(text);
    EXPECT_TRUE(fs::is_regular_file(made)) << made;
    EXPECT_EQ(made.parent_path(), root_ / "c" / kDownloadsUtf8);
}

// A folder listing matches accented letters without regard to case, and no other letter.
TEST_F(NativeNames, ListingsMatchAccentedNamesWithoutRegardToCase) {
    fs::create_directories(root_ / "c" / kUebungenUtf8);
    std::ofstream(root_ / "c" / kUebungenUtf8 / "kal.bin") << "x";
    const fs::path asked = win::toNativePath("C:\\" + std::string("\xFC" "BUNGEN") + "\\KAL.BIN");
    EXPECT_EQ(win::matchPathCase(asked), root_ / "c" / kUebungenUtf8 / "kal.bin");

    const struct {
        std::string a, b;
        bool equal;
    } names[] = {
        {kUebungenUtf8, "\xC3\xBC" "BUNGEN", true},
        {"\xC3\x9C", "\xC3\x8C", false},  // Ü and Ì share their first UTF-8 byte
        {"\xC5\x92" "uvre", "\xC5\x93" "UVRE", true},  // Œ and œ, folded by the code page
        {kCyrillicUtf8, kCyrillicUtf8, true},
        {"\xD0\x94", "\xD0\xB4", false},  // Д and д: not letters of the code page
        {"a?b", "a\xD0\x94" "b", false},
        {"k\xE4l", "k\xFCl", false},  // bytes that are no UTF-8 (a name written unconverted)
    };
    for (const auto& n : names) EXPECT_EQ(n.equal, win::nativeNamesEqualNoCase(n.a, n.b)) << n.a << " " << n.b;
}

}  // namespace
