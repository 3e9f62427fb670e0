/*
 * Pins down, byte by byte, how the ini functions read and rewrite a file. Each test starts from
 * kReadFixture, written as test.ini into the Windows directory of a temporary install root. The
 * reading tests compare the caller's buffer with its terminators and the returned count. The
 * writing tests compare the whole file afterwards, so a change to an unrelated line fails as well.
 * The last test lets several threads write one file at the same time.
 */
#include "win/ini_file.h"

#include "temp_root.h"
#include "win/error.h"
#include "win/install_root.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win;
namespace fs = std::filesystem;

// A file with the shapes the reader meets in the field: comments, blanks around names and
// values, quotes, a section written twice in other case, lines the reader ignores, LF and
// CRLF endings and no line ending at the end.
const std::string kReadFixture =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[Main]\r\n"
    "  Name =  Hello World  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"abc'\r\n"
    "Lone=\"\r\n"
    "Empty=\r\n"
    "a line without an equals sign\r\n"
    ";Commented=1\r\n"
    "Int1=  -42xyz\r\n"
    "Hex=0x10\r\n"
    "Plus=+7\r\n"
    "QInt=\"12\"\r\n"
    "NoDigits=abc\r\n"
    "Big=99999999999\r\n"
    "Small=-99999999999\r\n"
    "[ second ] trailing text\n"
    "a=1\n"
    "[MAIN]\r\n"
    "Extra=from the second part\r\n"
    "Name=shadowed by the first\r\n"
    "[Unclosed\r\n"
    "b=2";

class Ini : public win_test::TempRootTest {
protected:
    // The base set-up runs first because windowsDirectory() is asked for the folder afterwards.
    // The fixture is written again for each test, so the edits of one test do not reach the next.
    void SetUp() override {
        TempRootTest::SetUp();
        testsupport::writeFile(windowsDirectory() / "test.ini", kReadFixture);
    }
    fs::path file() const { return windowsDirectory() / "test.ini"; }
};

// The buffer as the caller sees it: the counted characters and the terminators after them
// (one NUL after a string; for a list its final NUL, or both NULs of a cut list).
std::string readString(const char* section, const char* key, const char* def, uint32_t size,
                       uint32_t& count, const char* fileName = "test.ini") {
    // The '#' filling makes a terminator that was not written visible in the returned text, where
    // a zeroed buffer would hide it.
    std::vector<char> buf(size + 4, '#');
    count = getPrivateProfileString(section, key, def, buf.data(), size, fileName);
    bool list = !section || !key;
    // A cut list reports size - 2 and has two NULs after that: size 8 gives count 6, and all 8
    // bytes are shown. Otherwise one NUL follows the count: size 64 with count 12 shows 13 bytes.
    // The test for size >= 2 keeps the unsigned subtraction from wrapping.
    size_t shown = list && size >= 2 && count == size - 2 ? size : std::min<size_t>(size, count + 1);
    return std::string(buf.data(), shown);
}

// Section and key match without regard to case or outer blanks. Where a section is written twice
// its parts act as one and the first key wins, so Name is "Hello World" while Extra still comes
// from [MAIN]. Quotes go only as a matching pair, and a default loses its trailing blanks too.
TEST_F(Ini, StringReaderTrimsUnquotesAndCuts) {
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        uint32_t size;
        std::string expected;  // count characters + the NUL (and one more byte when it fits)
        // The count leaves out the NUL: size 6 holds "Hello" and its NUL and reports 5, and size 1
        // has room for the NUL alone and reports 0.
        uint32_t count;
    } cases[] = {
        {"Main", "Name", "d", 64, std::string("Hello World\0", 12), 11},
        {"main", "NAME", "d", 64, std::string("Hello World\0", 12), 11},
        {" Main ", " Name ", "d", 64, std::string("Hello World\0", 12), 11},
        {"Main", "Name", "d", 6, std::string("Hello\0", 6), 5},
        {"Main", "Name", "d", 1, std::string("\0", 1), 0},
        {"Main", "Quoted", "d", 64, std::string("  spaced  \0", 11), 10},
        {"Main", "Single", "d", 64, std::string("x\0", 2), 1},
        {"Main", "Mismatch", "d", 64, std::string("\"abc'\0", 6), 5},
        {"Main", "Lone", "d", 64, std::string("\"\0", 2), 1},
        {"Main", "Empty", "d", 64, std::string("\0", 1), 0},
        {"Main", "Missing", "def  ", 64, std::string("def\0", 4), 3},
        {"Main", "Missing", nullptr, 64, std::string("\0", 1), 0},
        {"Main", "Missing", "default", 4, std::string("def\0", 4), 3},
        {"Main", ";Commented", "d", 64, std::string("d\0", 2), 1},
        {"Nope", "Name", "d", 64, std::string("d\0", 2), 1},
        {"", "orphan", "d", 64, std::string("d\0", 2), 1},
        {"Main", "Extra", "d", 64, std::string("from the second part\0", 21), 20},
        {"Main", "b", "d", 64, std::string("2\0", 2), 1},  // "[Unclosed" is no header
        {"second", "a", "d", 64, std::string("1\0", 2), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + std::to_string(c.size));
        uint32_t count = 0;
        EXPECT_EQ(readString(c.section, c.key, c.def, c.size, count), c.expected);
        EXPECT_EQ(count, c.count);
    }
}

