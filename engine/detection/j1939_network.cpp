// The J1939 network: presence detection by address claims and ECM_ID requests, and component
// identification. Lock order: the sink's lock, then recordLock_ (a reply recording a device),
// then the pool's lock; replyLock_ is taken alone.
#include "j1939_network.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/connection_point.h"
#include "com/object.h"
#include "com/variant.h"
#include "configuration.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "device_pool.h"
#include "j1939_device.h"
#include "kernel/assign_msg_group.h"
#include "pyxel_globals.h"

namespace detection {

namespace {

// Stands for "no sink subscribed". OpenNetwork calls Advise only while the cookie has this value,
// and CloseNetwork calls Unadvise only when it has another.
constexpr uint32_t kCookieNone = 0xFEFEFEFE;
constexpr uint8_t kGlobalAddress = 0xFF;
constexpr uint8_t kNullAddress = 0xFE;
constexpr uint32_t kMakerCode = 10;
constexpr std::string_view kEcmIdRequest = "43000000000002FF";
// The first three bytes are the requested parameter group number, lowest byte first: EB FE 00 is
// 0x00FEEB, the component identification that DispatchMessage recognises by header bytes 0xFE and
// 0xEB.
constexpr std::string_view kComponentIdRequest = "EBFE00FFFFFFFFFF";
constexpr uint8_t kPduAck = 0xE8, kPduRequest = 0xEA, kPduProprietaryA = 0xEF;
constexpr uint32_t kStaticWaitMs = 100, kFilterSettleMs = 50, kComponentWaitMs = 1000;
constexpr uint32_t kTeskIIComponentSends = 3;
// tagQzDetectionMode
constexpr int32_t kStatic = 1, kDynamic = 2, kStaticDynamic = 4, kDynamicStatic = 8;

// A NAME that says "the maker's module" where the network has none.
constexpr uint32_t kMakerName[2] = {kMakerCode << 21, 0};

// Accepts 0 to 254, so the null address 0xFE passes while the global address 0xFF does not. It
// also rejects the -1 that readHexAddress gives for unreadable text, so callers need no separate
// test.
bool inAddressRange(int64_t address) {
    return address >= 0 && address < 255;
}

// Up to two hexadecimal digits, as "%2x" reads them; -1 when none.
int32_t readHexAddress(std::string_view text) {
    // sscanf needs a terminated string, which a string_view does not promise, hence the copy. Text
    // longer than two digits is cut: "1F3" reads as 0x1F, or 31.
    unsigned value = 0;
    const std::string copy(text);
    return std::sscanf(copy.c_str(), "%2x", &value) == 1 ? int32_t(value) : -1;
}

// The first element of the name in the document; null when there is none.
com::Ptr<IXMLDOMNode> firstElementNamed(IXMLDOMDocument* document, std::string_view name) {
    com::Ptr<IXMLDOMNodeList> list = elementsByTagName(document, name);
    return lengthOf(list.get()) > 0 ? itemOf(list.get(), 0) : nullptr;
}

}  // namespace

// The receive mailbox's event sink. It reaches its network only while attached; detaching
// waits for a reply being handled, so no reply touches a closed network.
class J1939ReceiveSink : public com::Object<J1939ReceiveSink, _IQzReceiveMailboxEvent> {
  public:
    explicit J1939ReceiveSink(CJ1939Network* network) : network_(network) {}

    // Blocks until a running Invoke has finished, because Invoke holds the same lock for the whole
    // call. It must therefore not be called from inside a reply handler, nor by a thread holding
    // recordLock_ or replyLock_, since the handler being waited for may need either one.
    void Detach() {
        std::lock_guard guard(lock_);
        network_ = nullptr;
    }

    // The argument count is checked before rgvarg is indexed. Once detached, a message is still
    // answered with S_OK but dropped.
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   uint32_t*) override {
        if (id != device::DISPID_ReceiveMailboxMessage) return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs != 3) return DISP_E_BADPARAMCOUNT;
        std::lock_guard guard(lock_);
        // Arguments arrive last first: time stamp, data, header.
        if (network_) network_->ReceiveMailboxMessage(params->rgvarg[2], params->rgvarg[1]);
        return S_OK;
    }

  protected:
    ~J1939ReceiveSink() = default;

  private:
    std::mutex lock_;
    CJ1939Network* network_;
};

