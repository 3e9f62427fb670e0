// The free bytes of a folder's volume: all free blocks, at least what the caller may use.
#include "win/volume_space.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(VolumeSpace, CountsAllFreeBlocksOfAnExistingFolderAndFailsOnAMissingOne) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    uint64_t freeBytes = 0;
    ASSERT_TRUE(win::freeVolumeBytes(folder, freeBytes));
    const auto space = std::filesystem::space(folder);
    // Reserved blocks count too: never less than what is available to this user.
    EXPECT_GE(freeBytes, space.available);
    EXPECT_LE(freeBytes, space.capacity);

    uint64_t untouched = 17;
    EXPECT_FALSE(win::freeVolumeBytes(folder / "no-such-folder" / "below", untouched));
    EXPECT_EQ(untouched, 17u);
}

}  // namespace
