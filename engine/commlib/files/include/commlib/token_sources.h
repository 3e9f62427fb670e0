// What the token file offers its neighbours: its tokens (tvlTokenSource) and the file
// catalogue of language, module and simulator files (tvlCatalogSource). Indexes are valid
// below the matching count; truth values are 16-bit 1 or 0.
#pragma once

#include <cstdint>

#include "commlib/status.h"
#include "commlib/token_file_records.h"

class tvlTokenSource {
  public:
    virtual ~tvlTokenSource() = default;
    virtual const tvlTokenFileInfo& fileInfo() const = 0;
    // TVL_NO_VAL for a token not in the file.
    virtual TVLStatus readToken(uint32_t token, tvlTokenInfo& info) = 0;
    virtual uint32_t tokenAt(uint16_t index) const = 0;
    virtual short hasToken(uint32_t token) const = 0;
    virtual uint16_t numTokens() const = 0;
};

class tvlCatalogSource {
  public:
    virtual ~tvlCatalogSource() = default;
    // Each find fills the entry; TVL_NO_VAL when the type is not listed.
    virtual TVLStatus findLanguage(uint16_t type, tvlCatalogEntry& entry) const = 0;
    virtual uint16_t languageAt(uint16_t index) const = 0;
    virtual short hasLanguage(uint16_t type) const = 0;
    virtual uint16_t numLanguages() const = 0;
    virtual TVLStatus findModule(uint16_t type, tvlCatalogEntry& entry) const = 0;
    virtual uint16_t moduleAt(uint16_t index) const = 0;
    virtual short hasModule(uint16_t type) const = 0;
    virtual uint16_t numModules() const = 0;
    virtual TVLStatus findSimulator(uint16_t type, tvlCatalogEntry& entry) const = 0;
    virtual uint16_t simulatorAt(uint16_t index) const = 0;
    virtual short hasSimulator(uint16_t type) const = 0;
    virtual uint16_t numSimulators() const = 0;
};

class tvlMARBELElem;
class tvlMARBELStore;

// The adapters and their protocol setups.
class tvlDLASource {
  public:
    virtual ~tvlDLASource() = default;
    // TVL_NO_VAL when the adapter type or the setup is absent.
    virtual TVLStatus getSetup(int32_t adapter, uint16_t index, tvlAdapterInfo& setup) const = 0;
    virtual int32_t typeAt(uint16_t index) const = 0;
    virtual short hasType(int32_t adapter) const = 0;
    // 0 for an absent adapter type.
    virtual uint16_t numSetups(int32_t adapter) const = 0;
    virtual uint16_t numTypes() const = 0;
};

// The data-link information records; out of range: adapter 13, protocol 9, the rest 0.
class tvlDLInfoSource {
  public:
    virtual ~tvlDLInfoSource() = default;
    virtual tvlDLInfo getDLInfo(uint16_t index) const = 0;
    virtual uint16_t numDLInfo() const = 0;
};

// Whoever runs a detection rule: it gives the store the rule's elements are loaded into and
// takes the rule's loaded expression (the root element, on loan for the call).
class tvlRuleEvaluator {
  public:
    virtual ~tvlRuleEvaluator() = default;
    virtual tvlMARBELStore& store() = 0;
    virtual TVLStatus evaluate(tvlMARBELElem& rule) = 0;
};

// The detection rules and attempts.
class tvlDetRuleSource {
  public:
    virtual ~tvlDetRuleSource() = default;
    // The rule with that key, or with key -1 the index-th rule: its expression is loaded and
    // handed to the evaluator, whose status is returned; TVL_NO_VAL when no rule matches.
    virtual TVLStatus evaluateRule(tvlRuleEvaluator& evaluator, int32_t key, uint16_t index) = 0;
    virtual int32_t ruleKeyAt(uint16_t index) const = 0;
    virtual uint16_t numRules() const = 0;
    virtual short hasRule(int32_t key) const = 0;
    // A copy; adapter 13, protocol 9 and no steps beyond the count.
    virtual tvlDetectAttempt getAttempt(uint16_t index) const = 0;
    virtual uint16_t numAttempts() const = 0;
};