void CJ1939Network::Register() {
    CNetwork::RegisterConstructor("J1939", []() -> CNetwork* { return new CJ1939Network; });
}

CJ1939Network::CJ1939Network() : CNetwork("J1939") {
    CKernelServices::Trace("CJ1939Network::CJ1939Network()", __FILE__, __LINE__);
    sinkCookie_ = kCookieNone;
    // Keyed by product identifier, so if two entries share one, the later replaces the earlier.
    for (DetectionEntry& entry : productCache_->GetDetectionTable())
        detectionTable_[entry.productIdentifier] = std::move(entry);
}

CJ1939Network::~CJ1939Network() {
    CKernelServices::Trace("CJ1939Network::~CJ1939Network()", __FILE__, __LINE__);
    // The mailbox may still hold a reference to the sink, so the sink can outlive this object;
    // detaching clears its pointer back to here.
    if (sink_) sink_->Detach();
}

void CJ1939Network::raise(HRESULT hr, std::string_view text, int32_t line) {
    services().LogAndRaiseText(__FILE__, line, hr, iidOf<IQzScryden>(), text);
}

void CJ1939Network::append(HRESULT hr, std::string_view text, int32_t line) {
    services().LogAndAppendText(__FILE__, line, "APPEND", hr, iidOf<IQzScryden>(), text);
}

// The flag is set before the event, so a waiter woken by it already finds Cancelled() true. The
// wake-up itself looks like an answer to the waiting code, which is why callers test Cancelled()
// after a wait.
void CJ1939Network::Cancel() {
    CKernelServices::Trace("void CJ1939Network::Cancel()", __FILE__, __LINE__);
    SetCancelFlag(1);
    GetEvent().set();
}

// Fills the matrix with the addresses to poll and returns the detection mode bits. The matrix is
// indexed by address and each marked slot holds its own index, so duplicates from several entries
// or criteria collapse into one poll. The caller must have filled it with -1 beforehand.
int32_t CJ1939Network::GetDetectionMode(Matrix& matrix) {
    int32_t mode = 0;
    const std::string type = configuration_->GetType();
    auto mark = [&matrix](int32_t address) {
        if (inAddressRange(address)) matrix[size_t(address)] = address;
    };
    // A -1 ends an entry's address list early; whatever follows it is ignored.
    auto markEntry = [&mark](const DetectionEntry& entry) {
        for (int32_t address : entry.staticAddresses) {
            if (address == -1) break;
            mark(address);
        }
    };
    if (type == "DeviceAddress" || type == "All") {
        mode = kDynamicStatic;
        for (const auto& [identifier, entry] : detectionTable_) markEntry(entry);
    } else if (type == "ECMIdentification") {
        for (int32_t i = 0; i < configuration_->GetCriteriaCount(); ++i) {
            CCriteria& criteria = configuration_->GetCriteria(i);
            auto found = detectionTable_.find(criteria.GetProductIdentifier());
            if (found != detectionTable_.end()) {
                // Modes of several products add up: one product with 1 and another with 4 give 5,
                // which makes DetectPresence poll first and fall back to the address claims if
                // some address stays silent.
                if ((mode & found->second.detectionMode) == 0) mode |= found->second.detectionMode;
                markEntry(found->second);
            }
            // Addresses named by the criteria are marked even when the product is not in the
            // detection table.
            for (int32_t j = 0; j < criteria.GetAddressCount(); ++j) mark(criteria.GetAddress(j));
        }
    }
    // With no mode found, for example an unknown configuration type or criteria matching no
    // product, detection relies on address claims alone.
    return mode == 0 ? kDynamic : mode;
}

