// tvlArray: the group of the items of one module array. The array has a current index per
// dimension, shared by every caller; each of its items reads and writes the element at that
// position. Callers move the position by dimension or by linear index (the last dimension
// fastest), or search a dimension for a value already read. A module makes and deletes its
// arrays (addArray, addAllArrays, populate, removeArray, clearArrays) and keeps them in
// array-token order. Every group member applies as well.
//
// Each member locks the array; search locks the module before it.
#pragma once

#include <cstdint>

#include "commlib/group.h"

class tvlArrayImp;
class tvlModule;

class tvlArray : public tvlGroup {
  public:
    ~tvlArray() override;

    uint16_t getArraySize();
    // The highest dimension number; 0xFFFF for an array without dimensions.
    uint16_t maxDimension();
    // 0 for a dimension beyond maxDimension.
    uint16_t maxIndex(uint16_t dimension);
    // 0 for a dimension beyond maxDimension.
    uint16_t getIndex(uint16_t dimension);
    TVLStatus setIndex(uint16_t index, uint16_t dimension);
    // TVL_INV_INDEX at the dimension's maximum: no carry into another dimension.
    TVLStatus nextIndex(uint16_t dimension);
    uint16_t getLinearIndex();
    TVLStatus setLinearIndex(uint16_t linear);
    TVLStatus nextLinearIndex();
    // Moves along `dimension` from the current index to the first element whose value equals
    // `value`: TVL_NO_VAL (position unchanged) without a match. Compares the values already
    // read; `token` must be one of the caller's items of the array (else TVL_INV_TKN).
    TVLStatus search(uint32_t token, const tvlValue& value, uint16_t dimension);
    uint16_t numFeatures();
    // 0 beyond the end.
    uint16_t getFeature(uint16_t position);
    short inFeature(uint16_t feature);

    tvlArrayImp* obj();

  private:
    friend class tvlLocalModule;
    tvlArray(tvlModule* module, uint16_t arrayToken);

    template <class R, class F>
    R forwardArray(R none, F call);
};
