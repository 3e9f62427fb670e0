/*
 * Checks the version reader from both sides: a library built with a known record is read back
 * value by value, and files without a usable record must give nothing. Some of the bad files are
 * made from that same library's bytes, cut short or with header bytes overwritten, so they differ
 * from a readable file only by the damage.
 */
#include "win/version_resource.h"

#include "temp_root.h"
#include "test_library.h"

#include <gtest/gtest.h>

#include <string>
#include "testsupport/build_paths.h"

namespace fs = std::filesystem;

namespace {

using win_test::kTestLib;

TEST(VersionResource, ReadsTheRecordOfABuiltLibrary) {
    auto v = win::readVersionResource(kTestLib);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->fileVersion, (win::VersionNumber{1, 2, 3, 4}));
    // 65535 is the largest value a 16-bit part holds, so the top of the range is covered in
    // reading and in printing.
    EXPECT_EQ(v->productVersion, (win::VersionNumber{2, 1, 0, 65535}));
    EXPECT_EQ(win::versionText(v->productVersion), "2.1.0.65535");
    EXPECT_EQ(v->language, "040904E4");
    EXPECT_EQ(v->value("ProductName"), "Kavo Test Library");
    EXPECT_EQ(v->value("PRODUCTVERSION", "040904e4"), "2.1.0.65535");
    EXPECT_EQ(v->value("FileVersion"), "1.2.3.4");
    EXPECT_EQ(v->value("CompanyName"), "Kavo Test \"Quoted\" & Co");
    EXPECT_EQ(v->value("FileDescription"), std::nullopt);
    EXPECT_EQ(v->value("ProductName", "040704B0"), std::nullopt);  // another language table
}

using VersionFile = win_test::TempRootTest;

// Files that have no version resource, or whose ELF structure is damaged, read as none.
TEST_F(VersionFile, AbsentOrDamagedFilesHaveNone) {
    const std::string bytes = testsupport::readFile(kTestLib);
    auto write = [&](const std::string& name, const std::string& content) {
        testsupport::writeFile(root_ / name, content);
        return root_ / name;
    };
    std::string badTable = bytes;
    // In a little-endian ELF64 header the section table's offset fills the eight bytes from 0x28,
    // so index 7 is its highest byte.
    badTable[0x28 + 7] = 0x7F;  // section headers far beyond the end of the file
    std::string badNames = bytes;
    badNames[0x3E] = char(0xFF);  // name table index past the section count
    badNames[0x3F] = char(0xFF);

    // The first 64 bytes are exactly an ELF64 header, so head.so points to a section table it does
    // not contain.
    const fs::path cases[] = {
        root_ / "missing.so",
        testsupport::buildLibraryDir() / "libkavo_win.so",  // built without kavo_version
        write("empty.so", ""),
        write("text.so", "hello"),
        write("head.so", bytes.substr(0, 64)),
        write("half.so", bytes.substr(0, bytes.size() / 2)),
        write("table.so", badTable),
        write("names.so", badNames),
    };
    for (const fs::path& file : cases)
        EXPECT_FALSE(win::readVersionResource(file).has_value()) << file;
}

}  // namespace
