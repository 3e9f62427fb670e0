// The data server's set processor: single requests, controlled sets item by item, and
// converted (uncontrolled or optimized) sets.
#include "kevra_process_request.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "image/harnix.h"
#include "kernel/error_report.h"
#include "set_converter.h"
#include "vorn_set_converter.h"
#include "win/thread.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace caldata {

namespace {

constexpr const char* kKevraProcessSignature = "CKevraProcessRequest::process";
constexpr const char* kKevraControlledSignature = "CKevraProcessRequest::processControlledSet";
constexpr const char16_t* kKevraCacheModeText =
    u"readWrite cache mode expected for a CalEntity in a set";

// The text goes in as an argument to "%s", so a percent sign in it is not read as a format.
[[noreturn]] void raiseKevra(HRESULT hr, const char* text) {
    kernel::raiseError(hr, iidOf<IQzProcessRequest>(), "%s", text);
}

// The level text of the configuration: the first Wend_Level element anywhere; "" without one.
std::string kevraWendLevel(IQzAmbrel* server) {
    com::Bstr configuration;
    com::check(server->get_Configuration(configuration.out()));
    com::Ptr<IXMLDOMDocument> doc;
    if (HRESULT hr = com::createInstance(xml::CLSID_DOMDocument30, doc); FAILED(hr))
        raiseKevra(hr, "CreateInstance( CLSID_DOMDocument30 ) failed");
    // Loading has to be finished when loadXML returns, because the document is searched right
    // after it.
    com::check(doc->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (!configuration.get() || FAILED(doc->loadXML(configuration.get(), &loaded)) ||
        loaded != VARIANT_TRUE) {
        // A configuration that is absent or does not parse counts as one without a level. The
        // thread's error object is cleared because this failure ends here and must not be picked
        // up by a later one.
        SetErrorInfo(0, nullptr);
        return {};
    }
    com::Ptr<IXMLDOMNode> level;
    // A search without a match succeeds with S_FALSE and a null node, so the pointer is tested as
    // well as the result.
    if (FAILED(doc->selectSingleNode(com::Bstr("//Wend_Level"), level.put())) || !level) {
        SetErrorInfo(0, nullptr);
        return {};
    }
    com::Bstr text;
    com::check(level->get_text(text.out()));
    return text.ansi();
}

}  // namespace

CKevraProcessRequest::CKevraProcessRequest() {
    // Without a logger the processor only writes no log lines.
    if (FAILED(com::createInstance("Halvard.Logger", logger_))) SetErrorInfo(0, nullptr);
}

CKevraProcessRequest::~CKevraProcessRequest() = default;

// The group may come before there is a converter; the poster then keeps it, and bindAccess hands
// it on.
void CKevraProcessRequest::SetGroup(int32_t group) {
    poster_.setGroup(group);
    if (converter_) converter_->SetGroup(group);
}

void CKevraProcessRequest::log(const char* text) {
    if (logger_)
        logger_->LogMessage(com::Bstr(text), QzHighLevel, QzLogError | QzLogCalManagement,
                            com::Bstr(__FILE__), __LINE__, int32_t(win::currentThreadId()));
}

// bound_ is set last, so a failure on the way leaves the processor unbound and the next process
// call tries the whole binding again.
void CKevraProcessRequest::bindAccess() {
    if (bound_) return;
    com::Ptr<IQzHarnix> harnix;
    com::check(server_->get_Harnix(harnix.put()));
    com::Ptr<IQzProcessRequest> access = harnix ? harnix.as<IQzProcessRequest>() : nullptr;
    if (!access) raiseKevra(E_NOINTERFACE, "QueryInterace for IQzProcessRequest failed");
    com::Ptr<IDispatch> source;
    com::check(harnix->get_DataSource(source.put()));
    const bool liveDevice = source && source.as<IQzWnxDevice>();
    // The level must match exactly, case included; an empty text from kevraWendLevel therefore
    // leads to the generic converter.
    const bool secured = kevraWendLevel(server_) == "Wend45" && liveDevice;
    if (secured)
        converter_ = std::make_unique<CVornSetConverter>(server_);
    else
        converter_ = std::make_unique<CGenericSetConverter>(server_);
    converter_->SetGroup(poster_.group());
    access_ = access;
    bound_ = true;
}

void CKevraProcessRequest::process(IQzRequest* request) {
    bindAccess();
    // The null check follows the binding, so a binding failure is raised first even for a null
    // request.
    if (!request) raiseKevra(E_INVALIDARG, "request parameter was NULL");
    // A set is recognised by its IQzSetRequest interface; whatever lacks it is handed on as a
    // single request.
    auto set = com::Ptr<IQzRequest>(request).as<IQzSetRequest>();
    if (!set) {
        com::check(access_->Process(request));
        return;
    }
    processSet(set.get());
}

void CKevraProcessRequest::processSet(IQzSetRequest* set) {
    poster_.postProgress(SetsProgress::Started, 0, 0);
    try {
        // If the mode can't be read, the initial value stands and the set is worked item by item.
        tagQzSetProcessingMode mode = SOR_SPM_CONTROLLED;
        if (FAILED(set->get_SetProcessingMode(&mode))) SetErrorInfo(0, nullptr);
        if (mode == SOR_SPM_CONTROLLED)
            processControlledSet(set);
        else
            processConvertedSet(set);
        poster_.postProgress(SetsProgress::Ended, 0, 0);
    } catch (const com::ComError& error) {
        poster_.postDiagnostic(SetsDiagnostic::SetFailed, __FILE__, __LINE__,
                               kKevraProcessSignature, error.hr());
        poster_.postProgress(SetsProgress::Ended, 0, 0);
        // The bare throw passes on the same exception, so the caller gets the error information it
        // was raised with.
        throw;
    }
}

void CKevraProcessRequest::processConvertedSet(IQzSetRequest* set) {
    com::Ptr<IQzCollection> client;
    com::check(set->get_Requests(client.put()));
    if (!client) raiseKevra(SOR_E_INVALIDSET, "Expecting collection of requests in set");
    com::Ptr<IQzManageSetRequest> manage = managedSetOf(set);
    VARIANT_BOOL dirty = VARIANT_FALSE;
    com::check(manage->get_Dirty(&dirty));
    // A set that is not dirty skips the conversion and runs again with the ProcessRequests it
    // already has.
    if (dirty == VARIANT_TRUE) converter_->ConvertSet(set);
    com::Ptr<IQzCollection> converted;
    com::check(manage->get_ProcessRequests(converted.put()));

    // Once swapped, the client's collection goes back on every path: a client must find its
    // own items in its set request, whatever failed.
    struct ClientCollectionBack {
        IQzSetRequest* set;
        IQzManageSetRequest* manage;
        IQzCollection* client;
        bool done = false;
        void now() {
            // Set before the calls, so that a throw from either of them doesn't make the
            // destructor repeat both.
            done = true;
            com::check(set->put_Requests(client));
            com::check(manage->put_Dirty(VARIANT_FALSE));
        }
        ~ClientCollectionBack() {
            if (done) return;
            // The destructor may run while an exception is on its way. It takes the thread's error
            // object aside, since the two calls could replace it, and puts it back afterwards.
            // Their results are ignored because a throw from here would end the program.
            com::Ptr<IErrorInfo> inFlight;
            GetErrorInfo(0, inFlight.put());
            set->put_Requests(client);
            manage->put_Dirty(VARIANT_FALSE);
            SetErrorInfo(0, inFlight.get());
        }
    } back{set, manage.get(), client.get()};
    com::check(set->put_Requests(converted.get()));
    // Cleared after the swap, and again after the swap back, so that the set isn't left marked for
    // conversion by the exchange of collections itself.
    com::check(manage->put_Dirty(VARIANT_FALSE));
    // The result is kept and not checked at once: the client's collection has to go back and the
    // converter has to run before a failure may leave this method.
    const HRESULT processed = access_->Process(com::Ptr<IQzSetRequest>(set).as<IQzRequest>().get());
    com::Ptr<IErrorInfo> processedInfo;
    // Taken now because the COM calls that follow could replace the thread's error object; it is
    // joined to the result again in the throw at the end.
    if (FAILED(processed)) GetErrorInfo(0, processedInfo.put());
    back.now();

    // Runs with the client's own collection in place, and after a failed Process too. If it
    // throws, that failure is the one the caller sees.
    converter_->PostProcessSet(set);
    if (FAILED(processed)) throw com::ComError(processed, processedInfo);
}

void CKevraProcessRequest::processControlledSet(IQzSetRequest* set) {
    com::Ptr<IQzCollection> requests;
    com::check(set->get_Requests(requests.put()));
    if (!requests) raiseKevra(SOR_E_INVALIDSET, "No set item collection");
    int32_t count = 0;
    if (FAILED(requests->get_Count(&count))) {
        SetErrorInfo(0, nullptr);
        count = 0;
    }
    bool failed = false;
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IQzSetItem> item = setItemAt(requests.get(), i);
        if (!item) raiseKevra(SOR_E_INVALIDSET, "Empty set item in request set");
        // With three items of which the second is a device request that fails, item 0 gets its
        // result, item 1 its failure and item 2 only SOR_S_UNPROCESSED, without reaching the data
        // access. Progress is posted as 1 of 3 and 2 of 3, with nothing for the third.
        if (failed) {
            putResult(item.get(), SOR_S_UNPROCESSED);
            continue;
        }
        const ItemOutcome outcome = processControlledItem(item.get());
        failed = outcome != ItemOutcome::Done;
        if (outcome != ItemOutcome::FailedUnreported)
            poster_.postProgress(SetsProgress::RequestProcessed, i + 1, count);
    }
    // Raised only after the loop, so that the later items have their results first; processSet
    // catches it, posts SetFailed and throws it on.
    if (failed) raiseKevra(SOR_E_SETFAILED, "Controlled set processing failed");
}

