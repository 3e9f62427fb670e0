// Hovrel: the trace files the interface API writes through it.
#include "hovrel/hovrel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"
#include "win/library.h"

namespace {

namespace fs = std::filesystem;

class HovrelTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (int32_t h : open_) traceClose(h);
    }

    int32_t open(const std::string& name, int32_t mode = 1) {
        int32_t h = -1;
        EXPECT_TRUE(traceInit(&h, folder_.c_str(), name.c_str(), mode));
        open_.push_back(h);
        return h;
    }
    static std::string read(const fs::path& path) { return testsupport::readFile(path); }

    testsupport::TempRoot tempRoot_{"hovrel"};
    const fs::path root_ = tempRoot_.path();
    const std::string folder_ = (root_ / "trace").string();
    std::vector<int32_t> open_;
};

TEST(HovrelExports, EveryEntryPointTheApiBindsIsExported) {
    win::ModuleHandle module = win::loadLibrary("Hovrel.DLL");
    ASSERT_NE(module, nullptr);
    for (const char* name :
         {"traceInit", "traceClose", "writeData", "logIt", "tracePrintf", "setTraceLevel",
          "getTraceLevel", "setTracePath", "setTraceFileSize", "setTraceFileHeader"})
        EXPECT_NE(win::getProcAddress(module, name), nullptr) << name;
    win::freeLibrary(module);
}

TEST_F(HovrelTest, LinesAreAppendedAsGivenAndSurviveReopening) {
    int32_t h = open("ifhA.trc");
    ASSERT_GT(h, 0);
    EXPECT_TRUE(logIt(h, 0, "A        OPEN /01.02.2024 10:11:12\n"));
    EXPECT_TRUE(writeData(h, "\x01\x00\x02", 3));
    EXPECT_TRUE(tracePrintf(h, 0, "%s=0x%x\r\n", "Level", 31));
    EXPECT_TRUE(traceClose(h));
    open_.clear();

    int32_t again = open("ifhA.trc");
    EXPECT_TRUE(logIt(again, 0, "next\n"));
    EXPECT_EQ(read(fs::path(folder_) / "ifhA.trc"), "A        OPEN /01.02.2024 10:11:12\n" +
                                                        std::string("\x01\x00\x02", 3) +
                                                        "Level=0x1f\r\nnext\n");
}

TEST_F(HovrelTest, RefusesBadArgumentsAndStaleHandlesWithoutWriting) {
    int32_t h = 7;
    EXPECT_FALSE(traceInit(&h, folder_.c_str(), "x.trc", 0));  // unknown mode
    EXPECT_EQ(h, -1);
    EXPECT_FALSE(traceInit(&h, folder_.c_str(), "x.trc", 5));
    EXPECT_FALSE(traceInit(&h, folder_.c_str(), "", 1));
    EXPECT_FALSE(traceInit(&h, folder_.c_str(), nullptr, 1));
    EXPECT_FALSE(traceInit(nullptr, folder_.c_str(), "x.trc", 1));
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "x.trc"));

    // The interface API hands -1 to every call when its file could not be opened.
    EXPECT_FALSE(logIt(-1, 0, "lost\n"));
    EXPECT_FALSE(setTraceFileSize(-1, 512));
    EXPECT_EQ(getTraceLevel(-1), 0u);

    int32_t closed = open("y.trc");
    EXPECT_TRUE(traceClose(closed));
    open_.clear();
    EXPECT_FALSE(traceClose(closed));
    EXPECT_FALSE(logIt(closed, 0, "late\n"));
    EXPECT_FALSE(logIt(open("z.trc"), 0, nullptr));
}

TEST_F(HovrelTest, LevelMaskSelectsLinesAndLevelZeroAlwaysWrites) {
    int32_t h = open("trace1f.ifh", 2);
    EXPECT_EQ(getTraceLevel(h), 0xFFFFFFFFu);
    EXPECT_TRUE(setTraceLevel(h, 0x05));
    logIt(h, 1, "one\n");
    logIt(h, 2, "two\n");
    logIt(h, 4, "four\n");
    logIt(h, 0, "always\n");
    tracePrintf(h, 2, "hidden %d\n", 2);
    EXPECT_EQ(getTraceLevel(h), 0x05u);
    EXPECT_EQ(read(fs::path(folder_) / "trace1f.ifh"), "one\nfour\nalways\n");
}

