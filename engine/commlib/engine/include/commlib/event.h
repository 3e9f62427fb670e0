// The queued events. An event carries its code, the listener it is addressed to (null until
// it is queued) and the parameters of its callback, by value. clone makes a heap copy with
// the same code and parameters and no listener (null when memory is short); deliver calls
// the listener's callback of the event's class with the parameters.
//
// Most classes are one template, tvlEventCall, naming the family, the callback and the
// parameters; the port's adapter event (207) and listen event (204) carry texts and an array
// and have classes of their own.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "commlib/listeners.h"

// Packs one callback call, its target and its arguments into an object, so that the call can be
// made later than the change it reports. The poster's event acts as a master copy: clone
// duplicates it, setListener addresses the duplicate, and deliver turns it back into a typed call.
// The steps need that order, because a duplicate starts with no listener. An empty class per
// listener family sits between this base and the concrete events, which are tvlEventCall instances
// named by aliases, plus two port events written out by hand.
class tvlEvent {
  public:
    // Virtual because clone hands out a heap object as a plain tvlEvent pointer; deleting it
    // through that pointer must still destroy the derived class's tuple, strings or vector.
    virtual ~tvlEvent() = default;
    // The caller owns the returned object and has to test it for null before addressing it.
    virtual tvlEvent* clone() const = 0;
    virtual void deliver() = 0;

    uint16_t code() const { return code_; }
    // The pointer is not owned: destroying the event leaves the listener alone, and the event does
    // not notice when a listener is destroyed first.
    tvlListener* listener() const { return listener_; }
    // Takes any tvlListener, but the template's deliver casts it to its own listener class without
    // a check, so the listener has to be of the family the event belongs to.
    void setListener(tvlListener* listener) { listener_ = listener; }

  protected:
    explicit tvlEvent(uint16_t code) : code_(code) {}
    // Leaves out the listener on purpose of the clone contract: listener_ falls back to its null
    // initialiser, so a copy of an already addressed event still has to be given its own target.
    // The derived classes' implicit copy constructors run through here, which is how each clone
    // gets this behaviour.
    tvlEvent(const tvlEvent& other) : code_(other.code_) {}
    // Deleting assignment also deletes it in the derived classes, so an event's code and
    // parameters cannot be overwritten by those of another event.
    tvlEvent& operator=(const tvlEvent&) = delete;

  private:
    // Set at construction with no setter, so the code always stays matched to the class that
    // passed it.
    uint16_t code_;
    tvlListener* listener_ = nullptr;
};

// Adds no data and leaves clone and deliver pure, so it cannot be instantiated itself. The
// inherited constructor stays protected, as in tvlEvent, and is reached only from derived classes,
// which supply the code.
class tvlConfigEvent : public tvlEvent {
  protected:
    using tvlEvent::tvlEvent;
};
// Base of the template's port events and also of tvlPortEvListen and tvlPortEvSetDLA, which pass
// their kCode to the inherited constructor themselves.
class tvlPortEvent : public tvlEvent {
  protected:
    using tvlEvent::tvlEvent;
};
class tvlSystemEvent : public tvlEvent {
  protected:
    using tvlEvent::tvlEvent;
};
class tvlGroupEvent : public tvlEvent {
  protected:
    using tvlEvent::tvlEvent;
};
class tvlModuleEvent : public tvlEvent {
  protected:
    using tvlEvent::tvlEvent;
};
class tvlItemEvent : public tvlEvent {
  protected:
    using tvlEvent::tvlEvent;
};

// An event whose delivery calls `Callback` of `Listener` with the stored parameters.
template <class Family, class Listener, uint16_t Code, auto Callback, class... Params>
class tvlEventCall : public Family {
  public:
    // Gives the code without an instance, and is the same value the constructor passes to the
    // base. For tvlConfigEvAddPort it is 101, so code() on any such event returns 101 too.
    static constexpr uint16_t kCode = Code;

    // Parameters arrive by value and are moved into the tuple, so a temporary is not copied a
    // second time. With an empty pack, as in tvlConfigEvAddSystem, this is the default constructor
    // and the tuple is empty.
    explicit tvlEventCall(Params... params) : Family(Code), params_(std::move(params)...) {}

