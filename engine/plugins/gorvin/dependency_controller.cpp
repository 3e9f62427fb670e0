// Dependencies (class 11): checking, enforcing and ignoring an item's dependency and what it
// refers to. The items it hands out are listed with the item controller at once.
#include <iterator>

#include "reference_controllers.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {
constexpr const char* kDependency = "tvlDependency";
}

// All arguments are popped and the dependency is resolved before the switch, so each case holds
// just its library call and the push of the result.
void CTvlDependencyController::dispatch(uint16_t method) {
    static constexpr const char* kFuncIds[] = {
        nullptr,
        "FUNCID_TVLDEP_CHECK",
        "FUNCID_TVLDEP_ENFORCE",
        "FUNCID_TVLDEP_GETCOMTYPE",
        "FUNCID_TVLDEP_GETITEM",
        "FUNCID_TVLDEP_GETREFITEM",
        "FUNCID_TVLDEP_GETREFTOKEN",
        "FUNCID_TVLDEP_GETRULE",
        "FUNCID_TVLDEP_IGNORE",
        "FUNCID_TVLDEP_ISBLOCKING",
    };
    // The bound is tested before the table is indexed. Method 0 hits the null entry and 10 or more
    // fails the bound, both before an argument is popped.
    if (method >= std::size(kFuncIds) || kFuncIds[method] == nullptr) invalidFunction();
    const uint32_t handle = popLong();
    // Only method 8 has a second argument. Popping it for the others would take a value the host
    // never passed for them, and popping it after the lookup would leave it on the stack when the
    // handle is unknown.
    const uint32_t key = method == 8 ? popLong() : 0;
    auto* dependency = static_cast<tvlDependency*>(getObject(handle));
    runLine(kFuncIds[method]);
    TvlLibrary& library = tvl();
    // Turns an item into a handle the host can use with the item controller. The item's address
    // serves as both key and object, and a null item becomes handle 0 without being listed.
    auto listItem = [&](tvlItem* item) -> uint32_t {
        return item != nullptr ? face().itemController().add(item, item) : 0;
    };
    switch (method) {
        case 1:
            pushLong(static_cast<uint32_t>(
                call(kDependency, handle, "check", [&] { return library.check(dependency); })));
            return;
        case 2:
            // The body returns nothing, so nothing is pushed and the host learns no status from
            // this method.
            call(kDependency, handle, "enforce", [&] { library.enforce(dependency); });
            return;
        case 3:
            pushLong(static_cast<uint32_t>(call(kDependency, handle, "getComType", [&] {
                return library.getComType(dependency);
            })));
            return;
        case 4:
            // The item is listed after the "<==" line has been written, because call returns
            // before listItem runs. The host needs no further step before using the handle.
            pushLong(listItem(call(kDependency, handle, "getItem",
                                   [&] { return library.getItem(dependency); })));
            return;
        case 5:
            pushLong(listItem(call(kDependency, handle, "getRefItem",
                                   [&] { return library.getRefItem(dependency); })));
            return;
        case 6:
            pushLong(call(kDependency, handle, "getRefToken",
                          [&] { return library.getRefToken(dependency); }));
            return;
        case 7:
            pushLong(static_cast<uint32_t>(
                call(kDependency, handle, "getRule", [&] { return library.getRule(dependency); })));
            return;
        case 8:
            pushLong(static_cast<uint32_t>(call(kDependency, handle, "ignore", [&] {
                return library.ignore(dependency, key);
            })));
            return;
        // Only method 9 arrives here, as the check at the top has refused all other numbers
        // without a case.
        default:  // 9
            pushLong(static_cast<uint32_t>(call(kDependency, handle, "isBlocking", [&] {
                return library.isBlocking(dependency);
            })));
            return;
    }
}

}  // namespace gorvin
