// CQuorvProcessRequest: the request processor every data access owns. With a device as data
// source the device processes the request; otherwise it carries out one binary-image request,
// or every item of a set of them, through the data access's own ReadData and WriteData.
//
// A set is worked item by item: after the first failure the rest are marked Unprocessed
// (their requests REQUEST_NEED_PROCESS); each item reached gets its result and text and a
// "Request processed" progress message; a failed set ends in SOR_E_SETFAILED "Binary image
// set processing failed". An item whose request is no binary-image request ends the set with
// SOR_E_INVALIDSET. Requests of other types (commands) are left untouched.
//
// Runs on the caller's thread under the data access's lock. Failures are raised as COM errors.
#pragma once

#include <cstdint>

#include "caldata/sets_message_poster.h"
#include "caldata/sets_of_requests.h"
#include "com/ptr.h"
#include "image/harnix.h"
#include "kernel/logger.h"

namespace image {

class CQuorvProcessRequest {
  public:
    // The owning data access (not owned) and the logger (null: no log lines).
    void bind(IQzHarnix* harnix, com::Ptr<IQzLog> logger);
    void process(IQzRequest* request);
    void SetGroup(int32_t group) { poster_.setGroup(group); }

  private:
    void processBinImageRequest(IQzBinImageRequest* request);
    void processBinImageSet(IQzSetRequest* set);
    void log(const char* text, QzLogLevels level, int32_t categories);

    IQzHarnix* harnix_ = nullptr;
    com::Ptr<IQzLog> logger_;
    caldata::SetsMessagePoster poster_;
};

}  // namespace image
