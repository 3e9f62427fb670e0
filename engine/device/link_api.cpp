// The library behind the link seam: each call forwards to the data-link library's flat API.
#include "device/link_api.h"

#include <atomic>

namespace brastle {
namespace {

// Stateless adapter: arguments and the returned status pass through untouched. The leading :: in
// each body is essential, because the members carry the same names as the flat functions; without
// it the name would resolve to the member and the call would recurse.
class LibraryLinkApi final : public LinkApi {
  public:
    // The baud rates come as dlaBaud and then pcBaud, the reverse of WnxApi::openDevice. Both are
    // int32_t, so a swapped pair would still compile.
    wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                         uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud,
                         int32_t pcBaud, wnxDeviceOptions* options, wnxDlaInfo* info) override {
        return ::latConnect(link, port, irq, dlaType, dlaChannel, linkProtocol, dlaBaud, pcBaud,
                            options, info);
    }
    wnxStatus latDisconnect(LAT_HANDLE link) override { return ::latDisconnect(link); }
    wnxStatus latGetInfo(LAT_HANDLE link, wnxDeviceInfoRecord* info) override {
        return ::latGetInfo(link, info);
    }
    wnxStatus latGetAddress(LAT_HANDLE link, uint8_t* localAddress, uint8_t* remoteAddress,
                            uint16_t* adapterOwned, uint32_t* claimer) override {
        return ::latGetAddress(link, localAddress, remoteAddress, adapterOwned, claimer);
    }
    // The callback and userData are handed straight on and not kept here, so this layer does
    // nothing for their lifetime. Count, size and threshold share one integer type, so only their
    // position tells them apart.
    wnxStatus tmbCreate(wnxTmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                        void* userData, uint16_t messageCount, uint16_t messageSize,
                        uint16_t notifyThreshold, int32_t priority) override {
        return ::tmbCreate(mailbox, link, callback, userData, messageCount, messageSize,
                           notifyThreshold, priority);
    }
    wnxStatus tmbDestroy(wnxTmbHandle mailbox) override { return ::tmbDestroy(mailbox); }
    wnxStatus tmbEnable(wnxTmbHandle mailbox) override { return ::tmbEnable(mailbox); }
    wnxStatus tmbDisable(wnxTmbHandle mailbox) override { return ::tmbDisable(mailbox); }
    wnxStatus tmbEmpty(wnxTmbHandle mailbox) override { return ::tmbEmpty(mailbox); }
    wnxStatus tmbSuspendCallBack(wnxTmbHandle mailbox) override {
        return ::tmbSuspendCallBack(mailbox);
    }
    wnxStatus tmbResumeCallBack(wnxTmbHandle mailbox) override {
        return ::tmbResumeCallBack(mailbox);
    }
    wnxStatus tmbInsertMessage(wnxTmbHandle mailbox, const uint8_t* frameAddress,
                               const void* data, uint16_t length) override {
        return ::tmbInsertMessage(mailbox, frameAddress, data, length);
    }
    wnxStatus tmbGetMessageCount(wnxTmbHandle mailbox, uint16_t* count) override {
        return ::tmbGetMessageCount(mailbox, count);
    }
    wnxStatus tmbSetTimeout(wnxTmbHandle mailbox, uint32_t ms) override {
        return ::tmbSetTimeout(mailbox, ms);
    }
    wnxStatus tmbSetRetry(wnxTmbHandle mailbox, uint16_t retries) override {
        return ::tmbSetRetry(mailbox, retries);
    }
    // The minimum size precedes the maximum size, and both follow the message count; all three are
    // uint16_t, so the compiler cannot catch a mix-up.
    wnxStatus rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                        void* userData, uint16_t messageCount, uint16_t minimumSize,
                        uint16_t maximumSize, const wnxRmbOptions* options) override {
        return ::rmbCreate(mailbox, link, callback, userData, messageCount, minimumSize,
                           maximumSize, options);
    }
    wnxStatus rmbDestroy(wnxRmbHandle mailbox) override { return ::rmbDestroy(mailbox); }
    wnxStatus rmbSetMode(wnxRmbHandle mailbox, int32_t mode) override {
        return ::rmbSetMode(mailbox, mode);
    }
    wnxStatus rmbEmpty(wnxRmbHandle mailbox) override { return ::rmbEmpty(mailbox); }
    wnxStatus rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count) override {
        return ::rmbGetMessageCount(mailbox, count);
    }
    wnxStatus rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frameAddress, void* data,
                            uint16_t* length, uint32_t* timeStamp) override {
        return ::rmbGetMessage(mailbox, frameAddress, data, length, timeStamp);
    }
    wnxStatus rmbSetFilter(wnxRmbHandle mailbox, int32_t filterKind, const uint8_t* firstFilter,
                           const uint8_t* secondFilter) override {
        return ::rmbSetFilter(mailbox, filterKind, firstFilter, secondFilter);
    }
};

// Built on first use, which the language makes thread-safe, so the object is ready even when
// another static initializer asks for it.
LibraryLinkApi& libraryLinkApi() {
    static LibraryLinkApi api;
    return api;
}

// The one process-wide selection. Its initializer calls libraryLinkApi(), so the library object is
// complete before the pointer to it can be read.
std::atomic<LinkApi*>& selectedLinkApi() {
    static std::atomic<LinkApi*> api{&libraryLinkApi()};
    return api;
}

}  // namespace

// The acquire load pairs with the release in the override's constructor and destructor, so a
// thread that sees a replacement also sees it fully built. A reference kept by a caller does not
// follow later switches.
LinkApi& currentLinkApi() { return *selectedLinkApi().load(std::memory_order_acquire); }

// The exchange installs the replacement and fetches the old pointer in one atomic step. Only the
// address is kept, so `api` must outlive the override.
LinkApiOverride::LinkApiOverride(LinkApi& api)
    : previous_(selectedLinkApi().exchange(&api, std::memory_order_acq_rel)) {}

// Restores whatever was selected at construction, without looking at the current selection, so
// overrides must end in reverse order of creation. With A and then B alive, ending B selects A's
// implementation again, and ending A selects the library.
LinkApiOverride::~LinkApiOverride() { selectedLinkApi().store(previous_, std::memory_order_release); }

}  // namespace brastle
