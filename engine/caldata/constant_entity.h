// CConstantEntity: the entity of a constant item (SymConstant). It shows the fixed value the
// configuration file gives with the item (its NonAddressableData) as a text; it has no place in
// module memory, so it answers no addressable interface, and it cannot be written.
#pragma once

#include "entity.h"

namespace caldata {

class CConstantEntity : public EntityObject<CConstantEntity, IQzCalValueEntity> {
  public:
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzCalValueEntity>, com::Marked<0x20000, IQzCalEntity>,
        com::Marked<0x30000, IQzTreeNode>, com::Marked<0x40000, IQzAssignMsgGroup>>;

    HRESULT put_ScaledValue(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ScaledValue(BSTR* value) override;
    HRESULT put_ScaledFloat(double) override { return E_NOTIMPL; }
    HRESULT get_ScaledFloat(double*) override { return E_NOTIMPL; }

  protected:
    ~CConstantEntity() override = default;
};

}  // namespace caldata
