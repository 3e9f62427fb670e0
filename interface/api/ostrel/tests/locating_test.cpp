// Element tables, locating and flash assignment on small hand-made lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "element_table.h"
#include "locating.h"
#include "ostrel/ostrel.h"

namespace ostrel {
namespace {

// Builds the nine columns of a table line. Column 4 is the start address and column 6 the flash
// address, both "?" until they are assigned; lengths are hex text without a prefix, so "100" means
// 256 bytes.
Element element(const std::string& name, const std::string& length, bool extended = false) {
    Element e;
    e.column = {name + ".bin", name, "LOAD", "0:FFFF", "?", length, "?", length, "FFFF"};
    e.extended = extended;
    return e;
}

// The third value of the area is its cursor, which begins at the start address. No flash blocks or
// stores are set.
FirmwareInclude oneArea(uint32_t start, uint32_t length, uint32_t page = 0x1000) {
    FirmwareInclude fw;
    fw.limitMode = "ABS";
    fw.pageLimit = page;
    fw.protocolAreas.push_back({start, length, start});
    return fw;
}

// Joins name and column 4, so one comparison covers both the order of the list and the addresses
// given.
std::vector<std::string> namesAndStarts(const ElementList& list) {
    std::vector<std::string> out;
    for (const Element& e : list) out.push_back(e.name() + "@" + e.column[4]);
    return out;
}

// A fills 0x12000 to 0x120FF, yet B starts at 12200 and not at 12100: after a length that is a
// full multiple of 256, one more step of 256 bytes is left free.
TEST(Locating, PagesAtTheMultipleThatHoldsTheAreaAndStepsOn256ByteBoundaries) {
    GeneratorLogs logs;
    ElementList list = {element("A", "100"), element("B", "100")};
    ASSERT_EQ(0u, locateElements(list, oneArea(0x12000, 0x4000), false, logs));
    EXPECT_EQ((std::vector<std::string>{"A@12000", "B@12200"}), namesAndStarts(list));
    // Without flash blocks and stores, the flash address equals the located address.
    EXPECT_EQ("12200", list[1].column[6]);
}

TEST(Locating, FailsWhenAnElementFitsNoPage) {
    GeneratorLogs logs;
    // The length equals the page size of 0x1000 and is already too long, although the area of
    // 0x4000 bytes could hold it.
    ElementList full = {element("A", "1000")};
    EXPECT_EQ(kOstrelLocatingFull, locateElements(full, oneArea(0x12000, 0x4000), false, logs));
    // A page size of 0 would never advance: it ends as a full firmware.
    ElementList any = {element("A", "10")};
    EXPECT_EQ(kOstrelLocatingFull, locateElements(any, oneArea(0x12000, 0x4000, 0), false, logs));
    // REL counts pages from the start of the area, so the zero page size has to be caught in this
    // mode as well.
    FirmwareInclude rel = oneArea(0x12000, 0x4000, 0);
    rel.limitMode = "REL";
    EXPECT_EQ(kOstrelLocatingFull, locateElements(any, rel, false, logs));
}

// L is second in the input but is placed first at 12000. It ends at 12800, and the free step puts
// S at 12900.
TEST(Locating, OptimizePlacesTheLongestFirstButListsByAddress) {
    GeneratorLogs logs;
    ElementList list = {element("S", "100"), element("L", "800")};
    ASSERT_EQ(0u, locateElements(list, oneArea(0x12000, 0x4000), true, logs));
    EXPECT_EQ((std::vector<std::string>{"L@12000", "S@12900"}), namesAndStarts(list));
}

// N2 follows the extended block in the input and must come before it in the result, while the
// markers stay around X1. A second start marker before any end marker is an error.
TEST(Locating, ExtendedListGoesLastBetweenItsMarkers) {
    GeneratorLogs logs;
    ElementList list = {element("N1", "100"), listStartMarker(), element("X1", "100", true),
                        listEndMarker(), element("N2", "100")};
    ASSERT_EQ(0u, locateElements(list, oneArea(0x12000, 0x4000), false, logs));
    std::vector<std::string> files;
    for (const Element& e : list) files.push_back(e.column[0]);
    EXPECT_EQ((std::vector<std::string>{"N1.bin", "N2.bin", "blkstart.bin", "X1.bin",
                                        "blkstop.bin"}),
              files);
    ElementList doubled = {listStartMarker(), listStartMarker(), listEndMarker()};
    EXPECT_EQ(kOstrelLocatingMarkers,
              locateElements(doubled, oneArea(0x12000, 0x4000), false, logs));
}

// Address 100800 lies in the block from 0x100000 to 0x100FFF and is kept. Address 8000 does not,
// so B goes to the store: 0x200000 plus 5 is 0x200005, rounded up to 0x200006. That leaves 0xA
// bytes, too few for the 0x10 of C. The cursor lives in the include, so the order of the calls
// matters.
TEST(FlashAssignment, BlockKeepsTheAddressStoreTakesTheNextEvenOne) {
    FirmwareInclude fw;
    fw.flashBlocks.push_back({0x100000, 0x1000, 0});
    fw.flashStores.push_back({0x200000, 0x10, 0x200000});
    Element inBlock = element("A", "10");
    inBlock.column[4] = "100800";
    ASSERT_TRUE(assignToFlash(fw, inBlock));
    EXPECT_EQ("100800", inBlock.column[6]);
    Element outside = element("B", "5");
    outside.column[4] = "8000";
    ASSERT_TRUE(assignToFlash(fw, outside));
    EXPECT_EQ("200000", outside.column[6]);
    EXPECT_EQ(0x200006u, fw.flashStores[0].cursor);
    Element tooBig = element("C", "10");
    EXPECT_FALSE(assignToFlash(fw, tooBig));
}

class ElementTableTest : public ::testing::Test {
  protected:
    // The process number in the name keeps test processes running side by side apart. Binary mode
    // writes the line ends just as the test gives them.
    uint32_t readText(const std::string& text, ElementList& list) {
        const std::string path = ::testing::TempDir() + "kavo-ostrel-table-" +
                                 std::to_string(::getpid()) + ".c1f";
        std::ofstream(path, std::ios::binary) << text;
        GeneratorLogs logs;
        const uint32_t result = readElementTable(path, list, 0xF203, 0xF204, false, logs);
        std::remove(path.c_str());
        return result;
    }
};

// The first element runs over two lines, so a line break separates columns like a blank does. A
// semicolon anywhere in the first column makes the line a comment; in a later column it is plain
// text.
TEST_F(ElementTableTest, CommentsOnlyWhereAnElementBegins) {
    ElementList list;
    ASSERT_EQ(0u, readText("a.bin A LOAD 0:0 ? 10\n ? 10 FFFF\n; between\n"
                           "b;x B LOAD 0:0 ? 10 ? 10 FFFF\n"
                           "c.bin C LOAD 0:0 ? 10 ? 10 FFFF\n",
                           list));
    ASSERT_EQ(2u, list.size()) << "b;x starts a comment line, it is not an element";
    EXPECT_EQ("C", list[1].name());
    ElementList inColumns;
    ASSERT_EQ(0u, readText("a.bin A LOAD 0:0 ? ;10 ? 10 FFFF\n", inColumns));
    ASSERT_EQ(1u, inColumns.size());
    EXPECT_EQ(";10", inColumns[0].column[5]);
}

// The four inputs are a comment without a closing newline, an element with seven of nine columns,
// a name of 16 characters, and an empty file, which is valid and gives no elements.
TEST_F(ElementTableTest, CutShortTablesFail) {
    ElementList list;
    EXPECT_EQ(0xF204u, readText("a.bin A LOAD 0:0 ? 10 ? 10 FFFF\n; last line comment", list));
    EXPECT_EQ(0xF204u, readText("a.bin A LOAD 0:0 ? 10 ?\n", list));
    EXPECT_EQ(0xF204u, readText("a.bin SIXTEENCHARSLONG LOAD 0:0 ? 10 ? 10 FFFF\n", list));
    ElementList empty;
    EXPECT_EQ(0u, readText("", empty));
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace ostrel