// A null section asks for the section names, and a null key for the keys of one section. "Main"
// and "second" with a NUL after each make 12 characters, and the final NUL is the 13th byte.
TEST_F(Ini, ListsAreDoubleNulTerminatedAndCutAtSizeMinusTwo) {
    struct Case {
        const char* section;
        uint32_t size;
        std::string expected;
        // At size 13 the bytes equal those of the full list, yet the count is 11 instead of 12.
        // The count is therefore what tells a caller that the list was cut, since it equals size -
        // 2.
        uint32_t count;
    } cases[] = {
        {nullptr, 64, std::string("Main\0second\0\0", 13), 12},
        {nullptr, 15, std::string("Main\0second\0\0", 13), 12},
        {nullptr, 13, std::string("Main\0second\0\0", 13), 11},  // no byte to spare: cut
        {nullptr, 8, std::string("Main\0s\0\0", 8), 6},
        {nullptr, 2, std::string("\0\0", 2), 0},
        {nullptr, 1, std::string("\0", 1), 0},
        {"second", 64, std::string("a\0\0", 3), 2},
        {"nope", 64, std::string("\0", 1), 0},
        {"Main", 16, std::string("Name\0Quoted\0Si\0\0", 16), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(sections)") + "/" +
                     std::to_string(c.size));
        uint32_t count = 0;
        EXPECT_EQ(readString(c.section, nullptr, nullptr, c.size, count), c.expected);
        EXPECT_EQ(count, c.count);
    }
    // The keys of both parts come in file order and the second Name is dropped. Comment lines and
    // lines without an equals sign give no key, and "b" belongs here because "[Unclosed" starts no
    // section.
    IniFile ini("test.ini");
    EXPECT_EQ(ini.keys("MAIN"),
              (std::vector<std::string>{"Name", "Quoted", "Single", "Mismatch", "Lone", "Empty",
                                        "Int1", "Hex", "Plus", "QInt", "NoDigits", "Big",
                                        "Small", "Extra", "b"}));
}

