// CWnxDevice: creation, Open, Close and the process's table of open library devices.
#include "wnx_device.h"

#include <cstdio>
#include <vector>

#include "auto_reconnect.h"
#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/ole_date.h"
#include "com/variant.h"
#include "configuration_component.h"
#include "device_configuration.h"
#include "device_info_xml.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "kernel/msg.h"
#include "kernel/msg_params.h"
#include "session/stack_manager.h"
#include "device/wnx_api.h"
#include "wnx_status_table.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace brastle {
namespace {

// Process-wide: the WnxDevice objects alive, and the library devices they opened.
struct ProcessDevices {
    // Guards both fields below. Where a device's own lock_ or sessionLock_ is needed too, those
    // are taken first and this one last; taking them the other way round could deadlock.
    std::mutex lock;
    // The step from 0 to 1 starts the library and the step from 1 to 0 stops it.
    int32_t instances = 0;
    // One entry for each library device, not for each object: objects that share a library device
    // share its entry and are counted in useCount.
    std::vector<OpenDeviceEntry> table;
};

ProcessDevices& processDevices() {
    static ProcessDevices devices;
    return devices;
}

// The password bytes a client sets and reads; the field's last four stay 0, ending the text.
constexpr size_t kPasswordLength = 6;

// The pattern must hold one %d and then one %s, for the status number and its text from the status
// table. Output longer than 511 characters is cut.
std::string format(const char* pattern, int32_t status) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, status, wnxStatusRecord(status).text);
    return text;
}

}  // namespace

HRESULT CWnxDevice::finalConstruct() {
    // The results of these two calls are not checked here; Open tests both pointers and refuses
    // with E_FAIL if one is null.
    com::createInstance("Halvard.Logger", logger_);
    com::createInstance("Halvard.MsgManager", msgManager_);
    // Open compares the word with 4 and leaves the library's setting alone when they are equal.
    settings_.desiredOptionWord = 4;
    // Aggregation requires that the inner object be asked for its IUnknown. Its other interfaces
    // are reached later through queryAggregate.
    HRESULT hr = com::createAggregated<CQzConfiguration>(controllingUnknown(), iidOf<IUnknown>(),
                                                         configuration_.putVoid());
    if (FAILED(hr)) return hr;
    {
        ProcessDevices& devices = processDevices();
        std::lock_guard guard(devices.lock);
        // The first object starts the library. The table is emptied because handles from an
        // earlier run of the library mean nothing after a restart.
        if (devices.instances == 0) {
            currentWnxApi().initialize();
            devices.table.clear();
        }
        ++devices.instances;
    }
    TraceStart();
    SpoorlogText("Opened wnxdevice\n");
    return S_OK;
}

void CWnxDevice::finalRelease() {
    // First: the registry keeps this object uncounted and must not reach it while it dies.
    if (CAutoReconnect* registry = autoReconnect_.exchange(nullptr)) {
        registry->Unregister(this);
        registry->Release();
    } else if (CAutoReconnect::exists()) {
        // The configuration component may have registered this object; it lets the registry
        // go only after this object has closed.
        try {
            // GetAutoReconnect hands out a counted reference, which the Release below gives back.
            // Exceptions are swallowed because destruction has to go on.
            CAutoReconnect* any = CAutoReconnect::GetAutoReconnect();
            any->Unregister(this);
            any->Release();
        } catch (...) {
        }
    }
    // Comes before logger_ and msgManager_ are dropped, because closing still logs and sends
    // messages through them. After an earlier successful Close it finds nothing left to close.
    Close();
    logger_ = nullptr;
    msgManager_ = nullptr;
    {
        ProcessDevices& devices = processDevices();
        bool last = false;
        {
            std::lock_guard guard(devices.lock);
            // Just a reading of the count; the decrement waits until the teardowns are over, so
            // the library stays started while they finish.
            last = devices.instances == 1;
        }
        // A session stack torn down from inside a delivery is still going on a thread of its
        // own: it ends (its mailboxes destroyed) before the last device stops the library.
        // Outside the devices' lock: that thread waits for a delivery whose sink may make one.
        if (last) vStackMgr::finishTeardowns();
        // Locked afresh, and the count is tested again, since other objects may have been made or
        // released in between.
        std::lock_guard guard(devices.lock);
        if (devices.instances > 0 && --devices.instances == 0) currentWnxApi().terminate();
    }
    configurationRoot_ = nullptr;
    deviceInfoNode_ = nullptr;
    savedConfiguration_.clear();
    configuration_ = nullptr;
    TraceStop();
}

