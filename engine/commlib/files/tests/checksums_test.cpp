// The two checksums: their check values, and agreement with the writer's own bit-by-bit and
// basis-table versions over every byte value.
#include "commlib/checksums.h"

#include <gtest/gtest.h>

#include <string>

#include "tvldata/writer.h"

namespace {

TEST(CommlibFilesChecksums, GiveTheirCheckValues) {
    EXPECT_EQ(tvlCrc16(0, "123456789", 9), 0x31C3);  // the named CRC's standard check value
    EXPECT_EQ(tvlCrc16(tvlCrc16(0, "1234", 4), "56789", 5), 0x31C3);
    EXPECT_EQ(tvlTextCrc(0, "abc", 0), 0x15B2);
    EXPECT_EQ(tvlTextCrc(0, "abc\r\n", 0), 0x15B2);
    EXPECT_EQ(tvlTextCrc(0, "abcdef", 3), 0x15B2);    // a count stops it
    EXPECT_EQ(tvlTextCrc(0, "abc\0def", 7), 0x15B2);  // so does a NUL
}

TEST(CommlibFilesChecksums, AgreeWithTheWritersOverEveryByte) {
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 255; b >= 0; --b)
            if (const int c = b ^ (round * 0x55); c != 0) bytes.push_back(char(c));
    EXPECT_EQ(tvlCrc16(0x1D0F, bytes.data(), uint32_t(bytes.size())),
              tvldata::crc16(bytes, 0x1D0F));
    EXPECT_EQ(tvlTextCrc(0x1234, bytes.c_str(), 0), tvldata::textChecksum(bytes, 0x1234));
}

}  // namespace
