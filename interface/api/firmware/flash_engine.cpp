// Programming the interface's flash (contract in load_engine.h): entries sorted by load
// address, flashed in two groups when their area on the interface differs, the system-mode
// images of the interfaces behind a device layer first, then the application list and a
// reset of the interface.
#include <algorithm>

#include "base/byte_order.h"
#include "firmware/crc16.h"
#include "firmware/load_engine.h"
#include "firmware/load_log.h"

namespace kavolib::firmware {
namespace {

// The interface is asked for a checksum of each area, and the answers decide what has to be
// transferred, so a run over flash that is already up to date can end without a single write.
// compareArea makes that decision for one entry, and the name marks tested by inClass sort the
// entries into system images, boot code and the two groups. programFlash runs these steps in a
// fixed order on the shared link and log. A failed step returns false at once, so the reset and
// the leaving of system mode are reached only when everything before them went through.
constexpr uint32_t kMainImage = 0xC02000;
constexpr uint32_t kMainImageLimit = 0xC00000;
constexpr uint32_t kBackupImageSmall = 0x100000;
constexpr uint32_t kBackupImage = 0x400000;
constexpr uint32_t kImageShortest = 1025;
constexpr uint32_t kImageLongest = 0xDFFF;

enum Compare { kEqual = 1, kDiffers = 2, kFailed = 5 };

// The mark counts in the first or the second character of the name, so "?AB" and "A?B" both belong
// to the second group, while "AB?" does not. The size checks keep empty and one-character names
// from being read past their end.
bool inClass(const LoadEntry& e, char mark) {
    const std::string& n = e.application;
    return (!n.empty() && n[0] == mark) || (n.size() > 1 && n[1] == mark);
}
bool secondGroup(const LoadEntry& e) { return inClass(e, '?'); }
bool systemImage(const LoadEntry& e) { return inClass(e, '!'); }
bool bootCode(const LoadEntry& e) { return inClass(e, char(0xA7)); }

}  // namespace

bool LoadEngine::compareArea(const LoadEntry& e, int32_t& result) {
    uint16_t crc = 0;
    if (SysModeStatus s = link_.calculateChecksum(e.loadAddress, e.length, crc)) {
        log_.format("Error at CalculateCS: %s\n", statusName(s));
        error_ = engine::kCommand;
        result = kFailed;
        return false;
    }
    // For files checked by readLoadConfiguration, e.crc is known to match the file's content, so
    // equality here means that the flash already holds that file.
    result = crc == e.crc ? kEqual : kDiffers;
    return true;
}

bool LoadEngine::programFlash(LoadConfiguration& config) {
    error_ = 0;
    log_.fixed("\nKAVOFLSH V3.00\n");
    log_.fixed("Programs the interface's flash\n");
    if (!buildLoadPointList(config)) return false;
    for (LoadEntry& e : config.entries)
        if (e.kind == EntryKind::loadPointList && !refreshLoadPointEntry(e)) return false;

    auto& entries = config.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t best = i;
        // An entry marked '?' is never picked to move forward, it is only displaced by a swap.
        // With 0x30, ?0x10, 0x20 the first pass swaps 0x30 and 0x20, giving 0x20, ?0x10, 0x30, and
        // the later passes change nothing.
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            if (!secondGroup(entries[j]) && entries[j].loadAddress < entries[best].loadAddress) best = j;
        if (best != i) std::swap(entries[i], entries[best]);
    }

    const bool deviceLayer = p_.boardType >= 8 && p_.boardType <= 12;
    if (deviceLayer) {
        log_.fixed("KAVO checks system mode images...\n");
        auto checkImage = [&](uint32_t at, const char* okText, const char* corruptText) {
            std::vector<uint8_t> header;
            uint16_t crc = 0;
            // A failed read or checksum gives the same false as a corrupt image, so it leads to
            // the image being programmed and not to the end of the run.
            if (link_.readMemory(at, 16, header, crc) != 0 || header.size() < 16) {
                log_.fixed("Error while dumping memory!\n");
                return false;
            }
            const uint16_t stored = base::readLe16(&header[0]);
            const uint32_t length = base::readLe32(&header[8]);
            bool ok = false;
            // The length comes from flash and may be garbage: an erased header reads 0xFFFFFFFF
            // and is refused here. The lower bound also keeps length - 2 below from wrapping. The
            // checksum starts at offset 2 because the first two bytes hold the stored value
            // itself.
            if (length >= kImageShortest && length <= kImageLongest) {
                uint16_t actual = 0;
                if (link_.calculateChecksum(at + 2, length - 2, actual) != 0) {
                    log_.fixed("Error while calculating checksum!\n");
                    return false;
                }
                ok = actual == stored;
            }
            if (ok) {
                log_.fixed(okText);
            } else {
                log_.fixed(corruptText);
                log_.fixed("Flash programming required.\n");
            }
            return ok;
        };
        const bool mainOk = checkImage(kMainImage, "Main sysmode image ok.\n", "Main sysmode image corrupt!\n");
        const bool backupOk = checkImage(p_.boardType == 8 ? kBackupImageSmall : kBackupImage,
                                         "Backup sysmode image ok.\n", "Backup sysmode image corrupt!\n");
        const LoadEntry* mainEntry = nullptr;
        const LoadEntry* backupEntry = nullptr;
        const LoadEntry* bootEntry = nullptr;
        for (const LoadEntry& e : entries) {
            if (isBlockMarker(e)) continue;
            // The address alone tells the two images apart: above 0xC00000 is the main one,
            // 0xC00000 itself or below is the backup. If several entries qualify, the last one
            // wins. The pointers stay valid because entries is neither sorted nor resized after
            // this point.
            if (systemImage(e)) (e.loadAddress > kMainImageLimit ? mainEntry : backupEntry) = &e;
            else if (bootCode(e)) bootEntry = &e;
        }
        if (!mainEntry || !backupEntry) {
            log_.fixed("Error while flashing: Missing Sysmode Image(s)!\n");
            return fail(engine::kList);
        }
        auto flashImage = [&](const LoadEntry& e) {
            if (transfer(e, true)) return true;
            log_.format("Error while flashing File: %s! Already flashed!\n", e.file.c_str());
            return false;
        };
        int32_t result = 0;
        if (bootEntry) {
            if (!compareArea(*bootEntry, result)) return false;
            if (result == kDiffers && !flashImage(*bootEntry)) return false;
        }
        // A corrupt backup is replaced before the main image is touched, while a sound one is left
        // alone until the main image is done. Either way the main image is not rewritten while the
        // backup is known to be bad.
        if (!backupOk && !flashImage(*backupEntry)) return false;
        if (!compareArea(*mainEntry, result)) return false;
        // The image's own check counts as well as the comparison: a main image that failed it is
        // written again even if its area matches the configuration.
        if ((result == kDiffers || !mainOk) && !flashImage(*mainEntry)) return false;
        if (backupOk) {
            if (!compareArea(*backupEntry, result)) return false;
            if (result == kDiffers && !flashImage(*backupEntry)) return false;
        }
    }

