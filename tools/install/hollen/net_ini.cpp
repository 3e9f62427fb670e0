// NETKAVO.INI reader, check and writer (contract in net_ini.h).
#include "net_ini.h"

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"
#include "dev_info_list.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "ini_access.h"
#include "owned_text.h"

namespace hollen {
namespace {

using corrimet_link::callGetKavoTypeName2;

// Takes ownership of the allocated path so that each return of the reader and writer frees it.
// Empty on failure, which GetNetIniPath has already logged.
OwnedText netIniPath() {
    char* path = nullptr;
    if (!GetNetIniPath(&path)) return nullptr;
    return OwnedText(path);
}

// Turns the Type text of a section into a type code, or 0 when it names no network type. The first
// two types are matched without regard to case, and J1850 has a second accepted spelling; the
// third must match exactly.
uint16_t netTypeOf(const std::string& key) {
    if (base::ansiEqualNoCase(key, callGetKavoTypeName2(kavo::kTypeNet))) return kavo::kTypeNet;
    if (base::ansiEqualNoCase(key, callGetKavoTypeName2(kavo::kTypeNetJ1850)) ||
        base::ansiEqualNoCase(key, "KAVOnetJ1850"))
        return kavo::kTypeNetJ1850;
    if (key == callGetKavoTypeName2(kavo::kTypeRoltVciNet)) return kavo::kTypeRoltVciNet;
    return 0;
}

bool hasTarget(const TDevInfo& e) {
    return e.u.net.target && e.u.net.target[0];
}

}  // namespace

// Returns 1 for a valid list. A null list is valid, so a file without entries can be read and an
// empty list can be written. Entries of other types are logged and passed over, since the writer
// is given the mixed list. The first loop must finish before the second, which compares targets
// without testing them for null.
int32_t checkNetIni(const TDevInfo* list) {
    Log& log = processLog();
    if (list == nullptr) {
        log.write(2, "CheckKAVOnetIni: pDevInfos is NULL\r\n");
        return 1;
    }
    for (const TDevInfo* e = list; e; e = e->next) {
        if (!kavo::isNetworkType(e->type)) {
            log.printf(2, "CheckKAVOnetIni: Ignoring bad KAVO type 0x%x found\r\n", e->type);
        } else if (!hasTarget(*e)) {
            log.write(1, "CheckKAVOnetIni: Target not found\r\n");
            return 0;
        }
    }
    // Compares each network entry only with those after it, so every pair is looked at once.
    // "Host1" and "HOST1" count as the same target.
    for (const TDevInfo* e = list; e; e = e->next) {
        if (!kavo::isNetworkType(e->type)) continue;
        for (const TDevInfo* later = e->next; later; later = later->next) {
            if (kavo::isNetworkType(later->type) &&
                base::ansiEqualNoCase(e->u.net.target, later->u.net.target)) {
                log.printf(1, "CheckKAVOnetIni: Target '%s' exists more than once\r\n",
                           e->virtName ? e->virtName : "");
                return 0;
            }
        }
    }
    return 1;
}

// Entries are collected in a local list and handed out only after the check, so on failure the
// caller keeps the nullptr set at the start. On success the caller owns the list.
int32_t readNetIni(TDevInfo** list) {
    if (list == nullptr) return 0;
    *list = nullptr;
    Log& log = processLog();
    OwnedText path = netIniPath();
    if (!path) return 0;
    IniReader ini(path.get());
    int32_t version = ini.number("DESCRIPTION", "Version", 0);
    // The default of 0 makes a missing key and a stored 0 look the same.
    if (version == 0) {
        log.write(2, "ReadKAVOnetIni: Version key not found\r\n");
        return 0;
    }
    if (version < 1 || version > 10) {
        log.printf(1, "ReadKAVOnetIni: Wrong version (%d)\r\n", version);
        return 0;
    }
    // The cast keeps the low 16 bits, which limits the loop to 65535 sections; a count of 65537 is
    // read as 1.
    uint16_t count = static_cast<uint16_t>(ini.number("KAVO", "NoOfKAVOs", 0));
    TDevInfo* read = nullptr;
    int32_t found = 0;
    for (int32_t n = 1; n <= count; ++n) {
        std::string section = numberedSection("KAVO", n);
        // A missing section gives an empty type. An unknown type skips only its own section, so a
        // gap in the numbering does not end the reading.
        std::string type = ini.hasSection(section) ? ini.text(section, "Type", 63) : "";
        uint16_t code = netTypeOf(type);
        if (code == 0) {
            log.printf(2, "ReadKAVOnetIni: ignoring dev id:'%s'\r\n", type.c_str());
            continue;
        }
        TDevInfo* e = newDevInfo();
        if (e == nullptr) break;
        e->type = code;
        // The number comes from the section, not from the entries found: if KAVO2 is skipped, the
        // entry of KAVO3 still gets number 3.
        corrimet_link::callAllocCopy(&e->name, numberedSection("LE", n).c_str());
        corrimet_link::callAllocCopy(&e->u.net.target, ini.text(section, "Target", 63).c_str());
        e->u.net.isName = static_cast<uint8_t>(ini.number(section, "IsName", 0));
        // Needs the type and target set above. It fails when the target is empty; then only this
        // entry is freed and left out, and the reading goes on.
        if (!CreateVirtName(e, &e->virtName)) {
            log.write(1, "ReadKAVOnetIni: could not create virtual name\r\n");
            FreeOneDevInfo(e);
            continue;
        }
        appendDevInfo(&read, e);
        ++found;
    }
    // Two sections with the same target make the whole list fail, and everything read so far is
    // freed.
    if (!checkNetIni(read)) {
        log.write(1, "ReadKAVOnetIni failed\r\n");
        FreeDevInfos(read);
        return 0;
    }
    *list = read;
    return found;
}

int32_t writeNetIni(const TDevInfo* list) {
    Log& log = processLog();
    // The check runs before the path is made and before the file is cleared, so a refused list
    // costs no stored entries.
    OwnedText path = checkNetIni(list) ? netIniPath() : nullptr;
    if (!path) {
        log.write(1, "WriteKAVOnetIni failed\r\n");
        return 0;
    }
    const char* file = path.get();
    using namespace corrimet_link;
    callClearPrivateProfileIni(file);
    callWritePrivateProfileDWORD_Dez("DESCRIPTION", "Version", 1, file);
    // The count stays 0 until all sections are written. If the writing breaks off in between,
    // readNetIni finds no entries instead of a partial list.
    callWritePrivateProfileDWORD_Dez("KAVO", "NoOfKAVOs", 0, file);
    int32_t n = 0;
    for (const TDevInfo* e = list; e; e = e->next) {
        if (!kavo::isNetworkType(e->type)) {
            log.printf(2, "WriteKAVOnetIni: ignoring dev type:0x%x\r\n", e->type);
            continue;
        }
        // Only entries that are written advance the number, so the sections run from 1 to n
        // without gaps, as the reader expects from the final count.
        std::string section = numberedSection("KAVO", ++n);
        writeIniText(section.c_str(), "Type", callGetKavoTypeName2(e->type), file);
        if (e->u.net.target) writeIniText(section.c_str(), "Target", e->u.net.target, file);
        callWritePrivateProfileDWORD_Dez(section.c_str(), "IsName", e->u.net.isName, file);
    }
    callWritePrivateProfileDWORD_Dez("KAVO", "NoOfKAVOs", static_cast<uint32_t>(n), file);
    return n;
}

}  // namespace hollen

// On success *path is a heap text that the caller must free.
extern "C" int32_t GetNetIniPath(char** path) {
    if (hollen::allocWindowsIniPath("NETKAVO.INI", path)) return 1;
    hollen::processLog().write(1, "GetNetIniPath: failed to create filename\r\n");
    return 0;
}
