// The library's side of the data-link seam: every call straight to libwnx.so.
#include "commlib/wnx_seam.h"

#include <atomic>

namespace commlib {

namespace {

// Hands calls to the data-link library through one replaceable object. Callers ask wnxSeam() for
// the object in force; its members pass their arguments to the library function and return that
// function's status unchanged. WnxSeamScope puts another object in force for its own lifetime by
// swapping the shared atomic pointer, then puts the former value back. The default object is a
// function-local static, so it is built on first use, and the language makes that first use
// thread-safe.
WnxSeam& librarySeam() {
    static WnxSeam seam;
    return seam;
}

// A test's seam, or null for the library's.
std::atomic<WnxSeam*> installedSeam{nullptr};

}  // namespace

// The forwards add no checks, locks or retries, so preconditions on pointers and handles pass
// straight to the caller, who also has to look at the returned status.
wnxStatus WnxSeam::setDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                           wnxDeviceOptions* options) {
    return ::wnxSetDefaultDeviceOptions(linkProtocol, dlaType, options);
}

wnxStatus WnxSeam::openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq, uint16_t pcPortAddr,
                              uint32_t pcMemAddr, int32_t dlaType, int32_t linkProtocol,
                              uint16_t dlaChannel, int32_t pcBaud, int32_t dlaBaud,
                              const char* password, uint16_t piggyback, uint8_t* localAddress,
                              uint8_t remoteAddress, wnxDeviceOptions* options) {
    return ::wnxOpenDevice(device, port, irq, pcPortAddr, pcMemAddr, dlaType, linkProtocol,
                           dlaChannel, pcBaud, dlaBaud, password, piggyback, localAddress,
                           remoteAddress, options);
}

wnxStatus WnxSeam::closeDevice(WNX_DEVICE device) { return ::wnxCloseDevice(device); }

wnxStatus WnxSeam::getDLAInfo(int32_t port, uint16_t irq, uint16_t pcPortAddr, uint32_t pcMemAddr,
                              int32_t dlaType, int32_t linkProtocol, uint16_t dlaChannel,
                              int32_t pcBaud, int32_t dlaBaud, wnxDeviceOptions* options,
                              wnxDlaInfo* info) {
    return ::wnxGetDLAInfo(port, irq, pcPortAddr, pcMemAddr, dlaType, linkProtocol, dlaChannel,
                           pcBaud, dlaBaud, options, info);
}

// The order differs from openDevice: here the channel comes before the protocol, and dlaBaud
// before pcBaud. Both rates are int32_t, so swapping them would compile without complaint.
wnxStatus WnxSeam::latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                              uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud,
                              int32_t pcBaud, wnxDeviceOptions* options, wnxDlaInfo* info) {
    // The leading :: is essential where member and library function share a name: a plain
    // latConnect would find the member first and call itself without end. The same holds for
    // latDisconnect and the rmb calls.
    return ::latConnect(link, port, irq, dlaType, dlaChannel, linkProtocol, dlaBaud, pcBaud,
                        options, info);
}

wnxStatus WnxSeam::latDisconnect(LAT_HANDLE link) { return ::latDisconnect(link); }

wnxStatus WnxSeam::rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                             void* userData, uint16_t messageCount, uint16_t minimumSize,
                             uint16_t maximumSize, const wnxRmbOptions* options) {
    return ::rmbCreate(mailbox, link, callback, userData, messageCount, minimumSize, maximumSize,
                       options);
}

wnxStatus WnxSeam::rmbSetMode(wnxRmbHandle mailbox, int32_t mode) {
    return ::rmbSetMode(mailbox, mode);
}

wnxStatus WnxSeam::rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count) {
    return ::rmbGetMessageCount(mailbox, count);
}

wnxStatus WnxSeam::rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frameAddress, void* data,
                                 uint16_t* length, uint32_t* timeStamp) {
    return ::rmbGetMessage(mailbox, frameAddress, data, length, timeStamp);
}

wnxStatus WnxSeam::rmbDestroy(wnxRmbHandle mailbox) { return ::rmbDestroy(mailbox); }

wnxStatus WnxSeam::service() { return ::wnxService(); }

wnxStatus WnxSeam::createSet(WNX_SET* set) { return ::wnxCreateSet(set); }
wnxStatus WnxSeam::deleteSet(WNX_SET set) { return ::wnxDeleteSet(set); }
wnxStatus WnxSeam::processSet(WNX_SET set, const wnxProcessOptions* options) {
    return ::wnxProcessSet(set, options);
}
wnxStatus WnxSeam::getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode) {
    return ::wnxGetSetError(set, tag, mode);
}
wnxStatus WnxSeam::removeFromSet(WNX_SET set, WNX_TAG tag) { return ::wnxRemoveFromSet(set, tag); }
wnxStatus WnxSeam::read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                        uint32_t* length, WNX_SET set, WNX_TAG* tag) {
    return ::wnxRead(link, params, buffer, length, set, tag);
}
wnxStatus WnxSeam::write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params,
                         const void* data, WNX_SET set, WNX_TAG* tag) {
    return ::wnxWrite(link, params, data, set, tag);
}
wnxStatus WnxSeam::command(const WNX_DATA_LINK* link, int32_t command, const void* data,
                           uint16_t length, WNX_SET set, WNX_TAG* tag) {
    return ::wnxCommand(link, command, data, length, set, tag);
}

// The pointer is loaded once into a local, so the null test and the dereference see the same value
// even if a scope ends on another thread in between. Acquire pairs with the release in the scope's
// exchange and store, making the seam's earlier setup visible here.
WnxSeam& wnxSeam() {
    WnxSeam* seam = installedSeam.load(std::memory_order_acquire);
    return seam != nullptr ? *seam : librarySeam();
}

// Only the address is kept, so the seam must outlive the scope. The exchange installs the new seam
// and fetches the old one in one step, leaving no gap for another installation to be lost.
WnxSeamScope::WnxSeamScope(WnxSeam& seam)
    : previous_(installedSeam.exchange(&seam, std::memory_order_acq_rel)) {}

// Scopes must end in reverse order. With A opened over null and B over A, ending B restores A's
// seam and ending A restores null; ending A first would let B put A's seam back after its scope
// had gone.
WnxSeamScope::~WnxSeamScope() { installedSeam.store(previous_, std::memory_order_release); }

}  // namespace commlib