    // The two groups: one differing member has its whole group programmed.
    auto member = [&](const LoadEntry& e) {
        return !isBlockMarker(e) && e.kind != EntryKind::applicationList &&
               !(deviceLayer && (systemImage(e) || bootCode(e)));
    };
    // All members are compared before the first one is written, so a failing checksum command ends
    // the run with both groups untouched. If A matches, B differs and ?C matches, then A and B are
    // both programmed and ?C is skipped.
    bool secondDiffers = false, firstDiffers = false;
    for (const LoadEntry& e : entries) {
        if (!member(e)) continue;
        int32_t result = 0;
        if (!compareArea(e, result)) return false;
        if (result == kDiffers) (secondGroup(e) ? secondDiffers : firstDiffers) = true;
    }
    for (const LoadEntry& e : entries) {
        if (!member(e)) continue;
        const bool second = secondGroup(e);
        if (second ? secondDiffers : firstDiffers) {
            if (!transfer(e, true)) return false;
        } else if (second || deviceLayer) {
            log_.format("Skipping File: %s! Already flashed!\n", e.file.c_str());
        } else {
            log_.format("Skiping File: %s! Already flashed!\n", e.file.c_str());
        }
    }

    if (p_.applicationListAddress != 0) {
        std::vector<const LoadEntry*> listed;
        for (const LoadEntry& e : entries)
            if ((e.kind == EntryKind::application || e.kind == EntryKind::loadPointList) && !inClass(e, '@'))
                listed.push_back(&e);
        // The list has a fixed number of slots, and entries beyond them would be dropped by the
        // loop below, so an overfull list is refused instead.
        if (listed.size() > kListEntries) {
            log_.fixed("Error: application list overflow (more than 20 entries)\n");
            return fail(engine::kList);
        }
        if (listed.empty()) {
            log_.fixed("OK: Applist");
        } else {
            LoadEntry list;
            list.kind = EntryKind::applicationList;
            list.file = "applist.bin";
            list.application = "@APPLIST";
            list.loadAddress = list.secondAddress = p_.applicationListAddress;
            list.length = list.codeLength = kApplicationListSize;
            list.data.assign(kApplicationListSize, 0);
            const char* header = p_.boardType >= 8 && p_.boardType <= 11 ? "FLASH" : "FLASH-Version ";
            // The text is copied without its terminating zero; the bytes after it keep the zeros
            // from assign.
            std::copy(header, header + std::char_traits<char>::length(header), list.data.begin());
            for (std::size_t i = 0; i < kListEntries; ++i) {
                ListEntry entry;
                if (i < listed.size()) {
                    entry = listEntryOf(*listed[i]);
                } else {
                    entry.name = "        ";
                    entry.crc = 0xFFFF;
                }
                writeListEntry(&list.data[kApplicationListHeader + i * kListEntrySize], entry);
            }
            // The slots must be complete before this checksum is taken, and it must be stored
            // before list.crc is computed, because that one covers the whole list including these
            // two bytes.
            if (deviceLayer)
                base::writeLe16(&list.data[12], crc16(&list.data[kApplicationListHeader], kLoadPointListSize));
            list.crc = crc16(list.data.data(), list.data.size());
            uint16_t crc = 0;
            if (SysModeStatus s = link_.calculateChecksum(list.loadAddress, list.length, crc)) {
                log_.format("Error at CalculateCS: %s\n", statusName(s));
                error_ = s == sysmode::kNak ? engine::kList : engine::kCommand;
                // The inverted value can never equal list.crc (0x1234 becomes 0xEDCB), so a failed
                // checksum command forces the list to be written instead of ending the run.
                crc = uint16_t(~list.crc);
            }
            if (crc == list.crc) {
                log_.format("OK: %s already flashed !\n", list.application.c_str());
            } else if (!transfer(list, true)) {
                return false;
            }
        }
    }

    if (SysModeStatus s = link_.resetInterface()) {
        log_.format("Error at ResetKAVO: %s\n", statusName(s));
        return fail(engine::kCommand);
    }
    link_.leaveSystemMode();
    return true;
}

}  // namespace kavolib::firmware
