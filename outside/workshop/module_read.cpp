/*
 * Reads one number from a module by its token: the module is looked up on its bus, scanned for if
 * need be, and the token is read through a group newly added to it.
 */
#include "workshop/module_read.h"

#include <stdexcept>
#include <string>

#include "commlib/group.h"
#include "commlib/item.h"
#include "commlib/module.h"
#include "commlib/system.h"
#include "workshop/session.h"

namespace workshop {
namespace {

constexpr int kScans = 3;

}  // namespace

uint32_t readNumber(WorkshopSession& session, const VehicleModule& module, uint32_t token) {
    tvlSystem& system = session.system(module.bus);
    // A module the session has found already is read at once: a scan of the bus takes seconds.
    tvlModule* found = system.findModuleType(module.moduleType);
    // A scan that fails throws at once; only one that succeeds without showing the module is
    // repeated, so an absent module costs three full scans before the error.
    for (int scan = 0; scan < kScans && found == nullptr; ++scan) {
        checkStatus(system.detect(0xFFFFFFFF), "detection");
        found = system.findModuleType(module.moduleType);
    }
    if (found == nullptr) throw std::runtime_error("detection: module " + module.key + " not found");
    const std::string what = "token " + std::to_string(token) + " of " + module.key;
    tvlGroup* group = nullptr;
    checkStatus(found->addGroup(&group), "a group of " + module.key);
    checkStatus(group->addItem(token), what);
    checkStatus(group->read(0, 0), "reading " + what);
    tvlValue value;
    checkStatus(group->findItem(token)->getValue(value), "the value of " + what);
    return value.asUint32();
}

}  // namespace workshop
