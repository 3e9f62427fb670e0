// The partial lists of the installed list, one reader per source. Each reader sets *list to
// null first, appends the entries it can make and returns their number; a failing source costs
// only its own entries (with a log line where the source is expected to answer).
#pragma once

#include <cstdint>

#include "card_driver.h"
#include "hollen/dev_info.h"

namespace hollen {

// Cards the card driver reports: the WDM class (exact descriptions, all ten card types), NT 4
// (exact descriptions of the PC cards and the PCI card, attribute windows made up) and
// Windows 95 (hardware-id prefixes).
int32_t readDriverCards2k(CardDriver& driver, TDevInfo** list);
int32_t readDriverCardsNT(CardDriver& driver, TDevInfo** list);
int32_t readDriverCards9x(CardDriver& driver, TDevInfo** list);
// The same, each with a freshly loaded card driver.
int32_t readDriverCards2k(TDevInfo** list);
int32_t readDriverCardsNT(TDevInfo** list);
int32_t readDriverCards9x(TDevInfo** list);

// USB interfaces from the USB device layer (WDM class): the USB reader takes the Travet,
// Glimmet, VASKGorsand and ROLT-VCI interfaces, the Trelm reader the KAVO-TRELM ones.
int32_t readUsbInterfaces(TDevInfo** list);
int32_t readTrelmInterfaces(TDevInfo** list);

// The installed list of the OS class (GetKAVOs with filtered, GetKAVOsUnfiltered without).
int32_t readInstalledList(TDevInfo** list, bool filtered);

}  // namespace hollen
