// Card registration with the card driver (contract in card_registration.h), and ReviveKAVOs.
#include "card_registration.h"

#include <vector>

#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "installed_ini.h"

namespace hollen {
namespace {

using namespace kavo;

// Brings the card driver's registrations in line with the configured cards. ReviveKAVOs first
// discards registered devices through discardRegisteredCards and then has registerConfiguredCards
// read the installed list and pass each entry to registerEntry. Names spared by the discard may be
// registered again, which is why this driver result counts as success.
constexpr int32_t kAlreadyRegistered = 14;
constexpr uint32_t kPortEntry = 0x30010000;

// Registers one entry; false (logged) when it counts as a failure.
bool registerEntry(CardDriver& driver, const TDevInfo& e, const char* prefix) {
    Log& log = processLog();
    // PC cards and PCI cards are never registered here. They count as success, so their presence
    // in the list doesn't fail the whole run.
    if (isPcCard(e.type) || e.type == kTypePci) {
        log.printf(2, "%s ignoring KAVO:\r\n", prefix);
        dispDevDetails(&log, 2, &e);
        return true;
    }
    if (e.type == kTypeNet || e.type == kTypeNetJ1850) return true;
    if (!isIsaCard(e.type)) {
        log.printf(1, "%s can't register KAVO:\r\n", prefix);
        dispDevDetails(&log, 1, &e);
        return false;
    }
    if (e.name == nullptr || e.name[0] == '\0') {
        log.printf(1, "%s bad devicename\r\n", prefix);
        dispDevDetails(&log, 1, &e);
        return false;
    }
    // Four consecutive ports, each added to kPortEntry, with a 0 to end the list: base 0x300 gives
    // 0x30010300 to 0x30010303. The list is passed for kTypeIsaWp7 alone; other ISA types pass
    // null.
    uint32_t ports[] = {kPortEntry + e.ioPortBase, kPortEntry + e.ioPortBase + 1,
                        kPortEntry + e.ioPortBase + 2, kPortEntry + e.ioPortBase + 3, 0};
    int32_t result = driver.registerDevice(e.name, e.u.dpram.memAddress, e.u.dpram.memSize,
                                           static_cast<uint16_t>(e.irq),
                                           e.type == kTypeIsaWp7 ? ports : nullptr);
    if (result == 0 || result == kAlreadyRegistered) return true;
    // Hands the result code to the driver object first, so that errorText has the text for this
    // failure.
    driver.succeeded(result);
    log.printf(1, "%s VCardRegisterDevice failed:'%s'\r\n", prefix, driver.errorText().c_str());
    dispDevDetails(&log, 1, &e);
    return false;
}

}  // namespace

int32_t discardRegisteredCards(CardDriver& driver, bool spareOwn) {
    if (!driver.checkVersion()) return 0;
    std::vector<uint8_t> snapshot(kSnapshotSize);
    if (driver.snapshotResult(snapshot.data()) != 0) return 0;
    int32_t outcome = 1;
    uint16_t count = driver.deviceCount(snapshot.data());
    // Indexes refer to the snapshot taken before the first discard. A failed discard sets the
    // outcome to 0 but the remaining devices are still tried.
    for (uint32_t index = 0; index < count; ++index) {
        // The shortened name serves the prefix tests only; the discard gets the full name.
        std::string name = driver.deviceName(snapshot.data(), index).substr(0, 8);
        if (name.starts_with("*") || (spareOwn && name.starts_with("LE"))) continue;
        if (driver.discardDevice(driver.deviceName(snapshot.data(), index).c_str()) != 0)
            outcome = 0;
    }
    return outcome;
}

int32_t registerConfiguredCards(CardDriver& driver) {
    const char* prefix = osClass() == 1 ? "RegisterKAVOs9x" : "RegisterKAVOsNT";
    TDevInfo* list = nullptr;
    // With no configured cards there is nothing to register, so this succeeds without checking the
    // driver.
    if (readInstalledIni(&list) == 0) return 1;
    Log& log = processLog();
    int32_t result = 1;
    if (!driver.checkVersion()) {
        log.printf(1, "VCardCheckVersion failed:'%s'\r\n", driver.errorText().c_str());
        dispDevDetails(&log, 1, list);
        result = 0;
    } else {
        // Carries on after a failed entry, so one bad card doesn't keep the others from being
        // registered.
        for (const TDevInfo* e = list; e; e = e->next)
            if (!registerEntry(driver, *e, prefix)) result = 0;
    }
    if (result == 0) log.printf(1, "%s failed\r\n", prefix);
    FreeDevInfos(list);
    return result;
}

}  // namespace hollen

extern "C" int32_t ReviveKAVOs(void) {
    int32_t os = hollen::osClass();
    // Class 4 succeeds without loading the driver; classes other than 1, 2 and 4 fail.
    if (os == 4) return 1;
    if (os != 1 && os != 2) return 0;
    hollen::CardDriver driver = hollen::CardDriver::load();
    // The result is not used: registration is attempted even when a discard failed.
    hollen::discardRegisteredCards(driver, true);
    int32_t result = hollen::registerConfiguredCards(driver);
    if (result == 0)
        hollen::processLog().write(
            1, os == 1 ? "ReviveKAVOs9x failed\r\n" : "ReviveKAVOsNT failed\r\n");
    return result;
}