void CKevraProcessRequest::reportItemFailure(HRESULT hr) {
    // File and line are those of this call whichever step failed, so hr is what tells the failures
    // apart.
    poster_.postDiagnostic(SetsDiagnostic::RequestFailed, __FILE__, __LINE__,
                           kKevraControlledSignature, hr);
}

CKevraProcessRequest::ItemOutcome CKevraProcessRequest::processControlledItem(IQzSetItem* item) {
    com::Ptr<IUnknown> held;
    com::check(item->get_request(held.put()));
    // The request interface is asked for first, so an object that offers both interfaces is
    // processed as a device request.
    if (auto request = held ? held.as<IQzRequest>() : nullptr) {
        HRESULT hr = access_->Process(request.get());
        if (SUCCEEDED(hr)) {
            tagRequestStatusEnum status{};
            com::check(request->get_ReqStatus(&status));
            // A call that succeeds is not enough: a request with another status is turned into a
            // failure here, and so stops the set.
            if (status != REQUEST_SUCCESS) hr = SOR_E_REQSTATUS;
        } else {
            // The failure goes on as a result code in the item, not as an exception, so its error
            // object is dropped.
            SetErrorInfo(0, nullptr);
        }
        putResult(item, hr);
        if (SUCCEEDED(hr)) return ItemOutcome::Done;
        reportItemFailure(hr);
        return ItemOutcome::Failed;
    }
    if (auto entity = held ? held.as<IQzCalAddressableEntity>() : nullptr)
        return processControlledEntity(item, entity.get());
    // An item that holds nothing ends here too, as held is then null in both tests.
    putResult(item, SOR_E_INVALIDREQUEST, u"IQzRequest or Addressable CalEntity expected in set");
    return ItemOutcome::FailedUnreported;
}

