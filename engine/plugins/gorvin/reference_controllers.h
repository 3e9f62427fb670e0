// The controllers of library objects the library owns and the plug-in only lists: groups
// (class 7), modules (class 8), arrays (class 9), items (class 10) and dependencies (class 11).
// Their lists are filled by the system, module, group and item functions and by the rebuilds;
// a handle dies when a rebuild no longer finds its object.
#pragma once

#include <cstdint>

#include "controller.h"

class tvlGroup;
class tvlItem;
class tvlModule;

namespace gorvin {

// Groups, and the modules and arrays listed as groups too: their items, reading them, read
// dependencies and priorities.
class CTvlGroupController : public CListController {
  public:
    CTvlGroupController(CTvlInterface& face, HandleTable& table)
        : CListController(face, "CTvlGroupController", table) {}
    void dispatch(uint16_t method) override;
    tvlGroup* group(uint32_t handle) const { return static_cast<tvlGroup*>(getObject(handle)); }
};

// Modules of the system: populating them, their groups and arrays, desired values, write
// dependencies and writing. The list is the system controller's to fill.
class CTvlModuleController : public CListController {
  public:
    CTvlModuleController(CTvlInterface& face, HandleTable& table)
        : CListController(face, "CTvlModuleController", table) {}
    void dispatch(uint16_t method) override;
};

class CTvlArrayController : public CListController {
  public:
    CTvlArrayController(CTvlInterface& face, HandleTable& table)
        : CListController(face, "CTvlArrayController", table) {}
    void dispatch(uint16_t method) override;
};

class CTvlItemController : public CListController {
  public:
    CTvlItemController(CTvlInterface& face, HandleTable& table)
        : CListController(face, "CTvlItemController", table) {}
    void dispatch(uint16_t method) override;

  private:
    // CHECKREADDEPS and CHECKWRITEDEPS.
    void checkDeps(uint32_t handle, tvlItem* item, bool write);
    // GETVALUE and GETDESIREDVALUE: the value is reset first.
    void getValue(uint32_t handle, bool desired);
};

class CTvlDependencyController : public CListController {
  public:
    CTvlDependencyController(CTvlInterface& face, HandleTable& table)
        : CListController(face, "CTvlDependencyController", table) {}
    void dispatch(uint16_t method) override;
};

}  // namespace gorvin
