// TDevInfo: one installed or detected interface, a node of a singly linked list. Hollen hands
// such lists to the interface API and the installation tools and takes entries from them.
//
// The node passes only between our own modules in memory, so it holds native pointers and
// keeps the field order of the system (two words of Hollen's own, the three names, the type,
// the type-specific area, the card resources, the link); its layout is not a file format.
//
// Ownership: an entry owns name, virtName, altName and, for Bluetooth, TCP/IP and
// Ethernet/WLAN entries, the text of the first word of u (u.blue.port / u.net.target). Entries
// and texts come from the C heap (malloc/free) that Hollen, its callers and Corrimet share;
// a list handed out by Hollen is freed with FreeDevInfos or FreeOneDevInfo.
#pragma once

#include <cstdint>

extern "C" {

typedef struct TDevInfo {
    int32_t updateMark;  // work flag of UpdateKAVOs on OS class 4; 0 elsewhere
    int32_t callerFlag;  // free for the caller; Hollen never reads it
    char* name;          // device name known to the card driver (or "LE<n>", or the virtual name)
    char* virtName;      // virtual name: the unique key of the interface
    char* altName;       // alternative (display) name
    uint16_t type;       // Kavo interface type code (hollen/kavo_type.h)
    union {
        struct {
            uint32_t memAddress;  // physical address of the memory window
            uint32_t memSize;     // window size in bytes
        } dpram;
        struct {
            uint32_t serialNumber;
            uint32_t channels;  // always 2
        } usb;
        struct {
            char* port;  // COM port name, "COM<n>"
            uint32_t serialNumber;
        } blue;
        struct {
            char* target;    // host name or IP address
            uint8_t isName;  // 1: target is a host name, 0: an IP address
        } net;               // TCP/IP and Ethernet/WLAN
    } u;
    uint32_t irq;               // IRQ of a DPRAM card, 0 none
    uint32_t ioPortBase;        // IO port base of an ISA card, 0 none
    int32_t serialNumber;       // serial number of a PC, PCI or ISA card; -1 unknown
    uint32_t attribMemAddress;  // PC-card attribute memory window, 0 none
    uint32_t attribMemSize;
    struct TDevInfo* next;  // next entry, null at the end
} TDevInfo;

}  // extern "C"
