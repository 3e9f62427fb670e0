// Names of the Kavo interface types. The display names (GetKavoTypeName2) are what HWKAVO.INI
// and NETKAVO.INI store as type keys and what the tools show, so they must stay stable and
// distinct per code; the short names are single words for places that cannot take blanks.
#include "base/text.h"
#include "corrimet/corrimet.h"
#include "hollen/kavo_type.h"

namespace {

struct TypeNames {
    uint16_t code;
    // Must not contain blanks.
    const char* shortName;
    const char* displayName;
    // Shared by several codes, so GetKavoType does not accept it as a name.
    const char* kind;
};

// A new row needs names that differ from those of every other row even when case is ignored,
// because the lookup by name returns the first match. Within a row both names may be the same, as
// for "KAVOnet".
constexpr TypeNames kNames[] = {
    {kavo::kTypePcCard, "KAVOcard", "KAVOcard PC card", "PC card"},
    {kavo::kTypePcCardC, "KAVOcardC", "KAVOcardC PC card", "PC card"},
    {kavo::kTypePcCardCSja, "KAVOcardC-SJA", "KAVOcardC-SJA PC card", "PC card"},
    {kavo::kTypePcCard2, "KAVOcard2", "KAVOcard2 PC card", "PC card"},
    {kavo::kTypeIsaWp7, "KAVO-WP-7", "KAVO-WP-7 ISA card", "ISA card"},
    {kavo::kTypeNet, "KAVOnet", "KAVOnet", "Network"},
    {kavo::kTypeNetJ1850, "KAVOnet-J1850", "KAVOnet J1850", "Network"},
    {kavo::kTypePci, "KAVOpci", "KAVOpci PCI card", "PCI card"},
    {kavo::kTypeTravetUsb, "Travet", "Travet USB", "USB"},
    {kavo::kTypeTravetBlue, "Travet-BT", "Travet Bluetooth", "Bluetooth"},
    {kavo::kTypeGlimmetUsb, "Glimmet", "Glimmet USB", "USB"},
    {kavo::kTypeGlimmetBlue, "Glimmet-BT", "Glimmet Bluetooth", "Bluetooth"},
    {kavo::kTypeIsaJorvastOsper, "KAVO-JORVAST-OSPER", "KAVO-JORVAST-OSPER ISA card", "ISA card"},
    {kavo::kTypeIsaJorvastRolt, "KAVO-JORVAST-ROLT", "KAVO-JORVAST-ROLT ISA card", "ISA card"},
    {kavo::kTypeIsaDrumeth, "KAVO-VASKDrumeth", "KAVO-VASKDrumeth ISA card", "ISA card"},
    {kavo::kTypeIsaFelwick, "KAVO-VASKFelwick", "KAVO-VASKFelwick ISA card", "ISA card"},
    {kavo::kTypeTrelmUsb, "KAVO-TRELM", "KAVO-TRELM USB", "USB"},
    {kavo::kTypeGorsandUsb, "VASKGorsand", "VASKGorsand USB", "USB"},
    {kavo::kTypeGorsandBlue, "VASKGorsand-BT", "VASKGorsand Bluetooth", "Bluetooth"},
    {kavo::kTypeRoltVciUsb, "ROLT-VCI", "ROLT-VCI USB", "USB"},
    {kavo::kTypeRoltVciNet, "ROLT-VCI-NET", "ROLT-VCI WLAN/Ethernet", "WLAN/Ethernet"},
};

// Compares only the number of rows; that each code has its own row is checked by the tests.
static_assert(std::size(kNames) == std::size(kavo::kKavoTypes), "a name for every type code");

// Returned in place of null, so callers can print or compare the result without a test.
constexpr const char* kUnknown = "???";

const TypeNames* find(uint16_t code) {
    for (const TypeNames& names : kNames)
        if (names.code == code) return &names;
    return nullptr;
}

}  // namespace

// *type is written only on a match. For example, "kavocard" matches a short name and "KAVOCARD PC
// CARD" the display name of the same row, so both give kTypePcCard.
extern "C" int32_t GetKavoType(const char* name, uint32_t* type) {
    if (name == nullptr || type == nullptr || name[0] == '\0') return 0;
    for (const TypeNames& names : kNames) {
        if (base::ansiEqualNoCase(name, names.displayName) ||
            base::ansiEqualNoCase(name, names.shortName)) {
            *type = names.code;
            return 1;
        }
    }
    return 0;
}

extern "C" const char* GetKavoTypeName(uint16_t type) {
    const TypeNames* names = find(type);
    return names ? names->shortName : kUnknown;
}

extern "C" const char* GetKavoTypeName2(uint16_t type) {
    const TypeNames* names = find(type);
    return names ? names->displayName : kUnknown;
}

extern "C" const char* GetKavoInterfaceType(uint16_t type) {
    const TypeNames* names = find(type);
    return names ? names->kind : kUnknown;
}
