// The listeners: a caller derives from one of the six listener classes, overrides the
// callbacks it wants, constructs it on the object to watch and registers it. The watched
// object posts events; the configuration's service delivers them to the callbacks on the
// servicing thread, with no lock of the library held.
//
// Event codes are the class's base (configuration 100, port 200, system 300, group 400,
// module 500, item 600) plus the callback's place in the class. A callback left as it is
// switches its own code off for this listener the first time it is called, so an unhandled
// kind of event arrives at most once (plus what was already queued).
//
// A constructed listener listens to every code of its class (a module listener to 500-516
// only; it may enable the group codes) and is not registered. Destroying it unregisters it,
// drops its queued events and waits for an event in flight to it on another thread. When
// the watched object goes first the listener turns deaf: no source, no watched object, no
// codes, and tvlRegister answers TVL_NO_VAL.
#pragma once

#include <cstdint>

#include "commlib/dependency_types.h"
#include "commlib/link_types.h"
#include "commlib/status.h"
#include "commlib/sync.h"
#include "commlib/value.h"

class tvlConfig;
class tvlConfigListenerImp;
class tvlGroup;
class tvlGroupListenerImp;
class tvlItem;
class tvlItemListenerImp;
class tvlListenerImp;
class tvlModule;
class tvlModuleListenerImp;
class tvlPort;
class tvlPortListenerImp;
class tvlSystem;
class tvlSystemListenerImp;

class tvlListener : public tvlSynchronous {
  public:
    ~tvlListener() override;
    tvlListener(const tvlListener&) = delete;
    tvlListener& operator=(const tvlListener&) = delete;

    // Codes below the class's base are ignored (and module codes on a group listener).
    void tvlEnableEvent(uint16_t code);
    void tvlDisableEvent(uint16_t code);
    short tvlListeningTo(uint16_t code) const;
    // TVL_NO_VAL without source; registering twice or unregistering an unregistered
    // listener does nothing and answers TVL_NO_ERROR.
    TVLStatus tvlRegister();
    TVLStatus tvlUnregister();
    // Holds the watched object and then the source's listener list still; 0 when either is
    // gone. Pair with tvlUnlockSource.
    short tvlLockSource();
    void tvlUnlockSource();

    tvlListenerImp* obj() { return imp_; }
    const tvlListenerImp* obj() const { return imp_; }

  protected:
    tvlListener() = default;
    // Stores the implementation when none is stored yet.
    void tvlInit(tvlListenerImp* imp);
    // Unregisters, drops this listener's queued events and deletes the implementation.
    void tvlCleanup();
    // For the constructors: enables codes first..last.
    void enableRange(uint16_t first, uint16_t last);

  private:
    tvlListenerImp* imp_ = nullptr;
};

class tvlConfigListener : public tvlListener {
  public:
    virtual void evAddNameSource(uint16_t language);
    virtual void evAddPort(uint8_t port, uint8_t irq);
    virtual void evAddSystem();
    virtual void evDestroy();
    virtual void evRemoveNameSource(uint16_t language);
    virtual void evRemovePort(uint8_t port);
    virtual void evRemoveSystem();
    virtual void evSetSimType(uint16_t simulatorType);

    // Null once the configuration is gone.
    tvlConfig* getConfig() const;
    tvlConfigListenerImp* obj();

  protected:
    explicit tvlConfigListener(tvlConfig* config);
};

class tvlPortListener : public tvlListener {
  public:
    virtual void evCalcBusLoading(TVLStatus status, uint16_t argument, float load);
    virtual void evDestroy();
    virtual void evDisableAutoDetect();
    virtual void evEnableAutoDetect();
    virtual void evListen(TVLStatus status, uint16_t ms, uint16_t count, uint32_t* addresses);
    virtual void evPingDLA(TVLStatus status, uint16_t tag, uint16_t triesLeft);
    virtual void evSetBaudRate(uint32_t baudRate);
    virtual void evSetDLA(TVLDlaType type, const char* first, const char* second, uint8_t deviceId,
                          TVLProtType protocol);
    virtual void evSetDLA(TVLDlaType type, const char* third, uint8_t deviceId,
                          TVLProtType protocol);
    virtual void evSetDLA(TVLDlaType type, TVLProtType protocol, uint16_t channel,
                          uint32_t pcBaudRate, uint32_t portAddress, uint32_t memoryAddress,
                          void* options);
    virtual void evSetLocalAddress(uint32_t address, TVLProtType protocol);
    virtual void evYieldResources(uint32_t moduleAddress);

