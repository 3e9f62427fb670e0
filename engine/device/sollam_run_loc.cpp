// The run-from-RAM sequence, step by step:
//   1. write 00 50 to name 0x409E;
//   2. read the 4-byte address P stored at name 0xC05C;
//   3. read the word W at P + 4;
//   4. when W is 0x8000: read the word at 0xD000 and, when that read succeeded with 0, have the
//      module copy its development code and data from the default area.
// A read that does not succeed is no failure: the sequence's one value holder keeps what the
// read before it left. A write that does not succeed, a read whose data cannot be taken over
// and a command whose processing fails are failures.
#include "sollam_run_loc.h"

#include <cstdint>
#include <span>
#include <vector>

#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/error_info.h"
#include "com/variant.h"
#include "device/mfp_request.h"
#include "kernel/error_report.h"

namespace brastle {
namespace {

constexpr int32_t kRunLocationName = 0x409E;
constexpr int32_t kCodeAddressName = 0xC05C;
constexpr int32_t kCopyFlagAddress = 0xD000;
constexpr int32_t kCopyPattern = 0x8000;
constexpr uint32_t kCommandBufferSize = 61;

class SollamSequence {
  public:
    explicit SollamSequence(IQzWnxDevice* device) : device_(device) {}

    void run() {
        const uint8_t runLocation[] = {0x00, 0x50};
        write(runLocation, kRunLocationName, MFP_WRITE_DATA_BY_NTN);
        read(4, kCodeAddressName, MFP_GET_ADDR_AT_NTN);
        // The address wraps as the module's 32-bit arithmetic does.
        read(2, static_cast<int32_t>(static_cast<uint32_t>(value_) + 4), MFP_GET_DATA_BY_ADDR);
        if (value_ != kCopyPattern) return;
        if (read(2, kCopyFlagAddress, MFP_GET_DATA_BY_ADDR) && value_ == 0) {
            command(MFP_CPY_DEV_COD_AND_DATA_FROM_DEF);
        }
    }

  private:
    void write(std::span<const uint8_t> bytes, int32_t name, tagMfpWriteTypeEnum type) {
        com::Ptr<IQzMfpWriteRequest> request;
        if (FAILED(com::createInstance("Halvard.MfpWriteRequest", request)) || !request) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Unable to Run From Ram in Sollam! Write Error.");
        }
        if (type == MFP_WRITE_DATA_BY_ADDR) {
            request->put_Address(name);
        } else {
            request->put_WriteName(name);
        }
        request->put_WriteOffset(0);
        request->put_WriteType(type);
        request->put_WriteMethod(MFP_WRITE_DEVELOP_MEM);
        request->put_MfpInstProtocol(BRASTLE_MFPJ1708_16_NOCRC);
        request->put_Timeout(0);
        request->put_Retries(0);
        request->put_ReqDataLength(static_cast<int32_t>(bytes.size()));
        CByteArrayVariant data(static_cast<uint32_t>(bytes.size()), bytes.data());
        request->put_ReqData(*data.variant());
        if (FAILED(device_->Process(request.get())) || status(request.get()) != REQUEST_SUCCESS) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Unable to Run From Ram in Sollam! Write error.");
        }
    }

    // True when the read succeeded and its value was taken over.
    bool read(int32_t length, int32_t nameOrAddress, tagMfpReadTypeEnum type) {
        if (nameOrAddress < 0) return false;
        com::Ptr<IQzMfpReadRequest> request;
        if (FAILED(com::createInstance("Halvard.MfpReadRequest", request)) || !request) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Failed to fetch MFP parameter from ECM.");
        }
        if (type == MFP_GET_DATA_BY_ADDR) {
            request->put_Address(nameOrAddress);
        } else {
            request->put_ReadName(nameOrAddress);
        }
        request->put_ReadOffset(0);
        request->put_ReadLength(length);
        request->put_ReadType(type);
        request->put_MfpInstProtocol(BRASTLE_MFPJ1708_16);
        request->put_ReqDataLength(length);
        request->put_Timeout(0);
        request->put_Retries(0);
        std::vector<uint8_t> zeros(static_cast<size_t>(length));
        CByteArrayVariant buffer(static_cast<uint32_t>(length), zeros.data());
        request->put_ReqData(*buffer.variant());
        if (FAILED(device_->Process(request.get()))) {
            SetErrorInfo(0, nullptr);  // an unanswered read is no failure of the sequence
            return false;
        }
        if (status(request.get()) != REQUEST_SUCCESS) return false;
        com::Variant reply;
        request->get_ReqData(reply.out());
        CByteArrayVariant bytes(reply.get());
        std::vector<uint8_t> got(static_cast<size_t>(length));
        if (!bytes.read(0, static_cast<uint32_t>(length), got.data())) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Failed to fetch MFP parameter from ECM.");
        }
        uint32_t value = 0;
        for (size_t i = 0; i < got.size() && i < 4; ++i) value |= uint32_t(got[i]) << (8 * i);
        value_ = static_cast<int32_t>(value);
        return true;
    }

    void command(tagMfpCommandEnum number) {
        com::Ptr<IQzMfpCommandRequest> request;
        if (FAILED(com::createInstance("Halvard.MfpCommandRequest", request)) || !request) return;
        request->put_MfpInstProtocol(BRASTLE_MFPJ1708_16);
        request->put_Command(number);
        request->put_ReqDataLength(0);
        std::vector<uint8_t> zeros(kCommandBufferSize);
        CByteArrayVariant data(kCommandBufferSize, zeros.data());
        request->put_ReqData(*data.variant());
        request->put_Timeout(0);
        request->put_Retries(0);
        if (FAILED(device_->Process(request.get()))) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "Unable to Run From Ram in Sollam! Cmd error.");
        }
    }

    static tagRequestStatusEnum status(IQzRequest* request) {
        tagRequestStatusEnum result = REQUEST_FAIL;
        if (FAILED(request->get_ReqStatus(&result))) return REQUEST_FAIL;
        return result;
    }

    IQzWnxDevice* device_;
    int32_t value_ = 0;
};

}  // namespace

void SollamRunFromRam(IQzWnxDevice* device) {
    try {
        SollamSequence(device).run();
    } catch (const com::ComError&) {
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "Unable to Run From Ram in Sollam!");
    }
}

}  // namespace brastle
