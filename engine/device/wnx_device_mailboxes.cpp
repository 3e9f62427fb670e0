// CWnxDevice's mailbox manager: attaching the device to its link without a library device, the
// receive and transmit mailboxes on that link, and the link's addresses and information.
#include <cstdio>
#include <cstring>

#include "com/activation.h"
#include "com/bstr.h"
#include "device_configuration.h"
#include "kernel/error_report.h"
#include "device/link_api.h"
#include "receive_mailbox.h"
#include "transmit_mailbox.h"
#include "wnx_device.h"
#include "wnx_status_table.h"
#include "xml/classes.h"

namespace brastle {
namespace {

// The status the mailbox manager reports for a link that is not attached.
constexpr int32_t kNotAttachedStatus = 58;
// The J1939 source address a probe's link uses, and the one forced for a configuration that
// brings its own options.
constexpr uint8_t kNullAddress = 0xFE;
constexpr uint8_t kOptionsAddress = 0xF9;

// The status table supplies both the HRESULT and the text, so a caller sees the library's own
// wording. The text goes through "%s", so a percent sign in it is printed and not taken as a
// format. The noreturn promise holds only as long as raiseError throws.
[[noreturn]] void raiseStatus(int32_t status) {
    const WnxStatusRecord& record = wnxStatusRecord(status);
    kernel::raiseError(record.result, iidOf<IQzMailboxManager>(), "%s", record.text);
}

// Lower-case hex, padded to two digits: 0xF9 gives "f9" and 0 gives "00". A uint8_t never needs
// more than two digits, so the four-byte buffer has room for them and the terminator.
std::string twoDigits(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

}  // namespace

// Parses the configuration into settings_, settles the option record, connects the link and only
// then marks the device open. A raise at any step leaves info_.linkHandle and state_ as they were,
// but settings_ may already hold the new configuration, which is why the address-claim probe saves
// and restores the option record around this call.
HRESULT CWnxDevice::latOpen(BSTR latConfiguration) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::latOpen", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::latOpen(BSTR latConfiguration)");
        if (!logger_) {
            kernel::raiseError(E_FAIL, iidOf<IQzMailboxManager>(),
                               "Failed to create TRACE/DEBUG logger!");
        }
        if (!msgManager_) {
            kernel::raiseError(E_FAIL, iidOf<IQzMailboxManager>(),
                               "Failed to create Postlet component!");
        }
        // A second call while attached returns before the parse, so settings_ keeps describing the
        // link that is in use. The configuration passed to such a call is ignored.
        if (state_ == BRASTLE_OPEN) return S_OK;

        com::Ptr<IXMLDOMDocument> document;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (SUCCEEDED(com::createInstance(xml::CLSID_DOMDocument, document)) && document) {
            document->put_async(VARIANT_FALSE);
            // The result of loadXML is judged by the loaded flag alone. The flag starts as
            // VARIANT_FALSE, so a document that could not be created and a text that did not parse
            // both leave root null and end in the same error below.
            document->loadXML(latConfiguration ? latConfiguration : com::Bstr("").get(), &loaded);
        }
        com::Ptr<IXMLDOMElement> root;
        if (loaded == VARIANT_TRUE) document->get_documentElement(root.put());
        if (!root) {
            kernel::raiseError(E_FAIL, iidOf<IQzMailboxManager>(),
                               "Failed to load the input XML string into a DOM!");
        }
        ParseDeviceConfiguration(root.get(), settings_, currentWnxApi(), parseHooks());

        // Without options from the configuration the device's own record is used with the
        // configured address. The flag is OR-ed in so that bits already set survive: 4 becomes 5.
        // With options present only the address in the record is replaced. The probe check below
        // dereferences settings_.options, so attachRecord has to leave it set.
        if (!settings_.options) {
            settings_.attachRecord();
            settings_.record.optionFlags |= 1;
            settings_.record.localAddress = settings_.localAddress;
        } else {
            settings_.record.localAddress = kOptionsAddress;
        }
        // Must come after the choice above, because it overrides whichever address was stored
        // there. A probe's link therefore uses 0xFE even when the configuration names another
        // address.
        if (probeMarker_ == 2) settings_.options->localAddress = kNullAddress;