// Reading stops at the first character that is no digit, so "-42xyz" gives -42. Numbers out of
// range stop at the int32_t limits. A value without digits, an empty one and a missing key all
// give the default, here -5, which no row holds as its value.
TEST_F(Ini, IntegerReaderReadsDecimalOnly) {
    struct Case {
        const char* key;
        int32_t expected;
    } cases[] = {
        {"Int1", -42}, {"Hex", 16},         {"Plus", 7},           {"QInt", 12},
        {"NoDigits", -5}, {"Empty", -5},    {"Missing", -5},       {"Big", INT32_MAX},
        {"Small", INT32_MIN}, {"Name", -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(getPrivateProfileInt("main", c.key, -5, "test.ini"), c.expected);
    }
    EXPECT_EQ(getPrivateProfileInt(nullptr, "Int1", 3, "test.ini"), 3);
    // Leading zeros do not make the number octal, and the blank after 12 ends it.
    EXPECT_EQ(parseProfileInt(" \t+0012 34", 9), 12);
    EXPECT_EQ(parseProfileInt("-", 9), 9);
    EXPECT_EQ(parseProfileInt("0xFFFFFFFF", 9), -1);  // what a hexadecimal writer leaves
    EXPECT_EQ(parseProfileInt(" 0X1aG", 9), 26);
    EXPECT_EQ(parseProfileInt("0x", 9), 0);  // the 0 is the only digit
    EXPECT_EQ(parseProfileInt("-0x10", 9), -16);
}

// The five writes build on one another, and the file is compared once at the end. A null value
// deletes the key's line, and deleting a missing key still succeeds.
TEST_F(Ini, WritesChangeOnlyTheirLines) {
    ASSERT_TRUE(writePrivateProfileString("main", "name", "New", "test.ini"));  // in place
    ASSERT_TRUE(writePrivateProfileString("Second", "c", "3", "test.ini"));    // after a=1
    ASSERT_TRUE(writePrivateProfileString("Main", "Empty", nullptr, "test.ini"));
    ASSERT_TRUE(writePrivateProfileString("Main", "Gone", nullptr, "test.ini"));  // no-op
    ASSERT_TRUE(writePrivateProfileString("Fresh", "k", "v", "test.ini"));  // at the end
    std::string expected = kReadFixture;
    // Applies one expected edit to the copy of the fixture. A failed ASSERT_NE leaves only this
    // lambda, not the test.
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // A replaced line is written without the blanks it had around name and value.
    replace("  Name =  Hello World  \r\n", "Name=New\r\n");
    // The new line ends in CRLF although the line before it ends in LF; that older ending stays as
    // it was.
    replace("a=1\n", "a=1\nc=3\r\n");
    replace("Empty=\r\n", "");
    // The fixture ends without a line ending, so "b=2" has to be closed first, or the new header
    // would be joined to it.
    expected += "\r\n[Fresh]\r\nk=v\r\n";
    EXPECT_EQ(testsupport::readFile(file()), expected);
    EXPECT_EQ(IniFile("test.ini").getString("second", "C"), "3");
}

// The second part of the section runs to the end of the file, because "[Unclosed" is no header;
// that line and "b=2" go with it. The lines before the first header belong to no section and stay.
TEST_F(Ini, DeletingASectionRemovesEveryPartOfIt) {
    ASSERT_TRUE(writePrivateProfileString("MAIN", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(testsupport::readFile(file()),
              "; leading comment\r\norphan=before any section\r\n[ second ] trailing text\na=1\n");
    const std::string before = testsupport::readFile(file());
    ASSERT_TRUE(writePrivateProfileString("nothing", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(testsupport::readFile(file()), before);
}

TEST_F(Ini, WholeSectionWriteAndRead) {
    // The literal's own closing NUL follows the written one and gives the empty entry that ends
    // the list.
    const char entries[] = "One = 1\0Two=\"two\"\0";
    ASSERT_TRUE(writePrivateProfileSection("second", entries, "test.ini"));
    std::vector<char> buf(64);
    // Blanks around the equals sign are gone, but the quotes stay, unlike in the single-value
    // reader. The count is 16: 6 for the first entry and 10 for the second, NULs included.
    uint32_t n = getPrivateProfileSection("SECOND", buf.data(), 64, "test.ini");
    EXPECT_EQ(std::string(buf.data(), n + 1), std::string("One=1\0Two=\"two\"\0\0", 17));
    // Of 9 bytes two are kept for the closing NULs, which leaves 7 for "One=1", its NUL and the
    // "T".
    n = getPrivateProfileSection("SECOND", buf.data(), 9, "test.ini");
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::string(buf.data(), 9), std::string("One=1\0T\0\0", 9));
    // The section's own header line (with its trailing text) stays; its entries are new.
    EXPECT_NE(testsupport::readFile(file()).find("[ second ] trailing text\nOne=1\r\nTwo=\"two\"\r\n"),
              std::string::npos);

    ASSERT_TRUE(writePrivateProfileSection("New", "k=v\0", "other.ini"));
    EXPECT_EQ(testsupport::readFile(windowsDirectory() / "other.ini"), "[New]\r\nk=v\r\n");
    EXPECT_FALSE(writePrivateProfileSection("New", "no equals\0", "other.ini"));
    EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
}

// A line break in a value would add lines of its own. A "]" in a section name, or a "=", leading
// "[" or leading ";" in a key, would read back as something else. Such a write must fail before it
// touches the file.
TEST_F(Ini, RefusesTextThatWouldChangeTheFileStructure) {
    const std::string before = testsupport::readFile(file());
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Main", "Name", "x\r\n[Evil]\r\nk=v"},
        {"Main", "Name", "x\ny"},
        {"Main]x", "Name", "v"},
        {"Main", "Na=me", "v"},
        {"Main", "[Evil]", "v"},
        {"Main", ";hidden", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_FALSE(writePrivateProfileString(c.section, c.key, c.value, "test.ini"));
        EXPECT_EQ(lastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(testsupport::readFile(file()), before);
}

TEST_F(Ini, FileNamesResolveLikeThePlatform) {
    EXPECT_EQ(profilePath("test.ini"), file());
    EXPECT_EQ(profilePath("TEST.INI"), file());  // only the case differs: the existing file
    // A drive letter becomes a lower-case folder under the install root.
    EXPECT_EQ(profilePath("C:\\cfg\\x.ini"), installRoot() / "c" / "cfg" / "x.ini");

    ASSERT_TRUE(writePrivateProfileString("S", "k", "v", "NEW.INI"));
    EXPECT_TRUE(fs::exists(windowsDirectory() / "NEW.INI"));
    // The folder is missing and the writer does not create it; it reports the path as not found.
    const std::string path = (root_ / "nowhere" / "x.ini").string();
    EXPECT_FALSE(writePrivateProfileString("S", "k", "v", path.c_str()));
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);

    uint32_t count = 0;
    EXPECT_EQ(readString("S", "k", "dflt", 16, count, "missing.ini"), std::string("dflt\0", 5));
    EXPECT_FALSE(fs::exists(windowsDirectory() / "missing.ini"));
}

// Threads 0 and 2 share section S0, and 1 and 3 share S1, while the 100 key names all differ. A
// writer that saved a file it had read before another's change would drop that key, and the read
// below would give -1.
TEST_F(Ini, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            IniFile ini("race.ini");
            for (int i = 0; i < kEach; ++i)
                ini.setInt("S" + std::to_string(t % 2), "k" + std::to_string(t) + "_" +
                           std::to_string(i), i);
        });
    for (auto& th : threads) th.join();
    IniFile ini("race.ini");
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(ini.getInt("S" + std::to_string(t % 2),
                                 "k" + std::to_string(t) + "_" + std::to_string(i), -1),
                      i);
}

}  // namespace
