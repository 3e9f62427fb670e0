/*
 * Brings the lost connection of a registered device back on a thread of its own. A
 * reference-counted registry object owns a listener, which subscribes to the message manager and
 * keeps one revivifier for each device. When a message names a registered device, the listener
 * triggers its revivifier, which probes the link with small reads, reopens the library device if
 * the status asks for it and connects again where needed. Progress and outcome are posted as
 * diagnostic messages. The destructor of a revivifier waits for its attempt to end, so it has to
 * run outside the listener lock and never on the attempt's own thread.
 */
#include "auto_reconnect.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/clock.h"
#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "com/variant.h"
#include "device/mfp_request.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "kernel/msg.h"
#include "kernel/msg_filters.h"
#include "kernel/msg_params.h"
#include "wnx_device.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace brastle {
namespace {

// Each retry loop sleeps this long before every try, the first included, so a dead link is tried
// at most ten times a second.
constexpr uint32_t kLoopPauseMs = 100;
// When InternalConnect returns this, the connect loop in Run gives up at once instead of trying
// again.
constexpr HRESULT kAborted = static_cast<HRESULT>(0x80040204);

// A document that cannot be created and text that cannot be parsed end the same way: loaded is
// still false, and the caller's text is raised as an E_FAIL error.
com::Ptr<IXMLDOMDocument> loadDocument(BSTR text, const char* failure) {
    com::Ptr<IXMLDOMDocument> document;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (SUCCEEDED(com::createInstance(xml::CLSID_DOMDocument, document)) && document) {
        // Loading has to be synchronous, or loadXML could return before the document is complete.
        document->put_async(VARIANT_FALSE);
        document->loadXML(text, &loaded);
    }
    if (loaded != VARIANT_TRUE) kernel::raiseError(E_FAIL, IID_NULL, "%s", failure);
    return document;
}

// A path that matches nothing gives empty text and no error. The callers turn the text into a
// number, so a missing element becomes 0.
std::string nodeText(IXMLDOMDocument* document, const char* path) {
    com::Ptr<IXMLDOMNode> node;
    document->selectSingleNode(com::Bstr(path), node.put());
    com::Bstr text;
    if (node) node->get_text(text.out());
    return text.ansi();
}

// A small Mfp read (two bytes by name table entry 0, 200 ms) that gets through whenever the
// link does.
com::Ptr<IQzRequest> makeProbeRequest() {
    com::Ptr<IQzMfpReadRequest> request;
    if (FAILED(com::createInstance("Halvard.MfpReadRequest", request)) || !request) {
        kernel::raiseError(E_FAIL, IID_NULL, "Failed to Create MfpReadRequest");
    }
    // Each setter is checked and raises on failure, so a half-filled request never reaches a
    // device.
    com::check(request->put_ReadType(MFP_GET_DATA_BY_NTN));
    com::Ptr<IQzRequest> common = request.as<IQzRequest>();
    com::check(common->put_ReqDataLength(2));
    com::check(request->put_ReadOffset(0));
    com::check(request->put_ReadName(0));
    com::check(common->put_Timeout(200));
    // The data has the two bytes announced as the request length above; the two have to change
    // together.
    const uint8_t zeros[2] = {0, 0};
    CByteArrayVariant data(2, zeros);
    com::check(common->put_ReqData(*data.variant()));
    return common;
}

}  // namespace

// ---- the listener ----

class CMessageListner : public com::Object<CMessageListner, _IQzMsgReceiverEvent> {
  public:
    HRESULT finalConstruct() {
        if (FAILED(com::createInstance("Halvard.Logger", logger_))) {
            return E_FAIL;
        }
        if (FAILED(com::createInstance("Halvard.MsgManager", msgManager_))) return E_FAIL;
        return S_OK;
    }

