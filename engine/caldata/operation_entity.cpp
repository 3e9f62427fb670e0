/*
 * Runs an operation through a device request and turns its answer into entities. Process checks
 * the state, packs the inputs, creates or reuses the one request and hands it to the device; a
 * synchronous answer is decoded on the spot. An asynchronous one comes back through a ResponseSink
 * into Invoke, which picks the interim or final handler by DISPID; both use the same decoder and
 * then fire an event. The sinks must be advised before the device gets the request, and removing
 * them ends the ownership circle of entity, request and sink.
 */
#include "operation_entity.h"

#include <algorithm>
#include <vector>

#include "addressable_entity.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "entity_messages.h"
#include "image/harnix.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {

constexpr const char* kNullPointer = "Invalid NULL pointer passed as argument";
// The texts callers have always seen, blanks included.
constexpr const char* kStillProcessing =
    "The asynchronous executing operation is already                being processed. Cannot "
    "Process again untill execution                completes.";
constexpr const char* kCannotChange =
    "Cannot set the operation asynchronous property untill                operation execution "
    "completes.";
constexpr const char* kNotEnough =
    "Not enough output data from operation to create all output entities.";
constexpr const char* kIndirect =
    "Unexpected indirect symbolic data when decoding operation entity outputs";
constexpr DISPID kFinalResponse = 1001;

const IID& operationIid() {
    return iidOf<IQzCalOperationEntity>();
}

// The argument at a 1-based position in the order the event declares them; null when absent.
VARIANT* argumentAt(DISPPARAMS* params, uint32_t position) {
    // Automation stores arguments last to first, so the first of three is rgvarg[3 - 1]. Position
    // 0 and positions past cArgs are turned away before the unsigned subtraction could leave the
    // array.
    if (!params || !params->rgvarg || position == 0 || position > params->cArgs) return nullptr;
    return &params->rgvarg[params->cArgs - position];
}

// The size of an output item, which must be a 32-bit number.
int32_t itemSize(IQzSymbolicData* item) {
    // No conversion is tried: a size held as a string, even one made of digits, is refused.
    com::Variant size;
    com::check(item->get_Size(size.out()));
    if (size.vt() != VT_I4) kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kIndirect);
    return size.get().lVal;
}

com::Ptr<IQzSymbolicData> itemOf(IQzTreeNode* node) {
    com::Ptr<IDispatch> data;
    com::check(node->get_Data(data.put()));
    com::Ptr<IQzSymbolicData> item = data.as<IQzSymbolicData>();
    if (!item) kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kIndirect);
    return item;
}

// Hands the secured-session request's answers to the entity's Invoke, unmarked. It keeps the
// entity alive while it is advised, as the request keeps it.
template <class Source>
class ResponseSink : public com::Object<ResponseSink<Source>, Source> {
  public:
    // Must run before the sink is advised; while owner_ is null, events are answered with S_OK and
    // dropped.
    void attach(COperationEntity* owner) {
        owner_ = owner;
        keep_ = com::Ptr<IQzCalOperationEntity>(owner);
    }
    // Keeping only the low sixteen bits turns an id such as 0x103E9 into 0x3E9, that is 1001. With
    // a mark left in, the entity would take the event for a call on one of its own interfaces and
    // pass it to Base::Invoke.
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) override {
        return owner_ ? owner_->Invoke(id & 0xFFFF, riid, lcid, flags, params, result, excepInfo,
                                       argErr)
                      : S_OK;
    }

  protected:
    ~ResponseSink() = default;

  private:
    // Used to reach the class's own Invoke; keep_ holds the reference that keeps this pointer
    // valid.
    COperationEntity* owner_ = nullptr;
    com::Ptr<IQzCalOperationEntity> keep_;
};