// Answers for interfaces that belong to the aggregated configuration component; without one the
// answer is E_NOINTERFACE.
HRESULT CWnxDevice::queryAggregate(REFIID riid, void** ppv) {
    return configuration_ ? configuration_->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

void CWnxDevice::closeLibraryDevicesOnPort(int32_t port) {
    ProcessDevices& devices = processDevices();
    std::lock_guard guard(devices.lock);
    std::vector<OpenDeviceEntry> kept;
    for (const OpenDeviceEntry& entry : devices.table) {
        // The port is compared first, so closeDevice is called for matching entries alone. An
        // entry whose close fails is kept, so its handle stays known. With entries on ports 1, 2
        // and 1, closing port 1 successfully leaves the entry on port 2.
        if (entry.port == port && currentWnxApi().closeDevice(entry.handle) == 0) continue;
        kept.push_back(entry);
    }
    devices.table.swap(kept);
}

// Counts library devices: two objects sharing one handle count as 1.
size_t CWnxDevice::openDeviceCount() {
    ProcessDevices& devices = processDevices();
    std::lock_guard guard(devices.lock);
    return devices.table.size();
}

void CWnxDevice::log(const std::string& text, QzLogLevels level, int32_t categories) {
    // Without a logger the text is dropped silently, so callers need no check of their own.
    if (logger_) {
        logger_->LogMessage(com::Bstr(text), level, categories, com::Bstr("WnxDevice.cpp"), 0, 0);
    }
}

// Compares the adapter and line settings and leaves out addresses and options. Open uses it to
// tell equal addresses on one link from equal addresses on different adapters.
bool CWnxDevice::isSameLink(const OpenDeviceEntry& e) const {
    const DeviceSettings& s = settings_;
    return s.port == e.port && s.irq == e.irq && s.pcPortAddr == e.pcPortAddr &&
           s.pcMemAddr == e.pcMemAddr && s.dlaType == e.dlaType &&
           s.linkProtocol == e.linkProtocol && s.dlaChannel == e.dlaChannel &&
           s.pcBaud == e.pcBaud && s.dlaBaud == e.dlaBaud;
}

// Stricter than isSameLink: the local address and the options must agree too. Open uses it to
// choose the handle it passes as piggyback.
bool CWnxDevice::isSameLibraryDevice(const OpenDeviceEntry& e) const {
    if (!isSameLink(e) || settings_.localAddress != e.localAddress) return false;
    const wnxDeviceOptions* mine = settings_.options;
    // Without options of its own this object accepts any entry that matches so far; with options,
    // an entry that has none is turned down below.
    if (!mine) return true;
    const wnxDeviceOptions& theirs = e.options;
    if (!e.hasOptions || settings_.dlaType != theirs.dlaType ||
        mine->linkProtocol != theirs.linkProtocol || mine->pcPortAddr != theirs.pcPortAddr ||
        mine->j1939Flags != theirs.j1939Flags) {
        return false;
    }
    // Null pointers compare equal to empty text. The entry's side is read from its own strings,
    // since the pointers inside its option record are cleared when it is stored.
    auto text = [](const char* s) { return std::string_view(s ? s : ""); };
    // Which texts matter depends on the adapter type: an RP1210 adapter needs the same name and
    // protocol string, two others just the same name, and the rest neither.
    switch (mine->dlaType) {
        case WNX_RP1210:
            return text(mine->name) == e.name && text(mine->protocolString) == e.protocolString;
        case WNX_LINK_SIMULATOR:
        case WNX_PEAK:
            return text(mine->name) == e.name;
        default:
            return true;
    }
}

// The hooks capture this, so they must not be used after the device is gone. Open passes them to
// the parser as a temporary.
ParseHooks CWnxDevice::parseHooks() {
    ParseHooks hooks;
    hooks.log = [this](std::string_view line) { log(std::string(line), QzLowLevel, 0x4000); };
    hooks.hasAutoReconnectRegistration = autoReconnect_ != nullptr;
    // A registration that fails is reported and the open goes on: the device keeps the
    // registry and is simply not revived.
    hooks.registerAutoReconnect = [this] {
        CAutoReconnect* registry = CAutoReconnect::GetAutoReconnect();
        // Stored before Register is tried, so that finalRelease unregisters and releases the
        // registry even when the registration throws.
        autoReconnect_ = registry;
        try {
            registry->Register(this);
        } catch (const com::ComError& e) {
            const std::string text = e.description().ansi();
            SendDeviceMessage(MSG_DIAG_AR_REGISTRATION_FAILED, lastStatus_, 1, text.c_str());
            log(text, QzLowLevel, 0x4002);
        } catch (...) {
            SendDeviceMessage(MSG_DIAG_AR_REGISTRATION_FAILED, lastStatus_, 1,
                              "Failed to                      subscribe with AutoReconnect "
                              "due to unknown exception.");
            log("Failed to subscribe with AutoReconnect due to unknown                     "
                "exception.",
                QzLowLevel, 0x4002);
        }
    };
    return hooks;
}

// Parses the configuration, looks for a library device that can be shared, opens one and enters it
// in the process table. The whole run holds lock_, so other members that take it wait until the
// open is over. Failures before the library call leave handle_ and state_ as they were.
HRESULT CWnxDevice::Open(BSTR configuration) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::Open", classInfo.clsid, [&] {
        // Kept so that InternalOpen can repeat the open later with the same text.
        savedConfiguration_ = configuration ? com::bstrToAnsi(configuration) : std::string();
        if (!logger_)
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Failed to create TRACE/DEBUG logger!");
        if (!msgManager_)
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Failed to create Postlet component!");
        logger_->LogTraceMessage(com::Bstr("STDMETHODIMP CWnxDevice::Open(BSTR configuration)"),
                                 com::Bstr("WnxDevice.cpp"), 0, 0);
        // InternalOpen sets state_ to BRASTLE_CLOSE beforehand to get past this test.
        if (state_ == BRASTLE_OPEN)
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "WnxDevice is open already!");

        com::Ptr<IXMLDOMDocument> document;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (SUCCEEDED(com::createInstance(xml::CLSID_DOMDocument, document)) && document) {
            // Synchronous loading, so the document is complete when loadXML returns and its result
            // can be tested at once.
            document->put_async(VARIANT_FALSE);
            document->loadXML(configuration ? configuration : com::Bstr("").get(), &loaded);
        }
        com::Ptr<IXMLDOMElement> root;
        if (loaded == VARIANT_TRUE) document->get_documentElement(root.put());
        // One test covers three failures: no DOM object, text that does not parse, and a document
        // without a root element.
        if (!root) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Failed to load the input XML string into a DOM!");
        }
        // Stays 0, meaning no device to share, unless the table search below finds a match.
        piggyback_ = 0;
        // get_DeviceConfiguration serves its XML from this node, also when a later step of the
        // open fails.
        configurationRoot_ = root;
        ParseDeviceConfiguration(root.get(), settings_, currentWnxApi(), parseHooks());

        // The password is not written to the log.
        char line[512];
        std::snprintf(line, sizeof line,
                      "wnxOpenDevice(m_wnxDevice,port=%d,irq=%u,pcPortAddr=%u,pcMemAddr=%u,dla=%d,"
                      "devProtocol=%d,dlaChannel=%u,pcBaud=%d,dlaBaud=%d,password=******,"
                      "piggyback=%u,localAddress=0x%x,remoteAddress=0x%x,%s)",
                      settings_.port, settings_.irq, settings_.pcPortAddr, settings_.pcMemAddr,
                      settings_.dlaType, settings_.linkProtocol, settings_.dlaChannel,
                      settings_.pcBaud, settings_.dlaBaud, piggyback_, settings_.localAddress,
                      settings_.remoteAddress, settings_.options ? "Value" : "NULL");
        log(line, QzMediumLevel, 0x4000);

        ProcessDevices& devices = processDevices();
        // Saved before the loop below may replace the address, because the table entry records
        // both the address asked for and the one claimed.
        requestedLocalAddress_ = settings_.localAddress;
        {
            // A second object asking for an address already claimed on the same link takes the
            // address the library device claimed.
            std::lock_guard tableGuard(devices.lock);
            for (const OpenDeviceEntry& entry : devices.table) {
                if ((entry.requestedLocalAddress == settings_.localAddress ||
                     entry.localAddress == settings_.localAddress) &&
                    isSameLink(entry)) {
                    // If a first object asked for 0x10 and the library claimed 0x21, its entry
                    // holds both. A second object asking for 0x10 on that link takes 0x21 here,
                    // and so can match the entry in isSameLibraryDevice further down.
                    settings_.localAddress = entry.localAddress;
                    break;
                }
            }
        }
        // Runs between the two table searches with the table unlocked, so other devices can open
        // and close meanwhile.
        if (settings_.probeEnabled) runAddressClaimProbeLocked();
        {
            // A second search under a new lock, now with the adopted address and the options.
            // Entries with handle 0 are skipped because 0 stands for no piggyback device.
            std::lock_guard tableGuard(devices.lock);
            for (const OpenDeviceEntry& entry : devices.table) {
                if (entry.handle != 0 && isSameLibraryDevice(entry)) {
                    piggyback_ = entry.handle;
                    break;
                }
            }
        }
        WnxApi& api = currentWnxApi();
        uint16_t opened = 0;
        // The local address is passed by pointer, so the library can change it. The new handle
        // goes to a local variable first, and handle_ is replaced only after success.
        lastStatus_ = api.openDevice(&opened, settings_.port, settings_.irq, settings_.pcPortAddr,
                                     settings_.pcMemAddr, settings_.dlaType, settings_.linkProtocol,
                                     settings_.dlaChannel, settings_.pcBaud, settings_.dlaBaud,
                                     password_, piggyback_, &settings_.localAddress,
                                     settings_.remoteAddress, settings_.options);
        if (lastStatus_ != 0) {
            SendDeviceMessage(MSG_DIAG_DEVOPENFAIL, lastStatus_, 1, "CWnxDevice::Open()");
            const std::string text =
                format("WnxDevice Open failed, WNX Status = %d,%s", lastStatus_);
            log(text, QzMediumLevel, 2);
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s", text.c_str());
        }
        handle_ = opened;
        state_ = BRASTLE_OPEN;
        if (settings_.desiredOptionWord != 4) {
            api.changeSingleInstOpt(handle_, settings_.desiredOptionWord);
            appliedOptionWord_ = settings_.desiredOptionWord;
            SpoorlogText("Set Optimizations per call to wnxChangeSingleInstOpt() \n");
        }
        lastStatus_ = api.getDeviceInfo(handle_, &info_);
        if (lastStatus_ != 0) return S_OK;
        log("WnxDevice Opened successfully.", QzMediumLevel, 4);
        SendDeviceMessage(MSG_PROG_OPENDEVSUCCESS, lastStatus_, 2, "CWnxDevice::Open()");

        // Held until the method returns, so no other object can share, add or remove an entry
        // between the search and the insertion.
        std::lock_guard tableGuard(devices.lock);
        for (OpenDeviceEntry& entry : devices.table) {
            // Shared only when the library device also runs on the same link: equal addresses
            // on another adapter are another device.
            if (entry.localAddress != info_.localAddress ||
                entry.remoteAddress != info_.remoteAddress || !isSameLink(entry)) {
                continue;
            }
            // The library device just opened duplicates one in the table, so it is closed and the
            // existing handle used instead. useCount rises by one for this object, and
            // InternalClose takes it back.
            api.closeDevice(handle_);
            handle_ = entry.handle;
            ++entry.useCount;
            if (api.getDeviceInfo(handle_, &info_) == 0) {
                setProcess_.CreateMfpSetProcessor(handle_,
                                                  configuration_.as<IQzConfiguration>().get());
                return S_OK;
            }
            break;
        }
        OpenDeviceEntry entry;
        entry.handle = handle_;
        entry.port = settings_.port;
        entry.irq = settings_.irq;
        entry.pcPortAddr = settings_.pcPortAddr;
        entry.pcMemAddr = settings_.pcMemAddr;
        entry.dlaType = settings_.dlaType;
        entry.linkProtocol = settings_.linkProtocol;
        entry.dlaChannel = settings_.dlaChannel;
        entry.pcBaud = settings_.pcBaud;
        entry.dlaBaud = settings_.dlaBaud;
        // Both addresses come from the library's information record and not from the settings,
        // since the library may have claimed another address than the one requested.
        entry.localAddress = info_.localAddress;
        entry.requestedLocalAddress = requestedLocalAddress_;
        entry.remoteAddress = info_.remoteAddress;
        if (settings_.options) {
            // The entry owns copies of the two texts, and the pointers in its copied record are
            // cleared. Otherwise they would point into settings that belong to this object and can
            // change or vanish while the entry lives on.
            entry.hasOptions = true;
            entry.options = *settings_.options;
            entry.name = settings_.options->name ? settings_.options->name : "";
            entry.protocolString =
                settings_.options->protocolString ? settings_.options->protocolString : "";
            entry.options.name = nullptr;
            entry.options.protocolString = nullptr;
        }
        entry.owner = this;
        devices.table.push_back(entry);
        // Set up last, when handle_ has its final value; the shared branch above does the same
        // with the handle it took over.
        setProcess_.CreateMfpSetProcessor(handle_, configuration_.as<IQzConfiguration>().get());
        return S_OK;
    });
}