    // The events arrive here by DISPID with exactly one argument; other calls are answered with
    // S_OK and ignored. An argument that is not VT_DISPATCH is passed on as null. The handlers
    // catch and log their own errors, so the message manager gets S_OK in either case.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (!params || params->cArgs != 1) return S_OK;
        IDispatch* argument = params->rgvarg[0].vt == VT_DISPATCH ? params->rgvarg[0].pdispVal
                                                                  : nullptr;
        if (id == kernel::DISPID_AssignFilters) AssignFilters(argument);
        if (id == kernel::DISPID_ReceiveMessage) OnReceiveMessage(argument);
        return S_OK;
    }

    void subscribe() {
        std::lock_guard guard(lock_);
        com::Ptr<IConnectionPoint> point = connectionPoint();
        // A cookie other than 0 means already subscribed, so a second call does not advise twice.
        // The manager would otherwise deliver each message two times, and one of the cookies would
        // be lost.
        if (point && cookie_ == 0) point->Advise(controllingUnknown(), &cookie_);
    }
    void unsubscribe() {
        std::lock_guard guard(lock_);
        com::Ptr<IConnectionPoint> point = connectionPoint();
        if (point && cookie_ != 0) point->Unadvise(cookie_);
        // With the cookie back at 0, a later subscribe can advise again.
        cookie_ = 0;
    }
    void add(IQzWnxDevice* device) {
        {
            std::lock_guard guard(lock_);
            // A device that is already known keeps its revivifier, and no second probe is sent for
            // it.
            if (map_.count(device)) return;
        }
        // Made outside the lock: its probe takes the device lock, and a device registering
        // from its Open holds that lock while it comes here (device lock before listener lock,
        // never the other way). Made before the entry: a revivifier that cannot be made leaves
        // no entry behind. When another thread registered the device meanwhile, its entry
        // stays and this revivifier goes, outside the lock.
        auto revivifier = std::make_unique<CConnectionRevivifier>(device);
        std::lock_guard guard(lock_);
        // When the key exists, try_emplace leaves its argument unmoved. The unused revivifier is
        // then destroyed at the end of the function, after the guard, because it was declared
        // before it.
        map_.try_emplace(device, std::move(revivifier));
    }
    void remove(IQzWnxDevice* device) {
        // Declared outside the locked block so that the destructor, which waits for the attempt to
        // end, runs after the listener lock has been given back.
        std::unique_ptr<CConnectionRevivifier> revivifier;
        {
            std::lock_guard guard(lock_);
            auto found = map_.find(device);
            if (found == map_.end()) return;
            // The abort and the removal happen under one lock. A message handled between them
            // could trigger the revivifier again, and Trigger clears the abort flag.
            found->second->Abort();
            revivifier = std::move(found->second);
            map_.erase(found);
        }
        // On its own thread the revivifier cannot wait for its attempt to end: another thread
        // frees it once the attempt has returned.
        if (revivifier->onOwnThread()) {
            // Nobody joins this thread. Code that needs to know when the revivifier is gone uses
            // waitUntilNoneLeft, which goes by the count of live ones.
            std::thread([r = std::move(revivifier)]() mutable { r.reset(); }).detach();
        }
    }
    // Ends the current attempt but keeps the entry: the next message about the device can start a
    // new one.
    void abort(IQzWnxDevice* device) {
        std::lock_guard guard(lock_);
        auto found = map_.find(device);
        if (found != map_.end()) found->second->Abort();
    }
    void clear() {
        std::map<IQzWnxDevice*, std::unique_ptr<CConnectionRevivifier>> revivifiers;
        {
            std::lock_guard guard(lock_);
            for (auto& entry : map_) entry.second->Abort();
            // The swap empties the map under the lock, so no later message finds a revivifier. The
            // local map frees them after the lock, except those handed to another thread below.
            revivifiers.swap(map_);
        }
        for (auto& entry : revivifiers) {
            if (entry.second->onOwnThread()) {
                std::thread([r = std::move(entry.second)]() mutable { r.reset(); }).detach();
            }
        }
    }

  protected:
    ~CMessageListner() = default;

  private:
    // Both callers hold the lock. The result is null when the manager has no connection points,
    // and they then do nothing with it.
    com::Ptr<IConnectionPoint> connectionPoint() {
        com::Ptr<IConnectionPoint> point;
        if (auto container = msgManager_.as<IConnectionPointContainer>()) {
            container->FindConnectionPoint(iidOf<_IQzMsgReceiverEvent>(), point.put());
        }
        return point;
    }
    void logError(const std::string& text) {
        if (logger_) {
            logger_->LogMessage(com::Bstr(text), QzLowLevel, 2, com::Bstr("AutoReconnect.cpp"),
                                0, 0);
        }
    }
    // The manager hands over the filter collection of this subscriber, which gets two filters: one
    // for data monitor messages and one for the lost connection. If the second cannot be made, the
    // first stays in place and the error is only logged.
    void AssignFilters(IDispatch* argument) {
        try {
            com::Ptr<IQzFilters> filters = com::Ptr<IDispatch>(argument).as<IQzFilters>();
            com::Ptr<IQzFilterFactory> factory = msgManager_.as<IQzFilterFactory>();
            if (!filters || !factory) throw com::ComError(E_POINTER);
            com::Ptr<IQzFilter> monitor, lost;
            com::check(factory->CreateMsgFilter(11, MSG_ORIG_DATAMONITOR,
                                                static_cast<MsgTypeEnum>(2), -1, monitor.put()));
            com::check(filters->Add(monitor.get()));
            com::check(factory->CreateDiagnosticMsgFilter(MSG_DIAG_CONNECTION_LOST, 2, -1,
                                                          MSGREQ_ANYREQUEST,
                                                          MSGSEV_INFORMATIONAL, lost.put()));
            com::check(filters->Add(lost.get()));
        } catch (const com::ComError& error) {
            logError("CMessageListner::AssignFilters failed, HRESULT " +
                     std::to_string(error.hr()));
        } catch (...) {
            logError("Unknown exception in void          CMessageListner::AssignFilters()");
        }
    }
    // The lock is held through Trigger so that remove cannot free the revivifier meanwhile.
    // Trigger waits for the new thread to report, up to kWaitMs, and other threads that register
    // or unregister devices wait with it. The identifier of the message is not examined; the
    // filters decide what arrives.
    void OnReceiveMessage(IDispatch* argument) {
        std::lock_guard guard(lock_);
        try {
            com::Ptr<IQzMsg> message = com::Ptr<IDispatch>(argument).as<IQzMsg>();
            if (!message) return;
            com::Ptr<IQzMsgParams> parameters;
            com::check(message->get_Parameters(parameters.put()));
            if (!parameters) return;
            com::Ptr<IQzMsgParam> parameter;
            com::check(parameters->ParameterByName(com::Bstr("Brastle"), parameter.put()));
            if (!parameter) return;
            com::Variant value;
            com::check(parameter->get_Value(value.out()));
            // The device may come as either kind of interface pointer. A value of any other type
            // is ignored.
            IUnknown* unknown = value.vt() == VT_DISPATCH ? value.get().pdispVal
                                : value.vt() == VT_UNKNOWN ? value.get().punkVal
                                                           : nullptr;
            if (!unknown) return;
            // The map is keyed by IQzWnxDevice pointers, so the device is asked for that interface
            // first; another interface pointer of the same object need not compare equal.
            com::Ptr<IQzWnxDevice> device = com::Ptr<IUnknown>(unknown).as<IQzWnxDevice>();
            auto found = map_.find(device.get());
            if (found != map_.end()) found->second->Trigger();
        } catch (const com::ComError& error) {
            logError("CMessageListner::OnReceiveMessage failed, HRESULT " +
                     std::to_string(error.hr()));
        } catch (...) {
            logError("Unknown exception in void          CMessageListner::OnReceiveMessage()");
        }
    }

    // Recursive because the thread that holds it can come back: if the message handler lets go of
    // the last reference to a device, that release unregisters the device and enters remove on the
    // same thread.
    std::recursive_mutex lock_;
    // The keys are plain pointers that hold no reference, so a device has to be unregistered
    // before it goes.
    std::map<IQzWnxDevice*, std::unique_ptr<CConnectionRevivifier>> map_;
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgManager> msgManager_;
    uint32_t cookie_ = 0;
};