TEST_F(HovrelTest, RollsOverToTheOldFileAndStartsTheNewOneWithTheHeader) {
    const std::string header = "[Description]\r\nTitle=Pardex Trace File\r\n";  // 40 bytes
    const std::string l1 = "0080        -          1\r\n", l2 = "0003        -          2\r\n",
                      l3 = "0005        -          3\r\n", l4 = "0006        -          4\r\n";
    int32_t h = open("intrnl1A.trc", 3);
    EXPECT_TRUE(setTraceFileHeader(h, header.c_str()));  // empty file: written at once
    EXPECT_TRUE(setTraceFileSize(h, 90));
    fs::path current = fs::path(folder_) / "intrnl1A.trc";
    fs::path old = fs::path(folder_) / "intrnl1Aold.trc";

    logIt(h, 0, l1.c_str());  // 66 bytes
    EXPECT_FALSE(fs::exists(old));
    logIt(h, 0, l2.c_str());  // 92: the line is written, then the file becomes the old one
    EXPECT_EQ(read(old), header + l1 + l2);
    EXPECT_FALSE(fs::exists(current));
    logIt(h, 0, l3.c_str());
    EXPECT_EQ(read(current), header + l3);
    logIt(h, 0, l4.c_str());  // a later rollover replaces the older old file
    EXPECT_EQ(read(old), header + l3 + l4);
}

TEST_F(HovrelTest, HeaderOfANonEmptyFileWaitsForTheNextFile) {
    int32_t h = open("intrnl2A.dmp", 4);
    logIt(h, 0, "first\n");
    setTraceFileHeader(h, "HEADER\n");
    logIt(h, 0, "second\n");
    EXPECT_EQ(read(fs::path(folder_) / "intrnl2A.dmp"), "first\nsecond\n");
}

TEST_F(HovrelTest, HandlesOnOneFileShareItAndItsLimit) {
    int32_t a = open("ifhB.trc");
    int32_t b = open("ifhB.trc");
    EXPECT_NE(a, b);
    setTraceFileSize(a, 8);
    logIt(a, 0, "aaaa");
    logIt(b, 0, "bbbb");  // reaches 8 bytes: rolls over for both handles
    logIt(a, 0, "c\n");
    EXPECT_EQ(read(fs::path(folder_) / "ifhBold.trc"), "aaaabbbb");
    EXPECT_EQ(read(fs::path(folder_) / "ifhB.trc"), "c\n");
    traceClose(a);
    open_.erase(open_.begin());
    EXPECT_TRUE(logIt(b, 0, "d\n"));  // the other handle still writes
    EXPECT_EQ(read(fs::path(folder_) / "ifhB.trc"), "c\nd\n");
}

TEST_F(HovrelTest, WindowsStyleFoldersLieUnderTheInstallRootAndPathsCanMove) {
    int32_t h = -1;
    ASSERT_TRUE(traceInit(&h, "C:\\KAVO\\TRACE", "ifhA.trc", 1));
    open_.push_back(h);
    logIt(h, 0, "here\n");
    EXPECT_EQ(read(root_ / "c" / "KAVO" / "TRACE" / "ifhA.trc"), "here\n");

    EXPECT_TRUE(setTracePath(h, folder_.c_str()));
    logIt(h, 0, "there\n");
    EXPECT_EQ(read(fs::path(folder_) / "ifhA.trc"), "there\n");
    EXPECT_EQ(read(root_ / "c" / "KAVO" / "TRACE" / "ifhA.trc"), "here\n");
}

TEST_F(HovrelTest, ConcurrentWritersNeverSplitALine) {
    int32_t h = open("intrnl2C.dmp", 4);
    const std::string line(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) logIt(h, 0, (line + "\n").c_str());
        });
    for (auto& t : threads) t.join();
    std::istringstream in(read(fs::path(folder_) / "intrnl2C.dmp"));
    int lines = 0;
    for (std::string got; std::getline(in, got); ++lines) ASSERT_EQ(got, line);
    EXPECT_EQ(lines, 800);
}

TEST_F(HovrelTest, PrintfLinesAreCutAtTheLineLimit) {
    int32_t h = open("long.trc");
    std::string big(5000, 'y');
    EXPECT_TRUE(tracePrintf(h, 0, "%s", big.c_str()));
    EXPECT_EQ(read(fs::path(folder_) / "long.trc").size(), 4095u);
}

}  // namespace