// Takes one of two routes. If the caller's device is already open, its remote address is recorded
// without sending anything; otherwise the network is opened, and address claims and ECM_ID
// requests fill the pool. Both routes end in CloseNetwork and then forgetPool, also on failure, so
// pool_ does not outlive the call.
void CJ1939Network::DetectPresence(CConfiguration& configuration, CDevicePool& pool) {
    CKernelServices::Trace(
        "void CJ1939Network::DetectPresence(CConfiguration& configuration, "
        "CDevicePool& pool)",
        __FILE__, __LINE__);
    timedOut_ = false;
    configuration_ = &configuration;
    {
        std::lock_guard guard(recordLock_);
        pool_ = &pool;
    }
    try {
        CheckDetectionTimeouts(configuration, 250, 2000, "CJ1939Network::DetectPresence");

        com::Ptr<IQzWnxDevice> device = configuration.GetDataSource().as<IQzWnxDevice>();
        if (!device) throw com::ComError(E_POINTER);
        tagDeviceStateEnum state{};
        com::check(device->get_State(&state));
        // An open device already talks to one module, so that module is the result. A remote
        // address of "3D" is recorded as 61, with a CJ1939Device that borrows the caller's control
        // instead of making its own.
        if (state == BRASTLE_OPEN || state == BRASTLE_PROCESSING) {
            com::Ptr<IQzMailboxManager> manager = device.as<IQzMailboxManager>();
            if (!manager) throw com::ComError(E_POINTER);
            com::Bstr local, remote;
            uint32_t tag = 0;
            com::check(manager->latAddress(local.out(), remote.out(), &tag));
            const int32_t address = readHexAddress(remote.ansi());
            if (!inAddressRange(address)) raise(E_FAIL, text::kNoRemoteAddress, __LINE__);
            AddDetectedDevice(uint32_t(address), kMakerName, true, false);
        } else {
            try {
                OpenNetwork();
            } catch (...) {
                services().PostDiagnostic(1, MSGREQ_INFORMATION, text::kDataLinkError,
                                          "CJ1939Network::DetectPresence", MSGSEV_ERROR, nullptr,
                                          __FILE__, __LINE__);
                throw;
            }
            com::Bstr info;
            com::check(device_->get_DeviceInfo(info.out()));
            com::Ptr<IXMLDOMDocument> document = LoadXmlString(info.ansi());
            com::Ptr<IXMLDOMNode> local = firstElementNamed(document.get(), "localAddress");
            if (!local) throw com::ComError(E_POINTER);
            configuration.SetLocalAddress(nodeText(local.get()));

            matrix_.fill(-1);
            int32_t mode = GetDetectionMode(matrix_);
            if (!Cancelled() && (mode & (kDynamic | kDynamicStatic))) {
                makerDeviceAtFE_ = false;
                ProcessAddressClaims(document.get());
                services().PostProgress(105, text::kAddressClaimCompleted, nullptr, MSGPROG_MINOR);
            }
            // A module at the null address is not recorded from its claim, so it has to be polled.
            // Adding the static bit makes the polling pass below run even when the mode was purely
            // dynamic: 2 becomes 3.
            if (makerDeviceAtFE_) {
                matrix_[kNullAddress] = kNullAddress;
                mode |= kStatic;
            }
            bool unanswered = false;
            if (!Cancelled() && (mode & (kStatic | kStaticDynamic | kDynamicStatic))) {
                for (uint32_t index = 0; index < kAddresses && !Cancelled(); ++index) {
                    const int32_t address = matrix_[index];
                    if (address == -1) continue;
                    // Modules already recorded from their claims are not asked again.
                    if (pool.FindDetected(uint32_t(address))) continue;
                    StaticDetect(address, kStaticWaitMs);
                    // OnEcmIdResponse sets the event while it holds recordLock_, before the device
                    // is in the pool. Taking the lock here waits for that recording to finish;
                    // without it an address that did answer could be counted as unanswered.
                    std::lock_guard guard(recordLock_);  // a reply being recorded
                    if (!pool.FindDetected(uint32_t(address))) unanswered = true;
                }
            }
            // Fallback for the static-then-dynamic mode: the claims are read only if a polled
            // address stayed silent, and only if the dynamic pass above did not already process
            // them.
            if ((mode & kStaticDynamic) && !(mode & (kDynamic | kDynamicStatic)) && !Cancelled() &&
                unanswered) {
                ProcessAddressClaims(document.get());
                services().PostProgress(105, text::kAddressClaimCompleted, nullptr, MSGPROG_MINOR);
            }
            if (Cancelled()) raise(E_ABORT, text::kPresenceAborted, __LINE__);
            // timedOut_ tells only how the last poll ended, so the empty pool is tested too.
            // Addresses are polled in ascending order with 0xFE as the highest possible, so an
            // answer from there clears the flag and no timeout is raised, although nothing is
            // recorded for it.
            if (timedOut_ && pool.GetDetectedCount() == 0) {
                services().PostDiagnostic(8, MSGREQ_INFORMATION, text::kTimeoutIdentify,
                                          "CJ1939Network::DetectPresence", MSGSEV_ERROR, nullptr,
                                          __FILE__, __LINE__);
                raise(kDetectionTimedOut, text::kDetectTimeout, __LINE__);
            }
        }
    } catch (...) {
        // A failure to post the diagnostic is swallowed so that the rethrow below still delivers
        // the original exception.
        try {
            services().PostDiagnostic(2, MSGREQ_INFORMATION, text::kDetectionFailed,
                                      "CJ1939Network::DetectPresence", MSGSEV_ERROR, nullptr,
                                      __FILE__, __LINE__);
        } catch (...) {
        }
        // The network is closed first, which waits for a reply still being handled, and only then
        // is the pool forgotten. recordLock_ must not be held here: the reply handler owns the
        // sink's lock and may be waiting for recordLock_, so the two threads would block each
        // other.
        CloseNetwork();
        forgetPool();
        throw;
    }
    CloseNetwork();
    forgetPool();
}

