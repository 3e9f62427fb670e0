/*
 * Builds a small folder tree on disk and checks that win::matchPathCase turns differently cased
 * paths into the spelling found there.
 */
#include "win/path_case.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_root.h"

namespace {

namespace fs = std::filesystem;

class PathCase : public win_test::TempRootTest {};

TEST_F(PathCase, MatchesEachPartWithoutRegardToCaseAndKeepsTheRestAsWritten) {
    fs::create_directories(root_ / "Data" / "sub");
    std::ofstream(root_ / "Data" / "sub" / "tokens.qzc") << "x";

    // Parts with no match keep their spelling, and ".." stays in the result. The paths are
    // compared as written, so a folded "sub/../sub" would fail.
    const struct {
        fs::path asked, found;
    } cases[] = {
        {root_ / "Data/sub/tokens.qzc", root_ / "Data/sub/tokens.qzc"},
        {root_ / "DATA/SUB/TOKENS.QZC", root_ / "Data/sub/tokens.qzc"},
        {root_ / "data/Sub/../sub/Tokens.Qzc", root_ / "Data/sub/../sub/tokens.qzc"},
        // A file still to be made lands in the folder that exists.
        {root_ / "data/sub/NEW.TXT", root_ / "Data/sub/NEW.TXT"},
        {root_ / "nothing/SUB/x", root_ / "nothing/SUB/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(win::matchPathCase(c.asked), c.found) << c.asked;
}

}  // namespace