HRESULT CWnxDevice::Close() {
    // Before the lock: a running revival may be waiting for it, and the abort waits for that.
    if (CAutoReconnect* registry = autoReconnect_) registry->Abort(this);
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::Close", classInfo.clsid, [&] {
        // Any value other than 101 makes GetSessionState fall back to the device's own state.
        sessionState_ = 102;
        if (logger_) {
            logger_->LogTraceMessage(com::Bstr("STDMETHODIMP CWnxDevice::Close()"),
                                     com::Bstr("WnxDevice.cpp"), 0, 0);
        }
        const HRESULT result = InternalClose();
        // Throws on failure, so state_ is not set to BRASTLE_CLOSE and the client can try Close
        // again.
        com::check(result);
        state_ = BRASTLE_CLOSE;
        return result;
    });
}

// Works from the top down: set processors first, then the session, then the library device, so
// that nothing above still uses the handle when it closes. It leaves state_ alone; Close sets that
// after success.
HRESULT CWnxDevice::InternalClose() {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::InternalClose", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::InternalClose()");
        setProcess_.ReleaseSetProcessors();
        // Taken after lock_ and before the table lock. put_Group uses the same lock to keep
        // vornDevice_ from going away.
        std::lock_guard session(sessionLock_);
        if (vornDevice_) {
            log("Calling CWnxDevice::Disconnect from CWnxDevice::InternalClose.", QzLowLevel,
                0x4002);
            InternalDisconnect(-1);
        }
        ProcessDevices& devices = processDevices();
        int32_t remaining = 0;
        // A unique_lock, because it has to be given up before the logging and messages below.
        std::unique_lock tableGuard(devices.lock);
        auto found = devices.table.end();
        for (auto it = devices.table.begin(); it != devices.table.end(); ++it) {
            if (it->handle != handle_) continue;
            found = it;
            // The state test keeps a second Close, such as the one from finalRelease, from
            // counting the same user twice. With useCount 2 the first closer leaves 1 and returns
            // below; the next one brings it to 0 and goes on to close the library device.
            if (state_ != BRASTLE_CLOSE && it->useCount >= 1) remaining = --it->useCount;
            break;
        }
        if (state_ != BRASTLE_OPEN || handle_ == 0) return S_OK;
        if (remaining != 0) return S_OK;
        // Done under the table lock, so an Open on another thread cannot pick this entry while its
        // handle is being closed.
        lastStatus_ = currentWnxApi().closeDevice(handle_);
        // After a failed close the entry stays, so a later attempt still finds it. The iterator is
        // valid because the table has been locked since the search.
        if (lastStatus_ == 0 && found != devices.table.end()) devices.table.erase(found);
        tableGuard.unlock();
        char line[160];
        std::snprintf(line, sizeof line,
                      "CWnxDevice::InternalClose after wnxCloseDevice, WNX status = %d, device "
                      "handle = %u",
                      lastStatus_, handle_);
        SpoorlogText(line);
        const HRESULT result = wnxStatusRecord(lastStatus_).result;
        if (lastStatus_ != 0) {
            SendDeviceMessage(MSG_DIAG_CONNECTCLOSED, lastStatus_, 1,
                              "CWnxDevice::InternalClose()");
            const std::string text =
                format("WnxDevice Close failed, WNX Status = %d, %s", lastStatus_);
            log(text, QzLowLevel, 0x4002);
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s", text.c_str());
        }
        log("WnxDevice Closed", QzMediumLevel, 0x4000);
        SendDeviceMessage(MSG_PROG_CLOSEDEVSUCCESS, lastStatus_, 2, "CWnxDevice::InternalClose()");
        // With handle_ at 0 another InternalClose stops at the handle test and does not close
        // twice.
        handle_ = 0;
        return result;
    });
}

