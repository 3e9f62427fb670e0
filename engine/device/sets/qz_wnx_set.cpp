// CQzWnxSet; see qz_wnx_set.h.
#include "sets/qz_wnx_set.h"

#include <algorithm>
#include <cstdio>

#include "byte_array_variant.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "sets/set_results.h"
#include "device/wnx_api.h"

namespace brastle {
namespace {

// A request of the set failed; the other requests ran.
constexpr wnxStatus kRequestOfSetFailed = 87;
// The two request-combining optimisations, switched off for an optimized set.
constexpr uint32_t kNoCombining = 0x401;

// Passes the text through "%s", so a percent sign in it is printed and never read as a format. The
// function does not return, so callers need no code after it.
[[noreturn]] void raiseSetError(HRESULT hr, const char* text) {
    kernel::raiseError(hr, iidOf<IQzWnxSet>(), "%s", text);
}

}  // namespace

// The set goes first because its queued requests were given pointers into the items' records and
// buffers. A handle of 0 means that no set was created.
CQzWnxSet::~CQzWnxSet() {
    if (handle_ != 0) currentWnxApi().deleteSet(handle_);
    items_.clear();
}

// Shares lock_ with Process, so a call made during a run waits for its end and takes effect on the
// next one. The options given replace the mode flags from Initialize as a whole.
void CQzWnxSet::SetOptions(const wnxProcessOptions& options) {
    std::lock_guard guard(lock_);
    options_ = options;
}

// Takes no lock, so it must finish before another thread gets the object. The library set is
// created before addRequests because each queued request names handle_. On a throw halfway, the
// set and the items queued so far stay until the destructor frees them.
void CQzWnxSet::Initialize(uint16_t device, IQzSetRequest* set, int32_t group,
                           IQzConfiguration* configuration) {
    kernel::guardRoutine("CQzWnxSet::Initialize", [&] {
        if (!configuration) {
            raiseSetError(E_FAIL, "Failed to get IQzConfiguration pointer to CQzConfiguration");
        }
        device_ = device;
        options_ = wnxProcessOptions{};
        options_.mode = WNX_MODE_ABORT_ON_ERROR | WNX_MODE_IDLE_HOOK;
        set_ = set;
        poster_.setGroup(group);
        const wnxStatus status = currentWnxApi().createSet(&handle_);
        if (status != 0) {
            // Keeps the destructor from deleting a set that was never created.
            handle_ = 0;
            com::check(com::Ptr<IQzSetRequest>(set).as<IQzRequest>()->put_WnxStatus(status));
            raiseSetError(E_FAIL, "Failed to create WNX_SET object");
        }
        addRequests(configuration);
        applyConfiguration(configuration);
    });
}

void CQzWnxSet::addRequests(IQzConfiguration* configuration) {
    com::Ptr<IQzCollection> items;
    com::check(set_->get_Requests(items.put()));
    // Without a collection items_ stays empty: Initialize still succeeds, but runLocked refuses to
    // run.
    if (!items) return;
    int32_t count = 0;
    com::check(items->get_Count(&count));
    com::Ptr<IWnxSetDevice> device = com::Ptr<IQzConfiguration>(configuration).as<IWnxSetDevice>();
    for (int32_t location = 0; location < count; ++location) {
        addRequest(items.get(), location, device.get());
    }
}

void CQzWnxSet::addRequest(IQzCollection* items, int32_t location, IWnxSetDevice* device) {
    com::Ptr<IQzSetItem> setItem = SetItemAt(items, location);
    // Raised outside the try block, since there is no item to carry the result.
    if (!setItem) raiseSetError(SOR_E_INVALIDSET, "invalid set item in request set");
    try {
        com::Ptr<IUnknown> object;
        com::check(setItem->get_request(object.put()));
        com::Ptr<IQzRequest> request = object.as<IQzRequest>();
        if (!request) {
            raiseSetError(SOR_E_INVALIDSET, "Expecting IQzRequest-based request in set item");
        }
        // Comes before the Item is built, so that the record is constructed from the request as
        // this call leaves it.
        if (device) device->ResolveInstructionProtocol(request.get());
        // The Item lives on the heap, so the record, buffer data and length handed to the library
        // keep their addresses when the pointer moves into items_.
        auto item = std::make_unique<Item>(request.get(), device_);
        item->setItem = setItem;
        int32_t length = 0;
        com::check(request->get_ReqDataLength(&length));
        // A negative length counts as 0 and gives an empty buffer.
        item->length = static_cast<uint32_t>(std::max(length, 0));

        WnxApi& api = currentWnxApi();
        CWnxRequest& record = item->record;
        WNX_TAG tag = nullptr;
        wnxStatus status = 0;
        const char* failure = nullptr;
        switch (record.type) {
            case BRASTLE_READ:
                item->buffer.assign(item->length, 0);
                status = api.read(&record.link, &record.params.read, item->buffer.data(),
                                  &item->length, handle_, &tag);
                failure = "wnxRead error: %d when adding request to WNX set";
                break;
            case BRASTLE_WRITE: {
                // Zeros past what the request's data gives; never more than its length.
                item->buffer.assign(item->length, 0);
                com::Variant value;
                // The result is not checked: a request that yields no data is written as zeros.
                request->get_ReqData(value.out());
                CByteArrayVariant data(value.get());
                // With a length of 10, 4 given bytes are followed by six zeros, while 12 given
                // bytes are cut to 10.
                const uint32_t given = std::min(data.size(), item->length);
                if (given != 0) data.read(0, given, item->buffer.data());
                status = api.write(&record.link, &record.params.write, item->buffer.data(),
                                   handle_, &tag);
                failure = "wnxWrite error: %d when adding request to WNX set";
                break;
            }
            case BRASTLE_COMMAND:
                // A command in a set goes without data.
                status = api.command(&record.link, record.params.command, nullptr, 0, handle_,
                                     &tag);
                failure = "wnxCommand error: %d when adding request to WNX set";
                break;
            default:
                raiseSetError(SOR_E_INVALIDSET, "Expecting read, write, or command request");
        }
        if (status != 0) {
            char text[96];
            std::snprintf(text, sizeof text, failure, status);
            raiseSetError(SOR_E_SETFAILED, text);
        }
        // Only a request the library accepted gets here; a refused one is freed as the exception
        // leaves. distributeResultsLocked later asks for each request's error by this tag.
        items_.emplace(tag, std::move(item));
    } catch (const com::ComError& error) {
        const com::Bstr description = error.description();
        // The results of both calls are ignored, so that the first error is the one thrown on.
        setItem->put_Result(error.hr());
        setItem->put_ResultText(description.get());
        throw;
    }
}

void CQzWnxSet::applyConfiguration(IQzConfiguration* configuration) {
    tagQzSetProcessingMode mode{};
    com::check(set_->get_SetProcessingMode(&mode));
    if (mode != SOR_SPM_OPTIMIZED) return;
    com::Bstr text;
    com::check(com::Ptr<IQzSetRequest>(set_).as<IQzConfiguration>()->get_Configuration(text.out()));
    com::Ptr<IQzConfigurationData> data =
        com::Ptr<IQzConfiguration>(configuration).as<IQzConfigurationData>();
    if (!data) raiseSetError(E_NOINTERFACE, "Failed to get IQzConfigurationData");
    com::Variant settings;
    com::check(data->GetConfigurationData(text.get(), settings.out()));
    // The reply limit (32 bits, little-endian), then the switch of multiple pending replies.
    uint8_t bytes[8] = {};
    CByteArrayVariant(settings.get()).read(0, 8, bytes);
    // Bytes 04 01 00 00 give 0x104, or 260, which is passed on if the fifth byte is not zero;
    // otherwise 1 is. The cast keeps a top byte of 0x80 or more from being shifted into the sign
    // bit of an int.
    const uint32_t limit = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    currentWnxApi().setMaxPendingReplies(handle_, static_cast<uint16_t>(bytes[4] ? limit : 1));
}

HRESULT CQzWnxSet::Process() {
    return kernel::guardMethod("CQzWnxSet::Process", GUID_NULL, [&] {
        // Held for the whole run, because the library fills the items' buffers and lengths, which
        // are then read back.
        std::lock_guard guard(lock_);
        runLocked();
        return S_OK;
    });
}

void CQzWnxSet::runLocked() {
    if (!set_ || handle_ == 0 || items_.empty()) raiseSetError(E_FAIL, "Object not initialzied");
    tagQzSetProcessingMode mode{};
    com::check(set_->get_SetProcessingMode(&mode));
    // A copy, so the flag added for optimized mode lasts for this run only and the mode is judged
    // afresh each time.
    wnxProcessOptions options = options_;
    if (mode == SOR_SPM_OPTIMIZED) options.options |= kNoCombining;
    const wnxStatus status = currentWnxApi().processSet(handle_, &options);
    // Written before any error is raised, so a failed run leaves its status on the set request
    // too.
    com::check(com::Ptr<IQzSetRequest>(set_).as<IQzRequest>()->put_WnxStatus(status));
    if (status != 0) {
        poster_.postDiagnostic(caldata::SetsDiagnostic::SetFailed, "QzWnxSet.cpp", __LINE__,
                               "CQzWnxSet::Process", static_cast<HRESULT>(status));
        if (status != kRequestOfSetFailed) {
            kernel::raiseError(SOR_E_SETFAILED, iidOf<IQzWnxSet>(), "wnxProcessSet failed: %d",
                               status);
        }
    }
    distributeResultsLocked();
    // Reached with status 87 only when no item reported an error of its own; otherwise
    // distributeResultsLocked has already raised.
    if (status != 0) {
        kernel::raiseError(SOR_E_SETFAILED, iidOf<IQzWnxSet>(), "wnxProcessSet failed: %d", status);
    }
}

// Visits the items in tag order, which need not be the order of the set. A failed request is only
// noted, so that the ones after it still get their results.
void CQzWnxSet::distributeResultsLocked() {
    WnxApi& api = currentWnxApi();
    bool failed = false;
    for (auto& [tag, item] : items_) {
        // A copy, because the call takes a pointer to the tag and the map's key is const.
        WNX_TAG asked = tag;
        const wnxStatus status = api.getSetError(handle_, &asked, 2);
        IQzRequest* request = item->record.request.get();
        com::check(request->put_WnxStatus(status));
        if (status != 0) {
            com::check(item->setItem->put_Result(SOR_E_WNXERROR));
            com::check(item->setItem->put_ResultText(com::Bstr(SetItemResultText(SOR_E_WNXERROR)).get()));
            com::check(request->put_ReqStatus(REQUEST_FAIL));
            failed = true;
            continue;
        }
        com::check(item->setItem->put_Result(S_OK));
        com::check(item->setItem->put_ResultText(com::Bstr(SetItemResultText(S_OK)).get()));
        com::check(request->put_ReqStatus(REQUEST_SUCCESS));
        if (item->record.type == BRASTLE_READ) {
            // Bounds the count by the buffer: of 8 bytes, a length of 3 delivers 3, and a length
            // of 12 delivers 8.
            CByteArrayVariant data(std::min(item->length, uint32_t(item->buffer.size())),
                                   item->buffer.data());
            com::check(request->put_ReqData(*data.variant()));
        }
    }
    // Fails the run even when the library's status for the set was 0.
    if (failed) {
        kernel::raiseError(SOR_E_SETFAILED, iidOf<IQzWnxSet>(),
                           "Errors in controlled or optimized set processing");
    }
}

}  // namespace brastle