// ---- the registry ----

namespace {

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}
// Returned by reference so that callers can set and clear the instance. It may be touched only
// while registryLock is held.
CAutoReconnect*& registry() {
    static CAutoReconnect* instance = nullptr;
    return instance;
}

}  // namespace

// When this raises, GetAutoReconnect has not stored anything yet, so the next call tries again
// from the start.
CAutoReconnect::CAutoReconnect() {
    if (FAILED(com::create(listener_)) || !listener_) {
        kernel::raiseError(E_FAIL, IID_NULL,
                           "CAutoReconnect::CAutoReconnect() -          Failed to create Sink "
                           "component");
    }
}

CAutoReconnect::~CAutoReconnect() {
    // The map is emptied explicitly because giving up this reference frees the listener only if
    // nobody else holds one.
    if (listener_) listener_->clear();
    listener_ = nullptr;
}

// Every call adds a reference that the caller has to give back with Release. Counting under the
// registry lock keeps a Release on another thread from deleting the instance between finding and
// counting it.
CAutoReconnect* CAutoReconnect::GetAutoReconnect() {
    std::lock_guard guard(registryLock());
    CAutoReconnect*& instance = registry();
    if (!instance) instance = new CAutoReconnect();
    instance->AddRef();
    return instance;
}

bool CAutoReconnect::exists() {
    std::lock_guard guard(registryLock());
    return registry() != nullptr;
}

