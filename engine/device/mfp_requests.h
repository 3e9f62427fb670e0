// The Mfp read, write and command requests (device/mfp_request.h, device/brastle_classes.h):
// the own addressing fields, stored as given, with the name and the address excluding each
// other. Everything of IQzRequest comes from MfpRequestBase (mfp_request_base.h).
//
// Defaults: read ReadLength 0, ReadType 1, ReadOffset 0, ReadName -1, Address 0; write
// WriteName -1, Address 0, WriteType 1, WriteOffset 0, WriteMethod 5; command Command 4;
// MfpInstProtocol 5 (the device's configured protocol) for all three.
#pragma once

#include <cstdint>

#include "com/registration.h"
#include "mfp_request_base.h"

namespace brastle {

// Passing the class itself as the template argument lets the base read the constants below at
// compile time, so each request type supplies its own values with no virtual call. The constants
// are therefore part of the contract with the base: renaming or removing one breaks code outside
// this header.
class CMfpReadRequest : public MfpRequestBase<CMfpReadRequest, IQzMfpReadRequest> {
  public:
    // The "Both" threading model lets COM create the object directly in the caller's apartment,
    // single-threaded or multithreaded, so its methods can be called from either kind.
    static constexpr com::ClassInfo classInfo{
        device::CLSID_MfpReadRequest, "Halvard.MfpReadRequest.1", "Halvard.MfpReadRequest",
        "MfpReadRequest Class",       "Both",                     device::LIBID_QzLWnxBrastleLib};
    static constexpr const char* kClassName = "CMfpReadRequest";
    static constexpr tagRequestTypeEnum kType = BRASTLE_READ;
    static constexpr int32_t kMinDataLength = 1;
    static constexpr bool kProtocolRefusalInfo = true;
    static constexpr HRESULT kGroupWithoutBase = E_POINTER;

    HRESULT get_ReadLength(int32_t* val) override;
    HRESULT put_ReadLength(int32_t val) override;
    HRESULT get_ReadName(int32_t* val) override;
    HRESULT put_ReadName(int32_t val) override;
    HRESULT get_ReadType(tagMfpReadTypeEnum* val) override;
    HRESULT put_ReadType(tagMfpReadTypeEnum val) override;
    HRESULT get_ReadOffset(int32_t* val) override;
    HRESULT put_ReadOffset(int32_t val) override;
    HRESULT get_MfpInstProtocol(tagMfpInstProtocolEnum* val) override;
    HRESULT put_MfpInstProtocol(tagMfpInstProtocolEnum val) override;
    HRESULT get_Address(int32_t* val) override;
    HRESULT put_Address(int32_t val) override;

  protected:
    // Protected, so outside code can neither delete a request nor declare one as a local variable;
    // its lifetime is left to COM reference counting.
    ~CMfpReadRequest() = default;

  private:
    // No constructor is declared here, so these initialisers alone decide what a fresh request
    // holds. Changing one changes the request of every client that leaves that property unset.
    int32_t readLength_ = 0;
    tagMfpReadTypeEnum readType_ = MFP_GET_DATA_BY_NTN;
    int32_t readOffset_ = 0;
    // Starting at -1 keeps an untouched name distinct from a name of 0. The address starts at 0,
    // so an address put as 0 looks the same as one never set.
    int32_t readName_ = -1;
    int32_t address_ = 0;
    tagMfpInstProtocolEnum protocol_ = BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL;
};

// Follows the read request in its constants and in the name and address pair, but declares no
// length field and adds a write method.
class CMfpWriteRequest : public MfpRequestBase<CMfpWriteRequest, IQzMfpWriteRequest> {
  public:
    static constexpr com::ClassInfo classInfo{
        device::CLSID_MfpWriteRequest, "Halvard.MfpWriteRequest.1", "Halvard.MfpWriteRequest",
        "MfpWriteRequest Class",       "Both",                      device::LIBID_QzLWnxBrastleLib};
    static constexpr const char* kClassName = "CMfpWriteRequest";
    static constexpr tagRequestTypeEnum kType = BRASTLE_WRITE;
    static constexpr int32_t kMinDataLength = 1;
    static constexpr bool kProtocolRefusalInfo = true;
    static constexpr HRESULT kGroupWithoutBase = E_POINTER;

    HRESULT get_WriteName(int32_t* val) override;
    HRESULT put_WriteName(int32_t val) override;
    HRESULT get_WriteType(tagMfpWriteTypeEnum* val) override;
    HRESULT put_WriteType(tagMfpWriteTypeEnum val) override;
    HRESULT get_WriteOffset(int32_t* val) override;
    HRESULT put_WriteOffset(int32_t val) override;
    HRESULT get_WriteMethod(tagMfpWriteMethodEnum* val) override;
    HRESULT put_WriteMethod(tagMfpWriteMethodEnum val) override;
    HRESULT get_MfpInstProtocol(tagMfpInstProtocolEnum* val) override;
    HRESULT put_MfpInstProtocol(tagMfpInstProtocolEnum val) override;
    HRESULT get_Address(int32_t* val) override;
    HRESULT put_Address(int32_t val) override;

  protected:
    ~CMfpWriteRequest() = default;

  private:
    int32_t writeName_ = -1;
    int32_t address_ = 0;
    tagMfpWriteTypeEnum writeType_ = MFP_WRITE_DATA_BY_NTN;
    int32_t writeOffset_ = 0;
    tagMfpWriteMethodEnum writeMethod_ = MFP_WRITE_AUTOMATIC;
    tagMfpInstProtocolEnum protocol_ = BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL;
};

// Holds no name, address or offset, so the rule that ties name and address together in the other
// two requests has no counterpart here.
class CMfpCommandRequest : public MfpRequestBase<CMfpCommandRequest, IQzMfpCommandRequest> {
  public:
    static constexpr com::ClassInfo classInfo{device::CLSID_MfpCommandRequest,
                                              "Halvard.MfpCommandRequest.1",
                                              "Halvard.MfpCommandRequest",
                                              "MfpCommandRequest Class",
                                              "Both",
                                              device::LIBID_QzLWnxBrastleLib};
    static constexpr const char* kClassName = "CMfpCommandRequest";
    static constexpr tagRequestTypeEnum kType = BRASTLE_COMMAND;
    // Zero where read and write have 1.
    static constexpr int32_t kMinDataLength = 0;
    static constexpr bool kProtocolRefusalInfo = false;
    // Differs from the E_POINTER of read and write, so a caller comparing exact HRESULTs must tell
    // the request types apart.
    static constexpr HRESULT kGroupWithoutBase = E_FAIL;

    HRESULT get_Command(tagMfpCommandEnum* val) override;
    HRESULT put_Command(tagMfpCommandEnum val) override;
    HRESULT get_MfpInstProtocol(tagMfpInstProtocolEnum* val) override;
    HRESULT put_MfpInstProtocol(tagMfpInstProtocolEnum val) override;

  protected:
    ~CMfpCommandRequest() = default;

  private:
    // There is no neutral start value: a request whose command was never put holds the
    // stop-broadcast command.
    tagMfpCommandEnum command_ = MFP_STOP_BROADCAST;
    tagMfpInstProtocolEnum protocol_ = BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL;
};

}  // namespace brastle
