// The card readers: entries for the cards the card driver reports. The driver's identification
// text selects the type: on the WDM class and on NT 4 it is the device description, compared
// exactly; on Windows 95 it is a hardware id, compared on the length of the listed id.
#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "corrimet_link/corrimet_link.h"
#include "dev_info_list.h"
#include "discovery.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"

namespace hollen {
namespace {

using namespace kavo;

// Turns the card driver's device snapshot into a list of TDevInfo entries. The three readers
// differ only in the ReaderInfo that infoOf gives them: the id table, exact or prefix comparison,
// and the serial number to use when none is known. readCards checks the driver version, takes the
// snapshot, maps each device text to a type through typeOf, fills an entry and appends it to the
// caller's list. The result is the number of entries appended, so 0 can mean no card as well as a
// failure, and the log tells most of those cases apart.
struct CardId {
    uint16_t type;
    const char* text;
};

constexpr CardId kDescriptions[] = {
    {kTypePcCard, "BRENLOW GmbH KAVOcard PCMCIA Interface"},
    {kTypePcCardC, "BRENLOW GmbH KAVOcardC PCMCIA Interface"},
    {kTypePcCardCSja, "BRENLOW GmbH KAVOcardC-SJA PCMCIA Interface"},
    {kTypePcCard2, "BRENLOW GmbH KAVOcard2 PCMCIA Interface"},
    {kTypePci, "BRENLOW AG KAVOpci Interface"},
    // The WDM class only:
    {kTypeIsaDrumeth, "BRENLOW GmbH KAVO-VASKDrumeth Interface"},
    {kTypeIsaFelwick, "BRENLOW GmbH KAVO-VASKFelwick Interface"},
    {kTypeIsaWp7, "BRENLOW GmbH KAVO-WP-7 Interface"},
    {kTypeIsaJorvastOsper, "BRENLOW GmbH KAVO-JORVAST-OSPER Interface"},
    {kTypeIsaJorvastRolt, "BRENLOW GmbH KAVO-JORVAST-ROLT Interface"},
};
// The NT reader sees just the first five rows, so a row added for NT must go before the WDM rows
// and raise this count.
constexpr size_t kNtDescriptions = 5;

constexpr CardId kHardwareIds9x[] = {
    {kTypePcCard, "PCMCIA\\BRENLOW_GMBH-KAVOCARD_PCMCIA_INTERFACE-88C6"},
    {kTypePcCardC, "PCMCIA\\BRENLOW_GMBH-KAVOCARDC_PCMCIA_INTERFACE-DB5D"},
    {kTypePcCardCSja, "PCMCIA\\BRENLOW_GMBH-KAVOCARDC-SJA_PCMCIA_INTERFACE-XXX"},
    {kTypePcCard2, "PCMCIA\\BRENLOW_GMBH-KAVOCARD2_PCMCIA_INTERFACE-CE29"},
    {kTypePci, "PCI\\BRENLOW_AG-KAVO-PCI_INTERFACE"},
};

enum class Reader { wdm, nt, win9x };

struct ReaderInfo {
    const char* name;  // in the log lines
    const CardId* ids;
    size_t idCount;
    bool prefix;
    // Stored when the driver supplies no serial number: -1 on WDM and Windows 95, 0 on NT.
    // dispDevDetails prints neither value.
    int32_t unknownSerial;
};

ReaderInfo infoOf(Reader reader) {
    switch (reader) {
        case Reader::wdm:
            return {"GetKAVOsFromDriver2K", kDescriptions, std::size(kDescriptions), false, -1};
        case Reader::nt:
            return {"GetKAVOsFromDriverNT", kDescriptions, kNtDescriptions, false, 0};
        case Reader::win9x:
            break;
    }
    return {"GetKAVOsFromDriver9x", kHardwareIds9x, std::size(kHardwareIds9x), true, -1};
}

uint16_t typeOf(const ReaderInfo& info, const std::string& id) {
    for (size_t i = 0; i < info.idCount; ++i) {
        const char* listed = info.ids[i].text;
        // The prefix form compares as many characters as the listed id has, so a longer hardware
        // id with a suffix still matches. No listed id is the beginning of another, so the order
        // of the rows doesn't affect the result.
        bool match = info.prefix ? id.compare(0, std::strlen(listed), listed) == 0 : id == listed;
        if (match) return info.ids[i].type;
    }
    return 0;
}

// Clears *list before asking the driver, so a failure leaves the caller with an empty list. A null
// list returns 0 without touching the driver.
int32_t readCards(CardDriver& driver, TDevInfo** list, Reader reader) {
    if (list == nullptr) return 0;
    *list = nullptr;
    Log& log = processLog();
    ReaderInfo info = infoOf(reader);
    // Logs the driver's current error text, so it has to run before another driver call can
    // replace that text. Its 0 is the return value of readCards.
    auto failed = [&](const char* what) {
        log.printf(1, "%s failed:'%s'\r\n", what, driver.errorText().c_str());
        log.printf(1, "%s failed\r\n", info.name);
        return 0;
    };
    // WDM needs the raw result code to tell an absent driver, which ends quietly, from a real
    // failure. The other readers log every failed version check.
    if (reader == Reader::wdm) {
        int32_t result = driver.checkVersionResult();
        if (result == 2 || result == 10) return 0;  // no card driver on this PC
        if (result != 0) {
            driver.succeeded(result);  // takes the driver's text
            return failed("VCardCheckVersion");
        }
    } else if (!driver.checkVersion()) {
        return failed("VCardCheckVersion");
    }
    std::vector<uint8_t> snapshot(kSnapshotSize), serials(kSnapshot2Size);
    if (!driver.makeSnapshot(snapshot.data())) return failed("VCardMakeDeviceSnapshot");
    // The second snapshot supplies nothing but serial numbers. Its failure is logged at level 2
    // and the cards are still listed, with unknownSerial.
    bool haveSerials = driver.makeSnapshot2(serials.data());
    if (!haveSerials)
        log.printf(2, "VCardMakeDeviceSnapshot2 failed:'%s'\r\n", driver.errorText().c_str());

    uint16_t count = driver.deviceCount(snapshot.data());
    int32_t found = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const void* s = snapshot.data();
        std::string id = driver.deviceId(s, index);
        uint16_t type = typeOf(info, id);
        if (type == 0) {
            log.printf(2, "%s: ignoring dev id:'%s'\r\n", info.name, id.c_str());
            continue;
        }
        TDevInfo* e = newDevInfo();
        // Out of memory ends the loop; entries already appended stay in the list and in the count.
        if (e == nullptr) break;
        corrimet_link::callAllocCopy(&e->name, driver.deviceName(s, index).c_str());
        e->type = type;
        e->u.dpram.memSize = driver.memSize(s, index);
        // Without a memory window the address isn't asked for and stays 0 from the zeroed entry.
        if (e->u.dpram.memSize != 0) {
            e->u.dpram.memAddress = driver.physAddr(s, index);
            // On NT the attribute window of a PC card is taken to follow the DPRAM window directly
            // with the same size: DPRAM at 0xD0000 with size 0x2000 gives attribute memory at
            // 0xD2000, also 0x2000 long.
            if (reader == Reader::nt && isPcCard(type)) {
                e->attribMemAddress = e->u.dpram.memAddress + e->u.dpram.memSize;
                e->attribMemSize = e->u.dpram.memSize;
            }
        }
        e->irq = driver.irq(s, index);
        const uint8_t* record = serials.data() + 2 + index * kSnapshot2RecordSize;
        // The record for this index starts after a 2-byte head. The index test must stay before
        // record[0], because devices beyond kSnapshot2Records have no record to read. A nonzero
        // first byte marks a usable record, whose serial number is little-endian at offset 4.
        if (haveSerials && index < kSnapshot2Records && record[0] != 0)
            e->serialNumber = static_cast<int32_t>(base::readLe32(record + 4));
        else
            e->serialNumber = info.unknownSerial;
        if (driver.portsInUse(s, index)) e->ioPortBase = driver.firstPort(s, index) & 0xFFFF;
        // Runs once the type and resources are filled in and before the entry is linked. On
        // failure the entry belongs to nobody else, so it is freed here and not counted.
        if (!CreateVirtName(e, &e->virtName)) {
            log.printf(1, "%s: could not create virtual name\r\n", info.name);
            FreeOneDevInfo(e);
            continue;
        }
        appendDevInfo(list, e);
        ++found;
    }
    return found;
}

}  // namespace

int32_t readDriverCards2k(CardDriver& driver, TDevInfo** list) {
    return readCards(driver, list, Reader::wdm);
}
int32_t readDriverCardsNT(CardDriver& driver, TDevInfo** list) {
    return readCards(driver, list, Reader::nt);
}
int32_t readDriverCards9x(CardDriver& driver, TDevInfo** list) {
    return readCards(driver, list, Reader::win9x);
}

// Loads the driver for this one call; the overload above takes a driver the caller already holds.
int32_t readDriverCards2k(TDevInfo** list) {
    CardDriver driver = CardDriver::load();
    return readDriverCards2k(driver, list);
}
int32_t readDriverCardsNT(TDevInfo** list) {
    CardDriver driver = CardDriver::load();
    return readDriverCardsNT(driver, list);
}
int32_t readDriverCards9x(TDevInfo** list) {
    CardDriver driver = CardDriver::load();
    return readDriverCards9x(driver, list);
}

}  // namespace hollen
