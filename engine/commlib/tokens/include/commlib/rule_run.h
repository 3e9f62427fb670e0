// tvlRuleRun: runs detection rules through the chain executor, as a read of one chain on a
// data-link context: the rule's expression becomes the root of a read chain of the
// expression's own type, which a one-chain iterator hands to a new executor. The rule's value
// is kept until the next rule.
#pragma once

#include <cstdint>

#include "commlib/element.h"
#include "commlib/status.h"
#include "commlib/token_sources.h"
#include "commlib/value.h"

class tvlModuleDLACheck;

class tvlRuleRun : public tvlRuleEvaluator {
  public:
    tvlRuleRun(tvlModuleDLACheck& context, short communicationOn = 1)
        : context_(context), switch_(communicationOn) {}

    tvlMARBELStore& store() override { return store_; }
    // The executor's status; the value when it is TVL_NO_ERROR.
    TVLStatus evaluate(tvlMARBELElem& rule) override;
    const tvlValue& value() const { return value_; }

  private:
    tvlModuleDLACheck& context_;
    short switch_;
    tvlMARBELStore store_;
    tvlValue value_;
};
