// The two controllers whose objects the host makes and destroys itself: relative times
// (class 1) and library values (class 2). Each owns what its list holds and frees what is
// still listed when it goes with the interface object. Other controllers look their handles
// up here; no list rebuild ever touches these lists.
#pragma once

#include <cstdint>

#include "controller.h"

class tvlValue;

namespace gorvin {

struct RelTime;

class CTvlRelTimeController : public CListController {
  public:
    CTvlRelTimeController(CTvlInterface& face, HandleTable& table);
    ~CTvlRelTimeController() override;

    void dispatch(uint16_t method) override;
    RelTime& relTime(uint32_t handle) const { return *static_cast<RelTime*>(getObject(handle)); }
};

class CTvlValueController : public CListController {
  public:
    CTvlValueController(CTvlInterface& face, HandleTable& table);
    ~CTvlValueController() override;

    void dispatch(uint16_t method) override;
    tvlValue* value(uint32_t handle) const { return static_cast<tvlValue*>(getObject(handle)); }

  private:
    void create();
    void destroy();
    void compare();
    void setFromValue();
    void getType();
    void isValid();
    // The getValue forms of one number: status, then the number as `kind`.
    template <class Number>
    void getNumber(const char* funcId, int32_t kind);
    template <class Real>
    void getReal(const char* funcId, int32_t kind);
    // GETVALUET (text) and GETVALUEB.
    void getData(bool text);
    void getRelTime();
    // The set functions after their arguments were popped: Run line, reset, the set call,
    // its status.
    template <class Set>
    void set(const char* funcId, uint32_t handle, Set&& body);
    // From a temporary of the number's C type.
    template <class Number>
    void setNumber(const char* funcId, uint32_t handle, Number number);
    void setData(bool text);
};

}  // namespace gorvin
