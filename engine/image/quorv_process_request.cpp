/*
 * Carries out a request against whatever data source the bound data access reports at that moment.
 * A device is handed the whole request, be it single or a set. Otherwise the request's fields are
 * unpacked into one ReadData or WriteData call and the outcome is written back to the request.
 * Sets go through that same single-request path, with each failure caught in the loop so that the
 * remaining items can still be marked before the set itself raises. bind must come before process,
 * since the data access pointer is used without a check.
 */
#include "quorv_process_request.h"

#include <string>

#include "caldata/sor_results.h"
#include "com/bstr.h"
#include "com/hresult_text.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"
#include "win/thread.h"

namespace image {

namespace {
const IID& processIid() { return iidOf<IQzProcessRequest>(); }
}  // namespace

// Only a plain pointer to the data access is kept, so it must outlive this object. A counted
// reference back to the owner would keep the two alive through each other.
void CQuorvProcessRequest::bind(IQzHarnix* harnix, com::Ptr<IQzLog> logger) {
    harnix_ = harnix;
    logger_ = std::move(logger);
}

void CQuorvProcessRequest::log(const char* text, QzLogLevels level, int32_t categories) {
    if (logger_)
        logger_->LogMessage(com::Bstr(text), level, categories, com::Bstr(__FILE__), __LINE__,
                            int32_t(win::currentThreadId()));
}

void CQuorvProcessRequest::process(IQzRequest* request) {
    kernel::guardRoutine("CQuorvProcessRequest::process", [&] {
        if (!request) kernel::raiseError(E_INVALIDARG, processIid(), "request parameter was NULL");
        com::Ptr<IDispatch> source;
        // Asked anew for each request, so a change of data source takes effect with the next one.
        com::check(harnix_->get_DataSource(source.put()));
        if (auto device = source ? source.as<IQzWnxDevice>() : nullptr) {
            com::check(device->Process(request));
            return;
        }
        com::Ptr<IQzRequest> held(request);
        if (auto image = held.as<IQzBinImageRequest>()) {
            processBinImageRequest(image.get());
            return;
        }
        auto set = held.as<IQzSetRequest>();
        // Neither a binary-image request nor a set: the check raises E_POINTER.
        if (!set) com::check(E_POINTER);
        processBinImageSet(set.get());
    });
}

void CQuorvProcessRequest::processBinImageRequest(IQzBinImageRequest* request) {
    kernel::guardRoutine("CQuorvProcessRequest::processBinImageRequest", [&] {
        // Type, data, length and status are reached through IQzRequest, the addressing through
        // IQzBinImageRequest; both are interfaces of the same request.
        auto asRequest = com::Ptr<IQzBinImageRequest>(request).as<IQzRequest>();
        tagRequestTypeEnum type{};
        tagQzAddressingMode mode{};
        int32_t location = 0;
        int32_t offset = 0;
        com::Ptr<IQzAmbrel> ambrel;
        com::check(asRequest->get_ReqType(&type));
        com::check(request->get_addressMode(&mode));
        com::check(request->get_location(&location));
        com::check(request->get_offset(&offset));
        com::check(request->get_ambrel(ambrel.put()));
        if (type == BRASTLE_READ) {
            int32_t size = 0;
            com::check(asRequest->get_ReqDataLength(&size));
            com::Variant data;
            const HRESULT hr =
                harnix_->ReadData(mode, location, offset, size, 0, 0, ambrel.get(), data.out());
            if (FAILED(hr)) {
                // The error is taken before the status is set, because that call could replace the
                // error information held for the thread. The result of put_ReqStatus is ignored so
                // that it cannot hide the failure of the read.
                const com::ComError error = com::ComError::fromThread(hr);
                asRequest->put_ReqStatus(REQUEST_FAIL);
                throw error;
            }
            com::check(asRequest->put_ReqStatus(REQUEST_SUCCESS));
            com::check(asRequest->put_ReqData(data.get()));
        } else if (type == BRASTLE_WRITE) {
            com::Variant data;
            com::check(asRequest->get_ReqData(data.out()));
            // No length is passed for a write; the data is handed over whole.
            const HRESULT hr = harnix_->WriteData(mode, location, offset, 0, 0, ambrel.get(),
                                                  data.get(), WRITE_AUTOMATIC);
            if (FAILED(hr)) {
                const com::ComError error = com::ComError::fromThread(hr);
                asRequest->put_ReqStatus(REQUEST_FAIL);
                throw error;
            }
            com::check(asRequest->put_ReqStatus(REQUEST_SUCCESS));
        }
    });
}

void CQuorvProcessRequest::processBinImageSet(IQzSetRequest* set) {
    kernel::guardRoutine("CQuorvProcessRequest::processBinImageSet", [&] {
        com::Ptr<IQzCollection> requests;
        com::check(set->get_Requests(requests.put()));
        if (!requests)
            kernel::raiseError(SOR_E_INVALIDSET, processIid(), "No set item collection");
        int32_t count = 0;
        com::check(requests->get_Count(&count));
        // An empty set is a success that leaves only a log line.
        if (count == 0) {
            log("No requests to process", QzLogLevels(1), 0x1008);
            return;
        }
        bool failed = false;
        for (int32_t i = 0; i < count; ++i) {
            com::Variant value;
            com::check(requests->get_Item(com::Variant(i).get(), value.out()));
            com::Ptr<IQzSetItem> item;
            if (value.vt() == VT_DISPATCH && value.get().pdispVal)
                item = com::Ptr<IDispatch>(value.get().pdispVal).as<IQzSetItem>();
            else if (value.vt() == VT_UNKNOWN && value.get().punkVal)
                item = com::Ptr<IUnknown>(value.get().punkVal).as<IQzSetItem>();
            // This check and the one for an empty request also run after a failure, so a malformed
            // item further on ends the set with SOR_E_INVALIDSET in place of SOR_E_SETFAILED.
            if (!item)
                kernel::raiseError(SOR_E_INVALIDSET, processIid(),
                                   "Empty set item in request set");
            com::Ptr<IUnknown> unknown;
            com::check(item->get_request(unknown.put()));
            if (!unknown) {
                log("Empty request in set item", QzLogLevels(2), 0x1002);
                kernel::raiseError(SOR_E_INVALIDSET, processIid(),
                                   "Empty request in set item");
            }
            // If the second of five items fails, the first holds Success, the second its error,
            // and the last three are marked here. The continue skips the progress message, so
            // progress stops at 2 of 5.
            if (failed) {
                com::check(item->put_Result(SOR_S_UNPROCESSED));
                com::check(item->put_ResultText(com::Bstr("Unprocessed")));
                if (auto request = unknown.as<IQzRequest>())
                    com::check(request->put_ReqStatus(REQUEST_NEED_PROCESS));
                continue;
            }
            // The request's kind is checked only while nothing has failed. Raising here keeps the
            // results of earlier items and leaves later ones unmarked.
            auto image = unknown.as<IQzBinImageRequest>();
            if (!image) {
                log("IQzBinImageRequest request expected", QzLogLevels(2), 0x1002);
                kernel::raiseError(SOR_E_INVALIDSET, processIid(),
                                   "IQzBinImageRequest request expected");
            }
            // The results are stored inside the try, so an item that cannot take its Success
            // counts as failed too.
            try {
                processBinImageRequest(image.get());
                com::check(item->put_Result(SOR_S_SUCCESS));
                com::check(item->put_ResultText(com::Bstr("Success")));
            } catch (const com::ComError& error) {
                com::check(item->put_Result(error.hr()));
                com::check(item->put_ResultText(com::Bstr(com::errorMessageText(error.hr()))));
                poster_.postDiagnostic(caldata::SetsDiagnostic::RequestFailed, __FILE__, __LINE__,
                                       "CQuorvProcessRequest::processBinImageSet", error.hr());
                failed = true;
            }
            poster_.postProgress(caldata::SetsProgress::RequestProcessed, i + 1, count);
        }
        // Raised only after the loop, when every item has its result.
        if (failed)
            kernel::raiseError(SOR_E_SETFAILED, processIid(),
                               "Binary image set processing failed");
    });
}

}  // namespace image
