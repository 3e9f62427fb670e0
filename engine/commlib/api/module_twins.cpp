// The flat functions of modules.
#include "commlib/module_twins.h"

// Offers the module's members as plain functions that take the module as first argument. Each
// forwards to the member of the same purpose, which does the locking, so no lock is taken here.
// The module pointer is used without a test and must point to a live module. Where a member takes
// references, the function takes pointers and settles here what a null one means.
TVLStatus TVLMOD_populate(tvlModule* module) {
    return module->populate();
}
void TVLMOD_depopulate(tvlModule* module) {
    module->depopulate();
}
// The output pointer goes on untested; what a null one means is left to the implementation.
TVLStatus TVLMOD_addGroup(tvlModule* module, tvlGroup** group) {
    return module->addGroup(group);
}
TVLStatus TVLMOD_removeGroup(tvlModule* module, tvlGroup* group) {
    return module->removeGroup(group);
}
void TVLMOD_clearGroups(tvlModule* module) {
    module->clearGroups();
}
tvlGroup* TVLMOD_group(tvlModule* module, uint16_t position) {
    return module->group(position);
}
uint16_t TVLMOD_numGroups(tvlModule* module) {
    return module->numGroups();
}
TVLStatus TVLMOD_addArray(tvlModule* module, uint16_t arrayToken, tvlArray** array) {
    return module->addArray(arrayToken, array);
}
TVLStatus TVLMOD_addAllArrays(tvlModule* module) {
    return module->addAllArrays();
}
TVLStatus TVLMOD_removeArray(tvlModule* module, uint16_t arrayToken) {
    return module->removeArray(arrayToken);
}
void TVLMOD_clearArrays(tvlModule* module) {
    module->clearArrays();
}
tvlArray* TVLMOD_array(tvlModule* module, uint16_t position) {
    return module->array(position);
}
tvlArray* TVLMOD_findArray(tvlModule* module, uint16_t arrayToken) {
    return module->findArray(arrayToken);
}
uint16_t TVLMOD_numArrays(tvlModule* module) {
    return module->numArrays();
}
TVLStatus TVLMOD_checkWriteDeps(tvlModule* module, uint16_t* count) {
    // Stands in for a null count. Both branches of the conditional are lvalues of the same type,
    // so the reference binds directly to *count or to this local and no temporary is made. With
    // null, the count is computed and lost while the status still comes back.
    uint16_t none = 0;
    return module->checkWriteDeps(count != nullptr ? *count : none);
}
TVLStatus TVLMOD_resolveWriteDeps(tvlModule* module) {
    return module->resolveWriteDeps();
}
TVLStatus TVLMOD_write(tvlModule* module) {
    return module->write();
}
// A null value is refused with TVL_INV_TYPE before the module is touched, because it cannot be
// turned into a reference.
TVLStatus TVLMOD_setItemValue(tvlModule* module, uint32_t token, const tvlValue* value) {
    return value != nullptr ? module->setItemValue(token, *value) : TVL_INV_TYPE;
}
int16_t TVLMOD_hasDesiredValues(tvlModule* module) {
    return module->hasDesiredValues();
}
void TVLMOD_clearDesiredValues(tvlModule* module) {
    module->clearDesiredValues();
}
void TVLMOD_comEnable(tvlModule* module) {
    module->comEnable();
}
void TVLMOD_comDisable(tvlModule* module) {
    module->comDisable();
}
int16_t TVLMOD_comIsEnabled(tvlModule* module) {
    return module->comIsEnabled();
}
void TVLMOD_depEnable(tvlModule* module) {
    module->depEnable();
}
TVLStatus TVLMOD_depDisable(tvlModule* module, uint32_t key) {
    return module->depDisable(key);
}
int16_t TVLMOD_depIsEnabled(tvlModule* module) {
    return module->depIsEnabled();
}
void TVLMOD_setDLTimeout(tvlModule* module, uint16_t ms) {
    module->setDLTimeout(ms);
}
uint16_t TVLMOD_getDLTimeout(tvlModule* module) {
    return module->getDLTimeout();
}
void TVLMOD_setDLTries(tvlModule* module, uint16_t tries) {
    module->setDLTries(tries);
}
uint16_t TVLMOD_getDLTries(tvlModule* module) {
    return module->getDLTries();
}
void TVLMOD_setDLAMinVersion(tvlModule* module, const tvlValue* first, const tvlValue* second,
                             const tvlValue* third) {
    // Replaces each null argument separately. Null does not mean "leave unchanged": with only
    // second given, the module receives a default value, *second and another default value. The
    // object is const like the arguments, so the conditionals refer to it without copying.
    const tvlValue none;
    module->setDLAMinVersion(first != nullptr ? *first : none, second != nullptr ? *second : none,
                             third != nullptr ? *third : none);
}
void TVLMOD_getDLAMinVersion(tvlModule* module, tvlValue* first, tvlValue* second,
                             tvlValue* third) {
    // The member needs three real objects to write to, even if the caller wants only one of them.
    tvlValue a, b, c;
    module->getDLAMinVersion(a, b, c);
    // Each wanted value is copied out. If the module has no implementation, the locals are still
    // default values and overwrite what the caller had, whereas the member itself would leave its
    // arguments alone.
    if (first != nullptr) *first = a;
    if (second != nullptr) *second = b;
    if (third != nullptr) *third = c;
}
TVLStatus TVLMOD_ping(tvlModule* module) {
    return module->ping();
}
uint32_t TVLMOD_getAddress(tvlModule* module) {
    return module->getAddress();
}
uint16_t TVLMOD_getType(tvlModule* module) {
    return module->getType();
}
tvlSystem* TVLMOD_getSystem(tvlModule* module) {
    return &module->getSystem();
}
// An implicit conversion to the base class. The result is the same object seen as a group, not a
// new one, so it must not be deleted in addition to the module. A null module gives null.
tvlGroup* TVLMOD_grp(tvlModule* module) {
    return module;
}
// The identifier arrives by value, and this copy lives until the member, which takes it by
// reference, has returned.
void* TVLMOD_getDataSource(tvlModule* module, GUID interfaceId) {
    return module->getDataSource(interfaceId);
}
int16_t TVLMOD_getIsDebugSession(tvlModule* module) {
    return module->getIsDebugSession();
}
TVLStatus TVLMOD_getSecurityDomain(tvlModule* module, _SecurityDomainEnum* domain,
                                   uint16_t* level) {
    return module->getSecurityDomain(domain, level);
}
uint16_t TVLMOD_getSecurityLevel(tvlModule* module) {
    return module->getSecurityLevel();
}
// All three pointers go on untested. If the module has no implementation, none is written and
// TVL_MEM_ERR comes back.
TVLStatus TVLMOD_getPassword(tvlModule* module, _PasswordTypeEnum* type, char* buffer,
                             uint16_t* size) {
    return module->getPassword(type, buffer, size);
}
int16_t TVLMOD_getIsVornConnection(tvlModule* module) {
    return module->getIsVornConnection();
}
int32_t TVLMOD_getHarnessKeyStatus(tvlModule* module) {
    return module->getHarnessKeyStatus();
}
