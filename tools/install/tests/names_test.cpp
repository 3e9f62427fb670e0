// Virtual and default alternative names.
#include "corrimet/corrimet.h"
#include "hollen_fixture.h"

namespace hollen_test {
namespace {

using namespace kavo;

class Names : public HollenTest {
  protected:
    // The name made for the entry by make, or "<none>"; frees the entry.
    static std::string made(int32_t (*make)(const TDevInfo*, char**), TDevInfo* e) {
        // Starting from null keeps the free below valid when make fails without setting a name.
        char* name = nullptr;
        std::string result = make(e, &name) ? std::string(name) : "<none>";
        std::free(name);
        FreeOneDevInfo(e);
        return result;
    }
    static std::string virtName(TDevInfo* e) { return made(&CreateVirtName, e); }
    static std::string altName(TDevInfo* e) { return made(&CreateAltName, e); }
    // Sets only the type and the serial number; the other fields stay as newEntry leaves them.
    static TDevInfo* card(uint16_t type, int32_t serial) {
        TDevInfo* e = newEntry(type);
        e->serialNumber = serial;
        return e;
    }
};

TEST_F(Names, VirtualNamesByType) {
    struct Case {
        TDevInfo* entry;
        const char* name;
    };
    // Serial numbers are padded to nine digits, so 12345 becomes 000012345, while the ten digits
    // of 1234567890 are kept whole. The ISA card is named by its I/O port in hex, 0x240 giving
    // KWP7_240, and gets no name for port 0. An empty target also gives no name, and neither does
    // the unknown type 0x300.
    const Case cases[] = {
        {card(kTypePcCard, 12345), "KC_000012345"},
        {card(kTypePcCardC, 1), "KCC_000000001"},
        {card(kTypePcCardCSja, 2), "KCSJA_000000002"},
        {card(kTypePcCard2, 3), "KC2_000000003"},
        {card(kTypePci, 1234567890), "KPCI_1234567890"},
        {dpram(kTypeIsaWp7, 0, 0, 0, 0x240), "KWP7_240"},
        {dpram(kTypeIsaWp7, 0, 0, 0, 0), "<none>"},
        {net(kTypeNet, "host"), "KNET_host"},
        {net(kTypeNetJ1850, "10.1.1.1"), "KNETJ1850_10.1.1.1"},
        {net(kTypeRoltVciNet, "10.0.0.5"), "KTCP_10.0.0.5"},
        {net(kTypeRoltVciNet, ""), "<none>"},
        {usb(kTypeTravetUsb, 42), "KUSB_000000042"},
        {usb(kTypeGlimmetUsb, 42), "KBLUE_USB_000000042"},
        {usb(kTypeTrelmUsb, 42), "KTRLM_000000042"},
        {usb(kTypeGorsandUsb, 42), "KAVOGorsand_USB_000000042"},
        {usb(kTypeRoltVciUsb, 42), "VCI_USB_000000042"},
        {blue(kTypeTravetBlue, "COM5", 1), "KUSB_BLUE_COM5"},
        {blue(kTypeGlimmetBlue, "COM4", 1), "KBLUE_COM4"},
        {blue(kTypeGorsandBlue, "COM6", 1), "KAVOGorsand_COM6"},
        {blue(kTypeGorsandBlue, nullptr, 1), "KAVOGorsand_"},  // logged, made all the same
        {newEntry(kTypeIsaJorvastOsper), "KJORVAST_OSPER"},
        {newEntry(kTypeIsaJorvastRolt), "KJORVAST_ROLT"},
        {newEntry(kTypeIsaDrumeth), "KDrumeth"},
        {newEntry(kTypeIsaFelwick), "KFelwick"},
        {newEntry(0x300), "<none>"},
    };
    for (const Case& c : cases) {
        // virtName frees the entry, so the type needed for the failure text is copied out first.
        uint16_t type = c.entry->type;
        EXPECT_EQ(virtName(c.entry), c.name) << std::hex << type;
    }
    std::string log = logText();
    EXPECT_NE(log.find("CreateVirtName failed: ioPortBase is BAD\r\n"), std::string::npos);
    EXPECT_NE(log.find("CreateVirtName failed: target is BAD\r\n"), std::string::npos);
    EXPECT_NE(log.find("CreateVirtName failed: serialNumber is BAD\r\n"), std::string::npos);
    EXPECT_NE(log.find("CreateVirtName failed: kavo type is BAD\r\n"), std::string::npos);
}

TEST_F(Names, BadSerialNumberIsLoggedButNamed) {
    // The serial number is printed as unsigned 32 bits, so -1 appears as 4294967295.
    EXPECT_EQ(virtName(card(kTypePcCard, -1)), "KC_4294967295");
    EXPECT_NE(logText().find("CreateVirtName failed: serialNumber is BAD\r\n"), std::string::npos);
    // A recognisable non-null value; the test neither reads nor frees it and checks only the
    // return value and the log.
    char* name = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(CreateVirtName(nullptr, &name), 0);
    EXPECT_NE(logText().find("CreateVirtName failed: pDevInfo is NULL\r\n"), std::string::npos);
}

TEST_F(Names, DefaultAlternativeNames) {
    struct Case {
        TDevInfo* entry;
        std::string name;
    };
    const Case cases[] = {
        {card(kTypePcCard, 5), " "},
        {card(kTypePci, -1), " "},  // logged, blank made
        {dpram(kTypeIsaWp7, 0, 0, 0, 0x240), " "},
        {dpram(kTypeIsaWp7, 0, 0, 0, 0), "<none>"},
        {net(kTypeNet, ""), "<none>"},
        {net(kTypeRoltVciNet, "10.0.0.5"), " "},
        {usb(kTypeTravetUsb, 0xFFFFFFFFu), " "},
        {blue(kTypeGlimmetBlue, "", 1), "<none>"},
        {blue(kTypeGlimmetBlue, "COM4", 1), " "},
        {newEntry(kTypeIsaDrumeth), GetKavoTypeName2(kTypeIsaDrumeth)},
        {newEntry(0x300), "???"},
    };
    for (const Case& c : cases) {
        // As with the virtual names, the type has to be read before the call that frees the entry.
        uint16_t type = c.entry->type;
        EXPECT_EQ(altName(c.entry), c.name) << std::hex << type;
    }
    std::string log = logText();
    for (const char* line :
         {"CreateAltName failed: serialNumber is BAD\r\n",
          "CreateAltName failed: ioPortBase is BAD\r\n", "CreateAltName failed: target is BAD\r\n",
          "CreateAltName failed: port is BAD\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // A null entry fails even when there is no place for the name.
    EXPECT_EQ(CreateAltName(nullptr, nullptr), 0);
}

}  // namespace
}  // namespace hollen_test
