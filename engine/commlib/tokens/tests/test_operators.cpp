// The test operators' descriptors: registering them is what constructing them does.
#include "test_operators.h"

namespace tokens_test {

const AddCtor theAddCtor;
const SumCtor theSumCtor(kSumKind, "TP", kSumCode, tvlArityRule::Parameter);
const SumCtor theSumPlusCtor(kSumPlusKind, "TQ", kSumPlusCode, tvlArityRule::ParameterPlusOne);
const MasterCtor theMasterCtor;
const SlaveCtor theSlaveCtor;

}  // namespace tokens_test