// Source selects the event interface, and with it the connection point and the sink's type.
// Failures raise, so a returned cookie belongs to a connection that was really made.
template <class Source>
uint32_t advise(IQzRequest* request, COperationEntity* owner) {
    auto container = com::Ptr<IQzRequest>(request).as<IConnectionPointContainer>();
    if (!container) com::check(E_NOINTERFACE);
    com::Ptr<IConnectionPoint> point;
    com::check(container->FindConnectionPoint(iidOf<Source>(), point.put()));
    com::Ptr<ResponseSink<Source>> sink = com::make<ResponseSink<Source>>();
    sink->attach(owner);
    uint32_t cookie = 0;
    com::check(point->Advise(sink.template as<IUnknown>().get(), &cookie));
    return cookie;
}

// Meant for cleanup: a missing container or point is passed over and the result of Unadvise is
// dropped, so a call from a catch block does not replace the error being handled.
template <class Source>
void unadvise(IQzRequest* request, uint32_t cookie) {
    auto container = com::Ptr<IQzRequest>(request).as<IConnectionPointContainer>();
    com::Ptr<IConnectionPoint> point;
    if (container && SUCCEEDED(container->FindConnectionPoint(iidOf<Source>(), point.put())))
        point->Unadvise(cookie);
}

}  // namespace

// --- Asynchronous flag -----------------------------------------------------------------------

com::Ptr<IQzRequest> COperationEntity::currentRequest() {
    // Hands out a counted copy, so callers can make COM calls on the request after the lock is
    // released.
    std::lock_guard hold(requestLock_);
    return request_;
}

// Needs both the flag and a request in REQUEST_PROCESSING; before the first Process there is no
// request and the answer is false. A status that cannot be read raises instead of passing for
// idle.
bool COperationEntity::processingAsynchronously() {
    com::Ptr<IQzRequest> request = currentRequest();
    if (!request || asynchronous_.load() != VARIANT_TRUE) return false;
    tagRequestStatusEnum status{};
    com::check(request->get_ReqStatus(&status));
    return status == REQUEST_PROCESSING;
}

// Reads the atomic flag without the entity lock, so a client can ask while Process runs on another
// thread.
HRESULT COperationEntity::get_IsAsynchronous(VARIANT_BOOL* asynchronous) {
    return kernel::guardMethod("COperationEntity::get_IsAsynchronous", CLSID_QzCalOperation,
                               [&]() -> HRESULT {
        if (!asynchronous) kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kNullPointer);
        *asynchronous = asynchronous_.load();
        return S_OK;
    });
}

HRESULT COperationEntity::get_Asynchronous(VARIANT_BOOL* asynchronous) {
    return kernel::guardMethod("COperationEntity::get_Asynchronous", CLSID_QzCalOperation,
                               [&]() -> HRESULT {
        if (!asynchronous)
            kernel::raiseError(E_INVALIDARG, iidOf<IQzCalOperationEntity2>(), "%s",
                               kNullPointer);
        *asynchronous = asynchronous_.load();
        return S_OK;
    });
}

HRESULT COperationEntity::put_Asynchronous(VARIANT_BOOL asynchronous) {
    return kernel::guardMethod("COperationEntity::put_Asynchronous", CLSID_QzCalOperation,
                               [&]() -> HRESULT {
        // OnFinalResponse reads the flag to decide whether to unadvise, so switching it off in the
        // middle of a run would leave the sinks advised.
        if (processingAsynchronously())
            kernel::raiseError(E_FAIL, iidOf<IQzCalOperationEntity2>(), "%s", kCannotChange);
        // Stores one of two values only: a caller's 1 becomes VARIANT_TRUE, which is -1. The
        // comparisons with VARIANT_TRUE elsewhere rely on this.
        asynchronous_.store(asynchronous ? VARIANT_TRUE : VARIANT_FALSE);
        return S_OK;
    });
}

// --- Process ---------------------------------------------------------------------------------

