// Locating and flash assignment (contract in locating.h).
#include "locating.h"

#include <utility>

#include "ostrel/ostrel.h"

namespace ostrel {
namespace {

// Position-by-position exchange sort: every later element that `before` the one at i is
// swapped into i (the order the load configuration has always been written in).
template <typename Before>
void exchangeSort(std::vector<Element>& items, Before before) {
    // The exact swaps matter, because elements that compare equal can change places. Sorting
    // lengths 5(a), 5(b), 9 longest first swaps 9 with 5(a) and gives 9, 5(b), 5(a). A library
    // sort, even a stable one, could give another order and so other addresses.
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (before(items[j], items[i])) std::swap(items[i], items[j]);
}

// The PageLimit multiple that holds the area's start; with Limitmode "REL" the start itself.
uint64_t firstPage(const Area& area, const FirmwareInclude& firmware) {
    // The test for 0 keeps the modulo below from dividing by zero. A start of 0x12000 with a
    // PageLimit of 0x10000 gives page 0x10000.
    if (firmware.limitMode == "REL" || firmware.pageLimit == 0) return area.start;
    return area.start - area.start % firmware.pageLimit;
}

// Walks the protocol areas page by page and writes addresses straight into the caller's elements.
// It needs at least one area and a PageLimit above 0, which locateElements checks first. Positions
// are 64 bits wide, so stepping past the end of a 32-bit area does not wrap.
class Locator {
public:
    Locator(std::vector<Element>& items, const FirmwareInclude& firmware, GeneratorLogs& logs)
        : items_(items), firmware_(firmware), limit_(firmware.pageLimit), logs_(logs) {}

    // True when every element got a place.
    bool run() {
        std::size_t areaIndex = 0;
        enterArea(areaIndex);
        logs_.info("\nUsing page %lX.\n", static_cast<unsigned long>(page_));
        while (true) {
            // Tested before every page, so a list with nothing to place succeeds at once.
            if (!anyUnplaced()) return true;
            pagePass();
            // What is left of the old page is given up, and elements skipped there are tried again
            // from the start of the next one.
            page_ += limit_;
            cursor_ = page_;
            logs_.info("\nUsing next page %lX.\n", static_cast<unsigned long>(page_));
            if (page_ < areaEnd()) continue;
            const Area& area = firmware_.protocolAreas[areaIndex];
            for (int line = 0; line < 2; ++line)
                logs_.info("Page out of area %lX - %lX.\n", static_cast<unsigned long>(area.start),
                           static_cast<unsigned long>(areaEnd() - 1));
            if (++areaIndex == firmware_.protocolAreas.size()) return !anyUnplaced();
            enterArea(areaIndex);
            logs_.info("Using next area %lX - %lX and page %lX.\n",
                       static_cast<unsigned long>(area_.start),
                       static_cast<unsigned long>(areaEnd() - 1),
                       static_cast<unsigned long>(page_));
        }
    }

private:
    // The page may begin below the area: with a start of 0x12000 and pages of 0x10000, page_ is
    // 0x10000 but the cursor is 0x12000, so the first page offers only what lies above the start.
    void enterArea(std::size_t index) {
        area_ = firmware_.protocolAreas[index];
        cursor_ = area_.start;
        page_ = firstPage(area_, firmware_);
    }
    uint64_t areaEnd() const { return uint64_t(area_.start) + area_.length; }

    bool anyUnplaced() const {
        for (const Element& e : items_)
            if (e.unplaced()) return true;
        return false;
    }

    // Goes through the whole list once for the current page. An element that does not fit is
    // passed over, so a shorter one further on can still use the space.
    void pagePass() {
        for (Element& e : items_) {
            if (!e.unplaced() || !tryPlace(e)) continue;
            // Moves to a 256-byte boundary with at least one free byte after the element. From
            // 0x10000 a length of 0x1FF or 0x1F0 leads to 0x10200, while 0x200 leads to 0x10300,
            // because 0x10200 would leave no gap.
            cursor_ = (cursor_ + e.length() + 256) & ~uint64_t(255);
            logs_.info("Continuing at %lX\n", static_cast<unsigned long>(cursor_));
            if (cursor_ >= page_ + limit_ - 1) return;
        }
    }

    bool tryPlace(Element& e) {
        const uint64_t end = cursor_ + e.length();
        // The end may reach at most the last byte of the area, and the page test below works the
        // same way. An element placed at the start of a 0x10000 page can thus be at most 0xFFFF
        // long.
        if (end > areaEnd() - 1) {
            logs_.info("Skipping %-8s with len %-10s. Crossed arealimit %lX.\n", e.name().c_str(),
                       e.column[5].c_str(), static_cast<unsigned long>(areaEnd() - 1));
            return false;
        }
        if ((cursor_ < page_ && end > page_) || (cursor_ >= page_ && end > page_ + limit_ - 1)) {
            logs_.info("Skipping %-8s with len %-10s. Crossed pagelimit %lX.\n", e.name().c_str(),
                       e.column[5].c_str(), static_cast<unsigned long>(page_ + limit_ - 1));
            return false;
        }
        e.column[4] = e.column[6] = hexText(static_cast<uint32_t>(cursor_));
        logs_.info("Located %-8s len %-10s to %s\n\n", e.name().c_str(), e.column[5].c_str(),
                   e.column[4].c_str());
        return true;
    }