void CJ1939Network::forgetPool() {
    std::lock_guard guard(recordLock_);
    pool_ = nullptr;
}

// Acquires the device, the mailboxes and the event subscription in that order and enables
// reception last, once sink and filter are in place. It may throw half way; callers then run
// CloseNetwork, which copes with whatever part was set up.
void CJ1939Network::OpenNetwork() {
    // Cleared before anything can fail, so that cleaning up after an early error does not close a
    // device this call did not open.
    openedDevice_ = false;
    device_ = configuration_->GetDataSource().as<IQzWnxDevice>();
    if (!device_) throw com::ComError(E_POINTER);
    if (com::Ptr<IQzAssignMsgGroup> group = device_.as<IQzAssignMsgGroup>())
        com::check(group->put_Group(GetMessageGroup()));
    tagDeviceStateEnum state{};
    com::check(device_->get_State(&state));
    // A device the caller already opened is used as it is, and its own open configuration stays in
    // force.
    if (state == BRASTLE_CLOSE || state == BRASTLE_UNINITIALIZE) {
        com::check(device_->Open(com::Bstr(BuildOpenConfiguration())));
        openedDevice_ = true;
    }
    mailboxManager_ = device_.as<IQzMailboxManager>();
    if (!mailboxManager_) throw com::ComError(E_NOINTERFACE);
    com::check(mailboxManager_->createReceiveMailbox(0, receiveMailbox_.put()));
    com::check(mailboxManager_->createTransmitMailbox(transmitMailbox_.put()));
    if (sinkCookie_ == kCookieNone) {
        sink_ = com::make<J1939ReceiveSink>(this);
        com::Ptr<IConnectionPoint> point;
        com::check(receiveMailbox_.as<IConnectionPointContainer>()->FindConnectionPoint(
            iidOf<_IQzReceiveMailboxEvent>(), point.put()));
        com::check(point->Advise(sink_->controllingUnknown(), &sinkCookie_));
    }
    // The mask compares the upper five bits of the PDU format: 0xEF & 0xF8 is 0xE8, so formats
    // 0xE8 to 0xEF match. StaticDetect and RequestComponentIdentification each set a narrower
    // filter before sending.
    com::check(receiveMailbox_->SetMaskMatchFilter(0x00F80000, 0x00E80000));
    com::check(receiveMailbox_->SetReceiveMode(BRASTLE_RMB_CONTINUOUS_NEW));
    com::check(receiveMailbox_->put_Enable(1));
}

// Undoes OpenNetwork from any partial state, and may be called when nothing is open. Results of
// the mailbox and device calls are ignored because this also runs while an exception is being
// handled.
void CJ1939Network::CloseNetwork() {
    if (sink_) {
        // Detached before unsubscribing, so a message arriving during the rest of the teardown
        // finds no network.
        sink_->Detach();
        sink_.reset();
    }
    if (receiveMailbox_) {
        receiveMailbox_->put_Enable(0);
        receiveMailbox_->Empty();
        if (sinkCookie_ != kCookieNone) {
            com::Ptr<IConnectionPoint> point;
            if (auto container = receiveMailbox_.as<IConnectionPointContainer>();
                container && SUCCEEDED(container->FindConnectionPoint(
                                 iidOf<_IQzReceiveMailboxEvent>(), point.put())))
                point->Unadvise(sinkCookie_);
        }
        receiveMailbox_.reset();
    }
    sinkCookie_ = kCookieNone;
    if (transmitMailbox_) {
        transmitMailbox_->Empty();
        transmitMailbox_.reset();
    }
    mailboxManager_.reset();
    if (device_) {
        // Closes the device only if OpenNetwork opened it; one that the caller had open stays
        // open.
        if (openedDevice_) device_->Close();
        openedDevice_ = false;
        device_.reset();
    }
}

