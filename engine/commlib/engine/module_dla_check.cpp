// The data-link context of a read or write (see module_dla_check.h).
#include "commlib/module_dla_check.h"

#include "commlib/adapter_texts.h"
#include "commlib/config.h"
#include "commlib/config_imp.h"
#include "commlib/local_config.h"
#include "commlib/module_file.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/token_sources.h"
#include "commlib/value.h"

// Works out the data-link settings for one read or write and holds the locks it needs meanwhile.
// The constructor locks the module, then the port, then the port's mutex, and overwrites the
// record's adapter and protocol with the port's own. It then fills what the record left open from
// the configuration's entries, and last from fixed retry counts. check compares the adapter's
// versions with the resulting minimums, and release, which the destructor also calls, gives the
// locks back in reverse order.
tvlModuleDLACheck::tvlModuleDLACheck(tvlPort* port_, const tvlSynchBase* module_,
                                     uint16_t moduleType, uint32_t localAddress_,
                                     uint32_t address_, const tvlDLInfo& record)
    : address(address_), dl(record), localAddress(localAddress_), module(module_), port(port_) {
    // The flag remembers whether the lock was really obtained, so release never unlocks something
    // it does not hold.
    if (module != nullptr) moduleLocked_ = module->Lock() != 0;
    if (port != nullptr) {
        tvlLocalPort* localPort = port->obj() != nullptr ? port->obj()->localImp() : nullptr;
        if (localPort != nullptr && port->Lock()) {
            if (localPort->portMutex().Lock()) {
                portLocked_ = true;
            } else {
                port->Unlock();  // no mutex: go on without both
            }
        }
        // These must be set before the merge, which picks entries by the adapter and protocol in
        // dl.
        dl.adapter = port->getDLAType();
        dl.flags |= tvlDLInfo::kAdapter;
        dl.protocol = port->getDLAProtocol();
        dl.flags |= tvlDLInfo::kProtocol;
        // The configuration is taken under the port's mutex, as a detection takes it, so the
        // two never wait for each other.
        tvlConfig* config = tvlConfig::get();
        tvlLocalConfig* local =
            config != nullptr && config->obj() != nullptr ? config->obj()->localImp() : nullptr;
        if (local != nullptr) {
            // The module's own file is asked first. Since a merge only fills gaps, its values win
            // over those of the general source.
            if (module != nullptr) mergeAdapterEntries(local->moduleFile(moduleType).get());
            mergeAdapterEntries(local->moduleSourceFor());
        }
        if (config != nullptr) tvlConfig::release(config);
    }
    // Zero tries means nobody has set a count, so these defaults come after the merges. An entry
    // that gave 3 tries keeps 3, even for module type 20 on J1708.
    if (moduleType == 20 && dl.protocol == TVL_PROT_J1708 && dl.tries == 0) dl.tries = 10;
    if (dl.protocol == TVL_PROT_J1939_11 && dl.tries == 0) dl.tries = 7;
}

tvlModuleDLACheck::~tvlModuleDLACheck() { release(); }

// May be called before the destructor: each flag is cleared with its lock, so a second call does
// nothing.
void tvlModuleDLACheck::release() {
    if (portLocked_) {
        port->obj()->localImp()->portMutex().Unlock();
        port->Unlock();
        portLocked_ = false;
    }
    if (moduleLocked_) {
        module->Unlock();
        moduleLocked_ = false;
    }
}

void tvlModuleDLACheck::mergeAdapterEntries(const tvlDLInfoSource* entries) {
    if (entries == nullptr) return;
    for (uint16_t i = 0; i < entries->numDLInfo(); ++i) {
        const tvlDLInfo e = entries->getDLInfo(i);
        // An entry that does not flag an adapter or protocol applies to any.
        if ((e.flags & tvlDLInfo::kAdapter) && e.adapter != dl.adapter) continue;
        if ((e.flags & tvlDLInfo::kProtocol) && e.protocol != dl.protocol) continue;
        // For the timeout and the tries zero means unset, while the versions go by their flag
        // bits.
        if (dl.timeout == 0) dl.timeout = e.timeout;
        if (dl.tries == 0) dl.tries = e.tries;
        const auto take = [&](uint16_t bit, tvlVersion& mine, const tvlVersion& theirs) {
            if (!(dl.flags & bit) && (e.flags & bit)) {
                mine = theirs;
                dl.flags |= bit;
            }
        };
        take(tvlDLInfo::kThirdMinVersion, dl.thirdMinVersion, e.thirdMinVersion);
        take(tvlDLInfo::kSecondMinVersion, dl.secondMinVersion, e.secondMinVersion);
        take(tvlDLInfo::kFirstMinVersion, dl.firstMinVersion, e.firstMinVersion);
        return;  // the first entry that applies ends the merge
    }
}

TVLStatus tvlModuleDLACheck::check() {
    const uint16_t versions =
        tvlDLInfo::kThirdMinVersion | tvlDLInfo::kSecondMinVersion | tvlDLInfo::kFirstMinVersion;
    if (port == nullptr || (dl.flags & versions) == 0) return TVL_NO_ERROR;
    tvlValue first, second, third;
    // Versions that cannot be read do not block the transfer; only a version known to be too old
    // does.
    if (port->getDLAVersionInfo(first, second, third) != TVL_NO_ERROR) return TVL_NO_ERROR;
    TVLStatus result = TVL_NO_ERROR;
    const auto compare = [&](uint16_t bit, const tvlValue& value, const tvlVersion& minimum) {
        // A version without a minimum, or one the adapter left empty, is passed over. One that is
        // too old is enough for TVL_INV_HARDWARE, as later comparisons never reset the result.
        if (!(dl.flags & bit) || value.getRawType().normal().size == 0) return;
        const char* text = value.asText();
        if (tvlVersionOlder(tvlParseVersionText(text != nullptr ? text : ""), minimum.major,
                            minimum.minor))
            result = TVL_INV_HARDWARE;
    };
    compare(tvlDLInfo::kThirdMinVersion, third, dl.thirdMinVersion);
    compare(tvlDLInfo::kSecondMinVersion, second, dl.secondMinVersion);
    compare(tvlDLInfo::kFirstMinVersion, first, dl.firstMinVersion);
    return result;
}