// Kind 1 sends an error, 3 a warning and 2 a progress message; any other kind is logged and raised
// as an internal error. Without a message manager the result is a plain E_FAIL, whereas a failure
// while building or sending raises, so callers that must go on need a guard around them.
HRESULT CWnxDevice::SendDeviceMessage(int32_t identifier, int32_t status, int32_t kind,
                                      const char* function) {
    if (!msgManager_) return E_FAIL;
    com::Ptr<IQzMsgFactory> factory = msgManager_.as<IQzMsgFactory>();
    if (kind == 1 || kind == 3) {
        try {
            char text[512];
            std::snprintf(text, sizeof text, "WNX status = %d, %s", status,
                          wnxStatusRecord(status).text);
            com::Ptr<IQzMsgParams> parameters;
            com::check(com::createInstance("Halvard.MsgParams", parameters));
            com::check(parameters->AddParameter(com::Bstr("WNX_Status"),
                                                com::Variant(std::to_string(status)).get()));
            com::Ptr<IQzDiagnosticMsg> diagnostic;
            // Thrown inside the try block, so a missing factory ends in the same error as any
            // other sending failure.
            if (!factory) throw com::ComError(E_POINTER);
            com::check(factory->CreateDiagnosticMsg(
                identifier, group_, 2, MSGREQ_ANYREQUEST, com::Bstr(text),
                com::Bstr("WnxDevice.cpp"), __LINE__, com::Bstr(function),
                kind == 1 ? MSGSEV_ERROR : MSGSEV_WARNING, diagnostic.put()));
            com::Ptr<IQzMsg> message = diagnostic.as<IQzMsg>();
            com::check(message->put_Synchronous(0));
            com::check(diagnostic->put_Time(com::dateFromUtcEpochMs(base::clock().utcEpochMs())));
            com::check(message->put_Parameters(parameters.get()));
            com::check(msgManager_->ProcessMessage(message.get()));
        } catch (...) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "Fail to send diagnostic message.");
        }
        return S_OK;
    }
    if (kind == 2) {
        try {
            com::Ptr<IQzProgressMsg> progress;
            if (!factory) throw com::ComError(E_POINTER);
            com::check(
                factory->CreateProgressMsg(identifier, group_, 2, MSGPROG_MAJOR, progress.put()));
            com::Ptr<IQzMsg> message = progress.as<IQzMsg>();
            com::check(message->put_Synchronous(0));
            // Three identifiers have a text; for any other the pointer is null and the message
            // goes out without one.
            const char* text = identifier == MSG_PROG_OPENDEVSUCCESS
                                   ? "The request to open the device completed successfully"
                               : identifier == MSG_PROG_CLOSEDEVSUCCESS
                                   ? "The request to close the device completed successfully"
                               : identifier == MSG_PROG_EXECCOMMRESP ? "Execute command"
                                                                     : nullptr;
            if (text) com::check(message->put_ProgrammerText(com::Bstr(text)));
            com::check(msgManager_->ProcessMessage(message.get()));
        } catch (...) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "Fail to send progress message.");
        }
        return S_OK;
    }
    log("Tried to send a message of an unknown type.", QzMediumLevel, 0x4000);
    kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "Internal error encountered.");
}