// Returns the caller's data link XML, extended so that the device gathers address claims while
// opening. ProcessAddressClaims later looks for them in the device information. An existing
// GetAddressesClaimed element is kept unchanged, including its own timeout.
std::string CJ1939Network::BuildOpenConfiguration() {
    com::Ptr<IXMLDOMDocument> document = LoadXmlString(configuration_->GetDataLinkConfiguration());
    if (lengthOf(elementsByTagName(document.get(), "GetAddressesClaimed").get()) == 0) {
        com::Ptr<IXMLDOMElement> claims;
        com::check(document->createElement(com::Bstr("GetAddressesClaimed"), claims.put()));
        com::check(claims->setAttribute(
            com::Bstr("Timeout"),
            com::Variant(std::to_string(configuration_->GetTimeout("DeviceAddress"))).get()));
        com::check(claims->put_text(com::Bstr("true")));
        com::Ptr<IXMLDOMNode> optimizations = firstElementNamed(document.get(), "Optimizations");
        // Without an Optimizations element one is added under the root. appendChild hands back the
        // inserted node, which then takes the new claims element.
        if (!optimizations) {
            com::Ptr<IXMLDOMElement> made, root;
            com::check(document->createElement(com::Bstr("Optimizations"), made.put()));
            com::check(document->get_documentElement(root.put()));
            if (!root) throw com::ComError(E_POINTER);
            com::check(root->appendChild(made.as<IXMLDOMNode>().get(), optimizations.put()));
        }
        com::Ptr<IXMLDOMNode> appended;
        com::check(optimizations->appendChild(claims.as<IXMLDOMNode>().get(), appended.put()));
    }
    com::Bstr xml;
    com::check(document->get_xml(xml.out()));
    return xml.ansi();
}

// Records a device for each usable AddressClaimed element. Entries with an empty or out-of-range
// address, or a ClaimName that is not exactly 16 hexadecimal digits, are skipped without an error.
void CJ1939Network::ProcessAddressClaims(IXMLDOMDocument* document) {
    com::Ptr<IXMLDOMNodeList> claims = elementsByTagName(document, "AddressClaimed");
    const int32_t count = lengthOf(claims.get());
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IXMLDOMNode> claim = itemOf(claims.get(), i);
        const std::string addressText = nodeText(claim.get());
        char* end = nullptr;
        const long address = std::strtol(addressText.c_str(), &end, 16);
        if (addressText.empty() || !inAddressRange(address)) continue;
        const std::string nameText = attributeText(claim.get(), "ClaimName");
        if (nameText.size() != 16 ||
            nameText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            continue;
        uint8_t bytes[8];
        for (int b = 0; b < 8; ++b)
            bytes[b] = uint8_t(std::strtol(nameText.substr(size_t(2 * b), 2).c_str(), nullptr, 16));
        uint32_t name[2];
        // The text lists the NAME lowest byte first. "0000400100000000" gives the bytes 00 00 40
        // 01, so name[0] is 0x01400000, and shifting it right by 21 leaves the manufacturer code
        // 10.
        name[0] = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                  uint32_t(bytes[3]) << 24;
        name[1] = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 |
                  uint32_t(bytes[7]) << 24;
        // The null address can be shared by several modules and identifies none, so it leads to no
        // pool entry, only to the flag that makes DetectPresence poll it.
        if (address != kNullAddress)
            AddDetectedDevice(uint32_t(address), name, false, true);
        else if ((name[0] >> 21) == kMakerCode)
            makerDeviceAtFE_ = true;  // a maker's module that has not claimed answers from FE
    }
}

// Our own address on the link, read anew from the mailbox manager on each call: "F9" gives 249. An
// empty text raises an error; text that holds no hexadecimal digits gives 0.
uint8_t CJ1939Network::OwnAddress() {
    com::Bstr local, remote;
    uint32_t tag = 0;
    com::check(mailboxManager_->latAddress(local.out(), remote.out(), &tag));
    if (local.ansi().empty()) raise(E_FAIL, text::kNoSourceAddress, __LINE__);
    const int32_t own = readHexAddress(local.ansi());
    return uint8_t(own < 0 ? 0 : own);
}

