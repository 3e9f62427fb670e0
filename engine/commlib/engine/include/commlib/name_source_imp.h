// The implementation behind a name source. tvlLocalNameSource keeps only its language: each
// question fetches the language file through the current configuration's catalogue again
// (which may have closed or evicted it meanwhile) and asks it under the configuration's
// lock. A language the catalogue cannot open leaves the status at TVL_FILE_FMT, the language
// at 0, and every name empty.
#pragma once

#include <cstdint>

#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/value.h"

class tvlEntityNameSource;
class tvlLocalNameSource;
class tvlNameSource;

class tvlNameSourceImp {
  public:
    explicit tvlNameSourceImp(tvlNameSource* facade) : facade_(facade) {}
    virtual ~tvlNameSourceImp() = default;
    tvlNameSourceImp(const tvlNameSourceImp&) = delete;
    tvlNameSourceImp& operator=(const tvlNameSourceImp&) = delete;

    virtual tvlValue getAdapterName(TVLDlaType adapter) = 0;
    virtual tvlValue getArrayName(uint16_t array, uint16_t qualifier) = 0;
    virtual tvlValue getDetectRuleName(uint16_t rule) = 0;
    virtual tvlValue getDevProtName(TVLProtType protocol) = 0;
    virtual tvlValue getFeatureName(uint16_t feature, uint16_t qualifier) = 0;
    virtual tvlValue getJ1587MIDName(uint16_t mid) = 0;
    virtual tvlValue getLanguageName(uint16_t language) = 0;
    virtual tvlValue getSetName(uint16_t set) = 0;
    virtual tvlValue getSetValueName(uint16_t set, uint16_t value) = 0;
    virtual tvlValue getTokenName(uint32_t token, uint16_t qualifier) = 0;
    virtual tvlValue getUnitsAbbrev(uint16_t units) = 0;
    virtual tvlValue getUnitsName(uint16_t units) = 0;
    virtual tvlValue getUsageName(uint16_t usage, uint16_t qualifier) = 0;
    virtual uint16_t language() = 0;
    virtual TVLStatus verify() = 0;
    virtual tvlValue getSetCount(uint16_t set) = 0;
    virtual tvlValue getUnitsFamilyName(uint16_t family) = 0;
    virtual tvlValue getMapName(uint16_t map) = 0;
    virtual tvlLocalNameSource* localImp() { return nullptr; }
    virtual tvlNameSourceImp* altImp() { return nullptr; }

    tvlNameSource* facade() const { return facade_; }

  private:
    tvlNameSource* facade_;
};

class tvlLocalNameSource : public tvlNameSourceImp {
  public:
    tvlLocalNameSource(tvlNameSource* facade, uint16_t language);

    tvlValue getAdapterName(TVLDlaType adapter) override;
    tvlValue getArrayName(uint16_t array, uint16_t qualifier) override;
    tvlValue getDetectRuleName(uint16_t rule) override;
    tvlValue getDevProtName(TVLProtType protocol) override;
    tvlValue getFeatureName(uint16_t feature, uint16_t qualifier) override;
    tvlValue getJ1587MIDName(uint16_t mid) override;
    tvlValue getLanguageName(uint16_t language) override;
    tvlValue getSetName(uint16_t set) override;
    tvlValue getSetValueName(uint16_t set, uint16_t value) override;
    tvlValue getTokenName(uint32_t token, uint16_t qualifier) override;
    tvlValue getUnitsAbbrev(uint16_t units) override;
    tvlValue getUnitsName(uint16_t units) override;
    tvlValue getUsageName(uint16_t usage, uint16_t qualifier) override;
    uint16_t language() override { return language_; }
    TVLStatus verify() override { return status_; }
    tvlValue getSetCount(uint16_t set) override;
    tvlValue getUnitsFamilyName(uint16_t family) override;
    tvlValue getMapName(uint16_t map) override;
    tvlLocalNameSource* localImp() override { return this; }

  private:
    // Asks the language file, found again through the current configuration; empty when
    // there is none.
    template <class F>
    tvlValue ask(F question);

    uint16_t language_ = 0;
    TVLStatus status_ = TVL_FILE_FMT;
};
