// Loading applications into the interface's RAM and the "already loaded" check (contract in
// load_engine.h).
#include "firmware/load_engine.h"

#include "card/admin_entry.h"
#include "card/card_unit.h"
#include "firmware/crc16.h"
#include "firmware/load_log.h"
#include "firmware/sysmode_timing.h"

namespace kavolib::firmware {
namespace {

// Brings the interface's RAM in line with a load configuration, or finds that it already is.
// loadApplications reads the interface's application list, removes names the configuration does
// not hold, builds the load-point list and fetches the stored one; then each entry is checked,
// downloaded if needed and, for plain applications, tagged or untagged. alreadyLoaded only
// compares checksums, without the application list. Both end by rebuilding the administration
// list, calling the selected applications and leaving system mode. The check methods rely on
// interfaceApplications_ and interfaceLoadPoints_, so these must be read before the entry loop.
const std::string kLoadPointName = "#LPLIST ";

// Only the first eight characters count, and nothing is padded here: "ABC" and "ABC" followed by
// five blanks are different names.
bool sameName(const std::string& a, const std::string& b) {
    return a.substr(0, 8) == b.substr(0, 8);
}

// Statuses of the link itself rather than of the command's outcome; callSelected reports these as
// kCommand and leaves other failures to its caller's code.
bool isLinkFailure(SysModeStatus s) {
    return s == sysmode::kLinkCommError || s == sysmode::kLinkTimeout || s == sysmode::kOverrun ||
           s == sysmode::kDeviceError;
}

}  // namespace

// Asks again while the interface answers busy, up to kMaxBusyAnswers times; s starts as busy so
// that the first request is made. An answer still busy after the last attempt ends as kCommand,
// while a NAK gives kList. Board type 5 enters system mode anew before each request.
bool LoadEngine::readApplicationList() {
    SysModeStatus s = sysmode::kBusy;
    for (uint32_t asked = 0; asked < timing::kMaxBusyAnswers && s == sysmode::kBusy; ++asked) {
        if (p_.boardType == 5) {
            if (SysModeStatus e = link_.enterSystemMode()) {
                log_.format("\nError at SetKAVOSysMode: %s\n", statusName(e));
                log_.fixed("SysModeEnd\n");
                link_.leaveSystemMode();
                return fail(engine::kSystemMode);
            }
        }
        s = link_.getApplicationList(interfaceApplications_);
    }
    if (s != 0) {
        log_.format("Can't get application list: %s\n", statusName(s));
        return fail(s == sysmode::kNak ? engine::kList : engine::kCommand);
    }
    return true;
}

// Collects an area in pieces of loadBlockSize, checking each piece's CRC before appending it: 680
// bytes at block size 120 take five reads of 120 and one of 80. The block size must lie between 1
// and 65535, because n has 16 bits and the loop advances by it. failText needs exactly one %s for
// the status name; crcText is written as it stands.
bool LoadEngine::readBack(uint32_t address, uint32_t length, std::vector<uint8_t>& out,
                          const char* failText, const char* crcText) {
    out.clear();
    for (uint32_t done = 0; done < length;) {
        const uint16_t n = uint16_t(std::min<uint32_t>(p_.loadBlockSize, length - done));
        std::vector<uint8_t> piece;
        uint16_t crc = 0;
        if (SysModeStatus s = link_.readMemory(address + done, n, piece, crc)) {
            log_.format(failText, statusName(s));
            return fail(engine::kCommand);
        }
        if (crc16(piece.data(), piece.size()) != crc) {
            log_.fixed(crcText);
            return fail(engine::kReadBackCrc);
        }
        out.insert(out.end(), piece.begin(), piece.end());
        done += n;
    }
    return true;
}

bool LoadEngine::readInterfaceLoadPoints() {
    interfaceLoadPoints_.clear();
    ApplicationRecord record;
    SysModeStatus s = link_.requestApplicationParameters(kLoadPointName, record);
    // A NAK means that the interface holds no such list, which is a normal state: the list stays
    // empty and checkLoadPoint finds no match.
    if (s == sysmode::kNak) return true;
    if (s) {
        log_.format("Can't get parameters of application #LPLIST: %s\n", statusName(s));
        return fail(engine::kCommand);
    }
    // The length comes from the interface, so it is capped at the 20 entries (680 bytes) a list
    // can have.
    const uint32_t length = std::min<uint32_t>(record.length, kLoadPointListSize);
    std::vector<uint8_t> bytes;
    if (!readBack(record.loadAddress, length, bytes,
                  "Can't dump #LPLIST from KAVO to main memory: %s\n",
                  "CRC error when dumping #LPLIST from KAVO to main memory\n"))
        return false;
    // Takes whole entries only: 100 bytes give two entries, and the remaining 32 bytes are
    // ignored.
    for (std::size_t at = 0; at + kListEntrySize <= bytes.size(); at += kListEntrySize)
        interfaceLoadPoints_.push_back(readListEntry(&bytes[at]));
    return true;
}

// Answers from the copy made by the last readApplicationList; clearing or downloading an
// application does not update it.
bool LoadEngine::nameInInterfaceList(const std::string& name) const {
    for (const ApplicationSlot& slot : interfaceApplications_)
        if (!slot.free() && sameName(slot.name, name)) return true;
    return false;
}

// The result is `differs`; the checksum value itself is dropped here. failText takes the status
// name as its one %s.
bool LoadEngine::askChecksum(const LoadEntry& e, const char* failText, bool& differs) {
    log_.format("KAVO calculating checksum of %s \n", e.application.c_str());
    uint16_t crc = 0;
    if (SysModeStatus s = link_.calculateApplicationChecksum(e.application, e.length, crc, differs)) {
        log_.format(failText, statusName(s));
        return fail(engine::kCommand);
    }
    return true;
}

// An entry is loaded again exactly when its checksum differs, so `load` simply takes over that
// result.
void LoadEngine::judgeChecksum(const LoadEntry& e, bool differs, bool& load) {
    load = differs;
    if (!differs) {
        log_.format("%s already loaded\n", e.application.c_str());
        return;
    }
    log_.format("Warning: CRC-checksum in application-managementlist for %s \n", e.application.c_str());
    log_.fixed("         is different from the actually calculated checksum.\n");
}

// An unknown name is loaded at once. A known one is kept only if both its record and its
// calculated checksum agree; otherwise it is cleared first and `load` stays true.
bool LoadEngine::checkApplication(const LoadEntry& e, bool& load) {
    load = true;
    if (!nameInInterfaceList(e.application)) return true;
    ApplicationRecord held;
    if (SysModeStatus s = link_.requestApplicationParameters(e.application, held)) {
        // The name was in the list just read, so a refusal here is an error of its own and not a
        // sign that the application is absent.
        if (s == sysmode::kNak) {
            log_.format("Can't get parameters of application %s\nError: %s\n", e.application.c_str(),
                        statusName(s));
            return fail(engine::kNoParameters);
        }
        log_.format("Error at RequestApplicationParameters: %s\n", statusName(s));
        return fail(engine::kCommand);
    }
    // The checksum is requested only when the records are equal; with a different record the
    // application must be replaced anyway.
    if (held == recordOf(e)) {
        bool differs = false;
        if (!askChecksum(e, "Error at CalculateApplicationChecksum: %s\n", differs)) return false;
        judgeChecksum(e, differs, load);
        if (!load) return true;
    }
    if (SysModeStatus s = link_.clearApplication(e.application)) {
        log_.format("Error at clearing application %s: %s\n", e.application.c_str(), statusName(s));
        return fail(engine::kCommand);
    }
    return true;
}

// Load points are found through the stored "#LPLIST " and not through the application list, so
// they are compared with its entries first. Without a match the load point is downloaded, after an
// application registered under its name has been cleared.
bool LoadEngine::checkLoadPoint(const LoadEntry& e, bool& load) {
    load = true;
    // The stored list keeps the interface's address order, so the entry goes through listEntryOf,
    // which undoes the address swap before the comparison.
    const ListEntry wanted = listEntryOf(e);
    for (const ListEntry& held : interfaceLoadPoints_) {
        if (!held.used || !sameName(held.name, e.application) || held.entryPoint != wanted.entryPoint ||
            held.loadAddress != wanted.loadAddress || held.length != wanted.length ||
            held.secondAddress != wanted.secondAddress || held.codeLength != wanted.codeLength ||
            held.crc != wanted.crc)
            continue;
        // Registered for a moment so that the interface computes its checksum.
        if (SysModeStatus s = link_.setApplicationParameters(recordOf(e))) {
            log_.format("Can't SetApplicationParameters for temporary app: %s\n", statusName(s));
            return fail(engine::kCommand);
        }
        bool differs = false;
        if (!askChecksum(e, "Can't calculate application checksum of temporary app: %s\n", differs))
            return false;
        // The temporary registration is removed whatever the checksum says, since load points do
        // not stay in the application list.
        if (SysModeStatus s = link_.clearApplication(e.application)) {
            log_.format("Error at clearing temporary application %s: %s\n", e.application.c_str(),
                        statusName(s));
            return fail(engine::kCommand);
        }
        judgeChecksum(e, differs, load);
        return true;
    }
    if (nameInInterfaceList(e.application)) {
        if (SysModeStatus s = link_.clearApplication(e.application)) {
            log_.format("Error at clearing application %s: %s\n", e.application.c_str(), statusName(s));
            return fail(engine::kList);
        }
    }
    return true;
}

// Clears the applications whose names the configuration does not contain. `cleared` tells the
// caller that its copy of the application list is out of date.
bool LoadEngine::cleanUp(const LoadConfiguration& config, bool& cleared) {
    cleared = false;
    bool hasLoadPoints = false;
    for (const LoadEntry& e : config.entries) hasLoadPoints |= e.kind == EntryKind::loadPoint;
    for (const ApplicationSlot& slot : interfaceApplications_) {
        if (slot.free()) continue;
        // The configuration's own entry for this list may not exist yet, as buildLoadPointList
        // runs later. The stored list must survive until then, because checkLoadPoint compares
        // against it.
        if (hasLoadPoints && sameName(slot.name, kLoadPointName)) continue;
        bool known = false;
        // Block markers load nothing, so their names do not keep an application on the interface.
        for (const LoadEntry& e : config.entries)
            known |= !isBlockMarker(e) && sameName(e.application, slot.name);
        if (known) continue;
        if (SysModeStatus s = link_.clearApplication(slot.name)) {
            log_.format("Error at clearing application %s: %s\n", slot.name.c_str(), statusName(s));
            log_.fixed("Can't clean up application list\n");
            return fail(engine::kCommand);
        }
        cleared = true;
    }
    return true;
}

bool LoadEngine::callSelected(int32_t otherError) {
    if (SysModeStatus s = link_.callSelectedApplications()) {
        log_.format("Error at CallSelectedApplications: %s\n", statusName(s));
        return fail(isLinkFailure(s) ? engine::kCommand : otherError);
    }
    return true;
}

// Board types above 7 have no list to write here and count as success. A null DPRAM configuration
// gives an empty list.
bool LoadEngine::rebuildAdminList() {
    if (p_.boardType > 7) return true;
    card::initAdminList();
    bool filled = true;
    static const std::vector<DprAdminEntry> kNone;
    for (const DprAdminEntry& e : p_.dpram ? *p_.dpram : kNone) {
        card::DprAdminEntry entry;
        // Pads short names with blanks and cuts long ones to the size of the fixed name field.
        for (std::size_t i = 0; i < entry.name.size(); ++i) entry.name[i] = i < e.name.size() ? e.name[i] : ' ';
        entry.channel = e.channel;
        entry.h2cControl = e.hostControl;
        entry.c2hControl = e.cardControl;
        entry.h2cBuffer = e.hostBuffer;
        entry.h2cSize = e.hostBufferSize;
        entry.c2hBuffer = e.cardBuffer;
        entry.c2hSize = e.cardBufferSize;
        uint8_t bytes[card::kAdminEntrySize] = {};
        card::writeAdminEntry(bytes, entry);
        if (card::addAdminListEntry(bytes) < 0) {
            log_.fixed("Error at filling DPRAM-managementlist\n");
            filled = fail(engine::kList);
            // Leaves only the loop, so that exitAdminList still follows initAdminList after a
            // failed entry.
            break;
        }
    }
    card::exitAdminList();
    return filled;
}

// Stops at the first failure with error_ set. Entries loaded up to then stay on the interface.
bool LoadEngine::loadApplications(LoadConfiguration& config) {
    error_ = 0;
    log_.fixed("\nKAVOLOADER V4.00\n");
    log_.fixed("Loads the applications into the interface's memory\n");
    interfaceApplications_ = {};
    interfaceLoadPoints_.clear();
    log_.fixed("KAVO checks loaded applications...\n");
    if (!readApplicationList()) return false;
    // When the configuration names applications to start, old start flags are reset first, so that
    // only its START entries are tagged in the end. Otherwise flags change only for the configured
    // applications, in the loop below.
    if (config.hasStartEntries) {
        for (const ApplicationSlot& slot : interfaceApplications_) {
            if (slot.free() || slot.startFlag == 0) continue;
            if (SysModeStatus s = link_.untagApplication(slot.name)) {
                log_.format("Can't reset executionflag of application %s: %s\n", slot.name.c_str(),
                            statusName(s));
                return fail(s == sysmode::kNak ? engine::kList : engine::kCommand);
            }
        }
    }
    bool cleared = false;
    if (!cleanUp(config, cleared)) return false;
    // The checks below look names up in this copy, so it is read again once something was cleared.
    if (cleared) {
        log_.fixed("KAVO checks loaded applications...\n");
        if (!readApplicationList()) return false;
    }
    // Must come before the loop: buildLoadPointList may append to config.entries, which would
    // invalidate the loop's iterators.
    if (!buildLoadPointList(config) || !readInterfaceLoadPoints()) return false;
    for (LoadEntry& e : config.entries) {
        if (isBlockMarker(e) || e.kind == EntryKind::applicationList) continue;
        // Needed when the configuration has no load points: buildLoadPointList then returns before
        // touching an existing list entry, and this call sets it to zero length.
        if (e.kind == EntryKind::loadPointList && !refreshLoadPointEntry(e)) return false;
        bool load = true;
        const bool checked = e.kind == EntryKind::loadPoint ? checkLoadPoint(e, load) : checkApplication(e, load);
        if (!checked) return false;
        if (load && !download(e)) return false;
        // Start flags belong to plain applications; load points and the load-point list are
        // neither tagged nor untagged.
        if (e.kind != EntryKind::application) continue;
        if (e.start) {
            if (SysModeStatus s = link_.tagApplication(e.application)) {
                log_.format("Error at TagApplication: %s\n", statusName(s));
                return fail(engine::kCommand);
            }
        } else if (SysModeStatus s = link_.untagApplication(e.application)) {
            log_.format("Error at UnTagApplication: %s\n", statusName(s));
            return fail(engine::kCommand);
        }
    }
    if (!rebuildAdminList() || !callSelected(engine::kList)) return false;
    link_.leaveSystemMode();
    return true;
}

// False with error() still 0 means only that something has to be loaded; a nonzero error means
// that the check itself failed.
bool LoadEngine::alreadyLoaded(LoadConfiguration& config) {
    error_ = 0;
    if (!buildLoadPointList(config)) return false;
    for (LoadEntry& e : config.entries) {
        if (isBlockMarker(e) || e.kind == EntryKind::applicationList) continue;
        // A load point is not registered under its name, so the interface cannot be asked for its
        // checksum; its memory is read back and the CRC calculated here.
        if (e.kind == EntryKind::loadPoint) {
            std::vector<uint8_t> bytes;
            if (!readBack(e.loadAddress, e.length, bytes,
                          "Can't dump #LPLIST from KAVO to main memory: %s\n",
                          "CRC error when dumping data from KAVO to main memory\n"))
                return false;
            if (crc16(bytes.data(), bytes.size()) != e.crc) {
                log_.fixed("Application CRCs do not match 0\n");
                return false;
            }
            continue;
        }
        if (e.kind == EntryKind::loadPointList && !refreshLoadPointEntry(e)) return false;
        uint16_t crc = 0;
        bool differs = false;
        if (SysModeStatus s = link_.calculateApplicationChecksum(e.application, e.length, crc, differs)) {
            // The interface does not know the application: not loaded, but no error.
            if (s == sysmode::kNak) return false;
            log_.format("Error at CalculateApplicationChecksum: %s\n", statusName(s));
            return fail(engine::kCommand);
        }
        if (differs) {
            log_.fixed("Application CRCs do not match 3\n");
            return false;
        }
        // Agreement within the interface is not enough: an older application can be intact there
        // and still have another CRC than the configuration's.
        if (crc != e.crc) {
            log_.fixed("Application CRCs do not match 4\n");
            return false;
        }
    }
    log_.fixed("Already loaded!\n");
    // Same limit as in rebuildAdminList; testing it here keeps the DPRAM lines out of the log for
    // other boards.
    if (p_.boardType <= 7) {
        log_.fixed("InitDPRAM...\n");
        log_.fixed("load_applist...\n");
        if (!rebuildAdminList()) return false;
        log_.fixed("ExitDPRAM...\n");
    }
    log_.fixed("CallSelectedApplications...\n");
    if (!callSelected(engine::kList)) return false;
    log_.fixed("SysmodeEnd...\n");
    log_.fixed("Finished...\n");
    link_.leaveSystemMode();
    return true;
}

}  // namespace kavolib::firmware
