// A detection rule as a one-chain read (see rule_run.h).
#include "commlib/rule_run.h"

#include "commlib/chain.h"
#include "commlib/chain_executor.h"
#include "commlib/chain_iterator.h"

// Runs the rule as the root of a new one-value chain over the shared store and copies slot 0 into
// value_, cleared first so no earlier result survives.
TVLStatus tvlRuleRun::evaluate(tvlMARBELElem& rule) {
    value_.reset();
    tvlReadChain chain(&store_, rule.normalType(), 1, nullptr);
    TVLStatus s = chain.setRoot(&rule);
    if (s != TVL_NO_ERROR) return s;
    tvlOneChainIterator iterator(&chain);
    tvlChainExecutor executor(iterator, context_);
    s = executor.run(0, switch_);
    if (s == TVL_NO_ERROR) s = chain.getValue(value_, 0);
    return s;
}
