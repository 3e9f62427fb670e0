// The platform layer: version texts, the data directory's absolute path and low-level files.
#include "commlib/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "commlib/version.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using commlib_test::TempRootTest;

// Blanks before the number are skipped, a missing or unreadable part gives 0, and whatever follows
// the second number is ignored. The minor part "-2" keeps its low 16 bits, 65536 - 2 = 65534,
// while the far too large major ends at 65535, not at its own low bits (0x3FFF).
TEST(CommlibBasePlatform, VersionTextsReadAsNumbers) {
    const struct {
        const char* text;
        uint16_t major, minor;
    } rows[] = {
        {"3.12", 3, 12}, {"4", 4, 0},   {nullptr, 0, 0},    {" 7.x", 7, 0},
        {"2.5.1", 2, 5}, {"abc", 0, 0}, {"1.-2", 1, 65534}, {"99999999999999.3", 65535, 3},
    };
    for (const auto& r : rows) {
        const tvlVersion v(r.text);
        EXPECT_EQ(v.major, r.major) << (r.text ? r.text : "null");
        EXPECT_EQ(v.minor, r.minor) << (r.text ? r.text : "null");
    }
    // The order is by number: compared as texts, "3.9" would come after "3.12".
    EXPECT_LT(tvlVersion("3.9"), tvlVersion("3.12"));
    EXPECT_LT(tvlVersion("3.12"), tvlVersion("4"));
}

class CommlibBasePlatformFiles : public TempRootTest {
  protected:
    // The stream is a temporary, so the file is flushed and closed before the path is returned and
    // a test can open it at once.
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = root_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // A null result pointer with size 0 makes the call allocate the text, which the caller frees
    // with delete[]. Success and failure both come back as text, so one comparison covers either.
    static std::string resolve(const std::string& path) {
        char* result = nullptr;
        const TVLStatus status = tvlResolveDirectory(path.c_str(), &result, 0);
        std::string text =
            status == TVL_NO_ERROR ? std::string(result) : "status " + std::to_string(status);
        delete[] result;
        return text;
    }
};

TEST_F(CommlibBasePlatformFiles, ResolvesDirectoriesWithoutChangingTheWorkingDirectory) {
    fs::create_directories(root_ / "data" / "sub");
    fs::create_directories(root_ / "c" / "Tokens");
    // The root may itself be reached through a symbolic link, so the expected text is the
    // canonical path, ending in a single slash.
    const std::string expected = fs::canonical(root_ / "data").string() + "/";
    const fs::path before = fs::current_path();

    EXPECT_EQ(resolve("  " + (root_ / "data").string() + "\\\\ \t"), expected);
    EXPECT_EQ(resolve((root_ / "data" / "sub" / "..").string()), expected);
    EXPECT_EQ(resolve((root_ / "DATA").string()), expected);  // case is not significant
    // A drive letter stands for the folder of that letter under the install root, here "c".
    EXPECT_EQ(resolve("C:\\TOKENS\\"), fs::canonical(root_ / "c" / "Tokens").string() + "/");
    EXPECT_EQ(resolve(""), fs::canonical(before).string() + "/");
    EXPECT_EQ(resolve((root_ / "missing").string()), "status 27");
    EXPECT_EQ(resolve(write("plain.txt", "x")), "status 27");  // not a directory
    EXPECT_EQ(fs::current_path(), before);

    // Into the caller's buffer: it must hold the path and its terminator.
    std::vector<char> room(expected.size() + 1);
    char* into = room.data();
    EXPECT_EQ(tvlResolveDirectory((root_ / "data").c_str(), &into, uint16_t(room.size())),
              TVL_NO_ERROR);
    EXPECT_EQ(std::string(room.data()), expected);
    // One byte less still holds the characters but not the terminator, so the call must refuse.
    EXPECT_EQ(tvlResolveDirectory((root_ / "data").c_str(), &into, uint16_t(room.size() - 1)),
              TVL_INV_SIZE);
    EXPECT_EQ(tvlResolveDirectory("x", nullptr, 0), TVL_INV_TYPE);
}

