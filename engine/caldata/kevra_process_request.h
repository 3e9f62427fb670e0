// CKevraProcessRequest: the data server's set processor. Every request given to the server's
// Process comes here.
// - A single request goes to the data access's Process; no messages.
// - A controlled set is worked item by item in index order: device requests go to the data
//   access, entity items are read into or written from their caches. After the first failure
//   the rest are marked unprocessed and the call fails SOR_E_SETFAILED.
// - An uncontrolled or optimized set is converted (when dirty) by a set converter into one
//   set of device-level requests, which the data access processes in one call; the
//   converter then writes the results back. The client's collection is back as Requests
//   whatever happens once it has been swapped for the converted one.
// - Set processing posts "Set processing started"/"ended", "Request processed" per controlled
//   item and the failure diagnostics through a sets-of-requests message poster.
//
// The data access and the converter are bound at the first processing that finds them
// (the Vorn converter for level "Wend45" on a live device, else the generic one) and kept.
//
// Runs on the caller's thread under the data server's object lock; no lock of its own.
// Failures are thrown as com::ComError with their error information.
#pragma once

#include <cstdint>
#include <memory>

#include "caldata/ambrel.h"
#include "caldata/sets_message_poster.h"
#include "caldata/sets_of_requests.h"
#include "com/ptr.h"
#include "kernel/logger.h"

namespace caldata {

class CSetConverter;

class CKevraProcessRequest {
  public:
    CKevraProcessRequest();
    ~CKevraProcessRequest();
    CKevraProcessRequest(const CKevraProcessRequest&) = delete;
    CKevraProcessRequest& operator=(const CKevraProcessRequest&) = delete;

    // Not counted: the server owns the processor.
    void SetDataServer(IQzAmbrel* server) { server_ = server; }
    void SetGroup(int32_t group);
    void process(IQzRequest* request);

  private:
    void bindAccess();
    void processSet(IQzSetRequest* set);
    void processConvertedSet(IQzSetRequest* set);
    void processControlledSet(IQzSetRequest* set);
    // What one controlled item came to.
    enum class ItemOutcome { Done, Failed, FailedUnreported };
    ItemOutcome processControlledItem(IQzSetItem* item);
    ItemOutcome processControlledEntity(IQzSetItem* item, IQzCalAddressableEntity* entity);
    void reportItemFailure(HRESULT hr);
    void log(const char* text);

    IQzAmbrel* server_ = nullptr;
    com::Ptr<IQzLog> logger_;
    bool bound_ = false;
    std::unique_ptr<CSetConverter> converter_;
    com::Ptr<IQzProcessRequest> access_;
    SetsMessagePoster poster_;
};

}  // namespace caldata