        wnxDlaInfo adapterInfo{};
        LAT_HANDLE link = 0;
        // The status is stored in lastStatus_ before it is tested, so it outlives the raise. The
        // probe depends on this: it reads lastStatus_ after its own open to learn whether the
        // attach worked.
        lastStatus_ = currentLinkApi().latConnect(
            &link, settings_.port, settings_.irq, settings_.dlaType, settings_.dlaChannel,
            settings_.linkProtocol, settings_.dlaBaud, settings_.pcBaud, settings_.options,
            &adapterInfo);
        if (lastStatus_ != 0) raiseStatus(lastStatus_);
        info_.linkHandle = link;
        // Only a probe's link is published. 0xFFFFFFFF means no link, the same value the probe
        // writes back when it is done.
        publishedLink_ = probeMarker_ == 2 ? link : 0xFFFFFFFF;
        state_ = BRASTLE_OPEN;
        return S_OK;
    });
}

// Closing a device that is not in BRASTLE_OPEN succeeds and does nothing. When the disconnect
// fails the state stays BRASTLE_OPEN, so the call can be repeated, and lastStatus_ keeps the
// link's code, since the error raised carries only a general text.
HRESULT CWnxDevice::latClose() {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::latClose", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::latClose()");
        if (state_ != BRASTLE_OPEN) return S_OK;
        lastStatus_ = currentLinkApi().latDisconnect(info_.linkHandle);
        if (lastStatus_ != 0) {
            kernel::raiseError(E_FAIL, iidOf<IQzMailboxManager>(),
                               "Failed to complete latDisconnect!");
        }
        state_ = BRASTLE_CLOSE;
        return S_OK;
    });
}

// The caller holds lock_. Only BRASTLE_OPEN passes, so a device in BRASTLE_PROCESSING is refused
// as well. The failure is sent as a device message and logged before the raise, and lastStatus_ is
// left untouched.
void CWnxDevice::requireAttachedLocked(const char* function, const char* logText) {
    if (state_ == BRASTLE_OPEN) return;
    SendDeviceMessage(MSG_DIAG_RECMESSAGEFAIL, kNotAttachedStatus, 1, function);
    log(logText, QzMediumLevel, 2);
    kernel::raiseError(E_FAIL, iidOf<IQzMailboxManager>(), "WnxDevice is not open.");
}

// Shared body of the two create methods: Mailbox is the class to make, and Interface is deduced
// from the out pointer. The caller holds lock_ and supplies the texts, so each failing step is
// reported in its own words.
template <class Mailbox, class Interface>
HRESULT CWnxDevice::createMailboxLocked(Interface** out, const char* function,
                                        const char* logText, const char* createText,
                                        const char* mailboxText, const char* interfaceText,
                                        int32_t timeStamps) {
    // Checked before anything is made: nothing could be handed out.
    if (!out) {
        kernel::raiseError(E_POINTER, iidOf<IQzMailboxManager>(),
                           "The pointer supplied for the return value was empty.");
    }
    *out = nullptr;
    requireAttachedLocked(function, logText);
    // This local reference is dropped on every way out. After a failure that releases the new
    // mailbox; after success the reference taken by QueryInterface remains, and the caller has to
    // release it.
    com::Ptr<Mailbox> mailbox;
    HRESULT hr = com::create(mailbox);
    if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzMailboxManager>(), "%s", createText);
    // Only the branch that fits Mailbox is instantiated, so neither class needs the other's create
    // method. timeStamps is used for receiving alone, which is why the transmit caller passes 0.
    if constexpr (std::is_same_v<Mailbox, CReceiveMailbox>) {
        hr = mailbox->createRMB(info_.linkHandle, timeStamps);
    } else {
        hr = mailbox->createTMB(info_.linkHandle);
    }
    if (FAILED(hr)) kernel::raiseError(hr, iidOf<IQzMailboxManager>(), "%s", mailboxText);
    if (FAILED(mailbox->QueryInterface(iidOf<Interface>(), reinterpret_cast<void**>(out)))) {
        kernel::raiseError(E_NOINTERFACE, iidOf<IQzMailboxManager>(), "%s", interfaceText);
    }
    // Returns the success code of createRMB or createTMB, not a fixed S_OK.
    return hr;
}