void CAutoReconnect::AddRef() {
    // Only the step from 0 to 1 subscribes; further holders share that subscription.
    if (++count_ == 1) listener_->subscribe();
}

// The last holder clears the registry under the lock, so a GetAutoReconnect that follows makes a
// new instance instead of reviving this one. The flag lets the teardown run only once.
void CAutoReconnect::Release() {
    std::unique_lock guard(registryLock());
    if (--count_ != 0 || released_) return;
    released_ = true;
    registry() = nullptr;
    // Given back before the slow part: the destructor may wait for running attempts, and other
    // threads must be able to reach the registry during that time.
    guard.unlock();
    listener_->unsubscribe();
    delete this;
}

void CAutoReconnect::Register(IQzWnxDevice* device) { listener_->add(device); }
void CAutoReconnect::Unregister(IQzWnxDevice* device) { listener_->remove(device); }
void CAutoReconnect::Abort(IQzWnxDevice* device) { listener_->abort(device); }

// ---- the revivifier ----

namespace {

struct Revivifiers {
    std::mutex lock;
    std::condition_variable gone;
    int32_t live = 0;
};
Revivifiers& revivifiers() {
    static Revivifiers all;
    return all;
}

// Counts a revivifier from the start of its construction to the end of its destruction.
void countRevivifier(int32_t change) {
    Revivifiers& all = revivifiers();
    std::lock_guard guard(all.lock);
    all.live += change;
    // Notified on reaching zero only, as that is the one condition waitUntilNoneLeft looks for.
    if (all.live == 0) all.gone.notify_all();
}

}  // namespace

// Waits without a time limit and stops nothing itself, so the devices have to be unregistered
// first. With no revivifier alive it returns at once.
void CConnectionRevivifier::waitUntilNoneLeft() {
    Revivifiers& all = revivifiers();
    std::unique_lock guard(all.lock);
    all.gone.wait(guard, [&] { return all.live == 0; });
}

