// The data-file writer: its two containers against hand-made golden files, and its checksums
// against their known check values.
#include "tvldata/writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "testsupport/files.h"
#include "testsupport/build_paths.h"

namespace {

std::string golden(const char* name) {
    return testsupport::readFile(std::filesystem::path(testsupport::testDataDir()) / name);
}

TEST(CommlibFilesWriter, CompiledFileMatchesItsGoldenLayout) {
    const std::string body = tvldata::Fields()
                                 .u16(0x1234)
                                 .u32(0xCAFEF00D)
                                 .string("tokens.qzc")
                                 .date(12, 31, 1999)
                                 .version(1, 0)
                                 .u8(0x7F)
                                 .bytes();
    const std::string file = tvldata::compiledFile("TVL: golden : 1.0 :", body);
    ASSERT_FALSE(golden("compiled.bin").empty());
    EXPECT_EQ(file, golden("compiled.bin"));
    // Without a header the file starts with the CRC field.
    EXPECT_EQ(tvldata::compiledFile(body), file.substr(file.find('\x1A') + 1));
}

// The fuzz harnesses mend the CRC of a mutated file with it: a file whose CRC field was spoiled
// gets the writer's field back, and a file without a field to mend comes back as it was.
TEST(CommlibFilesWriter, AFixedCrcIsTheOneTheWriterGives) {
    const std::string body = tvldata::Fields().u16(0x1234).string("m20.qzc").bytes();
    for (const std::string& file : {tvldata::compiledFile("TVL: m : 1.0 :", body),
                                    tvldata::compiledFile(body)}) {
        std::string spoiled = file;
        const size_t field = file.compare(0, 3, "TVL") == 0 ? file.find('\x1A') + 1 : 0;
        spoiled[field] = spoiled[field + 1] = 0;
        EXPECT_EQ(tvldata::withFixedCrc(spoiled), file);
    }
    for (const std::string file : {"", "x", "TVL: no end of header", "TVL:\x1A" "a"})
        EXPECT_EQ(tvldata::withFixedCrc(file), file);
}

TEST(CommlibFilesWriter, ChecksummedTextMatchesItsGoldenLayout) {
    const std::string file =
        tvldata::checksummedText("[Header]\r\nFilename = names_en.tvl\r\n10, \"Speed\"\r\n");
    ASSERT_FALSE(golden("checksummed.txt").empty());
    EXPECT_EQ(file, golden("checksummed.txt"));
}

TEST(CommlibFilesWriter, ChecksumsGiveTheirCheckValues) {
    EXPECT_EQ(tvldata::crc16("123456789"), 0x31C3);  // the named CRC's standard check value
    EXPECT_EQ(tvldata::crc16("56789", tvldata::crc16("1234")), 0x31C3);
    EXPECT_EQ(tvldata::textChecksum("abc"), 0x15B2);
    EXPECT_EQ(tvldata::textChecksum("a\tb\r\nc\r\n"), 0x15B2);  // control characters do not count
}

}  // namespace
