// UpdateKAVOs: makes the system match the list the caller passes (Hollen does not take it
// over). OS class 4 installs and removes the ISA cards that differ; classes 1 and 2 clear the
// card driver's registrations and the driver's registry keys (ReviveKAVOs registers the cards
// again); every class then writes HWKAVO.INI, NETKAVO.INI and the name map from the list.
#include <cstring>

#include "card_registration.h"
#include "corrimet_link/corrimet_link.h"
#include "discovery.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "installed_ini.h"
#include "isa_cards.h"
#include "net_ini.h"
#include "registry_writer.h"

namespace hollen {
namespace {

using namespace kavo;

// Whether an installed entry and a new one are the same ISA card or Bluetooth interface.
bool sameInstalled(const TDevInfo& installed, const TDevInfo& wanted) {
    if (installed.type != wanted.type) return false;
    switch (wanted.type) {
        case kTypeIsaWp7:
            return installed.ioPortBase == wanted.ioPortBase;
        case kTypeTravetBlue:
        case kTypeGlimmetBlue:
        case kTypeIsaJorvastOsper:
        case kTypeIsaJorvastRolt:
        case kTypeIsaDrumeth:
        case kTypeIsaFelwick:
            return true;
    }
    return false;
}

void markUpdates(TDevInfo* installed, TDevInfo* wanted) {
    for (TDevInfo* e = installed; e; e = e->next) e->updateMark = isPlugAndPlay(e->type) ? 0 : 1;
    for (TDevInfo* w = wanted; w; w = w->next) {
        if (isPlugAndPlay(w->type)) {
            w->updateMark = 0;
            continue;
        }
        w->updateMark = 1;
        for (TDevInfo* e = installed; e; e = e->next) {
            if (sameInstalled(*e, *w)) {
                w->updateMark = 0;
                e->updateMark = 0;
                break;
            }
        }
    }
}

// Stores the user's alternative names: a name that differs from the entry's default is mapped,
// a default one drops any mapping.
void updateNameMap(TDevInfo* list) {
    for (TDevInfo* e = list; e; e = e->next) {
        if (e->altName == nullptr || e->altName[0] == '\0') continue;
        char* defaultName = nullptr;
        if (!CreateAltName(e, &defaultName) || defaultName == nullptr || defaultName[0] == '\0') {
            corrimet_link::callDeAlloc(defaultName);
            continue;
        }
        if (e->virtName == nullptr) CreateVirtName(e, &e->virtName);
        if (std::strcmp(e->altName, defaultName) != 0)
            AddNameMap(e->virtName, e->altName);
        else
            RemoveVirtNameMap(e->virtName);
        corrimet_link::callDeAlloc(defaultName);
    }
}

void writeFiles(TDevInfo* list) {
    writeInstalledIni(list);
    writeNetIni(list);
    updateNameMap(list);
}

int32_t update2k(TDevInfo* list, int32_t* restart) {
    Log& log = processLog();
    TDevInfo* installed = nullptr;
    readInstalledList(&installed, false);
    markUpdates(installed, list);
    int32_t result = 1;
    for (TDevInfo* e = installed; e; e = e->next) {
        if (e->updateMark == 1 && !removeIsaCard(*e)) {
            log.write(2, "UpdateKAVOs2K: SysUninstallKAVO2K returned errors\r\n");
            result = 0;
        }
    }
    for (TDevInfo* w = list; w; w = w->next) {
        if (w->updateMark == 1 && !installIsaCard(*w, restart)) {
            log.write(2, "UpdateKAVOs2K: SysInstallKAVO2K returned errors\r\n");
            result = 0;
        }
    }
    writeFiles(list);
    FreeDevInfos(installed);
    if (result == 0) log.write(1, "UpdateKAVOs2K failed\r\n");
    return result;
}

int32_t updateNT(TDevInfo* list, int32_t* restart) {
    CardDriver driver = CardDriver::load();
    discardRegisteredCards(driver, false);
    int32_t changed = 0;
    deleteCardParameterKeys(kKavoParametersKey, &changed);
    writeKavoServiceValues(&changed);
    int32_t result = putPcCardIntoRegistry(list, &changed) ? 1 : 0;
    writeFiles(list);
    if (restart) *restart = changed;
    if (result == 0) processLog().write(1, "UpdateKAVOsNT failed\r\n");
    return result;
}

int32_t update9x(TDevInfo* list) {
    CardDriver driver = CardDriver::load();
    int32_t result = discardRegisteredCards(driver, false);
    int32_t changed = 0;
    deleteCardParameterKeys(kVxdKavoParametersKey, &changed);
    writeFiles(list);
    if (result == 0) processLog().write(1, "UpdateKAVOs9x failed\r\n");
    return result;
}

}  // namespace
}  // namespace hollen

extern "C" int32_t UpdateKAVOs(TDevInfo* list, int32_t* restart) {
    switch (hollen::osClass()) {
        case 1:
            return hollen::update9x(list);
        case 2:
            return hollen::updateNT(list, restart);
        case 4:
            return hollen::update2k(list, restart);
    }
    return 0;
}