    // The copy constructor duplicates the tuple and the code but clears the listener. The nothrow
    // form returns null when the object's storage cannot be allocated.
    tvlEvent* clone() const override { return new (std::nothrow) tvlEventCall(*this); }
    void deliver() override {
        // The static_cast relies on Family and Listener being paired correctly in the alias, since
        // the template does not compare them. The explicit this-> is required: the base depends on
        // a template parameter, so an unqualified listener() would not be looked up there.
        auto* listener = static_cast<Listener*>(this->listener());
        // An event that was never addressed, such as a fresh clone, is dropped silently here.
        if (listener == nullptr) return;
        // Unpacks the tuple into the callback's arguments in declaration order: a
        // tvlConfigEvAddPort built with (2, 1) calls evAddPort(2, 1). The elements are passed as
        // const references, so the stored values survive the call. An alias whose Params do not
        // suit its callback fails to compile here once instantiated.
        std::apply([listener](const Params&... p) { (listener->*Callback)(p...); }, params_);
    }

  private:
    // The order of the types is the order of the callback's arguments, so changing an alias's list
    // means changing the callback as well.
    std::tuple<Params...> params_;
};

// ---- Configuration ---------------------------------------------------------------------------
using tvlConfigEvAddNameSource = tvlEventCall<tvlConfigEvent, tvlConfigListener, 100,
                                              &tvlConfigListener::evAddNameSource, uint16_t>;
using tvlConfigEvAddPort = tvlEventCall<tvlConfigEvent, tvlConfigListener, 101,
                                        &tvlConfigListener::evAddPort, uint8_t, uint8_t>;
using tvlConfigEvAddSystem =
    tvlEventCall<tvlConfigEvent, tvlConfigListener, 102, &tvlConfigListener::evAddSystem>;
using tvlConfigEvDestroy =
    tvlEventCall<tvlConfigEvent, tvlConfigListener, 103, &tvlConfigListener::evDestroy>;
using tvlConfigEvRemoveNameSource = tvlEventCall<tvlConfigEvent, tvlConfigListener, 104,
                                                 &tvlConfigListener::evRemoveNameSource, uint16_t>;
using tvlConfigEvRemovePort =
    tvlEventCall<tvlConfigEvent, tvlConfigListener, 105, &tvlConfigListener::evRemovePort, uint8_t>;
using tvlConfigEvRemoveSystem =
    tvlEventCall<tvlConfigEvent, tvlConfigListener, 106, &tvlConfigListener::evRemoveSystem>;
using tvlConfigEvSetSimType = tvlEventCall<tvlConfigEvent, tvlConfigListener, 107,
                                           &tvlConfigListener::evSetSimType, uint16_t>;

// ---- Port ------------------------------------------------------------------------------------
using tvlPortEvCalcBusLoading =
    tvlEventCall<tvlPortEvent, tvlPortListener, 200, &tvlPortListener::evCalcBusLoading, TVLStatus,
                 uint16_t, float>;
using tvlPortEvDestroy =
    tvlEventCall<tvlPortEvent, tvlPortListener, 201, &tvlPortListener::evDestroy>;
using tvlPortEvDisableAutoDetect =
    tvlEventCall<tvlPortEvent, tvlPortListener, 202, &tvlPortListener::evDisableAutoDetect>;
using tvlPortEvEnableAutoDetect =
    tvlEventCall<tvlPortEvent, tvlPortListener, 203, &tvlPortListener::evEnableAutoDetect>;
using tvlPortEvPingDLA = tvlEventCall<tvlPortEvent, tvlPortListener, 205,
                                      &tvlPortListener::evPingDLA, TVLStatus, uint16_t, uint16_t>;
using tvlPortEvSetBaudRate =
    tvlEventCall<tvlPortEvent, tvlPortListener, 206, &tvlPortListener::evSetBaudRate, uint32_t>;
using tvlPortEvSetLocalAddress =
    tvlEventCall<tvlPortEvent, tvlPortListener, 208, &tvlPortListener::evSetLocalAddress, uint32_t,
                 TVLProtType>;
using tvlPortEvYieldResources =
    tvlEventCall<tvlPortEvent, tvlPortListener, 209, &tvlPortListener::evYieldResources, uint32_t>;