CKevraProcessRequest::ItemOutcome CKevraProcessRequest::processControlledEntity(
    IQzSetItem* item, IQzCalAddressableEntity* entity) {
    tagQzCacheMode mode{};
    com::check(entity->get_CacheMode(&mode));
    if (mode != readWrite) {
        log("readWrite cache mode expected for a CalEntity in a set");
        putResult(item, SOR_E_INVALIDSET, kKevraCacheModeText);
        return ItemOutcome::FailedUnreported;
    }
    tagRequestTypeEnum type{};
    com::check(item->get_RequestType(&type));
    if (type == BRASTLE_READ) {
        // A volatile read goes to the module whatever the cache holds; the value read then
        // fills the cache.
        com::check(entity->put_CacheMode(dataVolatile));
        com::Variant value;
        const HRESULT read = entity->get_RawData(value.out());
        if (FAILED(read)) SetErrorInfo(0, nullptr);
        putResult(item, read);
        // The mode goes back before the read result is looked at, so a failed read doesn't leave
        // the entity volatile. readWrite is the right value to restore because the check at the
        // top let no other mode through.
        com::check(entity->put_CacheMode(readWrite));
        if (FAILED(read)) {
            reportItemFailure(read);
            return ItemOutcome::Failed;
        }
        // The store has to follow the return to readWrite, so that the value goes to the cache and
        // not to the module.
        if (HRESULT stored = entity->put_RawData(value.get()); FAILED(stored)) {
            SetErrorInfo(0, nullptr);
            reportItemFailure(stored);
            // Replaces the successful read result already put in the item.
            putResult(item, stored);
            return ItemOutcome::Failed;
        }
        return ItemOutcome::Done;
    }
    if (type == BRASTLE_WRITE) {
        const HRESULT written = entity->FlushCache();
        if (FAILED(written)) SetErrorInfo(0, nullptr);
        putResult(item, written);
        if (SUCCEEDED(written)) return ItemOutcome::Done;
        reportItemFailure(written);
        return ItemOutcome::Failed;
    }
    // Unlike the cache mode refusal above, this outcome still gets its progress message from
    // processControlledSet.
    putResult(item, SOR_E_INVALIDENTITY, u"Read or write expected for CalEntity request");
    return ItemOutcome::Failed;
}

}  // namespace caldata
