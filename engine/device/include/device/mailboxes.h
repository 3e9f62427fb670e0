// Raw network traffic of a device's link: IQzMailboxManager (on WnxDevice) attaches the device
// to its link without opening a library device and creates receive and transmit mailboxes on
// that link; IQzReceiveMailbox hands each received message to its sinks as the
// _IQzReceiveMailboxEvent event ReceiveMailboxMessage, on the library's thread;
// IQzTransmitMailbox queues a message and waits for its transmit-complete notification.
//
// A message header value is the J1939 identifier, least significant byte first: source
// address, PDU-specific field, PDU format, then priority (bits 2-4) and data page (bits 0-1).
// Byte data crosses as a one-dimensional SAFEARRAY of bytes (VT_ARRAY | VT_UI1).
//
// Every mailbox method but the pointer-checking getters answers 0x80040204 without error
// information while the mailbox has no library mailbox (before creation, after Destroy).
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

enum tagReceiveModeEnum : int32_t {
    BRASTLE_RMB_ONE_SHOT = 1,
    BRASTLE_RMB_CONTINUOUS_NEW = 2,
    BRASTLE_RMB_CONTINUOUS_OLD = 3,
};
using ReceiveModeEnum = tagReceiveModeEnum;

// Dual; DISPIDs 0x29-0x32.
struct IQzReceiveMailbox : IDispatch {
    virtual HRESULT Destroy() = 0;
    virtual HRESULT Empty() = 0;
    virtual HRESULT put_Enable(int32_t enable) = 0;
    virtual HRESULT get_Enable(int32_t* enable) = 0;
    virtual HRESULT SetReceiveMode(tagReceiveModeEnum mode) = 0;
    virtual HRESULT get_MessageCount(int32_t* count) = 0;
    virtual HRESULT SetOpenFilter() = 0;
    virtual HRESULT SetProprietaryFilter(uint32_t filter) = 0;
    virtual HRESULT SetConnectMgmtFilter(uint32_t filter) = 0;
    virtual HRESULT SetDataTransportFilter(uint32_t filter) = 0;
    virtual HRESULT SetMaskMatchFilter(uint32_t mask, uint32_t filter) = 0;

  protected:
    ~IQzReceiveMailbox() = default;
};
KAVO_DECLARE_IID(IQzReceiveMailbox, "72E209F2-749C-11D6-BE2C-00062930B735");
KAVO_DISPATCH_TABLE(IQzReceiveMailbox,
                    com::method<&IQzReceiveMailbox::Destroy>("Destroy", 0x29),
                    com::method<&IQzReceiveMailbox::Empty>("Empty", 0x2A),
                    com::put<&IQzReceiveMailbox::put_Enable>("Enable", 0x2B),
                    com::get<&IQzReceiveMailbox::get_Enable>("Enable", 0x2B),
                    com::method<&IQzReceiveMailbox::SetReceiveMode>("SetReceiveMode", 0x2C),
                    com::get<&IQzReceiveMailbox::get_MessageCount>("MessageCount", 0x2D),
                    com::method<&IQzReceiveMailbox::SetOpenFilter>("SetOpenFilter", 0x2E),
                    com::method<&IQzReceiveMailbox::SetProprietaryFilter>("SetProprietaryFilter",
                                                                          0x2F),
                    com::method<&IQzReceiveMailbox::SetConnectMgmtFilter>("SetConnectMgmtFilter",
                                                                          0x30),
                    com::method<&IQzReceiveMailbox::SetDataTransportFilter>(
                        "SetDataTransportFilter", 0x31),
                    com::method<&IQzReceiveMailbox::SetMaskMatchFilter>("SetMaskMatchFilter",
                                                                        0x32));

