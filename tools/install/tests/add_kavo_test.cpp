// AddKAVO: the clash rules of each OS class, one row per case.
#include "hollen_fixture.h"

namespace hollen_test {
namespace {

using namespace kavo;

// The list every row starts from: a WP-7 at port 0x240 with its window at 0xD0000, a KAVOcard
// at 0xD4000 with its attribute window at 0xD5000, a Bluetooth interface on COM4 and a network
// interface.
List startList() {
    // Runs AddKAVO against one fixed start list and checks both the verdict and the entry reported
    // as the clash. Each row of kRows names an OS class, builds a new entry and states the
    // expected outcome; the parameterised test does the rest. The order of the four entries here
    // matters, because Clash values index into it.
    TDevInfo* card = dpram(kTypePcCard, 0xD4000, 0x1000, 11);
    card->attribMemAddress = 0xD5000;
    card->attribMemSize = 0x1000;
    return List{dpram(kTypeIsaWp7, 0xD0000, 0x4000, 5, 0x240), card,
                blue(kTypeGlimmetBlue, "COM4", 1), net(kTypeNet, "Host", 1)};
}

// Apart from none, a value is the one-based position in startList, so pcCard (2) means before[1].
// Reordering either side alone breaks the rows.
enum Clash { none, wp7, pcCard, bluetooth, network };

struct Row {
    int32_t osClass;
    const char* what;
    // A function instead of a ready entry, so that each run gets a fresh one that it can hand over
    // or free.
    TDevInfo* (*make)();
    bool added;
    Clash clash;
};

// Overlapping rows may touch two entries and expect the first in list order. The ISA card at
// 0xD3000 with size 0x2000 ends at 0xD4FFF, so it meets both the WP-7 window (up to 0xD3FFF) and
// the card at 0xD4000, and wp7 is expected. A refusal with none means the type was turned down
// without naming an entry.
const Row kRows[] = {
    {1, "WP-7 on a used port", [] { return dpram(kTypeIsaWp7, 0xC8000, 0x4000, 0, 0x240); }, false,
     wp7},
    {1, "WP-7 into the card's attribute window",
     [] { return dpram(kTypeIsaWp7, 0xD5000, 0x1000, 0, 0x280); }, false, pcCard},
    {1, "WP-7 elsewhere", [] { return dpram(kTypeIsaWp7, 0xC8000, 0x4000, 0, 0x280); }, true, none},
    {1, "ISA card overlapping", [] { return dpram(kTypeIsaDrumeth, 0xD3000, 0x2000); }, false, wp7},
    {1, "PC card", [] { return dpram(kTypePcCard2, 0xC0000, 0x1000); }, false, none},
    {1, "unknown type", [] { return dpram(0x300, 0xD0000, 0x4000); }, true, none},
    {2, "second PC card without overlap", [] { return dpram(kTypePcCard2, 0xC0000, 0x1000); },
     false, pcCard},
    {2, "WP-7 on a used port", [] { return dpram(kTypeIsaWp7, 0xC8000, 0x4000, 0, 0x240); }, false,
     wp7},
    {2, "ISA card elsewhere", [] { return dpram(kTypeIsaFelwick, 0xC0000, 0x4000); }, true, none},
    {2, "unknown type", [] { return dpram(0x300, 0xD0000, 0x4000); }, true, none},
    {4, "plug-and-play USB", [] { return usb(kTypeTravetUsb, 5); }, false, none},
    {4, "PCI card", [] { return dpram(kTypePci, 0xC0000, 0x1000); }, false, none},
    {4, "USB type the table leaves open", [] { return usb(kTypeGorsandUsb, 5); }, true, none},
    {4, "WP-7 overlapping", [] { return dpram(kTypeIsaWp7, 0xD2000, 0x4000, 0, 0x280); }, false,
     wp7},
    {4, "Bluetooth on a used port", [] { return blue(kTypeGorsandBlue, "com4", 2); }, false,
     bluetooth},
    {4, "Bluetooth elsewhere", [] { return blue(kTypeTravetBlue, "COM5", 2); }, true, none},
    {4, "unknown type", [] { return dpram(0x300, 0xD0000, 0x4000); }, true, none},
    {4, "network on a used target", [] { return net(kTypeRoltVciNet, "HOST", 1); }, false, network},
    {4, "network address equal to a host name", [] { return net(kTypeNet, "Host", 0); }, true,
     none},
    {3, "any type on another OS class", [] { return dpram(0x300, 0xD0000, 0x4000); }, false, none},
};

// GoogleTest finds this by its name and argument type and uses it to describe a row in failure
// messages.
void PrintTo(const Row& row, std::ostream* out) {
    *out << "OS class " << row.osClass << ": " << row.what;
}

// The TEST_F below shares this fixture but has no parameter, so GetParam must stay out of set-up
// code used by both.
class AddKavo : public HollenTest, public ::testing::WithParamInterface<Row> {};

TEST_P(AddKavo, FollowsTheClashRules) {
    const Row& row = GetParam();
    useOsClass(row.osClass);
    List list = startList();
    std::vector<TDevInfo*> before = list.entries();
    TDevInfo* entry = row.make();
    // A non-null marker shows that AddKAVO itself clears the pointer when there is no clash; it
    // must not be dereferenced.
    TDevInfo* clash = reinterpret_cast<TDevInfo*>(1);
    int32_t result = AddKAVO(entry, list.out(), &clash);
    EXPECT_EQ(result, row.added ? 1 : 0);
    if (row.added) {
        EXPECT_EQ(list.head(), entry);
        EXPECT_EQ(clash, nullptr);
        // An added entry now belongs to the list, so it must not reach the FreeOneDevInfo below.
        return;
    }
    EXPECT_EQ(list.entries(), before);  // unchanged on refusal
    // The entries are compared by address, so the reported clash has to be the list's own entry
    // and not an equal copy.
    TDevInfo* expected = row.clash == none ? nullptr : before[size_t(row.clash) - 1];
    EXPECT_EQ(clash, expected);
    FreeOneDevInfo(entry);
}

INSTANTIATE_TEST_SUITE_P(Rows, AddKavo, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(AddKavo, RefusalIsLoggedWithTheEntry) {
    useOsClass(4);
    List list = startList();
    TDevInfo* entry = usb(kTypeTrelmUsb, 5);
    TDevInfo* clash = nullptr;
    EXPECT_EQ(AddKAVO(entry, list.out(), &clash), 0);
    FreeOneDevInfo(entry);
    std::string log = logText();
    EXPECT_NE(log.find("AddKAVO2K: can't add KAVO, KAVO already exists\r\n"), std::string::npos);
    EXPECT_NE(log.find("AddKAVO2K failed\r\n"), std::string::npos);
}

}  // namespace
}  // namespace hollen_test
