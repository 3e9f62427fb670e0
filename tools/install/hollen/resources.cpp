// Resource tables of the DPRAM cards: which 4 KB pages of the upper memory area
// (0xC0000-0xDFFFF), which IRQs and which KAVO-WP-7 IO port bases a list uses, and searches
// for free ones. The settings dialogs offer and check values with them.
#include <algorithm>
#include <cstring>

#include "hollen/hollen.h"

namespace {

constexpr uint32_t kAreaStart = 0xC0000;
constexpr uint32_t kPageSize = 0x1000;
// 32 pages of 0x1000 bytes cover the area exactly. In the table, slots 0 to 31 are the pages, 33
// to 47 are IRQ 1 to 15, and 48 to 55 are the ports in the order of kWp7Ports.
constexpr int32_t kPages = 32;
constexpr int32_t kIrqIndex = 32;
constexpr int32_t kPortIndex = 48;
constexpr uint32_t kWp7Ports[] = {0x240, 0x244, 0x280, 0x284, 0x300, 0x304, 0x340, 0x344};

// Rounds up, so 0x1001 bytes take 2 pages. The 64-bit sum cannot wrap for sizes near 4 GB.
int64_t pagesOf(uint32_t size) {
    return (int64_t(size) + kPageSize - 1) / kPageSize;
}
// Truncates toward zero, so an address just below the area counts as page 0.
int64_t firstPageOf(uint32_t address) {
    // The signed 64-bit difference makes addresses further below the area negative instead of
    // huge. 0xC8000 gives page 8.
    return (int64_t(address) - kAreaStart) / kPageSize;
}

// Gives the table slot, not the position in the port list: 0x280 is third in the list and gives
// 50. Any other port gives -1.
int32_t portIndex(uint32_t port) {
    for (int32_t i = 0; i < 8; ++i)
        if (kWp7Ports[i] == port) return kPortIndex + i;
    return -1;
}

void markWindow(int32_t* table, uint32_t address, uint32_t size) {
    if (size == 0) return;
    int64_t first = firstPageOf(address), pages = pagesOf(size);
    // A window that does not fit completely into the area marks nothing. 0xDF000 with 0x2000 bytes
    // starts at page 31 and would need page 32, which is already the IRQ part of the table.
    if (first < 0 || first > kPages - 1 || first + pages > kPages) return;
    for (int64_t page = first; page < first + pages; ++page) table[page] = 1;
}

// Clears the table first, so a null list leaves everything free. Only DPRAM cards are counted.
void fillTable(TDevInfo* list, int32_t* table) {
    std::fill(table, table + kResourceTableSize, 0);
    for (TDevInfo* e = list; e; e = e->next) {
        if (!IsKavoDPRAM(e)) continue;
        markWindow(table, e->u.dpram.memAddress, e->u.dpram.memSize);
        markWindow(table, e->attribMemAddress, e->attribMemSize);
        if (e->irq >= 1 && e->irq <= 15) table[kIrqIndex + e->irq] = 1;
        if (int32_t port = portIndex(e->ioPortBase); port >= 0) table[port] = 1;
    }
}

struct Table {
    int32_t flags[kResourceTableSize];
    explicit Table(TDevInfo* list) { fillTable(list, flags); }
};

}  // namespace

// The caller's table must have room for kResourceTableSize entries. It can then answer many of the
// ...Free2 questions without walking the list again.
extern "C" int32_t GetRessourceList(TDevInfo* list, int32_t* table) {
    if (table == nullptr) return 0;
    fillTable(list, table);
    return 1;
}

extern "C" int32_t IsMemRangeFree2(const int32_t* table, uint32_t address, uint32_t size) {
    // No address or no size means that no window is wanted, which is free even without a table.
    if (address == 0 || size == 0) return 1;
    if (table == nullptr) return 0;
    int64_t first = firstPageOf(address), pages = pagesOf(size);
    if (first < 0 || first > kPages - 1 || first + pages > kPages) return 0;
    for (int64_t page = first; page < first + pages; ++page)
        if (table[page]) return 0;
    return 1;
}

extern "C" int32_t IsMemRangeFree(TDevInfo* list, uint32_t address, uint32_t size) {
    return IsMemRangeFree2(Table(list).flags, address, size);
}

// Finds the lowest free window. With pages 0 and 1 in use, a size of 0x2000 gives 0xC2000. On
// failure *address is 0.
extern "C" int32_t GetFreeMemRange(TDevInfo* list, uint32_t size, uint32_t* address) {
    if (address == nullptr) return 0;
    *address = 0;
    int64_t pages = pagesOf(size);
    if (size == 0 || pages > kPages) return 0;
    Table table(list);
    // The bound keeps the window within the 32 page slots, so IRQ and port marks are never taken
    // for used pages.
    for (int64_t first = 0; first + pages <= kPages; ++first) {
        const int32_t* window = table.flags + first;
        if (std::all_of(window, window + pages, [](int32_t used) { return used == 0; })) {
            *address = kAreaStart + uint32_t(first) * kPageSize;
            return 1;
        }
    }
    return 0;
}

// IRQ 0, numbers above 15 and a null table all count as not free.
extern "C" int32_t IsIrqFree2(const int32_t* table, uint32_t irq) {
    return table != nullptr && irq >= 1 && irq <= 15 && table[kIrqIndex + irq] == 0 ? 1 : 0;
}

extern "C" int32_t IsIrqFree(TDevInfo* list, uint32_t irq) {
    return IsIrqFree2(Table(list).flags, irq);
}

// All 15 used: 1 and IRQ 0 (no IRQ), which the dialogs offer as "none".
extern "C" int32_t GetFreeIrq(TDevInfo* list, uint32_t* irq) {
    if (irq == nullptr) return 0;
    Table table(list);
    *irq = 0;
    for (uint32_t candidate = 1; candidate <= 15; ++candidate) {
        if (IsIrqFree2(table.flags, candidate)) {
            *irq = candidate;
            break;
        }
    }
    return 1;
}

// The index is tested before it is used, because a port outside the list gives -1. Such a port is
// not free.
extern "C" int32_t IsWP7PortFree2(const int32_t* table, uint32_t port) {
    int32_t index = portIndex(port);
    return table != nullptr && index >= 0 && table[index] == 0 ? 1 : 0;
}

extern "C" int32_t IsWP7PortFree(TDevInfo* list, uint32_t port) {
    return IsWP7PortFree2(Table(list).flags, port);
}

// Tries the ports in list order, 0x240 first. Unlike GetFreeIrq, it returns 0 when all are in use,
// with *port left at 0.
extern "C" int32_t GetFreeWP7Port(TDevInfo* list, uint32_t* port) {
    if (port == nullptr) return 0;
    *port = 0;
    Table table(list);
    for (uint32_t candidate : kWp7Ports) {
        if (IsWP7PortFree2(table.flags, candidate)) {
            *port = candidate;
            return 1;
        }
    }
    return 0;
}
