// Device-info records: class tests, comparison, searches, unlinking.
#include <functional>

#include "hollen_fixture.h"

namespace hollen_test {
namespace {

using namespace kavo;

// Classification rests on the type alone, so each case needs nothing but a zeroed record with its
// type set. The transport number and the five yes/no tests are checked together, since they must
// agree for known types.
TEST(DevInfoClass, TransportClassesAndNullEntry) {
    struct Case {
        uint16_t type;
        int32_t comType;
        int32_t dpram, tcpip, ether, usb, bluetooth;
    };
    // Transport numbers run 1 Bluetooth, 2 DPRAM, 3 TCP/IP, 4 USB and 5 Ethernet. The unknown type
    // 0x300 splits the two views: its number is 0, while IsKavoDPRAM still answers 1.
    const Case cases[] = {
        {kTypePcCard, 2, 1, 0, 0, 0, 0},   {kTypeIsaWp7, 2, 1, 0, 0, 0, 0},
        {kTypeNetJ1850, 3, 0, 1, 0, 0, 0}, {kTypeRoltVciNet, 5, 0, 0, 1, 0, 0},
        {kTypeTrelmUsb, 4, 0, 0, 0, 1, 0}, {kTypeGorsandBlue, 1, 0, 0, 0, 0, 1},
        {0x300, 0, 1, 0, 0, 0, 0},  // unknown types count as DPRAM
    };
    for (const Case& c : cases) {
        TDevInfo e{};
        e.type = c.type;
        SCOPED_TRACE(c.type);
        EXPECT_EQ(GetKavoComType(&e), c.comType);
        EXPECT_EQ(IsKavoDPRAM(&e), c.dpram);
        EXPECT_EQ(IsKavoTCPIP(&e), c.tcpip);
        EXPECT_EQ(IsKavoETHER(&e), c.ether);
        EXPECT_EQ(IsKavoUSB(&e), c.usb);
        EXPECT_EQ(IsKavoBLUE(&e), c.bluetooth);
    }
    // A null entry has transport number 0, but all five class tests answer 1 for it. A caller
    // therefore cannot use them to detect a missing entry.
    EXPECT_EQ(GetKavoComType(nullptr), 0);
    for (auto test : {IsKavoDPRAM, IsKavoTCPIP, IsKavoETHER, IsKavoUSB, IsKavoBLUE})
        EXPECT_EQ(test(nullptr), 1);
}

// Entries of different types are never the same here, even with equal contents. Within one type
// the class decides which fields count: memory, IRQ and port for DPRAM, the target for network,
// the serial number for USB, and port name plus serial number for Bluetooth.
TEST(DevInfoCompare, SameInterfaceByClass) {
    struct Case {
        const char* what;
        TDevInfo* a;
        TDevInfo* b;
        int32_t same;
    };
    // Two empty network targets do not count as the same interface, although their texts are
    // equal.
    Case cases[] = {
        {"dpram equal", dpram(kTypeIsaWp7, 0xD0000, 0x4000, 5, 0x240),
         dpram(kTypeIsaWp7, 0xD0000, 0x4000, 5, 0x240), 1},
        {"dpram other irq", dpram(kTypeIsaWp7, 0xD0000, 0x4000, 5, 0x240),
         dpram(kTypeIsaWp7, 0xD0000, 0x4000, 7, 0x240), 0},
        {"unknown type as dpram", dpram(0x300, 0xD0000, 0x1000), dpram(0x300, 0xD0000, 0x1000), 1},
        {"different types", dpram(kTypePcCard, 0, 0), dpram(kTypePcCardC, 0, 0), 0},
        {"net ignores case and isName", net(kTypeNet, "Host", 1), net(kTypeNet, "HOST", 0), 1},
        {"net empty targets", net(kTypeNet, ""), net(kTypeNet, ""), 0},
        {"usb serial", usb(kTypeTravetUsb, 42), usb(kTypeTravetUsb, 42), 1},
        {"usb other serial", usb(kTypeTravetUsb, 42), usb(kTypeTravetUsb, 43), 0},
        {"bluetooth port and serial", blue(kTypeGlimmetBlue, "COM4", 9),
         blue(kTypeGlimmetBlue, "com4", 9), 1},
        {"bluetooth other serial", blue(kTypeGlimmetBlue, "COM4", 9),
         blue(kTypeGlimmetBlue, "COM4", 8), 0},
    };
    // The records belong to the table and not to a List, so each pair is freed by hand once it has
    // been compared.
    for (Case& c : cases) {
        EXPECT_EQ(CmpTDevInfo(c.a, c.b), c.same) << c.what;
        FreeOneDevInfo(c.a);
        FreeOneDevInfo(c.b);
    }
    // Two null pointers are not the same interface either.
    EXPECT_EQ(CmpTDevInfo(nullptr, nullptr), 0);
}

// The order of this list matters: the search cases expect positions in it. From 0 on it holds a PC
// card, a WP-7, USB, TCP/IP, Ethernet, Bluetooth and an unknown type, so a new entry belongs at
// the end unless the expected numbers are changed too.
class DevInfoSearch : public ::testing::Test {
  protected:
    DevInfoSearch()
        : list_{dpram(kTypePcCard, 0xD0000, 0x4000, 5),
                dpram(kTypeIsaWp7, 0xD8000, 0x2000, 0, 0x240),
                usb(kTypeTravetUsb, 77),
                net(kTypeNet, "Bench-1", 1),
                net(kTypeRoltVciNet, "10.0.0.5", 0),
                blue(kTypeGlimmetBlue, "COM4", 12),
                dpram(0x300, 0, 0)} {
        list_.entries()[0]->serialNumber = 1234;
        list_.entries()[0]->attribMemAddress = 0xCC000;
        list_.entries()[0]->attribMemSize = 0x1000;
        // The text must come from the heap because the record owns it and it is released along
        // with the record.
        list_.entries()[2]->virtName = heapText("KUSB_000000077");
    }
    // Compares pointers and not contents, so a search has to hand back the very record in the list
    // and not an equal copy.
    int32_t index(TDevInfo* found) const {
        auto all = list_.entries();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == found) return int32_t(i);
        return -1;
    }
    List list_;
};

TEST_F(DevInfoSearch, FirstMatchOrNothing) {
    TDevInfo* l = list_.head();
    using Search = std::function<int32_t(TDevInfo**)>;
    struct Case {
        const char* what;
        Search search;
        int32_t expected;  // index in the list, -1 none
    };
    // Zero means different things by search. For memory it leaves that field open: (0, 0x2000)
    // finds entry 1 by size, but two zeros find nothing, even though entry 6 has address and size
    // 0. For the IRQ it is a plain value, and entry 1 is the first without an interrupt. Of the
    // target flag only the low byte counts, so 0x100 is read as 0 and finds entry 4.
    const Case cases[] = {
        {"virt name ignoring case",
         [&](TDevInfo** f) { return FindDevInfoVirtName("kusb_000000077", l, f); }, 2},
        {"empty virt name", [&](TDevInfo** f) { return FindDevInfoVirtName("", l, f); }, -1},
        {"type", [&](TDevInfo** f) { return FindDevInfoType(kTypeRoltVciNet, l, f); }, 4},
        {"type not in list", [&](TDevInfo** f) { return FindDevInfoType(kTypeGorsandBlue, l, f); },
         -1},
        {"mem by address", [&](TDevInfo** f) { return FindDevInfoMem(0xD8000, 0, l, f); }, 1},
        {"mem by size alone", [&](TDevInfo** f) { return FindDevInfoMem(0, 0x2000, l, f); }, 1},
        {"mem with wrong size", [&](TDevInfo** f) { return FindDevInfoMem(0xD8000, 0x4000, l, f); },
         -1},
        {"mem both zero", [&](TDevInfo** f) { return FindDevInfoMem(0, 0, l, f); }, -1},
        {"attrib mem", [&](TDevInfo** f) { return FindDevInfoAttribMem(0xCC000, 0x1000, l, f); },
         0},
        {"irq", [&](TDevInfo** f) { return FindDevInfoIrq(5, l, f); }, 0},
        {"irq 0 matches a card without", [&](TDevInfo** f) { return FindDevInfoIrq(0, l, f); }, 1},
        {"io port", [&](TDevInfo** f) { return FindDevInfoIoPortBase(0x240, l, f); }, 1},
        {"serial of a card", [&](TDevInfo** f) { return FindDevInfoSerialNumber(1234, l, f); }, 0},
        {"serial of usb", [&](TDevInfo** f) { return FindDevInfoSerialNumber(77, l, f); }, 2},
        {"serial of bluetooth", [&](TDevInfo** f) { return FindDevInfoSerialNumber(12, l, f); }, 5},
        {"target with its flag",
         [&](TDevInfo** f) { return FindDevInfoTarget("bench-1", 1, l, f); }, 3},
        {"target, other flag", [&](TDevInfo** f) { return FindDevInfoTarget("bench-1", 0, l, f); },
         -1},
        {"flag's low byte",
         [&](TDevInfo** f) { return FindDevInfoTarget("10.0.0.5", 0x100, l, f); }, 4},
        {"com port", [&](TDevInfo** f) { return FindDevInfoComPort("com4", l, f); }, 5},
        {"com port null", [&](TDevInfo** f) { return FindDevInfoComPort(nullptr, l, f); }, -1},
        {"empty list", [&](TDevInfo** f) { return FindDevInfoType(kTypeNet, nullptr, f); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pointer that is neither null nor in the list shows that a failed search really writes
        // null. It is only compared, never followed.
        TDevInfo* found = reinterpret_cast<TDevInfo*>(&list_);  // cleared by every search
        EXPECT_EQ(c.search(&found), c.expected >= 0 ? 1 : 0);
        if (c.expected < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(index(found), c.expected);
        }
    }
}

// The range asked for is 0xD0000 to 0xD3FFF, and one of its ends must lie in a card's window. A
// window of 0xD2000 to 0xD2FFF sits wholly inside the range and holds neither end, so it is not
// reported; one of 0xD3000 to 0xD4FFF holds the last address and is.
TEST_F(DevInfoSearch, MemRangeNeedsAnEndInsideAWindow) {
    TDevInfo* f = nullptr;
    List enclosed{dpram(kTypePcCard, 0xD2000, 0x1000)};
    EXPECT_EQ(FindDevInfoMemRange(0xD0000, 0x4000, enclosed.head(), &f), 0);
    List overlapping{dpram(kTypePcCard, 0xD3000, 0x2000)};
    EXPECT_EQ(FindDevInfoMemRange(0xD0000, 0x4000, overlapping.head(), &f), 1);
    EXPECT_EQ(f, overlapping.head());
    // The attribute window counts too; unknown types take part.
    EXPECT_EQ(FindDevInfoMemRange(0xCC800, 0x100, list_.head(), &f), 1);
    // 0xCC800 lies in the attribute window of entry 0, which runs from 0xCC000 to 0xCCFFF.
    EXPECT_EQ(index(f), 0);
    // A range of size 0 matches nothing, even though 0xD0000 is where the window of entry 0
    // starts.
    EXPECT_EQ(FindDevInfoMemRange(0xD0000, 0, list_.head(), &f), 0);
}

// Removal goes by the record's address and passes ownership to the caller: the list no longer
// holds the record, and its next pointer is cleared so that it drags no followers along.
TEST(DevInfoList, RemoveUnlinksWithoutFreeing) {
    List list{usb(kTypeTravetUsb, 1), usb(kTypeTravetUsb, 2), usb(kTypeTravetUsb, 3)};
    TDevInfo* middle = list.entries()[1];
    ASSERT_EQ(RemoveKAVO(middle, list.out()), 1);
    EXPECT_EQ(middle->next, nullptr);
    EXPECT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(RemoveKAVO(middle, list.out()), 0);  // no longer in the list
    TDevInfo* first = list.head();
    // Removing the first entry has to move the head, which is why the function takes the address
    // of the head pointer. The third record is then the only one left.
    ASSERT_EQ(RemoveKAVO(first, list.out()), 1);
    EXPECT_EQ(list.head()->u.usb.serialNumber, 3u);
    TDevInfo* empty = nullptr;
    EXPECT_EQ(RemoveKAVO(middle, &empty), 0);
    EXPECT_EQ(RemoveKAVO(nullptr, list.out()), 0);
    // Both records have left the list, so they must be freed here. The two null calls show that
    // freeing nothing is allowed.
    FreeOneDevInfo(middle);
    FreeOneDevInfo(first);
    FreeOneDevInfo(nullptr);
    FreeDevInfos(nullptr);
}

TEST(DevInfoList, FreeingReleasesTheTextsEachClassOwns) {
    // Under ASan a leaked or wrongly freed text fails the run.
    List list{net(kTypeRoltVciNet, "10.0.0.5"), blue(kTypeTravetBlue, "COM3", 5),
              usb(kTypeTravetUsb, 0xFFFFFFFFu), dpram(kTypePcCard, 0xD0000, 0x4000)};
    // Each class gets all three common texts on the heap, next to the target or port name that
    // network and Bluetooth records already carry. There is no expectation to check: the test is
    // the release of the list at the end of the scope.
    for (TDevInfo* e : list.entries()) {
        e->name = heapText("LE1");
        e->virtName = heapText("V");
        e->altName = heapText(" ");
    }
}

}  // namespace
}  // namespace hollen_test