// 204: the addresses a listen found, in the event's own copy.
class tvlPortEvListen : public tvlPortEvent {
  public:
    static constexpr uint16_t kCode = 204;
    // Taking the vector by value lets a caller move its list in; either way the event no longer
    // depends on the caller's storage when it is delivered later.
    tvlPortEvListen(TVLStatus status, uint16_t ms, std::vector<uint32_t> addresses)
        : tvlPortEvent(kCode), status_(status), ms_(ms), addresses_(std::move(addresses)) {}
    // Copies the whole address list, so each clone can be delivered and destroyed independently of
    // the others.
    tvlEvent* clone() const override { return new (std::nothrow) tvlPortEvListen(*this); }
    void deliver() override;

  private:
    TVLStatus status_;
    uint16_t ms_;
    std::vector<uint32_t> addresses_;
};

// 207: the adapter set on a port; delivery picks the callback form by the texts given.
class tvlPortEvSetDLA : public tvlPortEvent {
  public:
    static constexpr uint16_t kCode = 207;
    // Every scalar has a default and the texts start empty, so a poster fills in just the fields
    // its adapter uses.
    struct Setting {
        TVLDlaType type = TVL_DLA_NONE;
        TVLProtType protocol = TVL_PROT_NONE;
        uint16_t channel = 0;
        uint32_t pcBaudRate = 0;
        uint32_t portAddress = 0;
        uint32_t memoryAddress = 0;
        // Copied as a bare pointer, unlike the texts: all clones refer to the same object, and
        // destroying an event does not free it.
        void* options = nullptr;
        // Owned strings, so the texts stay valid between posting and delivery even if the caller's
        // buffers are gone.
        std::string first, second, third;
        uint8_t deviceId = 0;
    };
    // Moving the setting takes over the three strings' contents; the remaining fields are plain
    // copies.
    explicit tvlPortEvSetDLA(Setting setting) : tvlPortEvent(kCode), s_(std::move(setting)) {}
    tvlEvent* clone() const override { return new (std::nothrow) tvlPortEvSetDLA(*this); }
    void deliver() override;

  private:
    // Copied member by member in clone, so a field added to Setting travels with the event without
    // further changes to the copying code.
    Setting s_;
};

// ---- System ----------------------------------------------------------------------------------
using tvlSystemEvAddModule = tvlEventCall<tvlSystemEvent, tvlSystemListener, 300,
                                          &tvlSystemListener::evAddModule, uint16_t, uint32_t>;
using tvlSystemEvClearModules =
    tvlEventCall<tvlSystemEvent, tvlSystemListener, 301, &tvlSystemListener::evClearModules>;
using tvlSystemEvConnect =
    tvlEventCall<tvlSystemEvent, tvlSystemListener, 302, &tvlSystemListener::evConnect, uint8_t>;
using tvlSystemEvDestroy =
    tvlEventCall<tvlSystemEvent, tvlSystemListener, 303, &tvlSystemListener::evDestroy>;
using tvlSystemEvDetect = tvlEventCall<tvlSystemEvent, tvlSystemListener, 304,
                                       &tvlSystemListener::evDetect, TVLStatus, uint32_t>;
using tvlSystemEvDisconnect =
    tvlEventCall<tvlSystemEvent, tvlSystemListener, 305, &tvlSystemListener::evDisconnect, uint8_t>;
using tvlSystemEvPingModules = tvlEventCall<tvlSystemEvent, tvlSystemListener, 306,
                                            &tvlSystemListener::evPingModules, TVLStatus>;
using tvlSystemEvRemoveModule = tvlEventCall<tvlSystemEvent, tvlSystemListener, 307,
                                             &tvlSystemListener::evRemoveModule, uint32_t>;

// ---- Group -----------------------------------------------------------------------------------
using tvlGroupEvAddItem =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 400, &tvlGroupListener::evAddItem, uint32_t>;
using tvlGroupEvBeginAutoRead =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 401, &tvlGroupListener::evBeginAutoRead,
                 TVLStatus, uint32_t, uint16_t>;
using tvlGroupEvCheckReadDeps =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 402, &tvlGroupListener::evCheckReadDeps,
                 TVLStatus, uint16_t>;
