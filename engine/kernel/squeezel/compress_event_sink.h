// CCompressEventSink: what the compression object advises on its zip control's events. It
// holds a plain pointer back to its owner (which holds the control, which holds the sink) and
// is cut off by detach() when the owner goes; events arrive only inside the owner's own calls
// to the control.
//   6200 insert disk  -> the owner's prompt answers the by-ref flag
//   6005 before file  -> destination 1 (memory) when the owner extracts to memory; a file not
//                        skipped is added to the owner's extracted-files list
//   6006 file data    -> becomes the owner's memory file
//   6103 warning      -> ignored
#pragma once

#include <cstdint>

#include "com/object.h"
#include "zip/control.h"

namespace squeezel {

class SinkOwner {
  public:
    virtual bool extractsToMemory() const = 0;
    virtual void fileExtracted(BSTR name) = 0;
    virtual void memoryFileArrived(const VARIANT& data) = 0;
    virtual VARIANT_BOOL insertDisk(int32_t disk) = 0;

  protected:
    ~SinkOwner() = default;
};

class CCompressEventSink : public com::Object<CCompressEventSink, _IZipControlEvents> {
  public:
    void attach(SinkOwner* owner) { owner_ = owner; }
    void detach() { owner_ = nullptr; }

    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) override;

  protected:
    ~CCompressEventSink() = default;

  private:
    SinkOwner* owner_ = nullptr;
};

}  // namespace squeezel
