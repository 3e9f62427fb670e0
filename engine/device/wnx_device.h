// CWnxDevice: one client's data-link device. Open reads a device configuration and opens (or
// shares) a library device; Process runs an Mfp read, write or command on it; Close lets it go.
// It aggregates a QzConfiguration for the optimisation settings.
//
// Lock order: the device lock (recursive: Close and the internal operations call other locked
// operations of the same object) before the process lock. The process lock guards the instance
// count, the library's start and stop, and the table of library devices opened in the process,
// through which objects with the same device share one library device.
//
// Request sets go to the device's SetProcess (sets/set_process.h), which gets the device's
// Mfp set processor when it opens and loses it when it closes.
//
// IQzMailboxManager attaches the device to its link without a library device (latOpen, sharing
// the state with Open and Close) and makes receive and transmit mailboxes on that link; the
// device keeps no reference to them, so they outlive it.
//
// Open may first probe the network for the modules present and a free address (module_detect.h).
//
// A device whose configuration switches AutoReconnect on registers with the process's
// reconnection registry (auto_reconnect.h), which revives its link after message 98.
//
// IQzVornSession and IQzVornSession2 open a secured session on the open device through one
// VornDevice (session/vorn_device.h), kept until the session is torn down internally; Vorn
// requests then go to it. The device lock is taken before the session lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "com/object.h"
#include "com/registration.h"
#include "device/brastle_classes.h"
#include "device/configuration.h"
#include "device/mailboxes.h"
#include "device/mfp_request.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "device_option_word.h"
#include "device_settings.h"
#include "kernel/assign_msg_group.h"
#include "kernel/dictionary.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "session/vorn_device.h"
#include "sets/set_device.h"
#include "sets/set_process.h"
#include "xml/dom.h"