TEST_F(CommlibBasePlatformFiles, ReadsLargeFilesInChunksAndOpensNamesOfAnyCase) {
    // The length is beyond 16 bits: a 16-bit count would show 70000 - 65536 = 4464.
    std::string content(70000, '\0');
    // As 7 is odd, the bytes run through all 256 values, line ends included, so a translation made
    // for TVL_O_TEXT would show in the comparison.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7);
    write("c/Data/TOKENS.QZC", content);

    const int16_t fd = tvlFileOpen("c:\\data\\tokens.qzc", TVL_O_RDONLY | TVL_O_TEXT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tvlFileLength(fd), 70000);
    std::string read(80000, '\0');
    EXPECT_EQ(tvlFileReadAll(fd, read.data(), 80000), 70000);
    EXPECT_EQ(read.substr(0, 70000), content);
    EXPECT_EQ(tvlFileSeek(fd, 10, 0), 10);
    // Origin 2 counts from the end: 70000 - 4 = 69996, which leaves 4 bytes for the 8-byte read
    // below.
    EXPECT_EQ(tvlFileSeek(fd, -4, 2), 69996);
    char tail[8];
    EXPECT_EQ(tvlFileRead(fd, tail, sizeof tail), 4);
    // An unknown origin is refused with -1.
    EXPECT_EQ(tvlFileSeek(fd, 0, 7), -1);
    EXPECT_EQ(tvlFileClose(fd), 0);
    EXPECT_EQ(tvlFileClose(fd), -1);
    EXPECT_EQ(tvlFileReadAll(fd, read.data(), 10), -1);

    EXPECT_EQ(tvlFileExists((root_ / "c/data/tokens.qzc").c_str()), 1);
    EXPECT_EQ(tvlFileExists((root_ / "c/data/other.qzc").c_str()), 0);
    EXPECT_EQ(tvlFileOpen((root_ / "none/x").c_str(), TVL_O_RDONLY), -1);
    EXPECT_EQ(tvlFileOpen(nullptr, TVL_O_RDONLY), -1);
}

TEST_F(CommlibBasePlatformFiles, CreatesTruncatesAndAppends) {
    const fs::path readOnly = root_ / "made-read-only";
    int16_t fd = tvlFileOpen(readOnly.c_str(), TVL_O_CREAT | TVL_O_RDONLY);
    ASSERT_GE(fd, 0);
    tvlFileClose(fd);
    // The mask can only be read by setting it, so it is put back at once; it belongs to the whole
    // process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(readOnly.c_str(), &st), 0);
    // With a mask of 077, for example, the file ends up as 0400.
    EXPECT_EQ(st.st_mode & 0777, 0444 & ~mask);

    const std::string log = write("log.txt", "abc");
    fd = tvlFileOpen(log.c_str(), TVL_O_WRONLY | TVL_O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tvlFileSeek(fd, 0, 1), 3);  // positioned at the end
    // The descriptor works with the system's own write as well.
    EXPECT_EQ(::write(fd, "de", 2), 2);
    tvlFileClose(fd);
    fd = tvlFileOpen(log.c_str(), TVL_O_RDONLY);
    EXPECT_EQ(tvlFileLength(fd), 5);
    tvlFileClose(fd);

    fd = tvlFileOpen(log.c_str(), TVL_O_TRUNC | TVL_O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(tvlFileLength(fd), 0);
    tvlFileClose(fd);
}

TEST(CommlibBasePlatform, TicksRunOnTheSystemClock) {
    base::ManualClock clock(1000);
    // The scope is declared after the clock and so ends before it; the clock must outlive its use.
    base::ScopedClock scope(clock);
    EXPECT_EQ(tvlTickCount(), 1000u);
    clock.advance(250);
    EXPECT_EQ(tvlTickCount(), 1250u);
    EXPECT_EQ(tvlProcessId(), uint32_t(::getpid()));
}

}  // namespace
