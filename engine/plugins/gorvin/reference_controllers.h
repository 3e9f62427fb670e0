// The controllers of library objects the library owns and the plug-in only lists: arrays
// (class 9), items (class 10) and dependencies (class 11). Their lists are filled by the module, item and system
// functions and by the rebuilds; a handle dies when a rebuild no longer finds its object.
#pragma once

#include <cstdint>

#include "controller.h"

class tvlItem;

namespace gorvin {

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