// Passes the word to the library at once for the current handle and keeps it in settings_.
void CWnxDevice::TakeOptionWord(uint32_t word) {
    std::lock_guard guard(lock_);
    settings_.desiredOptionWord = word;
    currentWnxApi().changeSingleInstOpt(handle_, word);
}

// State 101 takes precedence over the device state. Otherwise BRASTLE_PROCESSING is reported as
// BRASTLE_OPEN, so callers see a busy device as open. No lock is taken, so a caller is not held up
// by a running Open.
int32_t CWnxDevice::GetSessionState() {
    if (sessionState_ == 101) return 101;
    // Read once into a local, because state_ could change between the comparison and the return.
    const tagDeviceStateEnum state = state_;
    return state == BRASTLE_PROCESSING ? BRASTLE_OPEN : state;
}

HRESULT CWnxDevice::InternalOpen() {
    // Both before the lock, so that Open does not refuse the device and a Close that comes
    // first makes this attempt give up.
    state_ = BRASTLE_CLOSE;
    userStop_ = false;
    std::lock_guard guard(lock_);
    if (userStop_) return S_OK;
    // A separate copy, because Open assigns savedConfiguration_ from its argument.
    const com::Bstr configuration(savedConfiguration_);
    // Open takes lock_ again on this thread, so lock_ has to be recursive.
    return Open(configuration);
}