HRESULT COperationEntity::Process(VARIANT inputEntities, VARIANT* outputEntities,
                                  int32_t* responseCode) {
    // Decoding an answer takes the same lock, so an answer arriving early on another thread waits
    // until Process is done.
    std::lock_guard hold(entityLock_);
    traceMethod(entityLogger(), "COperationEntity::Process", __FILE__, __LINE__);
    return kernel::guardMethod("COperationEntity::Process", CLSID_QzCalOperation,
                               [&]() -> HRESULT {
        if (!outputEntities || !responseCode)
            kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kNullPointer);
        if (processingAsynchronously())
            kernel::raiseError(E_FAIL, operationIid(), "%s", kStillProcessing);

        com::Ptr<IQzHarnix> access;
        com::check(server()->get_Harnix(access.put()));
        if (!access)
            kernel::raiseError(E_FAIL, operationIid(),
                               "Could not obtain instance of Harnix component");
        com::Ptr<IDispatch> source;
        com::check(access->get_DataSource(source.put()));
        com::Ptr<IQzWnxDevice> device = source.as<IQzWnxDevice>();
        if (!device) kernel::raiseError(E_FAIL, operationIid(), "Data source is not a WNX device");

        com::Ptr<IQzRequest> request = currentRequest();
        if (!request) {
            if (FAILED(com::createInstance("Halvard.VornRequest", request))) {
                // Drops the error record of the failed creation, so that it does not mix with the
                // message raised next.
                SetErrorInfo(0, nullptr);
                kernel::raiseError(E_FAIL, operationIid(), "Could not create a Vorn request");
            }
            // Covers the assignment alone, so currentRequest is not kept waiting by the creation.
            // The entity lock already keeps a second Process from creating another request.
            std::lock_guard holdRequest(requestLock_);
            request_ = request;
        }
        // The request is reused: marked each time, so that a synchronous run after an
        // asynchronous one is not handed on unanswered.
        const bool asynchronous = asynchronous_.load() == VARIANT_TRUE;
        // A request without IQzRequest2 cannot be marked: a synchronous run goes on without the
        // mark, an asynchronous one fails with E_NOINTERFACE.
        if (auto marked = request.as<IQzRequest2>())
            com::check(marked->put_Asynchronous(asynchronous ? VARIANT_TRUE : VARIANT_FALSE));
        else if (asynchronous)
            com::check(E_NOINTERFACE);

        com::Variant inputs;
        // Resolves an argument passed by reference into a direct value, so that the VT_ARRAY test
        // and the later use of parray see the array itself. Anything but an array counts as no
        // input and leaves encoded empty.
        com::check(VariantCopyInd(inputs.ptr(), &inputEntities));
        com::Variant encoded;
        if (inputs.vt() & VT_ARRAY) encoded = encodeInputs(inputs.get());

        int32_t id = 0;
        com::Ptr<IQzSymbolicData> item = GetSymbolicData();
        if (!item) kernel::raiseError(E_FAIL, operationIid(), "The operation has no item.");
        com::check(item->get_ID(&id));
        auto vorn = request.as<IQzVornRequest>();
        if (!vorn) com::check(E_NOINTERFACE);
        // The top four bits of the ID are cleared: 0x10000025 would be sent as 0x25.
        com::check(vorn->ExecuteOperation(id & 0x0FFFFFFF, encoded.ptr()));

        if (asynchronous) {
            // Comes before the device call because an answer can arrive on the device's thread
            // before that call returns.
            adviseSinks(request.get());
            const HRESULT hr = device->Process(request.get());
            // A request the device did not take never answers: nothing stays advised.
            if (FAILED(hr)) {
                // Captured first, since the COM calls in unadviseSinks could replace the thread's
                // error record.
                com::ComError error = com::ComError::fromThread(hr);
                unadviseSinks();
                throw error;
            }
            return hr;
        }

        const HRESULT hr = device->Process(request.get());
        tagRequestStatusEnum status{};
        int16_t code = 0;
        // Copied out before the outcome is judged, so the caller has the response code even when
        // the call then fails. If either getter fails, the caller's value stays as it was.
        if (SUCCEEDED(request->get_ReqStatus(&status)) && SUCCEEDED(vorn->get_ResponseCode(&code)))
            *responseCode = int32_t(code);
        // Success codes other than S_OK count as failure too, but only a failing HRESULT raises
        // the chained error.
        if (hr != S_OK || status != REQUEST_SUCCESS) {
            if (FAILED(hr))
                kernel::raiseChainedError("APPEND", E_FAIL, operationIid(), "%s",
                                          "Error executing operation from Brastle.");
            kernel::raiseError(E_FAIL, operationIid(), "Error executing operation from Brastle.");
        }
        com::Variant answer;
        com::check(request->get_ReqData(answer.out()));
        com::Variant outputs = decodeOutputs(answer.get());
        return outputs.copyTo(outputEntities);
    });
}

