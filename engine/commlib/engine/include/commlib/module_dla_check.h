// tvlModuleDLACheck: the data-link context of one read or write. Built on the caller's stack,
// it resolves the operation's effective settings (the port's adapter type and protocol, then
// the module's own time-out, tries and minimum versions, then the first matching entry of the
// module type's adapter list and of the default list fill what is still unset), and holds the
// module, the port and the port's named mutex until release. check() compares the adapter's
// version texts with the minimum versions.
//
// Lock order: the module, then the port, then the port's mutex. A mutex whose owner ended
// holding it counts as taken and is released like any other.
#pragma once

#include <cstdint>

#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/token_file_records.h"

class tvlDLInfoSource;
class tvlPort;

class tvlModuleDLACheck {
  public:
    // `module` is the module's lock (null without module) and `moduleType` its type; the
    // record is the module's own data-link settings.
    tvlModuleDLACheck(tvlPort* port, const tvlSynchBase* module, uint16_t moduleType,
                      uint32_t localAddress, uint32_t address, const tvlDLInfo& record);
    ~tvlModuleDLACheck();
    tvlModuleDLACheck(const tvlModuleDLACheck&) = delete;
    tvlModuleDLACheck& operator=(const tvlModuleDLACheck&) = delete;

    // Gives back what the constructor took; once.
    void release();
    // TVL_INV_HARDWARE when the port's adapter is older than a minimum version given.
    TVLStatus check();

    uint32_t address;
    // Flags, adapter type, protocol, the three minimum versions, time-out and tries.
    tvlDLInfo dl;
    uint32_t localAddress;
    const tvlSynchBase* module;
    tvlPort* port;

  private:
    void mergeAdapterEntries(const tvlDLInfoSource* entries);

    bool moduleLocked_ = false;
    bool portLocked_ = false;
};