namespace brastle {

struct ParseHooks;

class CAutoReconnect;

// The message identifiers the device posts (originator 2).
enum tagBrastleMsgEnum : int32_t {
    MSG_DIAG_DATAREADFAIL = 2,
    MSG_DIAG_DATAWRITEFAIL = 3,
    MSG_DIAG_COMMANDFAILED = 4,
    MSG_DIAG_CONNECTCLOSED = 5,
    MSG_DIAG_OTHERERROR = 6,
    MSG_DIAG_OPENCLOSELINKFAIL = 7,
    MSG_DIAG_MESSAGETRANSFAIL = 8,
    MSG_DIAG_RECMESSAGEFAIL = 9,
    MSG_DIAG_DEVOPENFAIL = 10,
    MSG_DIAG_DEVCHLOCALADDR = 11,
    MSG_PROG_OPENDEVSUCCESS = 101,
    MSG_PROG_CLOSEDEVSUCCESS = 102,
    MSG_PROG_EXECCOMMRESP = 103,
    MSG_DIAG_CONNECTION_REESTABLISHED = 97,
    MSG_DIAG_CONNECTION_LOST = 98,
    MSG_DIAG_RECONNECTION_IN_PROGRESS = 99,
    MSG_DIAG_AUTORECONNECT_FAILED = 100,
    MSG_DIAG_AR_REGISTRATION_FAILED = 111,
    MSG_DIAG_AR_UNREGISTRATION_FAILED = 112,
    MSG_DIAG_AR_ABORT_FAILED = 113,
    MSG_DIAG_VORN_SESSION_OPENED = 62,
    MSG_DIAG_VORN_SESSION_CLOSED = 63,
    MSG_DIAG_VORN_SESSION_OPENFAIL = 64,
    MSG_DIAG_VORN_SESSION_ENCRYPTIONERROR = 65,
    MSG_DIAG_VORN_SESSION_DECRYPTIONERROR = 66,
    MSG_DIAG_VORN_TRANSPORT_OPEN = 80,
    MSG_DIAG_VORN_TRANSPORT_CLOSE = 81,
    MSG_DIAG_VORN_TRANSPORT_SEQSOFTERR = 83,
    MSG_DIAG_VORN_TRANSPORT_OPENFAIL = 84,
    MSG_DIAG_VORN_INSTRUCTION_ERROR = 96,
    // Kept for receivers that filter on them, though nothing here posts these four: the layers
    // report the same conditions through the messages above or through the errors they raise.
    MSG_DIAG_VORN_NETWORK = 48,
    MSG_DIAG_VORN_TRANSPORT_SEQHARDERR = 82,
    MSG_DIAG_VORN_TRANSPORT_NOSESSION = 85,
    MSG_PROG_VORN_INSTRUCTION_DATARECV = 1,
};

// A library device opened in this process, shared by the objects that describe it.
struct OpenDeviceEntry {
    uint16_t handle = 0;
    int32_t port = 0;
    uint16_t irq = 0;
    uint16_t pcPortAddr = 0;
    uint32_t pcMemAddr = 0;
    int32_t dlaType = 0;
    int32_t linkProtocol = 0;
    uint16_t dlaChannel = 0;
    int32_t pcBaud = 0;
    int32_t dlaBaud = 0;
    uint8_t localAddress = 0;
    uint8_t requestedLocalAddress = 0;
    uint8_t remoteAddress = 0;
    // A copy of the opening object's option record and its texts: the entry outlives its owner
    // while other objects share the device.
    bool hasOptions = false;
    wnxDeviceOptions options{};
    std::string name;
    std::string protocolString;
    const void* owner = nullptr;  // identifies the opening object; never dereferenced
    int32_t useCount = 1;         // under the process lock
};

class CWnxDevice
    : public com::Object<CWnxDevice, IQzWnxDevice, IQzAssignMsgGroup, IQzMailboxManager,
                         IQzVornSession, IQzVornSession2, IWnxDeviceOptionWord, IWnxSetDevice,
                         com::SupportErrorInfo<IQzWnxDevice, IQzAssignMsgGroup, IQzMailboxManager,
                                               IQzVornSession, IQzVornSession2>>,
      public VornDeviceListener {
  public:
    static constexpr com::ClassInfo classInfo{device::CLSID_WnxDevice,
                                              "Halvard.WnxDevice.1",
                                              "Halvard.WnxDevice",
                                              "WnxDevice Class",
                                              "Both",
                                              device::LIBID_QzLWnxBrastleLib};
    static constexpr bool aggregatable = true;

    // IQzWnxDevice
    HRESULT get_Password(BSTR* password) override;
    HRESULT put_Password(BSTR password) override;
    HRESULT get_State(tagDeviceStateEnum* state) override;
    HRESULT Open(BSTR configuration) override;
    HRESULT Process(IQzRequest* request) override;
    HRESULT Close() override;
    HRESULT get_DeviceConfiguration(BSTR* configuration) override;
    HRESULT get_DeviceInfo(BSTR* information) override;
    // IQzAssignMsgGroup
    HRESULT get_Group(int32_t* group) override;
    HRESULT put_Group(int32_t group) override;
    // IQzMailboxManager
    HRESULT latOpen(BSTR latConfiguration) override;
    HRESULT latClose() override;
    HRESULT createReceiveMailbox(int32_t bEnableTimeStamp, IQzReceiveMailbox** rMailbox) override;
    HRESULT createTransmitMailbox(IQzTransmitMailbox** tMailbox) override;
    HRESULT latAddress(BSTR* localAddress, BSTR* remoteAddress, uint32_t* localAddressTag) override;
    HRESULT get_latInfo(BSTR* latInfo) override;
    // IQzVornSession
    HRESULT get_ToolContext(IQzDictionary** context) override;
    HRESULT get_RemoteContext(IQzDictionary** context) override;
    HRESULT get_configuration(BSTR* configuration) override;
    HRESULT get_MaximumSendLength(int32_t* length) override;
    HRESULT Connect(IQzDictionary* toolContext, BSTR configuration) override;
    HRESULT Disconnect() override;
    HRESULT CreateNewSession(IQzVornSession** session) override;
    // IQzVornSession2
    HRESULT get_ToolContext(BSTR* context) override;
    HRESULT get_RemoteContext(BSTR* context) override;
    HRESULT Connect(BSTR toolContext, BSTR configuration) override;
    HRESULT Disconnect(int16_t sendClose) override;
    HRESULT CreateNewSession(IQzVornSession2** session) override;
    // IWnxDeviceOptionWord
    void TakeOptionWord(uint32_t word) override;
    // VornDeviceListener: a failing secured connection while connected posts message 98.
    void OnSessionFailure() override;
    // The session device (null without one), for tests.
    VornDevice* vornDevice() const { return vornDevice_.get(); }

    // The object's own operations that automatic reconnection drives, in this order. Close
    // calls InternalClose; InternalOpen opens again with the configuration last given to Open.
    virtual HRESULT InternalOpen();
    virtual HRESULT InternalConnect();
    virtual HRESULT InternalDisconnect(int16_t sendClose);
    virtual HRESULT InternalClose();

    // 1, 2 or 4 (processing reads as open); 101 while a secured session is connected.
    int32_t GetSessionState();
    // Posts one message: kind 1 diagnostic (with the status's text and "WNX_Status"), 2 progress.
    HRESULT SendDeviceMessage(int32_t identifier, int32_t status, int32_t kind,
                              const char* function);
    // Puts the device's default instruction protocol into a request that asks for the default.
    void ResolveInstructionProtocol(IQzRequest* request) override;
    void CheckConnectionLoss();
    void NotifyConnectionFailure();

    // The address-claim probe's marker: 2 while the probe attaches the link (latOpen then
    // connects with the null address 254 and publishes the link handle), 3 after, 0 otherwise.
    void setProbeMarker(int32_t marker) { probeMarker_ = marker; }
    // The link handle latOpen published to the probe; 0xFFFFFFFF when none.
    uint32_t publishedLink() const { return publishedLink_; }

    // The handle of the library device in use (0 when none), for tests and the set processors.
    uint16_t deviceHandle() const { return handle_; }
    // Closes every library device of the process on PC port `port`, each table entry once, and
    // forgets those that closed (the revival of a link that can no longer transmit).
    static void closeLibraryDevicesOnPort(int32_t port);
    // The number of library devices the process has open through WnxDevice objects.
    static size_t openDeviceCount();

  protected:
    HRESULT finalConstruct();
    void finalRelease();
    HRESULT queryAggregate(REFIID riid, void** ppv) override;
    ~CWnxDevice() = default;

  private:
    void log(const std::string& text, QzLogLevels level, int32_t categories);
    void trace(const char* signature);
    // Raises E_POINTER when a method's out pointer is null.
    static void requireOut(const void* pointer);
    bool isSameLink(const OpenDeviceEntry& entry) const;
    bool isSameLibraryDevice(const OpenDeviceEntry& entry) const;
    [[noreturn]] void failRequest(IQzRequest* request, int32_t identifier, const std::string& text,
                                  bool checkLoss);
    void processMfpLocked(IQzRequest* request);
    void processSetLocked(IQzRequest* request);
    void processVornLocked(IQzRequest* request);
    void connectLocked(IQzDictionary* toolContext, BSTR configuration);
    // The hooks of a configuration parse, the same for Open and latOpen: trace lines to the
    // logger, and AutoReconnect "true" registering the device unless it holds a registration.
    ParseHooks parseHooks();
    // The address-claim probe of Open: sets the local address to open with, or raises; the
    // device's state, link and option record are as before on every path.
    void runAddressClaimProbeLocked();
    // Builds the device information from the record as it stands, keeping its root element.
    HRESULT buildDeviceInfoLocked();
    // Unless the link is attached: message 9 with status 58, the log line, E_FAIL.
    void requireAttachedLocked(const char* function, const char* logText);
    template <class Mailbox, class Interface>
    HRESULT createMailboxLocked(Interface** out, const char* function, const char* logText,
                                const char* createText, const char* mailboxText,
                                const char* interfaceText, int32_t timeStamps);

    std::recursive_mutex lock_;
    std::recursive_mutex sessionLock_;
    uint16_t handle_ = 0;
    DeviceSettings settings_;
    uint8_t requestedLocalAddress_ = 0;
    uint16_t piggyback_ = 0;
    char password_[10] = {};
    int32_t lastStatus_ = 0;
    wnxDeviceInfoRecord info_{};
    // Read without the device lock (State, the session state) and set by InternalOpen before it.
    std::atomic<tagDeviceStateEnum> state_ = BRASTLE_UNINITIALIZE;
    // Set when the client closes: a reopen or reconnect waiting for the lock then gives up.
    std::atomic<bool> userStop_ = false;
    std::string savedConfiguration_;
    com::Ptr<IXMLDOMElement> configurationRoot_;
    com::Ptr<IXMLDOMElement> deviceInfoNode_;  // the device information built last
    uint32_t appliedOptionWord_ = 4;
    std::atomic<int32_t> group_ = -1;  // the Group accessors take no device lock
    int32_t probeMarker_ = 0;
    uint32_t publishedLink_ = 0xFFFFFFFF;
    std::atomic<int32_t> sessionState_ = 102;
    std::unique_ptr<VornDevice> vornDevice_;
    bool sessionOpen_ = false;
    com::Ptr<IQzDictionary> savedToolContext_;
    std::string savedSessionConfiguration_;
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgManager> msgManager_;
    com::Ptr<IUnknown> configuration_;
    SetProcess setProcess_;
    // The reconnection registry's reference while registered; set under the device lock.
    std::atomic<CAutoReconnect*> autoReconnect_ = nullptr;
};

}  // namespace brastle
