// IQzAssignMsgGroup: how a client tells an engine-side object under which group number it posts
// its messages. Every component object that posts messages implements it.
//
// Contract
// - `Group` put sets the number the object posts under from then on; any value is accepted.
//   An object that wraps another forwards both directions to the wrapped object.
// - `Group` get returns that number; a null out pointer gives E_POINTER.
// - Every message the object posts carries the number in its `Group` property, which is what
//   the receivers' filters compare.
// - A client that starts an activity takes a fresh number from IQzMsgManager's `Group`, puts
//   it into the objects that carry out the activity and advises a receiver whose filters
//   select that group.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// Dual; Group DISPID 1.
struct IQzAssignMsgGroup : IDispatch {
    virtual HRESULT get_Group(int32_t* group) = 0;
    virtual HRESULT put_Group(int32_t group) = 0;

  protected:
    ~IQzAssignMsgGroup() = default;
};
KAVO_DECLARE_IID(IQzAssignMsgGroup, "68637035-AE08-4950-B92E-89E359DEBDE4");
KAVO_DISPATCH_TABLE(IQzAssignMsgGroup, com::get<&IQzAssignMsgGroup::get_Group>("Group", 1),
                    com::put<&IQzAssignMsgGroup::put_Group>("Group", 1));
