// tvlSystem: the vehicle network seen through one port. It keeps the modules found on it in
// harness-key instance order, finds them by running the data files' detection rules over the
// port (detect) or takes them by type and address (addModule), and holds the secured
// session's settings. It is registered in the current configuration while it lives and posts
// its events (300-307) to its listeners.
//
// The system owns its modules: removeModule, clearModules, the next detect and the system's
// deletion delete them. Every member forwards to the implementation under the object's lock.
#pragma once

#include <cstdint>

#include "commlib/session_types.h"
#include "commlib/status.h"
#include "commlib/sync.h"

class tvlModule;
class tvlPort;
struct IQzWnxDevice;
class tvlSystemImp;

class tvlSystem : public tvlSynchronous {
  public:
    tvlSystem();
    ~tvlSystem() override;
    tvlSystem(const tvlSystem&) = delete;
    tvlSystem& operator=(const tvlSystem&) = delete;

    // TVL_INV_CTX when the address holds a module of another type (that module stays).
    TVLStatus addModule(uint16_t type, uint32_t address, int32_t harnessKeyStatus,
                        tvlModule** module, uint32_t harnessKeyInstance = 1);
    // A module of the secured session over `device`, for the product's production
    // configuration, appended after the others with its Vorn flag set. Throws what setting up
    // its data source throws (tvlSecuredModuleError, com::ComError).
    TVLStatus addModuleWithSessionInfo(uint16_t type, uint32_t address, const char* productId,
                                       IQzWnxDevice* device, const _SessionInitStruct& session,
                                       int32_t harnessKeyStatus, tvlModule** module);
    void clearModules();
    void connect(tvlPort& port);
    // Bit (method AND 31) of the mask enables the attempts' entries of that method.
    TVLStatus detect(uint32_t mask);
    void disconnect(tvlPort& port);
    tvlModule* findModule(uint32_t address);
    tvlModule* findModuleType(uint16_t type);
    // Where addModule puts a module of this harness-key instance.
    uint16_t findModulePosition(uint32_t harnessKeyInstance);
    tvlPort* getPort();
    short hasModule(uint16_t type);
    tvlModule* module(uint16_t index);
    uint16_t numModules();
    TVLStatus pingModules();
    // TVL_NO_VAL when no module has the address.
    TVLStatus removeModule(uint32_t address);
    TVLStatus verify();

    short getIsVornConnection();
    void setIsVornConnection(short value);
    _ToolFamilyEnum getToolFamily();
    void setToolFamily(_ToolFamilyEnum family);
    void setToolID(uint16_t id);
    void setToolInstance(uint32_t instance);
    void setToolVersion(uint32_t version);
    void setSecurityLevel(uint16_t level);
    void setIsDebugSession(short debug);
    // Keeps at most the first 6 characters.
    TVLStatus setPassword(_PasswordTypeEnum type, const char* text);

    tvlSystemImp* obj() { return imp_; }
    const tvlSystemImp* obj() const { return imp_; }

  private:
    template <class R, class F>
    R forward(R none, F call);

    tvlSystemImp* imp_ = nullptr;
};