// Waits for lock_, so during an Open or Close on another thread it returns the state after that
// call.
HRESULT CWnxDevice::get_State(tagDeviceStateEnum* state) {
    return kernel::guardMethod("CWnxDevice::get_State", classInfo.clsid, [&] {
        std::lock_guard guard(lock_);
        trace("STDMETHODIMP CWnxDevice::get_State(DeviceStateEnum * pVal)");
        requireOut(state);
        *state = state_;
        return S_OK;
    });
}

HRESULT CWnxDevice::get_Password(BSTR* password) {
    return kernel::guardMethod("CWnxDevice::get_Password", classInfo.clsid, [&] {
        std::lock_guard guard(lock_);
        trace("STDMETHODIMP CWnxDevice::get_Password(BSTR * pVal)");
        requireOut(password);
        // The result has six characters whatever the password's length; unused places are zero
        // characters, so its length comes from SysStringLen and not from a search for the
        // terminator.
        std::u16string text(kPasswordLength, u'\0');
        for (size_t i = 0; i < kPasswordLength; ++i) {
            // The step through uint8_t prevents sign extension: where char is signed, the byte
            // 0xE9 would otherwise become 0xFFE9 instead of 0x00E9.
            text[i] = static_cast<char16_t>(static_cast<uint8_t>(password_[i]));
        }
        *password = com::Bstr(text).detach();
        return S_OK;
    });
}

