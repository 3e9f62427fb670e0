// The implementations behind the listener facades. tvlLocalListener keeps the enabled codes
// (a bit set indexed by code - base), the event source, the watched public object and the
// registration flag under a small lock of its own, which is taken last of all the library's
// locks, so a posting source may ask it while a registering listener holds its facade.
//
// Deliveries: the configuration marks a listener busy while an event is in flight to it
// outside the configuration's lock; the facade's destructor waits for that (except on the
// delivering thread itself) before it deletes the implementation.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "commlib/bit_set.h"
#include "commlib/status.h"

class tvlConfig;
class tvlEventSource;
class tvlGroup;
class tvlItem;
class tvlListener;
class tvlLocalListener;
class tvlModule;
class tvlPort;
class tvlSynchBase;
class tvlSystem;

class tvlListenerImp {
  public:
    virtual ~tvlListenerImp() = default;
    tvlListenerImp(const tvlListenerImp&) = delete;
    tvlListenerImp& operator=(const tvlListenerImp&) = delete;

    virtual void disableEvent(uint16_t code) = 0;
    virtual void enableEvent(uint16_t code) = 0;
    virtual short listeningTo(uint16_t code) = 0;
    virtual short lockSource() = 0;
    virtual TVLStatus registerListener() = 0;
    virtual void unlockSource() = 0;
    virtual TVLStatus unregisterListener() = 0;
    virtual tvlLocalListener* localImp() { return nullptr; }
    // The source is being destroyed: forget it and turn deaf.
    virtual void sourceGone() = 0;

    // An event leaves the configuration's queue for this listener / has returned.
    void beginDelivery(uint32_t threadId);
    void endDelivery();
    // Until no event is in flight to this listener on another thread.
    void waitForDeliveries(uint32_t threadId);

  protected:
    tvlListenerImp() = default;

  private:
    std::mutex deliveryMutex_;
    std::condition_variable delivered_;
    uint16_t inFlight_ = 0;
    uint32_t deliveringThread_ = 0;
};

class tvlConfigListenerImp : public tvlListenerImp {
  public:
    virtual tvlConfig* config() = 0;
};
class tvlPortListenerImp : public tvlListenerImp {
  public:
    virtual tvlPort* port() = 0;
};
class tvlSystemListenerImp : public tvlListenerImp {
  public:
    virtual tvlSystem* system() = 0;
};
class tvlGroupListenerImp : public tvlListenerImp {
  public:
    virtual tvlGroup* group() = 0;
};
class tvlModuleListenerImp : public tvlGroupListenerImp {
  public:
    virtual tvlModule* module() = 0;
};
class tvlItemListenerImp : public tvlListenerImp {
  public:
    virtual tvlItem* item() = 0;
};

// The shared part of the in-process listeners. `Interface` is the per-class interface.
class tvlLocalListener {
  public:
    // `watched` is the watched public object's lock; `moduleCodes` false on a plain group
    // listener, whose module codes (500-516) are ignored.
    tvlLocalListener(tvlListener* facade, tvlEventSource* source, const tvlSynchBase* watched,
                     uint16_t baseCode, bool moduleCodes = true);
    virtual ~tvlLocalListener() = default;
    tvlLocalListener(const tvlLocalListener&) = delete;
    tvlLocalListener& operator=(const tvlLocalListener&) = delete;

    void disable(uint16_t code);
    void enable(uint16_t code);
    short listening(uint16_t code);
    short lock();
    TVLStatus doRegister();
    void unlock();
    TVLStatus doUnregister();
    void gone();

    tvlListener* facade() const { return facade_; }
    // The watched object's lock while the source lives; null afterwards.
    const tvlSynchBase* watched();

  private:
    bool accepts(uint16_t code) const;

    std::mutex mutex_;  // the leaf lock: taken last, never held while taking another
    tvlListener* facade_;
    tvlBitSet enabled_{0, 0};
    tvlEventSource* source_;
    const tvlSynchBase* watched_;
    uint16_t baseCode_;
    bool moduleCodes_;
    short registered_ = 0;
    // Which locks tvlLockSource took, for tvlUnlockSource.
    const tvlSynchBase* lockedWatched_ = nullptr;
    tvlEventSource* lockedSource_ = nullptr;
};

// Binds a per-class interface to the shared part.
template <class Interface>
class tvlLocalListenerOf : public Interface, public tvlLocalListener {
  public:
    using tvlLocalListener::tvlLocalListener;

    void disableEvent(uint16_t code) override { disable(code); }
    void enableEvent(uint16_t code) override { enable(code); }
    short listeningTo(uint16_t code) override { return listening(code); }
    short lockSource() override { return lock(); }
    TVLStatus registerListener() override { return doRegister(); }
    void unlockSource() override { unlock(); }
    TVLStatus unregisterListener() override { return doUnregister(); }
    tvlLocalListener* localImp() override { return this; }
    void sourceGone() override { gone(); }
};

class tvlLocalConfigListener : public tvlLocalListenerOf<tvlConfigListenerImp> {
  public:
    tvlLocalConfigListener(tvlListener* facade, tvlConfig* config);
    tvlConfig* config() override;

  private:
    tvlConfig* config_;
};

class tvlLocalPortListener : public tvlLocalListenerOf<tvlPortListenerImp> {
  public:
    tvlLocalPortListener(tvlListener* facade, tvlPort* port);
    tvlPort* port() override;

  private:
    tvlPort* port_;
};

class tvlLocalSystemListener : public tvlLocalListenerOf<tvlSystemListenerImp> {
  public:
    tvlLocalSystemListener(tvlListener* facade, tvlSystem* system);
    tvlSystem* system() override;

  private:
    tvlSystem* system_;
};

// A plain group listener ignores the module codes.
class tvlLocalGroupListener : public tvlLocalListenerOf<tvlGroupListenerImp> {
  public:
    tvlLocalGroupListener(tvlListener* facade, tvlGroup* group);
    tvlGroup* group() override;

  private:
    tvlGroup* group_;
};

// A module listener hears the module's group codes too, once it enables them.
class tvlLocalModuleListener : public tvlLocalListenerOf<tvlModuleListenerImp> {
  public:
    tvlLocalModuleListener(tvlListener* facade, tvlModule* module);
    tvlGroup* group() override;
    tvlModule* module() override;

  private:
    tvlModule* module_;
};

class tvlLocalItemListener : public tvlLocalListenerOf<tvlItemListenerImp> {
  public:
    tvlLocalItemListener(tvlListener* facade, tvlItem* item);
    tvlItem* item() override;

  private:
    tvlItem* item_;
};
