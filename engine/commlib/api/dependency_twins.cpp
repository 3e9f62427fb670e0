// The flat functions of dependencies.
#include "commlib/dependency_twins.h"

// Flat calls pass straight to the tvlDependency members, which do the locking, so the pointer must
// be non-null. A dependency left without its implementation answers TVL_MEM_ERR here and in
// TVLDEP_ignore.
TVLStatus TVLDEP_check(tvlDependency* dependency) {
    return dependency->check();
}
void TVLDEP_enforce(tvlDependency* dependency) {
    dependency->enforce();
}
TVLStatus TVLDEP_ignore(tvlDependency* dependency, uint32_t key) {
    return dependency->ignore(key);
}
TVLBlocking TVLDEP_isBlocking(tvlDependency* dependency) {
    return dependency->isBlocking();
}
// Without an implementation the member answers TVL_DEP_TRUE, so that value alone does not prove a
// rule was set.
TVLDepRule TVLDEP_getRule(tvlDependency* dependency) {
    return dependency->getRule();
}
TVLComType TVLDEP_getComType(tvlDependency* dependency) {
    return dependency->getComType();
}
uint32_t TVLDEP_getRefToken(tvlDependency* dependency) {
    return dependency->getRefToken();
}
tvlItem* TVLDEP_getRefItem(tvlDependency* dependency) {
    return dependency->getRefItem();
}
tvlItem* TVLDEP_getItem(tvlDependency* dependency) {
    return &dependency->getItem();
}
