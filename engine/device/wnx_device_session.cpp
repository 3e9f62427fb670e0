// CWnxDevice's secured session: IQzVornSession, IQzVornSession2, the Vorn request branch of
// Process and the internal connect and disconnect that automatic reconnection drives.
#include <cstdio>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "not_connected.h"
#include "session/session_context.h"
#include "wnx_device.h"

namespace brastle {
namespace {

// The values of sessionState_. A successful connect sets the first and a disconnect asked for by
// the user sets the second; OnSessionFailure decides by them whether a failure is worth reporting.
constexpr int32_t kSessionConnected = 101;
constexpr int32_t kNoSession = 102;

template <class I>
[[noreturn]] void fail(const char* text) {
    kernel::raiseError(E_FAIL, iidOf<I>(), "%s", text);
}

}  // namespace

// Silent once the user has asked to disconnect, because Disconnect leaves the connected state
// before it starts closing. A failure during such a close therefore posts no connection-lost
// notice.
void CWnxDevice::OnSessionFailure() {
    if (sessionState_ == kSessionConnected) NotifyConnectionFailure();
}

// Common path of both Connect overloads and InternalConnect. The caller holds lock_; sessionLock_
// is taken here, always second. InternalConnect already holds sessionLock_ when it calls this, so
// that lock has to allow re-entry by the same thread.
void CWnxDevice::connectLocked(IQzDictionary* toolContext, BSTR configuration) {
    if (state_ == BRASTLE_CLOSE || state_ == BRASTLE_UNINITIALIZE || handle_ == 0)
        fail<IQzVornSession>("Failed to connect. WnxDevice is not open.");
    std::lock_guard session(sessionLock_);
    // A session device is made only if none is left. It is bound to the current handle_ and remote
    // address, so it must not outlive them; a failed connect and every disconnect discard it.
    if (!vornDevice_) {
        vornDevice_ = std::make_unique<VornDevice>(handle_);
        vornDevice_->SetGroup(group_);
        vornDevice_->setDeviceAddress(info_.remoteAddress);
        vornDevice_->setDeviceListener(this);
    }
    if (sessionOpen_)
        fail<IQzVornSession>("Cannot connect.  WnxDevice already has an open session.");
    // Saved before the attempt, so InternalConnect can repeat it with the same context and
    // configuration. They remain saved after a failure and after a disconnect.
    savedToolContext_ = toolContext;
    savedSessionConfiguration_ = com::bstrToAnsi(configuration);
    try {
        vornDevice_->Connect(toolContext, savedSessionConfiguration_);
    } catch (const com::ComError& e) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Caught exception in CWnxDevice::Connect, failed to connect: %s",
                      e.description().ansi().c_str());
        SpoorlogText(text);
        vornDevice_.reset();
        throw;
    }
    // The set processor receives a bare pointer to the session device, so it has to be released
    // before vornDevice_ is reset. InternalDisconnect keeps that order.
    setProcess_.CreateVornSetProcessor(vornDevice_.get());
    sessionOpen_ = true;
    sessionState_ = kSessionConnected;
}

HRESULT CWnxDevice::Connect(IQzDictionary* toolContext, BSTR configuration) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::Connect", classInfo.clsid, [&] {
        trace(
            "STDMETHODIMP CWnxDevice::Connect(IQzDictionary * ToolContext, BSTR xmlConfiguration)");
        connectLocked(toolContext, configuration);
        return S_OK;
    });
}

// Takes the tool context as text, decodes it into a new dictionary and then follows the same path
// as the other overload. Both strings must be non-null here.
HRESULT CWnxDevice::Connect(BSTR toolContext, BSTR configuration) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::Connect", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::Connect(BSTR ToolContext, BSTR xmlConfiguration)");
        if (!toolContext || !configuration)
            fail<IQzVornSession2>("Failed to Connect. Null Pointer.");
        com::Ptr<IQzDictionary> dictionary;
        const HRESULT hr = com::createInstance("Halvard.Dictionary", dictionary);
        // A creation that reports success but yields no object is turned into E_FAIL, so the raise
        // never carries a success code.
        if (FAILED(hr) || !dictionary)
            kernel::raiseError(FAILED(hr) ? hr : E_FAIL, iidOf<IQzVornSession2>(),
                               "Failed to create a dictionary.");
        SessionContext coder;
        coder.Decode(toolContext, dictionary.get());
        connectLocked(dictionary.get(), configuration);
        return S_OK;
    });
}

HRESULT CWnxDevice::Disconnect() {
    return kernel::guardMethod("CWnxDevice::Disconnect", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::Disconnect()");
        // -1 is VARIANT_TRUE, so the plain form asks for the close to be sent. The cast matches
        // the parameter type of the overload below.
        const HRESULT hr = Disconnect(static_cast<int16_t>(-1));
        if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzVornSession>(), "Failed to disconnect.");
        return S_OK;
    });
}

