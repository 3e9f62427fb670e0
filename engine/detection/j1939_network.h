// CJ1939Network: finds the engine control modules on a J1939 data link behind the caller's
// device control and asks a module for its component identification (make, model, serial
// number, unit number). One per process, made by CNetwork::Create("J1939").
//
// Contract
// - Presence detection on a closed device opens it with an instruction to collect the address
//   claims ("GetAddressesClaimed", the "DeviceAddress" timeout) and sends ECM_ID requests
//   (proprietary A 43 00 00 00 00 00 02 FF, 100 ms each) to the static candidates of the
//   products; the order follows the products' detection modes (dynamic first for "All" and
//   "DeviceAddress"). Every address is recorded once in the pool with a CJ1939Device, with
//   progress 103. On a device the caller has open, only the remote address of its link is
//   recorded and nothing is opened or closed.
// - Out-of-range data is skipped, never trusted: claims whose ClaimName is not 16 hex digits,
//   addresses outside 0..254 in claims, product tables and criteria; ECM_ID replies under 6
//   bytes and acknowledgements without data do not wake the waiting request.
// - Replies arrive on the data-link library's thread through a sink on the receive mailbox.
//   The sink reaches the network only between OpenNetwork and CloseNetwork: CloseNetwork
//   detaches it and waits for a reply being handled. The network event is set by a reply (or
//   Cancel) and reset before each request, so a reply that beats the wait is not lost; it is
//   set as the reply arrives, and the woken request waits for the reply's recording.
// - The component-identification filter (mask 0x00E9FFFF, value {target, FF, E8, 0}) passes
//   the target's broadcast transfer of PGN 0xFEEB, which the data link hands over reassembled
//   as PDU format 0xFE / specific 0xEB, and its acknowledgements to the global address.
// - One detection or identification at a time per process; Cancel may come from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "com/ptr.h"
#include "device/mailboxes.h"
#include "device/wnx_device.h"
#include "network.h"
#include "product_cache.h"
#include "xml/dom.h"

namespace detection {

class CDeviceInfo;
class J1939ReceiveSink;

class CJ1939Network : public CNetwork {
  public:
    // Puts the network's constructor under "J1939"; the detection component does this before
    // it makes its detector.
    static void Register();

    void DetectPresence(CConfiguration& configuration, CDevicePool& pool) override;
    void Cancel() override;
    int32_t Release() override { return dropReference(); }
    int32_t AddRef() override { return addReference(); }

    void GetComponentIdentification(CConfiguration& configuration, uint32_t address,
                                    std::string& make, std::string& model,
                                    std::string& serialNumber, std::string& unitNumber);

    // The receive mailbox's event, on the data-link library's thread.
    void ReceiveMailboxMessage(const VARIANT& header, const VARIANT& data);

  protected:
    CJ1939Network();
    ~CJ1939Network() override;

  private:
    static constexpr uint32_t kAddresses = 255;
    using Matrix = std::array<int32_t, kAddresses>;

    void OpenNetwork();
    void CloseNetwork();
    std::string BuildOpenConfiguration();
    int32_t GetDetectionMode(Matrix& matrix);
    void ProcessAddressClaims(IXMLDOMDocument* document);
    void StaticDetect(int32_t address, uint32_t timeoutMs);
    com::Ptr<CDeviceInfo> AddDetectedDevice(uint32_t address, const uint32_t name[2],
                                            bool useCallerDevice, bool nameValid);
    // The same with recordLock_ held.
    com::Ptr<CDeviceInfo> AddDetectedDeviceLocked(uint32_t address, const uint32_t name[2],
                                                  bool useCallerDevice, bool nameValid);
    void Transmit(uint8_t pduFormat, uint8_t destination, uint8_t source, std::string_view hexData,
                  uint8_t priority);
    void RequestComponentIdentification(uint32_t address, uint32_t timeoutMs);
    uint8_t OwnAddress();
    void DispatchMessage(const uint8_t header[4], const uint8_t* data, uint32_t count);
    void OnEcmIdResponse(const uint8_t header[4], const uint8_t* data, uint32_t count);
    void OnComponentIdentification(const uint8_t* data, uint32_t count);
    void OnAcknowledgement(const uint8_t* data, uint32_t count);
    bool Cancelled() const { return GetCancelFlag() != 0; }
    // The pool belongs to the detection's component, which may go before the network: it is
    // not kept past the detection.
    void forgetPool();
    [[noreturn]] void raise(HRESULT hr, std::string_view text, int32_t line);
    [[noreturn]] void append(HRESULT hr, std::string_view text, int32_t line);

    CConfiguration* configuration_ = nullptr;  // of the running operation; not owned
    CDevicePool* pool_ = nullptr;              // of the running detection; not owned
    com::Ptr<IQzWnxDevice> device_;
    com::Ptr<IQzMailboxManager> mailboxManager_;
    com::Ptr<IQzReceiveMailbox> receiveMailbox_;
    com::Ptr<IQzTransmitMailbox> transmitMailbox_;
    com::Ptr<J1939ReceiveSink> sink_;
    uint32_t sinkCookie_ = 0;
    bool timedOut_ = false;
    std::map<std::string, DetectionEntry> detectionTable_;
    // Written by the replies on the library's thread, read after the wait.
    std::mutex replyLock_;
    std::string make_, model_, serialNumber_, unitNumber_;
    bool nack_ = false;
    // Serialises recording a device: replies and the detecting thread both record, and a
    // request woken by a reply reads the pool only once the reply is recorded.
    std::mutex recordLock_;
    bool openedDevice_ = false;
    bool makerDeviceAtFE_ = false;
    bool teskIIAdapter_ = false;
    Matrix matrix_{};
    ProductCacheRef productCache_;
};

}  // namespace detection