// The low 8 bits of the first six characters; the rest of the six become 0. Used at the next
// open.
HRESULT CWnxDevice::put_Password(BSTR password) {
    return kernel::guardMethod("CWnxDevice::put_Password", classInfo.clsid, [&] {
        std::lock_guard guard(lock_);
        trace("STDMETHODIMP CWnxDevice::put_Password(BSTR newVal)");
        const uint32_t length = password ? SysStringLen(password) : 0;
        for (size_t i = 0; i < kPasswordLength; ++i) {
            // A null or short string fills the rest with zeros, and characters past the sixth are
            // ignored. Higher bits are dropped, so U+0141 is stored as 0x41.
            password_[i] = i < length ? static_cast<char>(password[i] & 0xFF) : '\0';
        }
        return S_OK;
    });
}

HRESULT CWnxDevice::get_DeviceConfiguration(BSTR* configuration) {
    return kernel::guardMethod("CWnxDevice::get_DeviceConfiguration", classInfo.clsid, [&] {
        std::lock_guard guard(lock_);
        trace("STDMETHODIMP CWnxDevice::get_DeviceConfiguration(BSTR * pVal)");
        requireOut(configuration);
        // No configuration has been loaded into the DOM yet. Closing does not clear the node, so
        // the last configuration can still be read afterwards.
        if (!configurationRoot_) {
            kernel::raiseError(E_POINTER, iidOf<IQzWnxDevice>(), "The pointer supplied was empty.");
        }
        return configurationRoot_->get_xml(configuration);
    });
}

