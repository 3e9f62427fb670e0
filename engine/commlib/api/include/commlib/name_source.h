// tvlNameSource: the names of one language (token names, units, sets, adapters and the
// rest), answered from the language file the configuration's catalogue opens for it. It is
// registered in the current configuration while it lives. Check verify() after making one:
// TVL_FILE_FMT when the catalogue has no usable file for the language (every name is then
// empty), TVL_MEM_ERR without implementation. An empty (untyped) value means "no name".
#pragma once

#include <cstdint>

#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/value.h"

class tvlNameSourceImp;

class tvlNameSource : public tvlSynchronous {
  public:
    explicit tvlNameSource(uint16_t language);
    ~tvlNameSource() override;
    tvlNameSource(const tvlNameSource&) = delete;
    tvlNameSource& operator=(const tvlNameSource&) = delete;

    tvlValue getAdapterName(TVLDlaType adapter);
    tvlValue getArrayName(uint16_t array, uint16_t qualifier);
    tvlValue getDetectRuleName(uint16_t rule);
    tvlValue getDevProtName(TVLProtType protocol);
    tvlValue getFeatureName(uint16_t feature, uint16_t qualifier);
    tvlValue getJ1587MIDName(uint16_t mid);
    tvlValue getLanguageName(uint16_t language);
    tvlValue getSetName(uint16_t set);
    tvlValue getSetValueName(uint16_t set, uint16_t value);
    // The qualifier: a names file's second number of the token's rows, or the module type
    // whose Pombel module file may name the token.
    tvlValue getTokenName(uint32_t token, uint16_t qualifier);
    tvlValue getUnitsAbbrev(uint16_t units);
    tvlValue getUnitsName(uint16_t units);
    tvlValue getUsageName(uint16_t usage, uint16_t qualifier);
    tvlValue getSetCount(uint16_t set);
    tvlValue getUnitsFamilyName(uint16_t family);
    tvlValue getMapName(uint16_t map);
    uint16_t language() const;
    TVLStatus verify() const;

    tvlNameSourceImp* obj() { return imp_; }
    const tvlNameSourceImp* obj() const { return imp_; }

  private:
    template <class F>
    tvlValue forward(F call);

    tvlNameSourceImp* imp_ = nullptr;
};
