// The flat functions of systems.
#include "commlib/system_twins.h"

#include <new>

#include "commlib/port.h"

// Lets callers work with a tvlSystem through plain functions: create hands out a heap object as a
// bare pointer, the other functions take that pointer first and forward to the class, and destroy
// ends it. The wrappers hold no state of their own and return the class's statuses and results
// unchanged. Create gives null when memory runs out, and everything except destroy dereferences
// the pointer unchecked, so a caller must test it first.
tvlSystem* TVLSYS_create(void) {
    return new (std::nothrow) tvlSystem();
}
// Deleting null does nothing, so the result of a failed create may come here. Any other pointer is
// dead afterwards.
void TVLSYS_destroy(tvlSystem* system) {
    delete system;
}
// The class's addModule takes a fifth argument that this signature does not offer; it is fixed at
// 1 here.
TVLStatus TVLSYS_addModule(tvlSystem* system, uint16_t type, uint32_t address,
                           int32_t harnessKeyStatus, tvlModule** module) {
    return system->addModule(type, address, harnessKeyStatus, module, 1);
}
void TVLSYS_clearModules(tvlSystem* system) {
    system->clearModules();
}
// The class takes the port by reference, so the pointer must not be null; the same holds for
// TVLSYS_disconnect.
void TVLSYS_connect(tvlSystem* system, tvlPort* port) {
    system->connect(*port);
}
TVLStatus TVLSYS_detect(tvlSystem* system, uint32_t mask) {
    return system->detect(mask);
}
void TVLSYS_disconnect(tvlSystem* system, tvlPort* port) {
    system->disconnect(*port);
}
tvlModule* TVLSYS_findModule(tvlSystem* system, uint32_t address) {
    return system->findModule(address);
}
tvlModule* TVLSYS_findModuleType(tvlSystem* system, uint16_t type) {
    return system->findModuleType(type);
}
tvlPort* TVLSYS_getPort(tvlSystem* system) {
    return system->getPort();
}
int16_t TVLSYS_hasModule(tvlSystem* system, uint16_t type) {
    return system->hasModule(type);
}
tvlModule* TVLSYS_module(tvlSystem* system, uint16_t index) {
    return system->module(index);
}
uint16_t TVLSYS_numModules(tvlSystem* system) {
    return system->numModules();
}
TVLStatus TVLSYS_pingModules(tvlSystem* system) {
    return system->pingModules();
}
TVLStatus TVLSYS_removeModule(tvlSystem* system, uint32_t address) {
    return system->removeModule(address);
}
TVLStatus TVLSYS_verify(tvlSystem* system) {
    return system->verify();
}
int16_t TVLSYS_getIsVornConnection(tvlSystem* system) {
    return system->getIsVornConnection();
}
_ToolFamilyEnum TVLSYS_getToolFamily(tvlSystem* system) {
    return system->getToolFamily();
}
void TVLSYS_setIsDebugSession(tvlSystem* system, int16_t debug) {
    system->setIsDebugSession(debug);
}
TVLStatus TVLSYS_setPassword(tvlSystem* system, _PasswordTypeEnum type, const char* text) {
    return system->setPassword(type, text);
}
void TVLSYS_setSecurityLevel(tvlSystem* system, uint16_t level) {
    system->setSecurityLevel(level);
}
void TVLSYS_setToolFamily(tvlSystem* system, _ToolFamilyEnum family) {
    system->setToolFamily(family);
}
void TVLSYS_setToolID(tvlSystem* system, uint16_t id) {
    system->setToolID(id);
}
void TVLSYS_setToolInstance(tvlSystem* system, uint32_t instance) {
    system->setToolInstance(instance);
}
void TVLSYS_setToolVersion(tvlSystem* system, uint32_t version) {
    system->setToolVersion(version);
}