void CWnxDevice::trace(const char* signature) {
    if (logger_) logger_->LogTraceMessage(com::Bstr(signature), com::Bstr("WnxDevice.cpp"), 0, 0);
}

// Raises instead of returning a code, so it belongs inside a guardMethod body.
void CWnxDevice::requireOut(const void* pointer) {
    if (!pointer) {
        kernel::raiseError(E_POINTER, iidOf<IQzWnxDevice>(),
                           "The pointer supplied for the return value was empty.");
    }
}

// Returns E_POINTER directly, without the error report that the guarded getters make.
HRESULT CWnxDevice::get_Group(int32_t* group) {
    if (!group) return E_POINTER;
    *group = group_;
    return S_OK;
}

// A connected session's layers take the new group too. The session lock only keeps the
// session device from going with a Disconnect on another thread meanwhile.
HRESULT CWnxDevice::put_Group(int32_t group) {
    // Messages sent later by SendDeviceMessage carry this group.
    group_ = group;
    setProcess_.SetGroup(group);
    std::lock_guard session(sessionLock_);
    if (vornDevice_) vornDevice_->SetGroup(group);
    return S_OK;
}

// A fresh information record of the device as XML.
HRESULT CWnxDevice::get_DeviceInfo(BSTR* information) {
    return kernel::guardMethod("CWnxDevice::get_DeviceInfo", classInfo.clsid, [&] {
        std::lock_guard guard(lock_);
        trace("STDMETHODIMP CWnxDevice::get_DeviceInfo(BSTR * pVal)");
        requireOut(information);
        WnxApi& api = currentWnxApi();
        // Refreshes info_ for the whole object, not just for this call.
        lastStatus_ = api.getDeviceInfo(handle_, &info_);
        if (lastStatus_ != 0) {
            SendDeviceMessage(MSG_DIAG_OTHERERROR, lastStatus_, 1, "CWnxDevice::get_DeviceInfo()");
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "get_XMLDeviceInfo failed.");
        }
        const HRESULT built = buildDeviceInfoLocked();
        if (FAILED(built)) {
            kernel::raiseError(E_POINTER, iidOf<IQzWnxDevice>(),
                               "Failed to getDevice Information.");
        }
        // Built in a local string and detached at the end, so the out parameter is written on
        // success alone; the caller then owns the string.
        com::Bstr text("");
        if (deviceInfoNode_) deviceInfoNode_->get_xml(text.out());
        *information = text.detach();
        return built;
    });
}

// The caller must hold lock_, because info_, settings_ and deviceInfoNode_ are used here without
// locking.
HRESULT CWnxDevice::buildDeviceInfoLocked() {
    // The option record last handed to the library, or the one it would have made itself.
    wnxDeviceOptions options{};
    if (settings_.options) {
        options = *settings_.options;
    } else {
        currentWnxApi().setDefaultDeviceOptions(info_.linkProtocol, info_.dlaType, &options);
    }
    // With the probe off, the XML is built without a list of detected modules; with it on, the
    // list is passed as the local copy taken below.
    if (!settings_.probeEnabled) return BuildDeviceInfoXml(info_, options, deviceInfoNode_);
    const std::vector<vRemoteDevices> claimed = detected_modules::snapshot();
    return BuildDeviceInfoXml(info_, options, deviceInfoNode_, &claimed);
}

}  // namespace brastle
