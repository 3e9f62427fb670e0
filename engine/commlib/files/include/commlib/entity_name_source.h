// tvlEntityNameSource: a language file as the name source asks it. Each name answer is a new
// value; an untyped value (TVL_NONE) means there is no name. Every operation locks the file
// it runs on, so one file may answer several threads.
#pragma once

#include <cstdint>

#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/text_file_info.h"
#include "commlib/value.h"

class tvlTokenSource;

class tvlEntityNameSource {
  public:
    virtual ~tvlEntityNameSource() = default;

    // Whether the token file is recent enough for this language file.
    virtual TVLStatus checkTokenSource(const tvlTokenSource& tokens) = 0;
    virtual const tvlTextFileInfo& fileInfo() const = 0;
    virtual tvlValue getAdapterName(TVLDlaType adapter) = 0;
    virtual tvlValue getArrayName(uint16_t array, uint16_t qualifier) = 0;
    virtual tvlValue getDetectRuleName(uint16_t rule) = 0;
    virtual tvlValue getDevProtName(TVLProtType protocol) = 0;
    virtual tvlValue getFeatureName(uint16_t feature, uint16_t qualifier) = 0;
    virtual tvlValue getJ1587MIDName(uint16_t mid) = 0;
    virtual tvlValue getLanguageName(uint16_t language) = 0;
    virtual tvlValue getSetName(uint16_t set) = 0;
    virtual tvlValue getSetValueName(uint16_t set, uint16_t value) = 0;
    // The qualifier: for a names file the second number of the token's rows, for a Pombel
    // token file a module type whose Pombel module file may name the token.
    virtual tvlValue getTokenName(uint32_t token, uint16_t qualifier) = 0;
    virtual tvlValue getUnitsAbbrev(uint16_t units) = 0;
    virtual tvlValue getUnitsName(uint16_t units) = 0;
    virtual tvlValue getUsageName(uint16_t usage, uint16_t qualifier) = 0;
    virtual tvlValue getSetCount(uint16_t set) = 0;
    virtual tvlValue getUnitsFamilyName(uint16_t family) = 0;
    virtual tvlValue getMapName(uint16_t map) = 0;

  protected:
    tvlEntityNameSource() = default;
};