// The user's disconnect. It takes no lock itself: the two flags have to be set before
// InternalDisconnect waits for lock_, so that a reconnection waiting for the same lock finds
// userStop_ set and gives up.
HRESULT CWnxDevice::Disconnect(int16_t sendClose) {
    return kernel::guardMethod("CWnxDevice::Disconnect", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::Disconnect(VARIANT_BOOL sendClose)");
        sessionState_ = kNoSession;
        userStop_ = true;
        const HRESULT hr = InternalDisconnect(sendClose);
        if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzVornSession2>(), "Failed to disconnect.");
        return S_OK;
    });
}

// Closes the session without marking it as the user's wish: sessionState_ and userStop_ stay as
// they are. With no session device there is nothing to do and the call succeeds.
HRESULT CWnxDevice::InternalDisconnect(int16_t sendClose) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::InternalDisconnect", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::InternalDisconnect()");
        std::lock_guard session(sessionLock_);
        if (!vornDevice_) return S_OK;
        HRESULT result = S_OK;
        try {
            // A failed HRESULT is returned only after the cleanup below. An exception is reported
            // as a device message and a log entry and then dropped, leaving result at S_OK. Either
            // way the session is gone locally, even if the module could not be reached.
            result = vornDevice_->Disconnect(sendClose);
        } catch (const com::ComError& e) {
            const std::string text = e.description().ansi();
            SendDeviceMessage(MSG_DIAG_CONNECTCLOSED, lastStatus_, 1, text.c_str());
            log(text, QzLowLevel, 0x4002);
        } catch (...) {
            const char* text =
                "Unknown exception caught trying to disconnect the module. Unable to communicate. "
                "Session closed.";
            SendDeviceMessage(MSG_DIAG_CONNECTCLOSED, lastStatus_, 1, text);
            log(text, QzLowLevel, 0x4002);
        }
        // Released first, because it still points at the session device that is destroyed two
        // lines further down.
        setProcess_.ReleaseVornSetProcessor();
        sessionOpen_ = false;
        vornDevice_.reset();
        return result;
    });
}

// Repeats the last connect with the saved context and configuration. It returns kNotConnected if
// the user disconnected while it was waiting for the locks.
HRESULT CWnxDevice::InternalConnect() {
    // Cleared before the locks are taken and tested after. If Process holds lock_ and Disconnect
    // is called meanwhile, the flag goes false, then true, and the test below stops the
    // reconnection. Clearing it after locking would wipe out that request.
    userStop_ = false;
    std::lock_guard guard(lock_);
    std::lock_guard session(sessionLock_);
    if (userStop_) return kNotConnected;
    return kernel::guardMethod("CWnxDevice::InternalConnect", classInfo.clsid, [&] {
        connectLocked(savedToolContext_.get(), com::Bstr(savedSessionConfiguration_));
        return S_OK;
    });
}

// The caller holds lock_. Both a session device and an open session are required; otherwise
// kNotConnected is raised, which lets a caller tell a missing session from a failed request.
void CWnxDevice::processVornLocked(IQzRequest* request) {
    std::lock_guard session(sessionLock_);
    if (!vornDevice_ || !sessionOpen_) {
        log("VornDevice does not exist. There is no Session Open!", QzMediumLevel, 2);
        kernel::raiseError(kNotConnected, iidOf<IQzWnxDevice>(), "Vorn Device not connected.");
    }
    com::Ptr<IQzVornRequest> vorn = com::Ptr<IQzRequest>(request).as<IQzVornRequest>();
    if (!vorn) {
        log("Failed to cast the request to Vorn request.", QzMediumLevel, 2);
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                           "Failed to cast the request to Vorn request.");
    }
    // Starts with the current status, so lastStatus_ stays unchanged if the session device does
    // not write one. It is stored before the result is tested, so a failure's status is kept too.
    int32_t status = lastStatus_;
    const HRESULT hr = vornDevice_->Process(vorn.get(), &status);
    lastStatus_ = status;
    if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzWnxDevice>(), "The Vorn request failed.");
}

// ---- the properties ---------------------------------------------------------------------------

HRESULT CWnxDevice::get_ToolContext(IQzDictionary** context) {
    // The property getters share one pattern: lock_, a check of the out pointer, then sessionLock_
    // and a check for a session device. Taking the locks in this order throughout keeps two
    // threads from blocking each other. They test only for the device and not sessionOpen_.
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::get_ToolContext", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::get_ToolContext(IQzDictionary ** pVal)");
        if (!context) fail<IQzVornSession>("Failed to get_ToolContext(). null pointer.");
        std::lock_guard session(sessionLock_);
        if (!vornDevice_) fail<IQzVornSession>("Failed to get_ToolContext(). no Vorn Device.");
        return vornDevice_->getToolContext(context);
    });
}

HRESULT CWnxDevice::get_RemoteContext(IQzDictionary** context) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::get_RemoteContext", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::get_RemoteContext(IQzDictionary ** pVal)");
        if (!context) fail<IQzVornSession>("Failed to get_RemoteContext(). null pointer.");
        std::lock_guard session(sessionLock_);
        if (!vornDevice_) fail<IQzVornSession>("Failed to get_RemoteContext(). no Vorn Device.");
        return vornDevice_->getRemoteContext(context);
    });
}

