// Kavo interface type codes and what the system knows about each: its transport class and
// whether Windows installs it by itself (plug and play). This is the one table of the codes;
// Hollen, the interface API, the installation tools and Corrimet's stand-in all read it.
//
// The codes of the USB types equal the USB product ids the USB device layer reports. Every
// code not in the table has transport class 0 (unknown), which the DPRAM tests accept too.
#pragma once

#include <cstdint>

namespace kavo {

enum KavoType : uint16_t {
    kTypePcCard = 0x101,           // PC card KAVOcard
    kTypePcCardC = 0x102,          // PC card KAVOcardC
    kTypePcCardCSja = 0x104,       // PC card KAVOcardC-SJA
    kTypePcCard2 = 0x105,          // PC card KAVOcard2
    kTypeIsaWp7 = 0x120,           // ISA card KAVO-WP-7 (eight IO port bases)
    kTypeNet = 0x130,              // network interface
    kTypeNetJ1850 = 0x131,         // network interface, J1850 variant
    kTypePci = 0x140,              // PCI card KAVOpci
    kTypeTravetUsb = 0x150,        // USB interface Travet
    kTypeTravetBlue = 0x151,       // Travet reached over Bluetooth (twin of 0x150)
    kTypeGlimmetUsb = 0x160,       // Bluetooth interface Glimmet on its USB cable
    kTypeGlimmetBlue = 0x161,      // Glimmet over Bluetooth (twin of 0x160)
    kTypeIsaJorvastOsper = 0x200,  // ISA card KAVO-JORVAST-OSPER
    kTypeIsaJorvastRolt = 0x201,   // ISA card KAVO-JORVAST-ROLT
    kTypeIsaDrumeth = 0x203,       // ISA card KAVO-VASKDrumeth
    kTypeIsaFelwick = 0x204,       // ISA card KAVO-VASKFelwick
    kTypeTrelmUsb = 0x210,         // USB interface KAVO-TRELM
    kTypeGorsandUsb = 0x220,       // USB interface VASKGorsand
    kTypeGorsandBlue = 0x221,      // VASKGorsand over Bluetooth (twin of 0x220)
    kTypeRoltVciUsb = 0x230,       // the truck maker's VCI on USB
    kTypeRoltVciNet = 0x231,       // the same VCI over WLAN or Ethernet (twin of 0x230)
};

// Transport classes, as GetKavoComType returns them.
enum TransportClass : int32_t {
    kClassUnknown = 0,
    kClassBluetooth = 1,
    kClassDpram = 2,
    kClassTcpIp = 3,
    kClassUsb = 4,
    kClassEther = 5,  // Ethernet / WLAN
};

struct KavoTypeInfo {
    uint16_t code;
    TransportClass transport;
    bool plugAndPlay;  // Windows installs it itself on the WDM OS class
};

inline constexpr KavoTypeInfo kKavoTypes[] = {
    {kTypePcCard, kClassDpram, true},           {kTypePcCardC, kClassDpram, true},
    {kTypePcCardCSja, kClassDpram, true},       {kTypePcCard2, kClassDpram, true},
    {kTypeIsaWp7, kClassDpram, false},          {kTypeNet, kClassTcpIp, false},
    {kTypeNetJ1850, kClassTcpIp, false},        {kTypePci, kClassDpram, true},
    {kTypeTravetUsb, kClassUsb, true},          {kTypeTravetBlue, kClassBluetooth, false},
    {kTypeGlimmetUsb, kClassUsb, true},         {kTypeGlimmetBlue, kClassBluetooth, false},
    {kTypeIsaJorvastOsper, kClassDpram, false}, {kTypeIsaJorvastRolt, kClassDpram, false},
    {kTypeIsaDrumeth, kClassDpram, false},      {kTypeIsaFelwick, kClassDpram, false},
    {kTypeTrelmUsb, kClassUsb, true},           {kTypeGorsandUsb, kClassUsb, true},
    {kTypeGorsandBlue, kClassBluetooth, false}, {kTypeRoltVciUsb, kClassUsb, true},
    {kTypeRoltVciNet, kClassEther, false},
};

// The table row of a code; nullptr for a code the system does not know.
constexpr const KavoTypeInfo* findKavoType(uint16_t code) {
    for (const KavoTypeInfo& info : kKavoTypes)
        if (info.code == code) return &info;
    return nullptr;
}

constexpr TransportClass transportClassOf(uint16_t code) {
    const KavoTypeInfo* info = findKavoType(code);
    return info ? info->transport : kClassUnknown;
}

constexpr bool isPlugAndPlay(uint16_t code) {
    const KavoTypeInfo* info = findKavoType(code);
    return info && info->plugAndPlay;
}

// The PC cards (not the PCI card).
constexpr bool isPcCard(uint16_t code) {
    return code == kTypePcCard || code == kTypePcCardC || code == kTypePcCardCSja ||
           code == kTypePcCard2;
}

// The ISA cards that HWKAVO.INI keeps on the Windows 95 and NT OS classes.
constexpr bool isIsaCard(uint16_t code) {
    return code == kTypeIsaWp7 || code == kTypeIsaJorvastOsper || code == kTypeIsaJorvastRolt ||
           code == kTypeIsaDrumeth || code == kTypeIsaFelwick;
}

// The network types that NETKAVO.INI keeps.
constexpr bool isNetworkType(uint16_t code) {
    return code == kTypeNet || code == kTypeNetJ1850 || code == kTypeRoltVciNet;
}

// The Bluetooth types that HWKAVO.INI keeps on the WDM OS class.
constexpr bool isBluetoothType(uint16_t code) {
    return code == kTypeTravetBlue || code == kTypeGlimmetBlue || code == kTypeGorsandBlue;
}

}  // namespace kavo