    tvlPort* getPort() const;
    tvlPortListenerImp* obj();

  protected:
    explicit tvlPortListener(tvlPort* port);
};

class tvlSystemListener : public tvlListener {
  public:
    virtual void evAddModule(uint16_t moduleType, uint32_t address);
    virtual void evClearModules();
    virtual void evConnect(uint8_t port);
    virtual void evDestroy();
    virtual void evDetect(TVLStatus status, uint32_t mask);
    virtual void evDisconnect(uint8_t port);
    virtual void evPingModules(TVLStatus status);
    virtual void evRemoveModule(uint32_t address);

    tvlSystem* getSystem() const;
    tvlSystemListenerImp* obj();

  protected:
    explicit tvlSystemListener(tvlSystem* system);
};

class tvlGroupListener : public tvlListener {
  public:
    virtual void evAddItem(uint32_t token);
    virtual void evBeginAutoRead(TVLStatus status, uint32_t interval, uint16_t levels);
    virtual void evCheckReadDeps(TVLStatus status, uint16_t count);
    virtual void evClearItems();
    virtual void evDestroy();
    virtual void evEndAutoRead();
    virtual void evRead(TVLStatus status, uint32_t maxAge, uint16_t level);
    virtual void evRemoveItem(uint32_t token);
    virtual void evSortItems();

    tvlGroup* getGroup() const;
    tvlGroupListenerImp* obj();

  protected:
    explicit tvlGroupListener(tvlGroup* group);
    // For the module listener, which makes its own implementation.
    tvlGroupListener() = default;
};

class tvlModuleListener : public tvlGroupListener {
  public:
    // Its own destroy (510) in the group's slot.
    void evDestroy() override;
    virtual void evAddArray(uint16_t array);
    virtual void evAddGroup();
    virtual void evCheckWriteDeps(TVLStatus status, uint16_t count);
    virtual void evClearArrays();
    virtual void evClearGroups();
    virtual void evComDisable();
    virtual void evComEnable();
    virtual void evDepDisable();
    virtual void evDepEnable();
    virtual void evDepopulate();
    virtual void evDLConfigChange();
    virtual void evJ1587Broadcast(uint16_t mid, const uint8_t* data, uint16_t length);
    virtual void evPopulate();
    virtual void evRemoveArray(uint16_t array);
    virtual void evRemoveGroup();
    virtual void evWrite(TVLStatus status);

    tvlModule* getModule() const;
    tvlModuleListenerImp* obj();

  protected:
    explicit tvlModuleListener(tvlModule* module);
};

class tvlItemListener : public tvlListener {
  public:
    virtual void evCheckReadDeps(TVLStatus status, uint16_t count);
    virtual void evCheckWriteDeps(TVLStatus status, uint16_t count);
    virtual void evDepChange(uint32_t reference, TVLDepRule rule, TVLComType comType,
                             short enforced, TVLBlocking blocking);
    virtual void evDestroy();
    virtual void evDesValueChange(const tvlValue& desired, uint16_t element);
    virtual void evDesValueClear(uint16_t element, short written);
    virtual void evPriorityChange(uint16_t priority);
    virtual void evRead(TVLStatus status, uint32_t maxAge);
    virtual void evValueChange(const tvlValue& value, uint16_t element, uint32_t time,
                               uint32_t interval);
    virtual void evWrite(TVLStatus status);

    tvlItem* getItem() const;
    tvlItemListenerImp* obj();

  protected:
    explicit tvlItemListener(tvlItem* item);
};