// The receive mailbox's source interface, only ever called through IDispatch::Invoke:
// ReceiveMailboxMessage(VARIANT header, VARIANT data, UI4 timeStamp), DISPID 0x50.
struct _IQzReceiveMailboxEvent : IDispatch {
  protected:
    ~_IQzReceiveMailboxEvent() = default;
};
KAVO_DECLARE_IID(_IQzReceiveMailboxEvent, "EAFFB851-8234-11D6-BE30-00062930B735");

namespace device {
inline constexpr DISPID DISPID_ReceiveMailboxMessage = 0x50;
}

// Dual; DISPIDs 0xA-0x10.
struct IQzTransmitMailbox : IDispatch {
    virtual HRESULT Destroy() = 0;
    virtual HRESULT put_Enable(int32_t enable) = 0;
    virtual HRESULT get_Enable(int32_t* enable) = 0;
    virtual HRESULT Empty() = 0;
    virtual HRESULT Transmit(int32_t headerVal, VARIANT vData, int32_t dataLength) = 0;
    virtual HRESULT get_MessageCount(int32_t* count) = 0;
    virtual HRESULT get_Timeout(int32_t* milliseconds) = 0;
    virtual HRESULT put_Timeout(int32_t milliseconds) = 0;
    virtual HRESULT get_Retry(int16_t* retry) = 0;
    virtual HRESULT put_Retry(int16_t retry) = 0;

  protected:
    ~IQzTransmitMailbox() = default;
};
KAVO_DECLARE_IID(IQzTransmitMailbox, "9C5B5DE5-6F19-11D6-BE2C-00062930B735");
KAVO_DISPATCH_TABLE(IQzTransmitMailbox, com::method<&IQzTransmitMailbox::Destroy>("Destroy", 0xA),
                    com::put<&IQzTransmitMailbox::put_Enable>("Enable", 0xB),
                    com::get<&IQzTransmitMailbox::get_Enable>("Enable", 0xB),
                    com::method<&IQzTransmitMailbox::Empty>("Empty", 0xC),
                    com::method<&IQzTransmitMailbox::Transmit>("Transmit", 0xD),
                    com::get<&IQzTransmitMailbox::get_MessageCount>("MessageCount", 0xE),
                    com::get<&IQzTransmitMailbox::get_Timeout>("Timeout", 0xF),
                    com::put<&IQzTransmitMailbox::put_Timeout>("Timeout", 0xF),
                    com::get<&IQzTransmitMailbox::get_Retry>("Retry", 0x10),
                    com::put<&IQzTransmitMailbox::put_Retry>("Retry", 0x10));

// Dual, on WnxDevice; DISPIDs 0x47-0x4C. latAddress gives both addresses as two lower-case
// hexadecimal digits.
struct IQzMailboxManager : IDispatch {
    virtual HRESULT latOpen(BSTR latConfiguration) = 0;
    virtual HRESULT latClose() = 0;
    virtual HRESULT createReceiveMailbox(int32_t bEnableTimeStamp,
                                         IQzReceiveMailbox** rMailbox) = 0;
    virtual HRESULT createTransmitMailbox(IQzTransmitMailbox** tMailbox) = 0;
    virtual HRESULT latAddress(BSTR* localAddress, BSTR* remoteAddress,
                               uint32_t* localAddressTag) = 0;
    virtual HRESULT get_latInfo(BSTR* latInfo) = 0;

  protected:
    ~IQzMailboxManager() = default;
};
KAVO_DECLARE_IID(IQzMailboxManager, "CB6101B1-7D3F-11D6-BE2F-00062930B735");
KAVO_DISPATCH_TABLE(IQzMailboxManager, com::method<&IQzMailboxManager::latOpen>("latOpen", 0x47),
                    com::method<&IQzMailboxManager::latClose>("latClose", 0x48),
                    com::method<&IQzMailboxManager::createReceiveMailbox>("createReceiveMailbox",
                                                                          0x49),
                    com::method<&IQzMailboxManager::createTransmitMailbox>(
                        "createTransmitMailbox", 0x4A),
                    com::get<&IQzMailboxManager::get_latInfo>("latInfo", 0x4C));
