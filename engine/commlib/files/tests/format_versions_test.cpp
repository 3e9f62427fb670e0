// The format versions each reader accepts: the same major number and a minor number no
// higher than the reader's.
#include "commlib/format_versions.h"

#include <gtest/gtest.h>

namespace {

namespace versions = tvlFormatVersions;

TEST(CommlibFilesFormatVersions, AcceptSameMajorUpToTheListedMinor) {
    const struct {
        std::span<const tvlVersion> list;
        tvlVersion file;
        short accepted;
    } rows[] = {
        {versions::kTokenFile, {0, 0}, 1},  {versions::kTokenFile, {1, 0}, 1},
        {versions::kTokenFile, {1, 1}, 0},  {versions::kTokenFile, {2, 0}, 0},
        {versions::kModuleFile, {0, 0}, 1}, {versions::kModuleFile, {1, 1}, 0},
        {versions::kNamesFile, {1, 0}, 1},  {versions::kNamesFile, {0, 0}, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(versions::accepts(r.list, r.file), r.accepted)
            << r.file.major << "." << r.file.minor;
}

}  // namespace