CConnectionRevivifier::CConnectionRevivifier(IQzWnxDevice* device)
    : handshake_(win::Event::create(false, false)), device_(device) {
    countRevivifier(1);
    // The destructor of an object does not run when its constructor throws, so this local guard
    // has to take the count back.
    struct Uncount {
        bool armed = true;
        ~Uncount() {
            if (armed) countRevivifier(-1);
        }
    } uncount;  // a constructor that raises leaves no count behind
    if (FAILED(com::createInstance("Halvard.MsgManager", msgManager_))) {
        kernel::raiseError(E_FAIL, IID_NULL,
                           "CConnectionRevivifier::CConnectionRevivifier() -          Failed to "
                           "create message manager component");
    }
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) {
        kernel::raiseError(E_FAIL, IID_NULL,
                           "CConnectionRevivifier::CConnectionRevivifier -          Failed to "
                           "create logger component");
    }
    // A device without the message group interface is accepted; group_ then keeps its initial
    // value and is used for the posts as it is.
    if (auto group = com::Ptr<IQzWnxDevice>(device).as<IQzAssignMsgGroup>()) {
        group->get_Group(&group_);
    }
    // One probe at registration; whether it gets through does not matter here (a device that
    // registers while it opens is not open yet).
    if (FAILED(device_->Process(makeProbeRequest().get()))) SetErrorInfo(0, nullptr);
    uncount.armed = false;
}

// The order matters: the abort flag makes the loops of an attempt leave, Stop ends the thread, and
// the wait covers a body that has not finished or even begun. On the attempt's own thread this
// would wait for itself, which is why the listener checks onOwnThread first.
CConnectionRevivifier::~CConnectionRevivifier() {
    Abort();
    Stop();
    {
        std::unique_lock guard(bodyLock_);
        // This wait has no limit. It relies on Run clearing the mark on its way out, after an
        // error too.
        bodyEnded_.wait(guard, [&] { return !bodyPending_; });
    }
    ReleaseHandle();
    device_ = nullptr;
    countRevivifier(-1);
}

bool CConnectionRevivifier::onOwnThread() const {
    // Id 0 stands for no thread and must not count as a match.
    return ThreadId() != 0 && ThreadId() == win::currentThreadId();
}

int32_t CConnectionRevivifier::connectionState() {
    // The cast is unchecked, so every registered device has to be a CWnxDevice.
    return static_cast<CWnxDevice*>(device_)->GetSessionState();
}

void CConnectionRevivifier::Trigger() {
    abort_ = false;
    // One attempt at a time: further messages about the same device start nothing while it runs.
    if (running_ != 0) return;
    running_ = 1;
    // Remembered before the attempt changes anything, because Run decides by it whether to
    // disconnect first and when the work is done.
    savedState_ = connectionState();
    if (savedState_ != BRASTLE_CLOSE && !abort_) StartAttempt();
}

void CConnectionRevivifier::StartAttempt() {
    {
        std::lock_guard guard(bodyLock_);
        // The mark and the reference are set before Start, since the new thread may run at once
        // and takes the reference as its first step.
        bodyPending_ = true;
        // The caller (the listener, with the message naming the device) holds the device.
        attemptDevice_ = device_;
    }
    // A created thread clears the mark when its body ends (one that failed to start in time
    // still runs its body later). Without a thread no body takes the reference or clears the
    // mark: both go here.
    if (!Start() && !HasThread()) {
        // Declared outside the inner block so that the reference is released after bodyLock_. A
        // last release could unregister the device and lead to the destructor, which needs that
        // lock.
        com::Ptr<IQzWnxDevice> unused;
        {
            std::lock_guard guard(bodyLock_);
            unused = std::move(attemptDevice_);
            bodyPending_ = false;
            bodyEnded_.notify_all();
        }
    }
    win::Waitable* objects[] = {handshake_.get()};
    // Run sets the event as soon as it holds its reference. If that takes longer than kWaitMs, the
    // attempt counts as failed and a message says so.
    if (win::waitForObjects(objects, false, kWaitMs) != win::WAIT_OBJECT_0) {
        running_ = 0;
        Stop();
        post(MSG_DIAG_AUTORECONNECT_FAILED, "Failed to re-start the connection revival process",
             "CConnectionRevivifier::Start()");
    }
}

void CConnectionRevivifier::Abort() {
    // The flag goes up before Stop, because the loops of the attempt end by seeing it.
    abort_ = true;
    if (running_ == 1) Stop();
    running_ = 0;
}

