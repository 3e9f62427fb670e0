// CRawDataRequestFactory: turns a raw read or write (addressing mode, location, offset, size or
// data, timeout, retry, write method) into the request its data source understands:
// - an image source: a binary-image request ("Halvard.QzBinImageRequest");
// - a device whose data server's level is "Wend45" exactly: a Vorn request
//   ("Halvard.VornRequest") by address or by parameter identifiers;
// - any other device: an Mfp read or write request by address or by name.
// The level is that of the data server passed with the request (wend_level.h). The request's
// Group is the message group argument. Timeouts are given in seconds and set in milliseconds.
//
// Refused (E_INVALIDARG): a null data server, no source, write data that is no byte array, a
// location of another VARIANT type, a mode the builder cannot serve ("Invalid address mode"),
// more than 255 parameter identifiers and Vorn lengths above 65535 (the protocol's fields
// cannot carry them). Failures are raised as COM errors; no request is left behind.
//
// No lock of its own: it runs under the lock of the data access that owns it.
#pragma once

#include <cstdint>
#include <string>

#include "caldata/ambrel.h"
#include "caldata/sets_message_poster.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "device/request.h"
#include "wend_level.h"

namespace image {

// What the data access serves: the kind of its data source.
enum SourceKind : int32_t {
    SOURCE_NONE = 0,
    SOURCE_IMAGE = 1,
    SOURCE_DEVICE = 2,
    SOURCE_J1708_DEVICE = 3,
};

// A location VARIANT as a 32-bit number (integers, also by reference, and decimal texts);
// another type raises "Unexpected VARIANT type" with E_INVALIDARG.
int32_t locationNumber(const VARIANT& location);

class CRawDataRequestFactory {
  public:
    com::Ptr<IQzRequest> createReadRequest(SourceKind kind, tagQzAddressingMode mode,
                                           const VARIANT& location, int32_t offset, int32_t size,
                                           int16_t timeout, int16_t retry, int32_t msgGroup,
                                           IQzAmbrel* ambrel);
    com::Ptr<IQzRequest> createWriteRequest(SourceKind kind, tagQzAddressingMode mode,
                                            const VARIANT& location, int32_t offset,
                                            int16_t timeout, int16_t retry,
                                            tagQzWriteMethod writeMethod, const VARIANT& data,
                                            int32_t msgGroup, IQzAmbrel* ambrel);
    void SetGroup(int32_t group) { poster_.setGroup(group); }

  private:
    // The checks and the level shared by both operations; true when a Vorn request is built.
    bool prepare(SourceKind kind, IQzAmbrel* ambrel);
    com::Ptr<IQzRequest> imageRequest(bool write, tagQzAddressingMode mode, int32_t location,
                                      int32_t offset, int32_t size, const VARIANT* data,
                                      IQzAmbrel* ambrel);
    com::Ptr<IQzRequest> mfpRequest(bool write, tagQzAddressingMode mode, int32_t location,
                                    int32_t offset, int32_t size, int16_t timeout, int16_t retry,
                                    tagQzWriteMethod writeMethod, const VARIANT* data);
    com::Ptr<IQzRequest> vornRequest(bool write, tagQzAddressingMode mode,
                                     const VARIANT& location, int32_t offset, int32_t size,
                                     int16_t timeout, int16_t retry, const VARIANT* data);

    caldata::SetsMessagePoster poster_;
    WendLevel wendLevel_;
};

}  // namespace image
