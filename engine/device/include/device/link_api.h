// LinkApi: the data-link library's link-attachment and mailbox calls that device control makes
// (the mailbox manager, the mailbox components, the address-claim probe), behind one interface
// so that they can be run against a double as well as against the library.
//
// Process-wide like WnxApi: currentLinkApi() gives the library itself unless a LinkApiOverride
// is alive. Overrides are made by tests before any object that uses them exists.
#pragma once

#include <cstdint>

#include "datalink/wnx_link.h"

namespace brastle {

class LinkApi {
  public:
    virtual ~LinkApi() = default;

    virtual wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                                 uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud,
                                 int32_t pcBaud, wnxDeviceOptions* options, wnxDlaInfo* info) = 0;
    virtual wnxStatus latDisconnect(LAT_HANDLE link) = 0;
    virtual wnxStatus latGetInfo(LAT_HANDLE link, wnxDeviceInfoRecord* info) = 0;
    virtual wnxStatus latGetAddress(LAT_HANDLE link, uint8_t* localAddress,
                                    uint8_t* remoteAddress, uint16_t* adapterOwned,
                                    uint32_t* claimer) = 0;

    virtual wnxStatus tmbCreate(wnxTmbHandle* mailbox, LAT_HANDLE link,
                                wnxMailboxCallback callback, void* userData,
                                uint16_t messageCount, uint16_t messageSize,
                                uint16_t notifyThreshold, int32_t priority) = 0;
    virtual wnxStatus tmbDestroy(wnxTmbHandle mailbox) = 0;
    virtual wnxStatus tmbEnable(wnxTmbHandle mailbox) = 0;
    virtual wnxStatus tmbDisable(wnxTmbHandle mailbox) = 0;
    virtual wnxStatus tmbEmpty(wnxTmbHandle mailbox) = 0;
    virtual wnxStatus tmbSuspendCallBack(wnxTmbHandle mailbox) = 0;
    virtual wnxStatus tmbResumeCallBack(wnxTmbHandle mailbox) = 0;
    virtual wnxStatus tmbInsertMessage(wnxTmbHandle mailbox, const uint8_t* frameAddress,
                                       const void* data, uint16_t length) = 0;
    virtual wnxStatus tmbGetMessageCount(wnxTmbHandle mailbox, uint16_t* count) = 0;
    virtual wnxStatus tmbSetTimeout(wnxTmbHandle mailbox, uint32_t ms) = 0;
    virtual wnxStatus tmbSetRetry(wnxTmbHandle mailbox, uint16_t retries) = 0;

    virtual wnxStatus rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link,
                                wnxMailboxCallback callback, void* userData,
                                uint16_t messageCount, uint16_t minimumSize,
                                uint16_t maximumSize, const wnxRmbOptions* options) = 0;
    virtual wnxStatus rmbDestroy(wnxRmbHandle mailbox) = 0;
    virtual wnxStatus rmbSetMode(wnxRmbHandle mailbox, int32_t mode) = 0;
    virtual wnxStatus rmbEmpty(wnxRmbHandle mailbox) = 0;
    virtual wnxStatus rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count) = 0;
    virtual wnxStatus rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frameAddress, void* data,
                                    uint16_t* length, uint32_t* timeStamp) = 0;
    virtual wnxStatus rmbSetFilter(wnxRmbHandle mailbox, int32_t filterKind,
                                   const uint8_t* firstFilter, const uint8_t* secondFilter) = 0;
};

// The seam in use by this process: the library unless an override is alive.
LinkApi& currentLinkApi();

// Puts `api` in the library's place until destroyed; the previous one comes back then.
class LinkApiOverride {
  public:
    explicit LinkApiOverride(LinkApi& api);
    ~LinkApiOverride();
    LinkApiOverride(const LinkApiOverride&) = delete;
    LinkApiOverride& operator=(const LinkApiOverride&) = delete;

  private:
    LinkApi* previous_;
};

}  // namespace brastle
