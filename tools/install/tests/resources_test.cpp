// Resource tables of the DPRAM cards.
#include "hollen_fixture.h"

namespace hollen_test {
namespace {

using namespace kavo;

// Flattens the table GetRessourceList fills into the sorted indexes of its nonzero slots, so a
// test can compare a whole table with a short list. The checks below show the layout: 0 to 31 are
// the 4 KB pages from 0xC0000, 32 plus the IRQ number comes next, and the eight ports start at 48.
std::vector<int32_t> usedIndexes(TDevInfo* list) {
    // Left uninitialised on purpose of the check: a slot GetRessourceList does not write could
    // show up as used.
    int32_t table[kResourceTableSize];
    EXPECT_EQ(GetRessourceList(list, table), 1);
    std::vector<int32_t> used;
    for (int32_t i = 0; i < kResourceTableSize; ++i)
        if (table[i]) used.push_back(i);
    return used;
}

TEST(Resources, TableFromAList) {
    List pages{dpram(kTypeIsaDrumeth, 0xD8000, 0x4000)};
    // (0xD8000 - 0xC0000) / 0x1000 = 24, and 0x4000 bytes cover four pages.
    EXPECT_EQ(usedIndexes(pages.head()), (std::vector<int32_t>{24, 25, 26, 27}));
    List pastTheArea{dpram(kTypeIsaDrumeth, 0xDF000, 0x2000)};
    // Page 31 lies inside the area, yet it stays unmarked too: a range that runs past the end is
    // dropped as a whole.
    EXPECT_TRUE(usedIndexes(pastTheArea.head()).empty());

    TDevInfo* card = dpram(kTypePcCard, 0xC0800, 0x800, 15, 0x344);  // pages round up
    card->attribMemAddress = 0xDF000;
    card->attribMemSize = 0x1000;
    List mixed{card, dpram(0x300, 0, 0, 0), usb(kTypeTravetUsb, 1),
               dpram(kTypeIsaWp7, 0, 0, 16, 0x250)};  // IRQ 16 and port 0x250 are no resources
    // 0xC0800 falls in page 0, the attribute memory at 0xDF000 is page 31, IRQ 15 gives 32 + 15 =
    // 47, and port 0x344, the last of the eight, gives 48 + 7 = 55.
    EXPECT_EQ(usedIndexes(mixed.head()), (std::vector<int32_t>{0, 31, 47, 55}));
    EXPECT_EQ(GetRessourceList(nullptr, nullptr), 0);
}

TEST(Resources, FreeMemoryWindows) {
    // Starts at a value no result has, so the checks prove that the call wrote the address; on
    // failure it must write 0.
    uint32_t address = 1;
    EXPECT_EQ(GetFreeMemRange(nullptr, 0x4000, &address), 1);
    EXPECT_EQ(address, 0xC0000u);
    List low{dpram(kTypePcCard, 0xC0000, 0x4000)};
    EXPECT_EQ(GetFreeMemRange(low.head(), 0x4000, &address), 1);
    EXPECT_EQ(address, 0xC4000u);
    EXPECT_EQ(GetFreeMemRange(nullptr, 0, &address), 0);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(GetFreeMemRange(nullptr, 0x21000, &address), 0);  // more than 32 pages
    // Two blocks of 16 pages fill all 32, so not even one page is left.
    List full{dpram(kTypePcCard, 0xC0000, 0x10000), dpram(kTypePcCard, 0xD0000, 0x10000)};
    EXPECT_EQ(GetFreeMemRange(full.head(), 0x1000, &address), 0);

    // The same cases run against a table and against the list it came from; both functions must
    // agree. Only pages 0 to 3 are used here.
    int32_t table[kResourceTableSize];
    GetRessourceList(low.head(), table);
    struct Case {
        uint32_t address, size;
        int32_t free;
    };
    const Case cases[] = {
        {0, 0x100000, 1},  // address 0 is free whatever the size
        {0xC4000, 0, 1},      {0xC2000, 0x1000, 0},
        {0xC4000, 0x4000, 1}, {0xE0000, 0x1000, 0},  // above the area
        {0xDF000, 0x2000, 0},                        // runs past the last page
        {0xA0000, 0x1000, 0},                        // below the area
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsMemRangeFree2(table, c.address, c.size), c.free) << std::hex << c.address;
        EXPECT_EQ(IsMemRangeFree(low.head(), c.address, c.size), c.free) << std::hex << c.address;
    }
}

TEST(Resources, IrqsAndPorts) {
    List list{dpram(kTypeIsaWp7, 0, 0, 1, 0x240), dpram(kTypeIsaWp7, 0, 0, 2, 0x244)};
    uint32_t irq = 99, port = 99;
    EXPECT_EQ(GetFreeIrq(list.head(), &irq), 1);
    EXPECT_EQ(irq, 3u);
    EXPECT_EQ(GetFreeWP7Port(list.head(), &port), 1);
    EXPECT_EQ(port, 0x280u);
    EXPECT_EQ(IsIrqFree(list.head(), 2), 0);
    EXPECT_EQ(IsIrqFree(list.head(), 3), 1);
    // IRQ 0 and IRQ 16 lie outside 1 to 15 and count as not free, though no card uses them. Port
    // 0x250 below is refused in the same way.
    EXPECT_EQ(IsIrqFree(list.head(), 0), 0);
    EXPECT_EQ(IsIrqFree(list.head(), 16), 0);
    EXPECT_EQ(IsWP7PortFree(list.head(), 0x244), 0);
    EXPECT_EQ(IsWP7PortFree(list.head(), 0x344), 1);
    EXPECT_EQ(IsWP7PortFree(list.head(), 0x250), 0);

    List allIrqs;
    List allPorts;
    const uint32_t ports[] = {0x240, 0x244, 0x280, 0x284, 0x300, 0x304, 0x340, 0x344};
    for (uint32_t i = 1; i <= 15; ++i) {
        TDevInfo* e = dpram(kTypePcCard, 0, 0, i);
        // The old head must be linked before out() is overwritten; the other way round the entry
        // would point to itself.
        e->next = allIrqs.head();
        *allIrqs.out() = e;
    }
    for (uint32_t p : ports) {
        TDevInfo* e = dpram(kTypeIsaWp7, 0, 0, 0, p);
        e->next = allPorts.head();
        *allPorts.out() = e;
    }
    EXPECT_EQ(GetFreeIrq(allIrqs.head(), &irq), 1);  // all used: success with IRQ 0
    EXPECT_EQ(irq, 0u);
    EXPECT_EQ(GetFreeWP7Port(allPorts.head(), &port), 0);
    EXPECT_EQ(port, 0u);
}

}  // namespace
}  // namespace hollen_test
