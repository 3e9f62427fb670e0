// What the module double's device reads from and writes into the double's Vorn requests: the
// recorded instruction and its arguments, the response code of the answer, and the answers of
// an asynchronous request as its events. The stand-in "Halvard.VornRequest" answers it beside
// IQzVornRequest.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/guid.h"
#include "device/vorn_request.h"

struct IModuleDoubleVornRecord : IUnknown {
    // The last instruction recorded (0 before any), its address or parameter or operation
    // number, its length, and a copy of its data (VT_EMPTY when none).
    virtual HRESULT GetInstruction(tagQzVornInstructionEnum* instruction, uint32_t* number,
                                   uint16_t* length, VARIANT* data) = 0;
    virtual HRESULT SetResponse(int16_t code) = 0;
    // An interim answer: fires InterimResponseReceived(code, time, data).
    virtual HRESULT FireInterim(int16_t code, double time, VARIANT* data) = 0;
    // The final answer: ReqData (when `data` is not empty), ResponseCode and WnxStatus are set,
    // FinalResponseReceived(code, time, data) is fired, then ReqStatus becomes `status`.
    virtual HRESULT Finish(int16_t code, double time, VARIANT* data, tagRequestStatusEnum status,
                           int32_t wnxStatus) = 0;

  protected:
    ~IModuleDoubleVornRecord() = default;
};
KAVO_DECLARE_IID(IModuleDoubleVornRecord, "5B0C6C1E-7F0D-4A43-9E21-3C1A42D0E8B1");