void CConnectionRevivifier::Signal(bool flag) {
    if (flag) return;
    // Waits for the attempt to notice the abort; ReleaseHandle waits again when it did not.
    const uint64_t until = base::clock().monotonicMs() + kWaitMs;
    // Looks once a millisecond and gives up after kWaitMs, so an attempt stuck in a device call
    // does not hold the caller here for good.
    while (GetState() == kRunning && base::clock().monotonicMs() < until) {
        base::clock().sleepMs(1);
    }
}

void CConnectionRevivifier::post(int32_t identifier, const char* text,
                                 const std::string& function) {
    try {
        com::Ptr<IQzMsgParams> parameters;
        com::check(com::createInstance("Halvard.MsgParams", parameters));
        // The device travels as IDispatch under the name "Brastle", the same parameter that the
        // listener reads from incoming messages.
        com::Ptr<IDispatch> self = com::Ptr<IQzWnxDevice>(device_).as<IDispatch>();
        com::check(parameters->AddParameter(com::Bstr("Brastle"), com::Variant(self.get()).get()));
        com::check(parameters->AddParameter(com::Bstr("DeviceAddress"),
                                            com::Variant(deviceAddress_).get()));
        PostDiagnosticMsg(msgManager_.as<IQzMsgFactory>().get(), identifier, group_, text,
                          function, parameters.get(), "ConnectionRevivifier", __LINE__,
                          MSGSEV_INFORMATIONAL);
    } catch (const com::ComError&) {
        // Reporting is best effort; the attempt goes on.
    }
}

// Probes until one gets through, the attempt is aborted or the device is found closed. When it was
// aborted after a failed probe, the failure is returned and Run does not take the link for
// restored.
HRESULT CConnectionRevivifier::probeLoop() {
    HRESULT result = E_FAIL;
    while (FAILED(result) && !abort_) {
        base::clock().sleepMs(kLoopPauseMs);
        // A new request for every try, so that the status read below belongs to this probe.
        com::Ptr<IQzRequest> request = makeProbeRequest();
        result = device_->Process(request.get());
        int32_t status = 0;
        com::check(request->get_WnxStatus(&status));
        // Only this status leads to closing and opening again. After any other failure the next
        // round simply probes once more.
        if (status == 22) reopen();
        // Somebody closed the device meanwhile. That ends the attempt, which would otherwise go on
        // working on a device nobody wants open.
        if (connectionState() == BRASTLE_CLOSE) abort_ = true;
    }
    return result;
}

// Closes the device's library device and the others on its PC port, then opens it again.
void CConnectionRevivifier::reopen() {
    com::Bstr information;
    // Read before the close, because the port is needed afterwards to find the other library
    // devices on it.
    com::check(device_->get_DeviceInfo(information.out()));
    auto* device = static_cast<CWnxDevice*>(device_);
    HRESULT closed = E_FAIL;
    while (FAILED(closed) && !abort_) {
        base::clock().sleepMs(kLoopPauseMs);
        closed = device->InternalClose();
        if (connectionState() == BRASTLE_CLOSE) abort_ = true;
    }
    // After an abort neither this step nor the opening below takes place, so the library device
    // may stay closed.
    if (SUCCEEDED(closed) && !abort_) {
        com::Ptr<IXMLDOMDocument> document =
            loadDocument(information.get(), "Failed to load the DeviceInfo XML string into a DOM!");
        // Without a pcPort element the text is empty and the port becomes 0.
        const int32_t port = std::atoi(nodeText(document.get(), "wnxDeviceInfo/pcPort").c_str());
        CWnxDevice::closeLibraryDevicesOnPort(port);
    }
    HRESULT opened = E_FAIL;
    while (FAILED(opened) && !abort_) {
        base::clock().sleepMs(kLoopPauseMs);
        opened = device->InternalOpen();
    }
}