// Asks one address for its ECM_ID and waits for the event. The device itself is recorded by
// OnEcmIdResponse on the receiving side; this method only notes in timedOut_ whether the wait
// ended in time.
void CJ1939Network::StaticDetect(int32_t address, uint32_t timeoutMs) {
    // Reception is stopped and the mailbox emptied before the filter changes, so messages queued
    // for the previous address are not taken for this one's answer.
    com::check(receiveMailbox_->put_Enable(0));
    com::check(receiveMailbox_->Empty());
    const uint8_t own = OwnAddress();
    // Laid out like a reply's header: the module as source, this side as destination. Address 0
    // and own address 0xF9 give 0x00EFF900.
    const uint32_t filter =
        uint32_t(address) | uint32_t(own) << 8 | uint32_t(kPduProprietaryA) << 16;
    base::sleepMs(kFilterSettleMs);
    com::check(receiveMailbox_->SetProprietaryFilter(filter));
    com::check(receiveMailbox_->SetReceiveMode(BRASTLE_RMB_CONTINUOUS_NEW));
    com::check(receiveMailbox_->put_Enable(1));
    services().PostProgress(
        106, std::string(text::kRequestingEcmIdPrefix) + std::to_string(address) + ".",
        deviceAddressParameters(address).get(), MSGPROG_INCREMENTAL);
    // Must come before the send. Resetting afterwards could erase the signal of a quick reply and
    // turn it into a timeout.
    GetEvent().reset();
    Transmit(kPduProprietaryA, uint8_t(address), own, kEcmIdRequest, 6);
    if (GetEvent().wait(timeoutMs) != win::WAIT_OBJECT_0) {
        if (address == kNullAddress)
            services().PostDiagnostic(12, MSGREQ_INFORMATION, text::kNoAddressClaimed,
                                      "CJ1939Network::StaticDetect", MSGSEV_ERROR, nullptr,
                                      __FILE__, __LINE__);
        else
            services().PostDiagnostic(
                13, MSGREQ_INFORMATION,
                std::string(text::kNoEcmIdResponsePrefix) + std::to_string(address) + ".",
                "CJ1939Network::StaticDetect", MSGSEV_ERROR, deviceAddressParameters(address).get(),
                __FILE__, __LINE__);
        timedOut_ = true;
        return;
    }
    if (address == kNullAddress)
        services().PostDiagnostic(11, MSGREQ_INFORMATION, text::kClaimedFE,
                                  "CJ1939Network::StaticDetect", MSGSEV_ERROR, nullptr, __FILE__,
                                  __LINE__);
    timedOut_ = false;
}

com::Ptr<CDeviceInfo> CJ1939Network::AddDetectedDevice(uint32_t address, const uint32_t name[2],
                                                       bool useCallerDevice, bool nameValid) {
    std::lock_guard guard(recordLock_);
    return AddDetectedDeviceLocked(address, name, useCallerDevice, nameValid);
}

// The caller must hold recordLock_. It is separate from AddDetectedDevice because OnEcmIdResponse
// already holds that lock when it gets here.
com::Ptr<CDeviceInfo> CJ1939Network::AddDetectedDeviceLocked(uint32_t address,
                                                             const uint32_t name[2],
                                                             bool useCallerDevice, bool nameValid) {
    if (!pool_) return nullptr;  // a reply outside a detection records nothing
    // The first record of an address wins. A module known from its claim keeps its real NAME when
    // its ECM_ID reply arrives later with the placeholder kMakerName.
    if (com::Ptr<CDeviceInfo> found = pool_->FindDetected(address)) return found;
    std::unique_ptr<CJ1939Device> device;
    if (useCallerDevice) {
        com::Ptr<IUnknown> source = configuration_->GetDataSource();
        device = std::make_unique<CJ1939Device>(address, *configuration_, false, source.get(),
                                                source.get());
    } else {
        device = std::make_unique<CJ1939Device>(address, *configuration_, true, nullptr, nullptr);
    }
    device->SetMessageGroup(GetMessageGroup());
    com::Ptr<CDeviceInfo> info = pool_->AddDetected(address);
    info->SetMessageGroup(GetMessageGroup());
    info->SetDevice(std::move(device), name[0], name[1], nameValid);
    services().PostProgress(103, text::kModuleDetected,
                            deviceAddressParameters(int32_t(address)).get(), MSGPROG_INCREMENTAL);
    return info;
}