// Joins the raw bytes in array order with nothing between them: inputs of 2 and 4 bytes give 6
// bytes, the second starting at offset 2. If no bytes result, the returned variant is empty.
com::Variant COperationEntity::encodeInputs(const VARIANT& inputs) {
    SAFEARRAY* array = inputs.parray;
    VARTYPE type = VT_EMPTY;
    com::check(SafeArrayGetVartype(array, &type));
    int32_t lower = 0, upper = -1;
    com::check(SafeArrayGetLBound(array, 1, &lower));
    com::check(SafeArrayGetUBound(array, 1, &upper));
    std::vector<uint8_t> bytes;
    for (int32_t i = lower; i <= upper; ++i) {
        com::Variant element;
        if (type == VT_VARIANT) {
            com::check(SafeArrayGetElement(array, &i, element.out()));
        } else if (type == VT_DISPATCH || type == VT_UNKNOWN) {
            IUnknown* object = nullptr;
            // SafeArrayGetElement returns the object with a reference of its own, released once
            // the variant has been made from it.
            com::check(SafeArrayGetElement(array, &i, &object));
            element = com::Variant(object);
            if (object) object->Release();
        }
        // Elements of other types were left empty above and end, like null objects, in the error
        // below.
        com::Variant unknown;
        com::Ptr<IQzCalAddressableEntity> input;
        if (SUCCEEDED(VariantChangeType(unknown.out(), &element.get(), 0, VT_UNKNOWN)) &&
            unknown.get().punkVal)
            input = com::Ptr<IUnknown>(unknown.get().punkVal).as<IQzCalAddressableEntity>();
        if (!input) {
            SetErrorInfo(0, nullptr);
            kernel::raiseError(E_INVALIDARG, operationIid(),
                               "Given input parameter is not an IQzCalAddressableEntity");
        }
        com::Variant raw;
        com::check(input->get_RawData(raw.out()));
        std::vector<uint8_t> part;
        com::check(com::variantToBytes(raw.get(), part));
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    com::Variant out;
    if (!bytes.empty()) com::check(com::byteArrayVariant(bytes, out.out()));
    return out;
}

// Cuts the answer into consecutive parts. Take an output of size 4, an array of 2-byte elements
// and a last output, with 12 bytes: the first gets bytes 0 to 3; 00 02 at offset 4 makes the
// second 2 + 2 * 2 = 6 bytes long; the last gets the 2 bytes from offset 10.
com::Variant COperationEntity::decodeOutputs(const VARIANT& answer) {
    com::Ptr<IQzSymbolicTree> tree;
    com::check(server()->get_SymbolicTree(tree.put()));
    if (!tree) com::check(E_POINTER);
    com::Ptr<IQzTreeNode> outputs;
    com::check(tree->GetDataByPathName(node(), com::Bstr("Outputs"), outputs.put()));
    int32_t count = 0;
    com::check(outputs->get_ChildCount(&count));

    std::vector<uint8_t> bytes;
    if (answer.vt != (VT_ARRAY | VT_UI1) || FAILED(com::variantToBytes(answer, bytes)))
        kernel::raiseError(E_INVALIDARG, operationIid(),
                           "Operation output raw data array has incorrect type");
    // With no children, or a negative count, the array has no elements, the loop is skipped and
    // the empty array is returned.
    SAFEARRAY* result = SafeArrayCreateVector(VT_VARIANT, 0, uint32_t(std::max(count, 0)));
    if (!result)
        kernel::raiseError(E_OUTOFMEMORY, operationIid(), "Failed to create output safearray");
    com::Variant out = com::Variant::fromArray(result);

    std::size_t at = 0;
    int32_t made = 0;
    com::Ptr<IQzTreeNode> output;
    com::check(outputs->get_FirstChild(output.put()));
    for (; made < count && output; ++made) {
        com::Ptr<IQzSymbolicData> item = itemOf(output.get());
        tagQzSymbolicType type{};
        com::check(item->get_Type(&type));
        // Cannot wrap: each length is checked against what is left before it is added, so at never
        // passes the end.
        const std::size_t left = bytes.size() - at;
        int64_t length = 0;
        // Tested before the type, so a last array is not measured by its count; it takes the rest
        // as it is.
        if (made == count - 1) {
            length = int64_t(left);
        } else if (type == tagQzSymbolicType::SymArray) {
            com::Ptr<IQzTreeNode> element;
            // The first child gives the size of one element for the whole array.
            com::check(output->get_FirstChild(element.put()));
            if (!element) kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kIndirect);
            const int32_t elementSize = itemSize(itemOf(element.get()).get());
            if (left < 2) kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kNotEnough);
            const int16_t elements = int16_t((bytes[at] << 8) | bytes[at + 1]);
            // Computed in 64 bits so that the product cannot overflow. The two count bytes stay
            // part of the output's data.
            length = 2 + int64_t(elements) * elementSize;
        } else {
            length = itemSize(item.get());
        }
        if (length < 0 || uint64_t(length) > left)
            kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kNotEnough);

        com::Ptr<IQzCalEntity> entity = CreateNeighbourEntity(output.get(), -1);
        auto addressable = entity.as<IQzCalAddressableEntity>();
        AddressableCore* core = AddressableCore::addressableOf(addressable.get());
        if (!addressable || !core)
            kernel::raiseError(E_INVALIDARG, operationIid(), "%s", kIndirect);
        com::check(addressable->put_CacheMode(readWrite));
        // The output holds exactly its part of the answer, whatever its item declares.
        core->setSizeCache(int32_t(length));
        com::Variant part;
        com::check(com::byteArrayVariant(
            std::span<const uint8_t>(bytes.data() + at, std::size_t(length)), part.out()));
        com::check(addressable->put_RawData(part.get()));
        com::Variant slot(entity.as<IDispatch>().get());
        // The array starts at 0, so made serves as the index. The array stores its own copy of the
        // variant, with its own reference.
        com::check(SafeArrayPutElement(result, &made, slot.ptr()));
        at += std::size_t(length);

        com::Ptr<IQzTreeNode> next;
        com::check(output->get_Next(next.put()));
        output = next;
    }
    // The child list ended before the reported count; raising keeps an array with empty slots from
    // the caller.
    if (made < count)
        kernel::raiseError(E_INVALIDARG, operationIid(),
                           "Output data from operation does not match required number of output "
                           "parameters.");
    return out;
}