HRESULT CWnxDevice::createReceiveMailbox(int32_t bEnableTimeStamp, IQzReceiveMailbox** rMailbox) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::createReceiveMailbox", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::createReceiveMailbox(long bEnableTimeStamp, "
              "IQzReceiveMailbox * * rMailbox)");
        return createMailboxLocked<CReceiveMailbox>(
            rMailbox, "CWnxDevice::createReceiveMailbox()",
            "Brastle not in BRASTLE_OPEN state. Cannot create receive mailbox.",
            "Failed to create instance of ReceiveMailbox.", "Failed to create receive mailbox.",
            "QueryInterface( IID_IQzReceiveMailbox ) failed", bEnableTimeStamp);
    });
}

HRESULT CWnxDevice::createTransmitMailbox(IQzTransmitMailbox** tMailbox) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::createTransmitMailbox", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::createTransmitMailbox(IQzTransmitMailbox * * tMailbox)");
        return createMailboxLocked<CTransmitMailbox>(
            tMailbox, "CWnxDevice::createTransmitMailbox()",
            "Brastle not in BRASTLE_OPEN state. Cannot create transmit mailbox.",
            "Failed to create instance of TransmitMailbox.", "Failed to create tranmit mailbox.",
            "QueryInterface( IQzTransmitMailbox ) failed", 0);
    });
}

// The three outputs are written only after the link call has succeeded. Both strings are handed
// over with detach, so the caller has to free them.
HRESULT CWnxDevice::latAddress(BSTR* localAddress, BSTR* remoteAddress,
                               uint32_t* localAddressTag) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::latAddress", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::latAddress(BSTR * localAddress, BSTR * remoteAddress, "
              "unsigned long * localAddressTag)");
        // The attachment is checked before the pointers, so a call with null pointers on a closed
        // device gets the not-open error and its device message.
        requireAttachedLocked("CWnxDevice::latAddress()",
                              "Brastle not in BRASTLE_OPEN state. Cannot get the lat address.");
        if (!localAddress || !remoteAddress || !localAddressTag) {
            kernel::raiseError(E_INVALIDARG, iidOf<IQzMailboxManager>(),
                               "The pointer supplied for the return value was empty.");
        }
        uint8_t local = 0;
        uint8_t remote = 0;
        // The link call fills this too, but it is not passed on to the caller.
        uint16_t owned = 1;
        uint32_t tag = 0;
        lastStatus_ = currentLinkApi().latGetAddress(info_.linkHandle, &local, &remote, &owned,
                                                     &tag);
        if (lastStatus_ != 0) raiseStatus(lastStatus_);
        *localAddress = com::Bstr(twoDigits(local)).detach();
        *remoteAddress = com::Bstr(twoDigits(remote)).detach();
        *localAddressTag = tag;
        // lastStatus_ is 0 here, so this is the HRESULT the table pairs with success.
        return wnxStatusRecord(lastStatus_).result;
    });
}

HRESULT CWnxDevice::get_latInfo(BSTR* latInfo) {
    std::lock_guard guard(lock_);
    return kernel::guardMethod("CWnxDevice::get_latInfo", classInfo.clsid, [&] {
        trace("STDMETHODIMP CWnxDevice::get_latInfo(BSTR * latInfo)");
        requireAttachedLocked("CWnxDevice::get_latInfo()",
                              "Brastle not in BRASTLE_OPEN state. Cannot get the lat Info.");
        if (!latInfo) {
            kernel::raiseError(E_POINTER, iidOf<IQzMailboxManager>(),
                               "The pointer supplied for the return value was empty.");
        }
        // The link writes straight into info_, which is shared state: it also holds the link
        // handle for later calls and the remote address used by the secured session and the
        // connection-lost notice.
        lastStatus_ = currentLinkApi().latGetInfo(info_.linkHandle, &info_);
        if (lastStatus_ != 0) {
            SendDeviceMessage(MSG_DIAG_OPENCLOSELINKFAIL, lastStatus_, 1,
                              "CWnxDevice::get_latInfo()");
            raiseStatus(lastStatus_);
        }
        const HRESULT built = buildDeviceInfoLocked();
        if (FAILED(built)) {
            kernel::raiseError(E_POINTER, iidOf<IQzMailboxManager>(),
                               "Failed to get lat Information.");
        }
        // A missing deviceInfoNode_ is not an error: text then keeps its initial value and is
        // still handed over as a string the caller frees.
        com::Bstr text("");
        if (deviceInfoNode_) deviceInfoNode_->get_xml(text.out());
        *latInfo = text.detach();
        return built;
    });
}

}  // namespace brastle
