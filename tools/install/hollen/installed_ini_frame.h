// The frame that the three HWKAVO.INI reader/writer pairs share.
//
// writeInstalledSections empties the file, writes [DESCRIPTION] Version=1, calls
// writeSection(entry, sectionName) for every entry that accept(entry) takes (n = 1, 2, ...)
// and writes NoOfKAVOs = n last. readInstalledSections reads sections 1 .. NoOfKAVOs (taken
// as a 16-bit count); parse(entry, ini, sectionName, n, typeText) fills the zeroed entry and
// returns false to drop it; the frame then names the entry and appends it. logPrefix names
// the reader in its log lines.
#pragma once

#include "corrimet_link/corrimet_link.h"
#include "dev_info_list.h"
#include "hollen/hollen.h"
#include "hollen/log.h"
#include "ini_access.h"
#include "installed_ini.h"
#include "win/install_root.h"

namespace hollen {

inline std::string installedIniFullPath() {
    return (win::windowsDirectory() / kInstalledIniName).string();
}

template <class Accept, class WriteSection>
int32_t writeInstalledSections(const TDevInfo* list, Accept accept, WriteSection writeSection) {
    corrimet_link::callClearPrivateProfileIni(installedIniFullPath().c_str());
    corrimet_link::callWritePrivateProfileDWORD_Dez("DESCRIPTION", "Version", 1, kInstalledIniName);
    int32_t n = 0;
    for (const TDevInfo* entry = list; entry; entry = entry->next) {
        if (!accept(*entry)) continue;
        ++n;
        writeSection(*entry, numberedSection("KAVO", n));
    }
    corrimet_link::callWritePrivateProfileDWORD_Dez("KAVO", "NoOfKAVOs", static_cast<uint32_t>(n),
                                                    kInstalledIniName);
    return n;
}

template <class Parse>
int32_t readInstalledSections(TDevInfo** list, const char* logPrefix, Parse parse) {
    if (list == nullptr) return 0;
    *list = nullptr;
    IniReader ini(kInstalledIniName);
    uint16_t count = static_cast<uint16_t>(ini.number("KAVO", "NoOfKAVOs", 0));
    int32_t found = 0;
    for (int32_t n = 1; n <= count; ++n) {
        std::string section = numberedSection("KAVO", n);
        // A missing section reads as an empty Type, which no reader accepts.
        std::string type = ini.hasSection(section) ? ini.text(section, "Type", 63) : "";
        TDevInfo* entry = newDevInfo();
        if (entry == nullptr) break;
        if (!parse(*entry, ini, section, n, type)) {
            FreeOneDevInfo(entry);
            continue;
        }
        if (!CreateVirtName(entry, &entry->virtName)) {
            processLog().printf(1, "%s: could not create virtual name\r\n", logPrefix);
            FreeOneDevInfo(entry);
            continue;
        }
        appendDevInfo(list, entry);
        ++found;
    }
    return found;
}

}  // namespace hollen
