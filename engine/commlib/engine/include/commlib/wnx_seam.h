// WnxSeam: the flat data-link calls the port makes (devices, adapter information, link
// attachments, receive mailboxes, the cooperative service, request sets and their reads,
// writes and commands), behind one seam. The base
// class passes every call to libwnx.so; a test derives from it to script statuses, data and
// mailbox traffic and to record the arguments, or overrides nothing but counting and calls
// the base to reach the real library. Device control's seam can share this header.
//
// wnxSeam() answers the installed seam, else the library's. A WnxSeamScope installs one for
// its lifetime; scopes nest, and the innermost one wins. Installing is for tests: the pointer
// is read by any thread that calls the library, so a scope must outlive every call made
// through it.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "datalink/wnx_link.h"

namespace commlib {

class WnxSeam {
  public:
    virtual ~WnxSeam() = default;

    virtual wnxStatus setDefaultDeviceOptions(int32_t linkProtocol, int32_t dlaType,
                                              wnxDeviceOptions* options);
    virtual wnxStatus openDevice(WNX_DEVICE* device, int32_t port, uint16_t irq,
                                 uint16_t pcPortAddr, uint32_t pcMemAddr, int32_t dlaType,
                                 int32_t linkProtocol, uint16_t dlaChannel, int32_t pcBaud,
                                 int32_t dlaBaud, const char* password, uint16_t piggyback,
                                 uint8_t* localAddress, uint8_t remoteAddress,
                                 wnxDeviceOptions* options);
    virtual wnxStatus closeDevice(WNX_DEVICE device);
    virtual wnxStatus getDLAInfo(int32_t port, uint16_t irq, uint16_t pcPortAddr,
                                 uint32_t pcMemAddr, int32_t dlaType, int32_t linkProtocol,
                                 uint16_t dlaChannel, int32_t pcBaud, int32_t dlaBaud,
                                 wnxDeviceOptions* options, wnxDlaInfo* info);

    virtual wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                                 uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud,
                                 int32_t pcBaud, wnxDeviceOptions* options, wnxDlaInfo* info);
    virtual wnxStatus latDisconnect(LAT_HANDLE link);

    virtual wnxStatus rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link,
                                wnxMailboxCallback callback, void* userData,
                                uint16_t messageCount, uint16_t minimumSize,
                                uint16_t maximumSize, const wnxRmbOptions* options);
    virtual wnxStatus rmbSetMode(wnxRmbHandle mailbox, int32_t mode);
    virtual wnxStatus rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count);
    virtual wnxStatus rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frameAddress, void* data,
                                    uint16_t* length, uint32_t* timeStamp);
    virtual wnxStatus rmbDestroy(wnxRmbHandle mailbox);

    virtual wnxStatus service();

    // Request sets and the requests queued into them (the token engine's device operators).
    virtual wnxStatus createSet(WNX_SET* set);
    virtual wnxStatus deleteSet(WNX_SET set);
    virtual wnxStatus processSet(WNX_SET set, const wnxProcessOptions* options);
    virtual wnxStatus getSetError(WNX_SET set, WNX_TAG* tag, int32_t mode);
    virtual wnxStatus removeFromSet(WNX_SET set, WNX_TAG tag);
    virtual wnxStatus read(const WNX_DATA_LINK* link, const WNX_READ_PARAMS* params, void* buffer,
                           uint32_t* length, WNX_SET set, WNX_TAG* tag);
    virtual wnxStatus write(const WNX_DATA_LINK* link, const WNX_WRITE_PARAMS* params,
                            const void* data, WNX_SET set, WNX_TAG* tag);
    virtual wnxStatus command(const WNX_DATA_LINK* link, int32_t command, const void* data,
                              uint16_t length, WNX_SET set, WNX_TAG* tag);
};

// The seam every data-link call of the library goes through.
WnxSeam& wnxSeam();

class WnxSeamScope {
  public:
    explicit WnxSeamScope(WnxSeam& seam);
    ~WnxSeamScope();
    WnxSeamScope(const WnxSeamScope&) = delete;
    WnxSeamScope& operator=(const WnxSeamScope&) = delete;

  private:
    WnxSeam* previous_;
};

}  // namespace commlib