void CConnectionRevivifier::Run() {
    com::Ptr<IQzWnxDevice> keep;
    {
        std::lock_guard guard(bodyLock_);
        // Takes over the reference made by StartAttempt, so the device outlives the whole attempt
        // even if all other holders let go.
        keep = std::move(attemptDevice_);
    }
    // Lets StartAttempt return before the slow work begins; the listener holds its lock until
    // then.
    handshake_->set();
    auto* device = static_cast<CWnxDevice*>(device_);
    try {
        HRESULT result = E_FAIL;
        bool success = false;
        // The configuration writes the module's address in hexadecimal.
        com::Bstr configuration;
        com::check(device_->get_DeviceConfiguration(configuration.out()));
        com::Ptr<IXMLDOMDocument> document =
            loadDocument(configuration.get(), "Failed to load the input XML string into a DOM!");
        // Base 16 turns the text "10" into 16. The value goes into the DeviceAddress parameter of
        // the messages posted from here on.
        deviceAddress_ = static_cast<int16_t>(std::strtol(
            nodeText(document.get(), "/wnxDeviceConfiguration/sourceDestinationAddress/"
                                     "destinationAddress")
                .c_str(),
            nullptr, 16));
        if (!abort_) {
            post(MSG_DIAG_RECONNECTION_IN_PROGRESS, "AutoReconnection in Progress",
                 "CConnectionRevivifier::Run()");
        }
        if (savedState_ == 101 && !abort_) com::check(device->InternalDisconnect(0));
        result = probeLoop();
        if (SUCCEEDED(result)) {
            // A device that was merely open has nothing more to restore once a probe gets through.
            if (savedState_ == BRASTLE_OPEN) success = true;
            // In this state the probe is not enough: the result of InternalConnect decides about
            // success, and a loop ended by an abort or by kAborted leaves it false.
            if (connectionState() == 101 && !abort_) {
                HRESULT connected = E_FAIL;
                while (FAILED(connected) && !abort_) {
                    base::clock().sleepMs(kLoopPauseMs);
                    connected = device->InternalConnect();
                    if (connected == kAborted) break;
                }
                success = SUCCEEDED(connected);
            }
        }
        if (success && !abort_) {
            post(MSG_DIAG_CONNECTION_REESTABLISHED,
                 "Connection with the device has been re-established.",
                 "CConnectionRevivifier::Run()");
        }
    } catch (const com::ComError& error) {
        std::string description = error.description().ansi();
        // An error without a text of its own takes the one recorded on this thread for the same
        // HRESULT. It is fetched before the post, whose own calls could replace it.
        if (description.empty()) description = com::ComError::fromThread(error.hr()).description().ansi();
        post(MSG_DIAG_AUTORECONNECT_FAILED,
             "CConnectionRevivifier::Run() - Re-connection with the device failed ", description);
        if (logger_) {
            logger_->LogMessage(com::Bstr(description), QzMediumLevel, 2,
                                com::Bstr("ConnectionRevivifier"), 0, 0);
        }
    } catch (...) {
        post(MSG_DIAG_AUTORECONNECT_FAILED,
             "CConnectionRevivifier::Run() - Re-connection with the device failed ",
             "Unkown exception");
        if (logger_) {
            logger_->LogMessage(com::Bstr("CConnectionRevivifier::Run() - Re-connection with      "
                                          "   the device failed due to unknown exceptions"),
                                QzMediumLevel, 2, com::Bstr("ConnectionRevivifier"), 0, 0);
        }
    }
    abort_ = false;
    // From here on the next message about the device can start a new attempt.
    running_ = 0;
    {
        // Once the mark is cleared and the lock released, a waiting destructor may free this
        // object, so no member is used after the block. Notifying under the lock keeps the
        // condition variable alive until the call is done.
        std::lock_guard guard(bodyLock_);
        bodyPending_ = false;
        bodyEnded_.notify_all();
    }
    // Last: this may be the device's last reference. Its release unregisters the device, and
    // this revivifier is freed on another thread.
    keep = nullptr;
}

}  // namespace brastle