HRESULT CWnxDevice::get_configuration(BSTR* configuration) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::get_configuration", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::get_configuration(BSTR * pVal)");
        if (!configuration) fail<IQzVornSession>("Failed to get_Configuration(). null pointer.");
        std::lock_guard session(sessionLock_);
        if (!vornDevice_) fail<IQzVornSession>("Failed to get_Configuration(). no Vorn Device.");
        // Collected as a narrow string and converted; the caller receives a BSTR of its own to
        // free.
        std::string text;
        vornDevice_->getConfiguration(&text);
        *configuration = com::Bstr(text).detach();
        return S_OK;
    });
}

HRESULT CWnxDevice::get_MaximumSendLength(int32_t* length) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::get_MaximumSendLength", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::get_MaximumSendLength(long * pVal)");
        if (!length) fail<IQzVornSession>("Failed to get_MaximumSendLength(). null pointer.");
        std::lock_guard session(sessionLock_);
        if (!vornDevice_)
            fail<IQzVornSession>("Failed to get_MaximumSendLength(). no Vorn Device.");
        return vornDevice_->getMaximumSendLength(length);
    });
}

// Text form of the getter above: the dictionary is fetched and encoded by SessionContext, the
// counterpart of the Decode used by the text form of Connect.
HRESULT CWnxDevice::get_ToolContext(BSTR* context) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::get_ToolContext", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::get_ToolContext(BSTR * pVal)");
        if (!context) fail<IQzVornSession2>("Failed to get_ToolContext(). Null Pointer.");
        std::lock_guard session(sessionLock_);
        if (!vornDevice_) fail<IQzVornSession2>("Failed to get_ToolContext(). No Vorn Device.");
        com::Ptr<IQzDictionary> dictionary;
        vornDevice_->getToolContext(dictionary.put());
        com::Bstr text;
        SessionContext().Encode(dictionary.get(), text);
        *context = text.detach();
        return S_OK;
    });
}

HRESULT CWnxDevice::get_RemoteContext(BSTR* context) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::get_RemoteContext", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::get_RemoteContext(BSTR * pVal)");
        if (!context) fail<IQzVornSession2>("Failed to get_RemoteContext(). Null Pointer.");
        std::lock_guard session(sessionLock_);
        if (!vornDevice_) fail<IQzVornSession2>("Failed to get_RemoteContext(). No Vorn Device.");
        com::Ptr<IQzDictionary> dictionary;
        // A failed HRESULT is raised here, before anything is encoded, and *context is then left
        // unwritten.
        com::check(vornDevice_->getRemoteContext(dictionary.put()));
        com::Bstr text;
        SessionContext().Encode(dictionary.get(), text);
        *context = text.detach();
        return S_OK;
    });
}

// Gives the caller a separate device opened with this one's saved configuration. The session on it
// is not connected yet: the caller still has to call Connect. This device's own session is not
// touched.
HRESULT CWnxDevice::CreateNewSession(IQzVornSession** session) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::CreateNewSession", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::CreateNewSession(IQzVornSession ** newSession)");
        if (!session) fail<IQzVornSession>("Failed to create new session. null pointer.");
        // The same class in this module: the new device shares this one's library.
        com::Ptr<IQzWnxDevice> device;
        // Whatever the creation throws is swallowed so that it ends in the null check below and is
        // reported against IQzVornSession.
        try {
            device = com::make<CWnxDevice>().as<IQzWnxDevice>();
        } catch (...) {
        }
        if (!device) fail<IQzVornSession>("Failed to create new session. out of memory.");
        if (FAILED(device->Open(com::Bstr(savedConfiguration_))))
            fail<IQzVornSession>("Failed to create new session. out of memory.");
        // The new reference is passed to the caller with detach, while the local device pointer
        // lets go of its own at the end. The new device then lives as long as the caller holds the
        // session.
        com::Ptr<IQzVornSession> created = device.as<IQzVornSession>();
        *session = created.detach();
        return S_OK;
    });
}

// Wraps the other overload and converts its result. It takes no lock of its own, since the
// overload locks for itself.
HRESULT CWnxDevice::CreateNewSession(IQzVornSession2** session) {
    return kernel::guardMethod("CWnxDevice::CreateNewSession", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::CreateNewSession(IQzVornSession2 ** newSession)");
        if (!session) {
            fail<IQzVornSession2>(
                "Failed to CreateNewSession(IQzVornSession2 ** newSession). Null Pointer.");
        }
        com::Ptr<IQzVornSession> created;
        // An error from the inner call comes back as an HRESULT and is raised again here, so
        // *session is written only after a session has been created.
        com::check(CreateNewSession(created.put()));
        *session = created.as<IQzVornSession2>().detach();
        return S_OK;
    });
}

}  // namespace brastle