void CJ1939Network::Transmit(uint8_t pduFormat, uint8_t destination, uint8_t source,
                             std::string_view hexData, uint8_t priority) {
    // Builds the 29-bit identifier: source in the lowest byte, then destination, PDU format, and
    // three priority bits from bit 26. Source 0xF9, destination 0, format 0xEF and priority 6 give
    // 0x18EF00F9.
    const uint32_t header = uint32_t(source) | uint32_t(destination) << 8 |
                            uint32_t(pduFormat) << 16 | uint32_t(priority & 7) << 26;
    com::Variant data;
    const int32_t count = HexTextToByteArray(hexData, data.out());
    const HRESULT hr = transmitMailbox_->Transmit(int32_t(header), data.get(), count);
    if (FAILED(hr)) {
        if (hexData == kEcmIdRequest)
            services().PostDiagnostic(14, MSGREQ_INFORMATION, text::kEcmIdRequestFailed,
                                      "CJ1939Network::Transmit", MSGSEV_ERROR, nullptr, __FILE__,
                                      __LINE__);
        append(E_FAIL, text::kTransmitFailed, __LINE__);
    }
    if (hexData == kEcmIdRequest)
        services().PostProgress(107, text::kEcmIdRequestSent, nullptr, MSGPROG_MINOR);
}

// Entered from the sink with its lock held. Headers shorter than four bytes are dropped, and
// exceptions are logged here rather than passed into the COM event call.
void CJ1939Network::ReceiveMailboxMessage(const VARIANT& header, const VARIANT& data) {
    try {
        const std::vector<uint8_t> head = ByteArrayToBytes(header);
        if (head.size() < 4) return;
        const std::vector<uint8_t> bytes = ByteArrayToBytes(data);
        DispatchMessage(head.data(), bytes.data(), uint32_t(bytes.size()));
    } catch (const com::ComError& error) {
        CKernelServices::LogError(
            "CJ1939Network::ReceiveMailboxMessage" + error.description().ansi(), __FILE__,
            __LINE__);
    } catch (...) {
        CKernelServices::LogError(
            "CJ1939Network::ReceiveMailboxMessage encountered unknown failures.", __FILE__,
            __LINE__);
    }
}

// The header is lowest byte first: source, destination or group extension, PDU format. Messages
// matching none of the three cases are ignored.
void CJ1939Network::DispatchMessage(const uint8_t header[4], const uint8_t* data, uint32_t count) {
    if (header[2] == kPduProprietaryA)
        OnEcmIdResponse(header, data, count);
    else if (header[2] == 0xFE && header[1] == 0xEB)
        OnComponentIdentification(data, count);
    else if (header[2] == kPduAck)
        OnAcknowledgement(data, count);
}

void CJ1939Network::OnEcmIdResponse(const uint8_t header[4], const uint8_t* data, uint32_t count) {
    static constexpr uint8_t kReply[4] = {0x44, 0x00, 0x00, 0x02};
    // Four prefix bytes and two ECM_ID characters are needed. The data 44 00 00 02 58 58 yields
    // the ECM_ID "XX".
    if (count < 6 || std::memcmp(data, kReply, 4) != 0) return;
    // The waiting request wakes as the reply arrives and reads the pool under this lock, so
    // the time spent recording is not charged to its wait.
    std::lock_guard guard(recordLock_);
    GetEvent().set();
    const uint8_t source = header[0];
    // The event is already set, so StaticDetect counts the poll of the null address as answered
    // even though no device is recorded.
    if (source == kNullAddress) return;
    const std::string ecmId{char(data[4]), char(data[5])};
    com::Ptr<IQzMsgParams> parameters = deviceAddressParameters(source);
    com::check(parameters->AddParameter(com::Bstr("bsECMId"), com::Variant(ecmId).get()));
    services().PostProgress(
        108, "Received ECM_ID " + ecmId + " from address " + std::to_string(source) + ".",
        parameters.get(), MSGPROG_INCREMENTAL);
    if (com::Ptr<CDeviceInfo> info = AddDetectedDeviceLocked(source, kMakerName, false, false))
        info->SetModuleIdentifier(data + 4);
}

