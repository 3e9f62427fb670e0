/*
 * Checks how temp files are named and created, through createTempFile and the Windows-style
 * getTempFileName and getTempPath, and how path_util takes paths apart and joins them. Several
 * threads create files in the same directory at once, and the names they collect are compared
 * after all have been joined. The path_util cases are plain string work and need no install root,
 * so they run without the fixture.
 */
#include "win/temp_file.h"

#include "temp_root.h"
#include "win/error.h"
#include "win/install_root.h"
#include "win/path_util.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win;
namespace fs = std::filesystem;

class TempFile : public win_test::TempRootTest {};

TEST_F(TempFile, CreatesUniqueEmptyFilesWithThePrefix) {
    constexpr int kThreads = 4, kEach = 50;
    // Sized before the threads start and never resized, so each thread can append to its own list
    // without a lock.
    std::vector<std::vector<fs::path>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                fs::path p;
                // A failed create is not reported here; it leaves the list short and shows up in
                // the final count.
                if (createTempFile({}, "pcfx", p) == ERROR_SUCCESS) made[t].push_back(p);
            }
        });
    for (auto& th : threads) th.join();

    std::set<fs::path> unique;
    // Only three characters of the prefix are used, so "pcfx" gives "pcf", followed by one to four
    // upper-case hex digits.
    const std::regex name("pcf[0-9A-F]{1,4}\\.TMP");
    for (const auto& list : made) {
        for (const auto& p : list) {
            EXPECT_EQ(p.parent_path(), tempDirectory());
            EXPECT_TRUE(std::regex_match(p.filename().string(), name)) << p;
            EXPECT_EQ(fs::file_size(p), 0u);
            unique.insert(p);
        }
    }
    // A set drops duplicates, so 4 * 50 = 200 is reached only if every create succeeded and no two
    // threads got the same name.
    EXPECT_EQ(unique.size(), size_t(kThreads * kEach));

    fs::path p;
    EXPECT_EQ(createTempFile(root_ / "missing", "x", p), ERROR_PATH_NOT_FOUND);
}

TEST_F(TempFile, PlatformFormsNameAndCreate) {
    char buf[260];
    const std::string folder = (root_ / "work").string();
    fs::create_directories(folder);

    // Only the low 16 bits of the number count: 0x1001F becomes 0x1F, written without leading
    // zeros after the three-character prefix.
    EXPECT_EQ(getTempFileName(folder.c_str(), "abcd", 0x1001F, buf), 0x1Fu);
    EXPECT_EQ(std::string(buf), folder + "/abc1F.TMP");
    EXPECT_FALSE(fs::exists(buf));  // a given number only forms the name

    // With number 0 the function picks one itself, creates the file and returns the number used in
    // the name.
    uint32_t n = getTempFileName(folder.c_str(), "pcf", 0, buf);
    ASSERT_NE(n, 0u);
    EXPECT_TRUE(fs::exists(buf));
    char expected[32];
    std::snprintf(expected, sizeof expected, "pcf%X.TMP", n);
    EXPECT_EQ(fs::path(buf).filename(), expected);

    EXPECT_EQ(getTempFileName((root_ / "none").c_str(), "pcf", 0, buf), 0u);
    EXPECT_EQ(lastError(), ERROR_PATH_NOT_FOUND);

    const std::string tempPath = tempDirectory().string() + "/";
    // A buffer that is too small yields the size needed, terminator included; a successful call
    // yields the length without it.
    EXPECT_EQ(getTempPath(4, buf), tempPath.size() + 1);
    EXPECT_EQ(getTempPath(sizeof buf, buf), tempPath.size());
    EXPECT_EQ(std::string(buf), tempPath);
}

TEST(PathUtil, SplitsAndJoinsBothSeparatorStyles) {
    struct Case {
        const char* path;
        const char* dir;
        const char* file;
        const char* ext;
    } cases[] = {
        {"C:\\Windows\\HWKAVO.INI", "C:\\Windows", "HWKAVO.INI", ".INI"},
        {"..\\driver/kavo\\x.dll", "..\\driver/kavo", "x.dll", ".dll"},
        {"/opt/kavo/lib.so.1", "/opt/kavo", "lib.so.1", ".1"},
        {"C:\\boot.ini", "C:\\", "boot.ini", ".ini"},
        {"\\root", "\\", "root", ""},
        {"name", "", "name", ""},
        {"dir.d\\name", "dir.d", "name", ""},
        {"dir\\", "dir", "", ""},
    };
    // Either separator ends the directory, and a root keeps its own: "C:\\boot.ini" gives "C:\\".
    // The extension starts at the last dot of the file name, so the dot in "dir.d\\name" does not
    // count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_util::directoryOf(c.path), c.dir);
        EXPECT_EQ(path_util::fileName(c.path), c.file);
        EXPECT_EQ(path_util::extension(c.path), c.ext);
    }
    // The separator added follows the style of the directory, and none is added after an existing
    // one or an empty directory.
    EXPECT_EQ(path_util::join("C:\\Windows", "x.ini"), "C:\\Windows\\x.ini");
    EXPECT_EQ(path_util::join("C:\\Windows\\", "x.ini"), "C:\\Windows\\x.ini");
    EXPECT_EQ(path_util::join("/opt/kavo", "x.ini"), "/opt/kavo/x.ini");
    EXPECT_EQ(path_util::join("", "x.ini"), "x.ini");
    EXPECT_EQ(path_util::replaceExtension("dir.d\\RP1210.dll", ".INI"), "dir.d\\RP1210.INI");
    EXPECT_EQ(path_util::replaceExtension("noext", ".ini"), "noext.ini");
}

}  // namespace