// --- Answers of an asynchronous operation ----------------------------------------------------

void COperationEntity::adviseSinks(IQzRequest* request) {
    // Either both connections stay or neither: a failure of the second undoes the first. The
    // cookies are stored last, which is early enough because the device does not have the request
    // yet.
    const uint32_t interim = advise<_IQzVornInterimResponseEvent>(request, this);
    uint32_t final = 0;
    try {
        final = advise<_IQzVornFinalResponseEvent>(request, this);
    } catch (...) {
        unadvise<_IQzVornInterimResponseEvent>(request, interim);
        throw;
    }
    std::lock_guard hold(requestLock_);
    interimCookie_ = interim;
    finalCookie_ = final;
}

void COperationEntity::unadviseSinks() {
    com::Ptr<IQzRequest> request;
    uint32_t interim = 0, final = 0;
    {
        // Exchanging the cookies for 0 under the lock means that of two callers only one gets
        // them, so no connection is removed twice. The calls on the request follow with the lock
        // released.
        std::lock_guard hold(requestLock_);
        request = request_;
        std::swap(interim, interimCookie_);
        std::swap(final, finalCookie_);
    }
    if (!request) return;
    if (interim) unadvise<_IQzVornInterimResponseEvent>(request.get(), interim);
    if (final) unadvise<_IQzVornFinalResponseEvent>(request.get(), final);
}