// Splits the text at each '*' into make, model, serial number and unit number. "AB*C1**7*" gives
// make "AB", model "C1" and unit number "7", and the serial number keeps the empty value set
// before the request. Text after the last '*' is dropped, and so is everything after the fourth.
void CJ1939Network::OnComponentIdentification(const uint8_t* data, uint32_t count) {
    {
        std::lock_guard guard(replyLock_);
        std::string* fields[4] = {&make_, &model_, &serialNumber_, &unitNumber_};
        std::string field;
        size_t k = 0;
        for (uint32_t i = 0; i < count && k < 4; ++i) {
            if (data[i] != '*') {
                field += char(data[i]);
                continue;
            }
            if (!field.empty()) *fields[k] = field;
            field.clear();
            ++k;
        }
    }
    // Set after the fields are stored and replyLock_ is released, so the woken thread finds
    // complete values and need not wait for this one.
    GetEvent().set();
}

// A control byte of 1 is a negative acknowledgement; other values clear nack_. Either way the
// waiting request wakes, so a refusal ends the wait at once instead of running into the timeout.
// An empty message changes nothing.
void CJ1939Network::OnAcknowledgement(const uint8_t* data, uint32_t count) {
    if (count < 1) return;
    {
        std::lock_guard guard(replyLock_);
        nack_ = data[0] == 1;
    }
    GetEvent().set();
}

void CJ1939Network::GetComponentIdentification(CConfiguration& configuration, uint32_t address,
                                               std::string& make, std::string& model,
                                               std::string& serialNumber, std::string& unitNumber) {
    CKernelServices::Trace("void CJ1939Network::GetComponentIdentification(...)", __FILE__,
                           __LINE__);
    configuration_ = &configuration;
    try {
        OpenNetwork();
        {
            // The mailbox is already enabled at this point, so a reply may be writing these fields
            // at the same time. Clearing them keeps values from an earlier module out of this
            // result.
            std::lock_guard guard(replyLock_);
            nack_ = false;
            make_.clear();
            model_.clear();
            serialNumber_.clear();
            unitNumber_.clear();
        }
        RequestComponentIdentification(address, kComponentWaitMs);
        if (Cancelled()) raise(E_ABORT, text::kPresenceAborted, __LINE__);
        // Held to the end of the try block, so it is released before either CloseNetwork call.
        // Closing waits for a running reply handler, which may itself be waiting for replyLock_.
        std::lock_guard guard(replyLock_);
        if (nack_) {
            services().PostDiagnostic(3, MSGREQ_INFORMATION, text::kComponentIdentificationFailed,
                                      "CJ1939Network::GetComponentIdentification", MSGSEV_ERROR,
                                      deviceAddressParameters(int32_t(address)).get(), __FILE__,
                                      __LINE__);
            append(HRESULT(0x800410DC), text::kComponentIdentificationFailed, __LINE__);
        }
        make = make_;
        model = model_;
        serialNumber = serialNumber_;
        unitNumber = unitNumber_;
    } catch (...) {
        CloseNetwork();
        throw;
    }
    CloseNetwork();
}

// Sends the request and returns once the event is set, whether by an identification, an
// acknowledgement or a cancel; the caller tells these apart through Cancelled() and nack_.
void CJ1939Network::RequestComponentIdentification(uint32_t address, uint32_t timeoutMs) {
    const uint8_t own = OwnAddress();
    const uint32_t filter =
        (address & 0xFF) | uint32_t(kGlobalAddress) << 8 | uint32_t(kPduAck) << 16;
    com::check(receiveMailbox_->SetMaskMatchFilter(0x00E9FFFF, filter));
    teskIIAdapter_ = IsTeskIIAdapter(device_.get());
    // Behind a Tesk_II adapter the request is repeated up to three times, each with its own full
    // wait: at 1000 ms that is at most about 3 seconds before the timeout is raised.
    const uint32_t sends = teskIIAdapter_ ? kTeskIIComponentSends : 1;
    bool answered = false;
    for (uint32_t send = 0; send < sends && !answered; ++send) {
        GetEvent().reset();
        Transmit(kPduRequest, uint8_t(address), own, kComponentIdRequest, 6);
        answered = GetEvent().wait(timeoutMs) == win::WAIT_OBJECT_0;
    }
    if (!answered) raise(HRESULT(0x800410DC), text::kComponentIdentificationTimeout, __LINE__);
}

}  // namespace detection
