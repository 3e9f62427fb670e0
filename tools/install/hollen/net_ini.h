// NETKAVO.INI: the network interfaces (types 0x130, 0x131, 0x231), which no driver can
// enumerate, for every OS class.
//
//   [DESCRIPTION] Version=1 (read: must be 1 to 10)
//   [KAVO] NoOfKAVOs=n
//   [KAVO1] .. [KAVOn] Type=<Corrimet display name> Target=<host or IP> IsName=0|1
//
// A list is valid when every network entry has a target and no two network entries share a
// target (ignoring case). A file whose list is not valid yields no network entries at all; a
// list that is not valid is not written.
#pragma once

#include <cstdint>

#include "hollen/dev_info.h"

namespace hollen {

// The number of entries read (and *list), or 0 with no entries.
int32_t readNetIni(TDevInfo** list);
int32_t checkNetIni(const TDevInfo* list);
// The complete new list, all types mixed; writes the network entries. The number written, 0
// when the list is not valid (the file is then left untouched).
int32_t writeNetIni(const TDevInfo* list);

}  // namespace hollen
