// Placing the protocol modules into the interface's protocol areas page by page, and
// assigning elements to flash memory.
//
// Locating never lets a module cross a page or its area; modules follow one another on
// 256-byte boundaries with at least one byte between them. A page size of 0 has no page to
// place into and fails as a full firmware (0xF301) instead of paging forever.
#pragma once

#include <cstdint>

#include "generator_logs.h"
#include "package_records.h"

namespace ostrel {

// No interface pages an area into more than 65536 pages (4 GB in pages of 64 KB): an area
// that would need more comes from a mistyped PageLimit or area length, and is refused before
// locating would step through it page by page.
inline constexpr uint64_t kMaxPagesPerArea = 0x10000;

// The pages locating steps through in an area: from the page that holds its start (Limitmode
// "REL": its start) to its end. 0 with a PageLimit of 0.
uint64_t pageCount(const Area& area, const FirmwareInclude& firmware);

// 0, 0xF301 (an element fits nowhere), 0xF302 (extended-list markers missing or doubled) or
// 0xF303. On success the list is ordered by rising address, the extended list last.
uint32_t locateElements(ElementList& protocols, const FirmwareInclude& firmware, bool optimize,
                        GeneratorLogs& logs);

// Column 7 := the flash address of e: its own address when a flash block holds it, else the
// next even address of the first flash-store area with room. False when none has room.
bool assignToFlash(FirmwareInclude& firmware, Element& e);

}  // namespace ostrel