using tvlGroupEvClearItems =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 403, &tvlGroupListener::evClearItems>;
using tvlGroupEvDestroy =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 404, &tvlGroupListener::evDestroy>;
using tvlGroupEvEndAutoRead =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 405, &tvlGroupListener::evEndAutoRead>;
using tvlGroupEvRead = tvlEventCall<tvlGroupEvent, tvlGroupListener, 406, &tvlGroupListener::evRead,
                                    TVLStatus, uint32_t, uint16_t>;
using tvlGroupEvRemoveItem =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 407, &tvlGroupListener::evRemoveItem, uint32_t>;
using tvlGroupEvSortItems =
    tvlEventCall<tvlGroupEvent, tvlGroupListener, 408, &tvlGroupListener::evSortItems>;

// ---- Module (507 and 512 are never posted) --------------------------------------------------
using tvlModuleEvAddArray =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 500, &tvlModuleListener::evAddArray, uint16_t>;
using tvlModuleEvAddGroup =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 501, &tvlModuleListener::evAddGroup>;
using tvlModuleEvCheckWriteDeps =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 502, &tvlModuleListener::evCheckWriteDeps,
                 TVLStatus, uint16_t>;
using tvlModuleEvClearArrays =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 503, &tvlModuleListener::evClearArrays>;
using tvlModuleEvClearGroups =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 504, &tvlModuleListener::evClearGroups>;
using tvlModuleEvComDisable =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 505, &tvlModuleListener::evComDisable>;
using tvlModuleEvComEnable =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 506, &tvlModuleListener::evComEnable>;
using tvlModuleEvDepEnable =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 508, &tvlModuleListener::evDepEnable>;
using tvlModuleEvDepopulate =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 509, &tvlModuleListener::evDepopulate>;
using tvlModuleEvDestroy =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 510, &tvlModuleListener::evDestroy>;
using tvlModuleEvDLConfigChange =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 511, &tvlModuleListener::evDLConfigChange>;
using tvlModuleEvPopulate =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 513, &tvlModuleListener::evPopulate>;
using tvlModuleEvRemoveArray = tvlEventCall<tvlModuleEvent, tvlModuleListener, 514,
                                            &tvlModuleListener::evRemoveArray, uint16_t>;
using tvlModuleEvRemoveGroup =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 515, &tvlModuleListener::evRemoveGroup>;
using tvlModuleEvWrite =
    tvlEventCall<tvlModuleEvent, tvlModuleListener, 516, &tvlModuleListener::evWrite, TVLStatus>;

// ---- Item ------------------------------------------------------------------------------------
using tvlItemEvCheckReadDeps = tvlEventCall<tvlItemEvent, tvlItemListener, 600,
                                            &tvlItemListener::evCheckReadDeps, TVLStatus, uint16_t>;
using tvlItemEvCheckWriteDeps =
    tvlEventCall<tvlItemEvent, tvlItemListener, 601, &tvlItemListener::evCheckWriteDeps, TVLStatus,
                 uint16_t>;
using tvlItemEvDepChange =
    tvlEventCall<tvlItemEvent, tvlItemListener, 602, &tvlItemListener::evDepChange, uint32_t,
                 TVLDepRule, TVLComType, short, TVLBlocking>;
using tvlItemEvDestroy =
    tvlEventCall<tvlItemEvent, tvlItemListener, 603, &tvlItemListener::evDestroy>;
using tvlItemEvDesValueChange =
    tvlEventCall<tvlItemEvent, tvlItemListener, 604, &tvlItemListener::evDesValueChange, tvlValue,
                 uint16_t>;
using tvlItemEvDesValueClear = tvlEventCall<tvlItemEvent, tvlItemListener, 605,
                                            &tvlItemListener::evDesValueClear, uint16_t, short>;
using tvlItemEvPriorityChange =
    tvlEventCall<tvlItemEvent, tvlItemListener, 606, &tvlItemListener::evPriorityChange, uint16_t>;
using tvlItemEvRead =
    tvlEventCall<tvlItemEvent, tvlItemListener, 607, &tvlItemListener::evRead, TVLStatus, uint32_t>;
using tvlItemEvValueChange =
    tvlEventCall<tvlItemEvent, tvlItemListener, 608, &tvlItemListener::evValueChange, tvlValue,
                 uint16_t, uint32_t, uint32_t>;
using tvlItemEvWrite =
    tvlEventCall<tvlItemEvent, tvlItemListener, 609, &tvlItemListener::evWrite, TVLStatus>;