HRESULT COperationEntity::OnInterimResponse(int16_t code, double time, const VARIANT& data) {
    return kernel::guardMethod("COperationEntity::OnInterimResponse", CLSID_QzCalOperation,
                               [&]() -> HRESULT {
        com::Variant outputs;
        if (data.vt != VT_EMPTY) {
            std::lock_guard hold(entityLock_);
            outputs = decodeOutputs(data);
        }
        com::Variant reference;
        // Refers to the local outputs, which must therefore live until fire returns; clearing the
        // reference frees nothing.
        reference.ptr()->vt = VT_BYREF | VT_VARIANT;
        reference.ptr()->pvarVal = outputs.ptr();
        fire<_IQzCalOperationResponseEvent>(DISPID_OperationResponseReceived, code, time,
                                            std::move(reference));
        return S_OK;
    });
}

HRESULT COperationEntity::OnFinalResponse(int16_t code, double time, const VARIANT& data) {
    return kernel::guardMethod("COperationEntity::OnFinalResponse", CLSID_QzCalOperation,
                               [&]() -> HRESULT {
        com::Variant outputs;
        if (data.vt != VT_EMPTY) {
            std::lock_guard hold(entityLock_);
            outputs = decodeOutputs(data);
        }
        fire<_IQzCalFinalResponseEvent>(DISPID_OperationResponseReceived, code, time,
                                        std::move(outputs));
        // Comes after the clients have been told. The request owned by this entity holds the sinks
        // and they hold the entity, so without this step neither would be released.
        if (asynchronous_.load() == VARIANT_TRUE) unadviseSinks();
        return S_OK;
    });
}

HRESULT COperationEntity::Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags,
                                 DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                 uint32_t* argErr) {
    traceMethod(entityLogger(), "STDMETHODIMP COperationEntity::Invoke()", __FILE__, __LINE__);
    if ((id & 0x00FF0000) != 0)
        return Base::Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
    com::Variant code, time, data;
    // A missing or unconvertible argument leaves its variant empty, which then counts as 0 or, for
    // the third, as an answer without data.
    if (VARIANT* arg = argumentAt(params, 1)) VariantChangeType(code.out(), arg, 0, VT_I2);
    if (VARIANT* arg = argumentAt(params, 2)) VariantChangeType(time.out(), arg, 0, VT_R8);
    if (VARIANT* arg = argumentAt(params, 3)) VariantCopyInd(data.out(), arg);
    const int16_t responseCode = code.vt() == VT_I2 ? code.get().iVal : 0;
    const double stamp = time.vt() == VT_R8 ? time.get().dblVal : 0;
    // The handlers' results are not passed on; the event source gets S_OK in either case.
    if (id == kFinalResponse) OnFinalResponse(responseCode, stamp, data.get());
    else OnInterimResponse(responseCode, stamp, data.get());
    return S_OK;
}

}  // namespace caldata
