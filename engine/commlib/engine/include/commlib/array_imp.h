// The implementation behind an array. tvlLocalArray is a tvlLocalGroup whose items address the
// element at the array's current position (tvlArrayItem). The current index of dimension k
// lives in the dimension variable of element identifier 0xFFFE - k, which the tokens' read and
// write expressions use to address that element.
//
// The existence item (token 199021 of the array, when the module file has it) tells which
// positions are in use: the read plan is the box from 0 to the highest used index of every
// dimension, refreshed from it before a read once the plan is older than the read's maximum
// age.
//
// Fields change only under the array facade's lock; search and the read plan also hold the
// module's before it (see module_imp.h).
#pragma once

#include <cstdint>
#include <vector>

#include "commlib/array_shape.h"
#include "commlib/group_imp.h"

class tvlArray;
class tvlItem;
class tvlLocalArray;
class tvlVariable;

class tvlArrayImp {
  public:
    explicit tvlArrayImp(tvlArray* facade) : arrayFacade_(facade) {}
    virtual ~tvlArrayImp() = default;
    tvlArrayImp(const tvlArrayImp&) = delete;
    tvlArrayImp& operator=(const tvlArrayImp&) = delete;

    virtual uint16_t getArraySize() = 0;
    virtual uint16_t getFeature(uint16_t position) = 0;
    virtual uint16_t getIndex(uint16_t dimension) = 0;
    virtual uint16_t getLinearIndex() = 0;
    virtual short inFeature(uint16_t feature) = 0;
    virtual uint16_t maxDimension() = 0;
    virtual uint16_t maxIndex(uint16_t dimension) = 0;
    virtual TVLStatus nextIndex(uint16_t dimension) = 0;
    virtual TVLStatus nextLinearIndex() = 0;
    virtual uint16_t numFeatures() = 0;
    virtual TVLStatus search(uint32_t token, const tvlValue& value, uint16_t dimension) = 0;
    virtual TVLStatus setIndex(uint16_t index, uint16_t dimension) = 0;
    virtual TVLStatus setLinearIndex(uint16_t linear) = 0;
    virtual tvlGroupImp* groupFace() = 0;
    virtual tvlLocalArray* localArray() { return nullptr; }

  protected:
    tvlArray* arrayFacade_;
};

class tvlLocalArray : public tvlArrayImp, public tvlLocalGroup {
  public:
    static constexpr uint32_t kExistenceToken = 199021;
    static constexpr uint16_t kMaxFeatures = 40;
    static constexpr uint16_t kFirstDimensionId = 0xFFFE;

    tvlLocalArray(tvlArray* facade, tvlModule* module, uint16_t arrayToken);
    ~tvlLocalArray() override;

    // tvlArrayImp
    uint16_t getArraySize() override { return shape_.size(); }
    uint16_t getFeature(uint16_t position) override;
    uint16_t getIndex(uint16_t dimension) override;
    uint16_t getLinearIndex() override;
    short inFeature(uint16_t feature) override;
    uint16_t maxDimension() override { return shape_.maxDimension(); }
    uint16_t maxIndex(uint16_t dimension) override { return shape_.maxIndex(dimension); }
    TVLStatus nextIndex(uint16_t dimension) override;
    TVLStatus nextLinearIndex() override;
    uint16_t numFeatures() override;
    TVLStatus search(uint32_t token, const tvlValue& value, uint16_t dimension) override;
    TVLStatus setIndex(uint16_t index, uint16_t dimension) override;
    TVLStatus setLinearIndex(uint16_t linear) override;
    tvlGroupImp* groupFace() override { return this; }
    tvlLocalArray* localArray() override { return this; }

    // tvlGroupImp
    uint16_t getArrayToken() override { return arrayToken_; }
    tvlArrayImp* arrayImp() override { return this; }
    // Joins the module's arrays (AddArray, 500) and finds the existence item.
    void initialise() override;
    void destroyContents() override;
    tvlItemImp* createItemImp(tvlItem* facade, uint32_t token) override;

    // The read plan. refreshMaxIndex reads the existence item (every position) unless the
    // plan is younger than `maximumAge` ms; firstUsedPosition and nextUsedPosition walk the
    // plan's box, answering TVL_INV_INDEX past its end or when position 0 is unused.
    TVLStatus refreshMaxIndex(uint32_t maximumAge);
    TVLStatus firstUsedPosition();
    TVLStatus nextUsedPosition();
    // Non-zero while a refreshed plan is valid (the tick of its refresh).
    uint32_t lastRefresh() const { return lastRefresh_; }
    // The dimension variable, null beyond the highest dimension.
    tvlVariable* dimension(uint32_t dimension);

  private:
    // The current indexes into the dimension variables.
    void publishIndexes();
    void loadFeatures();
    // The existence item's value at the current position as a 32-bit integer.
    TVLStatus existenceAtCurrent(long& value);

    uint16_t arrayToken_;
    tvlArrayShape shape_;
    std::vector<uint16_t> indexes_;
    std::vector<uint16_t> usedMaxima_;
    std::vector<tvlVariable*> variables_;
    std::vector<uint16_t> features_;
    short featuresLoaded_ = 0;
    uint32_t lastRefresh_ = 0;
    short refreshing_ = 0;
    tvlItem* existence_ = nullptr;
};
