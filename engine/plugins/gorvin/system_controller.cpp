// Class 6: the system on the port, and the system rebuild that starts every list rebuild.
#include "single_controllers.h"
#include "trace_levels.h"
#include "tvl_interface.h"
#include "tvl_library.h"

namespace gorvin {
namespace {

constexpr const char* kSystemClass = "tvlSystem";

}  // namespace

CTvlSystemController::~CTvlSystemController() {
    if (system_ != nullptr) tvl().deleteSystem(system_);
}

// The creation trace line is written before the port is checked, so it appears even when the
// result is false. A second call keeps the existing system and returns true without connecting it
// again.
bool CTvlSystemController::create(tvlPort* port) {
    face().traceLine(kLevelCreate, "create tvlSystem-Object\n");
    if (port == nullptr) return false;
    if (system_ != nullptr) {
        face().traceLine(kLevelCreate, "tvlSystem-Object already exists\n");
        return true;
    }
    system_ = call(kSystemClass, "tvlSystem", [&] { return tvl().newSystem(); });
    call(kSystemClass, "connect", [&] { tvl().connect(system_, port); });
    return true;
}

// Both lists get the module's group pointer as the first argument to add(), so module and group
// are listed under the same pointer although the stored objects differ. A null module lists
// nothing and gives handle 0.
uint32_t CTvlSystemController::listModule(tvlModule* module) {
    if (module == nullptr) return 0;
    tvlGroup* group = tvl().moduleGroup(module);
    face().groupController().add(group, group);
    return face().moduleController().add(group, module);
}

// Pops the type before the address, then pushes the status before the handle, so the host finds
// the handle on top. No rebuild is needed, because modules already listed stay as they are.
void CTvlSystemController::addModule() {
    const uint16_t type = popShort();
    const uint32_t address = popLong();
    runLine("FUNCID_TVLSYS_ADDMODULE");
    tvlModule* module = nullptr;
    const int32_t status =
        call(kSystemClass, "addModule", [&] { return tvl().addModule(system_, type, address, &module); });
    // The library fills in the module when it succeeds; with a status such as 6 nothing is listed
    // and the host gets 6 and handle 0.
    const uint32_t handle = status == 0 ? listModule(module) : 0;
    pushLong(static_cast<uint32_t>(status));
    pushLong(handle);
}

void CTvlSystemController::rebuild(bool clear) {
    // The scope lasts until the function returns, so it covers the clearing, the listing of the
    // modules and the lists refilled below them.
    HandleTable::RebuildScope scope(face().handles());
    if (clear) {
        for (CListController* list :
             std::initializer_list<CListController*>{
                 &face().moduleController(), &face().arrayController(), &face().groupController(),
              &face().itemController(), &face().dependencyController()})
            list->clear();
    }
    face().traceLine(kLevelCall, "==> \xA7:tvlSystem::numModules()\n");
    const uint16_t count = tvl().numModules(system_);
    face().traceLine(kLevelCall, "<== \xA7:tvlSystem::numModules() = %d\n", count);
    // A null module does not end the loop: listModule() gives 0 for it, which is traced, and the
    // next index follows.
    for (uint16_t i = 0; i < count; ++i) {
        face().traceLine(kLevelCall, "==> \xA7:tvlSystem::module(%d)\n", i);
        const uint32_t handle = listModule(tvl().module(system_, i));
        face().traceLine(kLevelCall, "<== \xA7:tvlSystem::module(i) = %lu\n",
                         static_cast<unsigned long>(handle));
    }
    // Passes false because the lists below were already emptied above when that was asked for;
    // clearing here would drop the modules just listed.
    face().rebuildModules(false);
}

void CTvlSystemController::dispatch(uint16_t method) {
    // Checked before any argument is popped, so the cases below can use system_ freely.
    if (system_ == nullptr) objectMissing();
    tvlPort* port = face().portController().object();
    switch (method) {
        case 1:
            addModule();
            return;
        case 2:
            runLine("FUNCID_TVLSYS_CLEARMODULES");
            call(kSystemClass, "clearModules", [&] { tvl().clearModules(system_); });
            // The library has deleted its modules, so the old handles would lead to dead objects;
            // the rebuild empties the five lists and refills them from what the system still
            // reports.
            rebuild(true);
            return;
        case 3:
            runLine("FUNCID_TVLSYS_CONNECT");
            call(kSystemClass, "connect", [&] { tvl().connect(system_, port); });
            return;
        case 4: {
            const uint32_t argument = popLong();
            runLine("FUNCID_TVLSYS_DETECT");
            pushLong(static_cast<uint32_t>(
                call(kSystemClass, "detect", [&] { return tvl().detect(system_, argument); })));
            return;
        }
        case 5:
            runLine("FUNCID_TVLSYS_DISCONNECT");
            call(kSystemClass, "disconnect", [&] { tvl().disconnect(system_, port); });
            return;
        case 9: {
            const uint16_t type = popShort();
            runLine("FUNCID_TVLSYS_HASMODULE");
            pushBoolean(call(kSystemClass, "hasModule", [&] { return tvl().hasModule(system_, type); }));
            return;
        }
        case 10: {
            const uint16_t index = popShort();
            runLine("FUNCID_TVLSYS_MODULE");
            tvlModule* module = call(kSystemClass, "module", [&] { return tvl().module(system_, index); });
            // An index the library has no module for comes back as null and reaches the host as
            // handle 0.
            pushLong(listModule(module));
            return;
        }
        case 11: {
            runLine("FUNCID_TVLSYS_NUMMODULES");
            // For example, a count of 40000 is 0x9C40, which reads as -25536 in 16 signed bits and
            // goes out as 0xFFFF9C40.
            const uint16_t count = call(kSystemClass, "numModules", [&] { return tvl().numModules(system_); });
            // The count goes out sign-extended, as the host has always received it.
            pushLong(static_cast<uint32_t>(int32_t{static_cast<int16_t>(count)}));
            return;
        }
        case 13: {
            const uint32_t address = popLong();
            runLine("FUNCID_TVLSYS_REMOVEMODULE");
            const int32_t status =
                call(kSystemClass, "removeModule", [&] { return tvl().removeModule(system_, address); });
            // Only a successful removal changes the tree, so a refused one leaves the host's
            // handles untouched. The status is pushed after the rebuild.
            if (status == 0) rebuild(true);
            pushLong(static_cast<uint32_t>(status));
            return;
        }
        default:
            invalidFunction();
    }
}

}  // namespace gorvin