    std::vector<Element>& items_;
    const FirmwareInclude& firmware_;
    const uint64_t limit_;
    GeneratorLogs& logs_;
    Area area_;
    uint64_t cursor_ = 0;
    uint64_t page_ = 0;
};

// Extended-list order: the others, blkstart.bin, the extended members, blkstop.bin.
bool extendedOrder(std::vector<Element>& items, GeneratorLogs& logs) {
    // Non-extended elements keep their order by address, and so do the extended ones between the
    // markers.
    std::vector<Element> ordered;
    for (const Element& e : items)
        if (!e.extended) ordered.push_back(e);
    auto appendFirstNamed = [&](const char* file) {
        for (const Element& e : items)
            if (e.column[0] == file) {
                ordered.push_back(e);
                return;
            }
    };
    appendFirstNamed("blkstart.bin");
    for (const Element& e : items)
        if (e.extended && e.column[0] != "blkstart.bin" && e.column[0] != "blkstop.bin")
            ordered.push_back(e);
    appendFirstNamed("blkstop.bin");
    // Only the first element of each marker name is taken, so a second extended blkstart.bin is
    // left out: six items then give five, and the sizes differ.
    if (ordered.size() != items.size()) {
        logs.error("Something went wrong while sorting list for LPLIST %d != %d\n",
                   static_cast<int>(ordered.size()), static_cast<int>(items.size()));
        return false;
    }
    items = std::move(ordered);
    return true;
}

}  // namespace

// Rounds up, so a partly used last page counts. Start 0x12000, length 0x20000 and PageLimit
// 0x10000 give a span of 0x22000 from page 0x10000, hence 3 pages; with "REL" the span is 0x20000,
// hence 2.
uint64_t pageCount(const Area& area, const FirmwareInclude& firmware) {
    if (firmware.pageLimit == 0) return 0;
    const uint64_t span = uint64_t(area.start) + area.length - firstPage(area, firmware);
    return (span + firmware.pageLimit - 1) / firmware.pageLimit;
}

uint32_t locateElements(ElementList& protocols, const FirmwareInclude& firmware, bool optimize,
                        GeneratorLogs& logs) {
    if (firmware.protocolAreas.empty() || firmware.pageLimit == 0) {
        if (firmware.pageLimit == 0) logs.error("PageLimit is 0: no page to locate into\n");
        logs.error("Not enough memory to locate all elements\n");
        return kOstrelLocatingFull;
    }
    logs.info("Locating!\n");
    // Works on a copy, so protocols stays unchanged when locating or reordering fails.
    std::vector<Element> items = protocols;
    bool anyExtended = false;
    for (const Element& e : items) anyExtended = anyExtended || e.extended;

    // Placing the longest elements first leaves the short ones to fill the gaps at page ends.
    if (optimize)
        exchangeSort(items, [](const Element& a, const Element& b) {
            return a.length() > b.length();
        });
    if (!Locator(items, firmware, logs).run()) {
        logs.error("Not enough memory to locate all elements\n");
        return kOstrelLocatingFull;
    }
    // Placement does not follow list order, as skipped elements land on later pages, so the list
    // is sorted by address afterwards. extendedOrder must come after this sort, which would
    // otherwise pull the extended block apart.
    exchangeSort(items, [](const Element& a, const Element& b) {
        return a.constantStart() < b.constantStart();
    });
    if (anyExtended && !extendedOrder(items, logs)) return kOstrelLocatingMarkers;
    protocols = std::move(items);
    return 0;
}

// Elements already inside a flash block keep their address and use no store space. Otherwise the
// store's cursor in firmware moves on, so the order of calls decides the addresses.
bool assignToFlash(FirmwareInclude& firmware, Element& e) {
    const uint64_t address = e.constantStart();
    for (const Area& block : firmware.flashBlocks) {
        if (block.start <= address && address <= uint64_t(block.start) + block.length) {
            e.column[6] = hexText(static_cast<uint32_t>(address));
            return true;
        }
    }
    const uint64_t length = e.length();
    for (Area& store : firmware.flashStores) {
        // Asks for one byte more than the length, to cover rounding the cursor up to even. From
        // 0x8000 a length of 5 needs 6 bytes and moves the cursor to 0x8006; a length of 4 moves
        // it to 0x8004.
        if (uint64_t(store.start) + store.length - store.cursor >= length + 1) {
            e.column[6] = hexText(store.cursor);
            store.cursor = static_cast<uint32_t>((store.cursor + length + 1) & ~uint64_t(1));
            return true;
        }
    }
    return false;
}

}  // namespace ostrel
