// VornDevice and VornProcess; see vorn_device.h.
#include "vorn_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "byte_array_variant.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "not_connected.h"
#include "session_context.h"
#include "session_error.h"
#include "vorn_data_link.h"
#include "vorn_request_object.h"
#include "vorn_session.h"
#include "vorn_transport.h"
#include "win/sync.h"
#include "xml/classes.h"
#include "xml/dom.h"

namespace brastle {

namespace {

// The largest context block a dictionary can encode: a count, then 255 parameters of a 4-byte
// id, a length byte and up to 255 bytes. The session refuses what it cannot send.
constexpr uint32_t kLargestContextBlock = 1 + 255 * (4 + 1 + 255);
// Tried in this order, and the first key that is present decides: a malformed value under it
// raises instead of falling back to the next key.
constexpr int32_t kMaxSizeKeys[] = {0x100215F, 0x5A, 0x100005A};

// The bytes of a one-dimensional byte array (none for anything else).
std::vector<uint8_t> arrayBytes(const VARIANT& value) {
    // A value that is no byte array gives an empty vector and no error, so the callers see it as
    // zero bytes of data.
    CByteArrayVariant bytes(value);
    if (!bytes.isByteArray()) return {};
    const uint8_t* data = bytes.buffer(true);
    return std::vector<uint8_t>(data, data + bytes.size());
}

// Stricter than arrayBytes: the type must match exactly, and a null array pointer is turned down
// before its dimensions are asked for.
bool isByteArrayValue(const VARIANT& value) {
    return value.vt == (VT_ARRAY | VT_UI1) && value.parray && SafeArrayGetDim(value.parray) == 1;
}

}  // namespace

// ---- VornProcess ----------------------------------------------------------------------------

VornProcess::VornProcess(InstructionService* instruction) : instruction_(instruction) {
    // The finished event stays set until process() resets it; the interim event is used up by the
    // wait that it wakes, which is why the wait loop goes round again without resetting it.
    finished_ = win::createEvent(true, false);
    interim_ = win::createEvent(false, false);
    if (!finished_ || !interim_)
        raise(E_FAIL, "VornProcess::VornProcess(), failed to create event.");
}

VornProcess::~VornProcess() {
    if (finished_) win::closeHandle(finished_);
    if (interim_) win::closeHandle(interim_);
}

// Called by the instruction layer on its own thread. The flag is set before the event, so that the
// thread woken by the event finds the instruction marked as done.
void VornProcess::instructionFinished(IQzVornRequest*) {
    done_ = true;
    win::setEvent(finished_);
}

// The code is not looked at: a positive and a negative interim response both just wake the waiter,
// which then starts a fresh wait.
void VornProcess::interimResponse(int16_t, IQzVornRequest*) {
    win::setEvent(interim_);
}

// Gives up waiting without stopping the instruction: its slot in the layer stays taken until an
// answer or an abort ends it. cancelCallback waits for a listener call under way, so after it
// returns the layer no longer calls this object for that id. Does nothing once the instruction has
// finished.
void VornProcess::cancelInstruction() {
    if (done_) return;
    if (auto* layer = dynamic_cast<VornInstruction*>(instruction_))
        layer->cancelCallback(requestId_);
    done_ = true;
    win::setEvent(finished_);
}

HRESULT VornProcess::process(IQzRequest* request, int32_t* libraryStatus, bool wait) {
    com::Ptr<IQzVornRequestData> data = com::Ptr<IQzRequest>(request).as<IQzVornRequestData>();
    com::Ptr<IQzVornRequest> vorn = com::Ptr<IQzRequest>(request).as<IQzVornRequest>();
    if (!data || !vorn)
        raise(E_FAIL, "VornProcess::process(), the request does not support IQzVornRequestData.");
    if (!instruction_) raise(E_FAIL, "VornProcess::process(), no Vorn instruction layer object.");

    // get_VornData fills a plain structure whose VARIANT nobody would clear, so it is handed to
    // recordData below, which frees it on each way out, raises included.
    tagQzVornRequestDataStruct record{};
    VariantInit(&record.data);
    com::check(data->get_VornData(&record));
    com::Variant recordData;
    *recordData.out() = record.data;  // takes ownership
    // A request without IQzRequest2 leaves this at 0 and so counts as synchronous.
    int32_t asynchronous = 0;
    com::Ptr<IQzRequest2> mode = com::Ptr<IQzRequest>(request).as<IQzRequest2>();
    if (mode) mode->get_Asynchronous(&asynchronous);
    // An asynchronous caller does not wait, so this object may be destroyed before the answer
    // comes. The layer is therefore given no listener to call, and the result reaches the caller
    // through the request itself.
    InstructionListener* listener = asynchronous ? nullptr : this;
    const std::vector<uint8_t> bytes = arrayBytes(recordData.get());
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    const auto n = static_cast<uint16_t>(bytes.size());
    // The events and the flag are cleared before the start. The answer may arrive on another
    // thread before the start has returned, and clearing them afterwards would lose it.
    win::resetEvent(finished_);
    win::resetEvent(interim_);
    done_ = false;

    // Set before the start for the same reason: written later, it could overwrite the final status
    // of an instruction that was answered at once.
    com::check(request->put_ReqStatus(REQUEST_PROCESSING));
    try {
        switch (record.instruction) {
            case VORN_GET_PARAMETERS_BY_ID:
                // An empty or missing byte array arrives here as a null pointer, which the layer
                // refuses with E_INVALIDARG. The same holds for the two set instructions below.
                requestId_ = instruction_->GetParametersByID(p, n, vorn.get(), listener);
                break;
            case VORN_SET_PARAMETERS_BY_ID:
                requestId_ = instruction_->SetParametersByID(p, n, vorn.get(), listener);
                break;
            case VORN_EXECUTE_OPERATION: {
                // An operation may go without data, so here a null pointer is no error; the layer
                // then sends the operation number alone.
                const bool none = recordData.vt() == VT_NULL || recordData.vt() == VT_EMPTY;
                // The frame has two bytes for the operation, so the upper half of the identifier
                // is dropped: 0x00010023 is sent as 0x0023.
                requestId_ =
                    instruction_->ExecuteOperation(record.operationID & 0xFFFF, none ? nullptr : p,
                                                   none ? 0 : n, vorn.get(), listener);
                break;
            }
            case VORN_GET_DATA_BY_ADDRESS:
                // The count comes from the record and not from n, because a read carries no data
                // whose size could be taken.
                requestId_ = instruction_->GetDataByAddress(record.Address, record.length,
                                                            vorn.get(), listener);
                break;
            case VORN_SET_DATA_BY_ADDRESS:
                requestId_ =
                    instruction_->SetDataByAddress(record.Address, p, n, vorn.get(), listener);
                break;
            case VORN_GET_ADDRESS_BY_PARAMETER_ID:
                requestId_ =
                    instruction_->GetAddressByParameterID(record.parameterId, vorn.get(), listener);
                break;
            default:
                raise(E_INVALIDARG,
                      "VornProcess::process(), the instruction in the request is unknown.");
        }
    } catch (...) {
        // The request was marked as in process: it must not stay so, or the readers of an
        // asynchronous request would wait for ever.
        com::Ptr<IVornRequestControl> control = vorn.as<IVornRequestControl>();
        // A start that failed inside the layer has usually been aborted there already, which set
        // REQUEST_FAIL and fired the status. Testing for REQUEST_PROCESSING keeps the sinks from
        // hearing of the same failure twice.
        tagRequestStatusEnum status{};
        com::Ptr<IQzRequest> base =
            control ? control->baseRequest() : com::Ptr<IQzRequest>(request);
        if (SUCCEEDED(base->get_ReqStatus(&status)) && status == REQUEST_PROCESSING) {
            base->put_ReqStatus(REQUEST_FAIL);
            if (control) control->fireRequestStatus(REQUEST_FAIL);
        }
        // Needed for a start refused before it took a slot: the layer knows nothing of such a
        // request and would never complete it.
        if (control) control->setCompletion();
        throw;
    }

    HRESULT result = S_OK;
    if (wait) {
        // The timeout bounds each single wait, not the whole instruction. With 60000 ms and an
        // interim response after 50000 ms, the waiter may stay until 110000 ms. Zero and negative
        // values select the default.
        int32_t timeout = 0;
        request->get_Timeout(&timeout);
        const uint32_t limit = timeout > 0 ? static_cast<uint32_t>(timeout) : kDefaultTimeoutMs;
        const win::Handle events[2] = {finished_, interim_};
        for (;;) {
            // The finished event stands first because the lowest signalled index is reported: when
            // both are set, the end of the instruction wins over an interim response.
            const uint32_t woke = win::waitForMultipleObjects(2, events, false, limit);
            if (woke == win::WAIT_OBJECT_0) break;
            if (woke == win::WAIT_OBJECT_0 + 1) continue;  // an interim response: wait anew
            // Reached on a time-out or a failed wait. The callback must be dropped before raising,
            // since the raise destroys this object while the layer still holds a pointer to it.
            cancelInstruction();
            raise(E_FAIL,
                  "VornProcess::process() FAILED. Failed waiting for instruction to finish. The "
                  "Vorn stack ");
        }
        base::clock().sleepMs(0);
        // The event tells only that the instruction has ended. An abort or a negative reply sets
        // it too, so the outcome is read from the request.
        tagRequestStatusEnum status{};
        request->get_ReqStatus(&status);
        if (status != REQUEST_SUCCESS) result = E_FAIL;
    }
    // For an asynchronous request this is read right after the start, so the value need not belong
    // to that request's answer.
    if (libraryStatus) {
        auto* layer = dynamic_cast<VornInstruction*>(instruction_);
        *libraryStatus = layer ? layer->getWNXStatus() : 0;
    }
    return result;
}

// ---- VornDevice -----------------------------------------------------------------------------

VornDevice::VornDevice(uint16_t deviceHandle) : deviceHandle_(deviceHandle) {}

// Either layer is enough to call for the teardown, so a stack that has only one of the two is
// given back as well.
VornDevice::~VornDevice() {
    if (stack_.session || stack_.dataLink) vStackMgr::destroyWend45Stack(deviceHandle_, stack_);
}

// The group is remembered even without a stack. Connect calls this again with the stored value
// once the layers exist, so it may be set before or after connecting.
void VornDevice::SetGroup(int32_t group) {
    group_ = group;
    if (stack_.instruction) stack_.instruction->putMessageGroup(group);
    if (stack_.session) stack_.session->putMessageGroup(group);
    if (stack_.transport) stack_.transport->putMessageGroup(group);
}

// Kept and passed on again by Connect, in the same way as the group.
void VornDevice::setDeviceAddress(uint16_t address) {
    deviceAddress_ = address;
    if (stack_.session) stack_.session->putDeviceAddress(address);
    if (stack_.transport) stack_.transport->putDeviceAddress(address);
}

// The caller receives a reference of its own and must release it. Before the first Connect the
// result is a null pointer, still with S_OK.
HRESULT VornDevice::getToolContext(IQzDictionary** context) {
    *context = toolContext_.get();
    if (*context) (*context)->AddRef();
    return S_OK;
}

HRESULT VornDevice::getConfiguration(std::string* configuration) {
    *configuration = configuration_;
    return S_OK;
}

// Gives 0 until a remote context has been read; the default limit that Process falls back on is
// not reported here.
HRESULT VornDevice::getMaximumSendLength(int32_t* length) {
    *length = maximumInstructionSize_;
    return S_OK;
}

int32_t VornDevice::GetEncryptionLevel(const std::string& configuration) {
    com::Ptr<IXMLDOMDocument> document;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (SUCCEEDED(com::createInstance(xml::CLSID_DOMDocument, document)) && document) {
        // Loading must be synchronous, or loadXML could return before the document is parsed and
        // the nodes below would be missing.
        document->put_async(VARIANT_FALSE);
        document->loadXML(com::Bstr(configuration), &loaded);
    }
    if (loaded != VARIANT_TRUE)
        raise(E_FAIL, "VornDevice::GetEncryptionLevel, cannot load the configuration xml");
    com::Ptr<IXMLDOMElement> root;
    document->get_documentElement(root.put());
    com::Ptr<IXMLDOMNode> node;
    // A plain name matches direct children of the document element, so an EncryptionLevel nested
    // deeper is not found and raises.
    if (root) root->selectSingleNode(com::Bstr("EncryptionLevel"), node.put());
    if (!node) {
        raise(E_FAIL,
              "VornDevice::GetEncryptionLevel, unable to find EncryptionLevel node in "
              "configuration data.");
    }
    com::Bstr text;
    node->get_text(text.out());
    return std::atoi(text.ansi().c_str());
}

HRESULT VornDevice::Connect(IQzDictionary* toolContext, const std::string& configuration) {
    try {
        return kernel::guardRoutine("VornDevice::Connect", [&] {
            // Read before anything is stored, so that a configuration that cannot be parsed leaves
            // the object as it was.
            const int32_t level = GetEncryptionLevel(configuration);
            toolContext_ = toolContext;
            configuration_ = configuration;
            if (!toolContext)
                raise(E_FAIL, "VornDevice::Connect(), the ToolConext pointer is NULL.");
            char text[128];
            std::snprintf(text, sizeof text, "Creating a Vorn stack on device handle: %d",
                          deviceHandle_);
            SpoorlogText(text);
            // Disconnect keeps the stack, so a second Connect on the same object finds a session
            // here and opens it again instead of building new layers.
            if (!stack_.session && !vStackMgr::createWend45Stack(deviceHandle_, stack_)) {
                raise(E_FAIL,
                      "VornDevice::Connect(), unable to create the Vorn stack for the device.");
            }
            stack_.instruction->putInstructionListener(this);
            // Values set before the stack existed have reached no layer yet, so both are applied
            // again, and before the session is opened.
            SetGroup(group_);
            setDeviceAddress(deviceAddress_);
            // Encode is given no buffer size, so the buffer must hold the largest block: 1 + 255 *
            // 260 = 66301 bytes.
            localContext_.assign(kLargestContextBlock, 0);
            SessionContext coder;
            const uint32_t length = coder.Encode(toolContext, localContext_.data());
            uint8_t noKeepAlive = 0;
            {
                com::Variant key(kNoKeepAliveKey);
                VARIANT_BOOL exists = VARIANT_FALSE;
                toolContext->Exists(key.ptr(), &exists);
                if (exists) {
                    com::Variant value;
                    toolContext->get_Item(key.ptr(), value.out());
                    const std::vector<uint8_t> bytes = arrayBytes(value.get());
                    // Only a byte array whose first byte is exactly 1 sets the flag; an absent
                    // key, an empty array and other types or values leave it 0.
                    noKeepAlive = !bytes.empty() && bytes[0] == 1;
                }
            }
            try {
                stack_.session->open(localContext_.data(), length, static_cast<uint8_t>(level),
                                     noKeepAlive);
            } catch (...) {
                SpoorlogText(
                    "VornDevice::Connect VornSession::Open threw error, shutting down datalink, "
                    "deleting stack! \n");
                // The session was handed a pointer into localContext_, so the stack goes first and
                // the buffer is emptied after it.
                vStackMgr::destroyWend45Stack(deviceHandle_, stack_);
                localContext_.clear();
                throw;
            }
            // Fetched for its side effect: reading the remote context fills
            // maximumInstructionSize_. A missing or malformed size therefore fails the whole
            // Connect, though the session is open by then.
            com::Ptr<IQzDictionary> remote;
            com::check(getRemoteContext(remote.put()));
            SpoorlogText("VornDevice::Connect out of open in VornDevice! \n");
            return S_OK;
        });
    } catch (...) {
        SpoorlogText("VornDevice::Connect out of open and in catch() in VornDevice! \n");
        throw;
    }
}

HRESULT VornDevice::getRemoteContext(IQzDictionary** context) {
    return kernel::guardRoutine("VornDevice::getRemoteContext", [&] {
        if (!context)
            raise(E_FAIL, "VornDevice::get_RemoteContext(), the IQzDictionary pointer is NULL.");
        if (!stack_.session) {
            raise(E_FAIL,
                  "VornSession::getRemoteContext(), null data pointer or dataLength or "
                  "ContextLength short.");
        }
        // One byte more than the session's largest context, so that the terminating zero below
        // fits even when the context fills the whole size.
        const uint32_t size = stack_.session->getMaxDataSize();
        remoteContext_.assign(size + 1, 0);
        uint32_t length = 0;
        stack_.session->getRemoteContext(remoteContext_.data(), size, &length);
        remoteContext_[length] = 0;
        com::Ptr<IQzDictionary> dictionary;
        com::check(com::createInstance("Halvard.Dictionary", dictionary));
        SessionContext coder;
        coder.Decode(remoteContext_.data(), length, dictionary.get());
        *context = dictionary.get();
        // The local pointer gives up its reference on return; this one belongs to the caller.
        dictionary->AddRef();
        bool found = false;
        for (int32_t id : kMaxSizeKeys) {
            com::Variant key(id);
            VARIANT_BOOL exists = VARIANT_FALSE;
            dictionary->Exists(key.ptr(), &exists);
            if (!exists) continue;
            found = true;
            com::Variant value;
            dictionary->get_Item(key.ptr(), value.out());
            if (!isByteArrayValue(value.get()) || arrayBytes(value.get()).size() != 2) {
                raise(E_FAIL,
                      "VornDevice::getRemoteContext(), remote context max instruction size was "
                      "malformed.");
            }
            const std::vector<uint8_t> bytes = arrayBytes(value.get());
            // The bytes 0x07 0x00 give 1792, which lets Process accept up to 1785 data bytes. Two
            // zero bytes count as found, but Process reads 0 as not learned and uses its default.
            maximumInstructionSize_ = bytes[0] << 8 | bytes[1];
            break;
        }
        if (!found) {
            raise(E_FAIL,
                  "VornDevice::getRemoteContext(), remote context max instruction size was not "
                  "found.");
        }
        return S_OK;
    });
}

HRESULT VornDevice::Disconnect(int16_t sendClose) {
    // A keep-alive waiting for the confirmation of a frame would hold the close up for the
    // whole confirmation wait.
    if (stack_.dataLink) stack_.dataLink->releaseSender();
    try {
        // Errors of the close are logged and dropped, so that Process can disconnect while it
        // passes on the error that made it do so.
        if (stack_.session) stack_.session->close(sendClose);
    } catch (const com::ComError& e) {
        SpoorlogText(e.description().ansi().c_str());
    } catch (...) {
        SpoorlogText("VornDevice::Disconnect() - Error caught trying to close a session.\n");
    }
    // The pause is tied to exactly -1, the value that Process passes; other values go to the
    // session without a pause.
    if (sendClose == -1) base::clock().sleepMs(kDisconnectPauseMs);
    return S_OK;
}

// The instruction layer calls this after it has aborted its outstanding requests, so the device
// listener hears of the failure when those have already been dealt with.
void VornDevice::sessionClosed() {
    if (deviceListener_) deviceListener_->OnSessionFailure();
}

HRESULT VornDevice::Process(IQzVornRequest* request, int32_t* libraryStatus) {
    return kernel::guardRoutine("VornDevice::Process", [&] {
        com::Ptr<IQzVornRequestData> data =
            com::Ptr<IQzVornRequest>(request).as<IQzVornRequestData>();
        if (!data)
            raise(E_FAIL,
                  "VornProcess::process(), the request does not support IQzVornRequestData.");
        tagQzVornRequestDataStruct record{};
        VariantInit(&record.data);
        com::check(data->get_VornData(&record));
        com::Variant recordData;
        *recordData.out() = record.data;
        const auto n = static_cast<uint32_t>(arrayBytes(recordData.get()).size());
        // Read once into a local, because a Connect may change the atomic value between the test
        // and its use.
        const int32_t learned = maximumInstructionSize_;
        const uint32_t limit =
            learned != 0 ? static_cast<uint32_t>(learned) : kDefaultInstructionLimit;
        // With the default of 1785, 1778 data bytes just pass (1778 + 7 = 1785) and 1779 are
        // refused. A request without a byte array counts as 0 bytes.
        if (limit < n + kInstructionOverhead) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "VornDevice::Process, the instruction size: %u\n + 7 bytes exceeds the "
                          "limit, which is %u",
                          n, limit);
            SpoorlogText(text);
            // A failure to post the diagnostic is dropped, so that the caller still gets the
            // E_INVALIDARG raised below.
            try {
                PostDiagnosticMsg(GetMessageManager().get(), VornInstruction::kMsgInstructionError,
                                  group_, "Instruction size exceeds MAX_INSTRUCTION_SIZE\n",
                                  "VornDevice::Process()", nullptr, ".\\VornDevice", __LINE__,
                                  MSGSEV_ERROR);
            } catch (const com::ComError&) {
            }
            kernel::raiseError(E_INVALIDARG, iidOf<IQzWnxDevice>(), "%s", text);
        }
        int32_t asynchronous = 0;
        com::Ptr<IQzRequest2> mode = com::Ptr<IQzVornRequest>(request).as<IQzRequest2>();
        if (mode) mode->get_Asynchronous(&asynchronous);
        try {
            // Lives for this call alone, which suffices because an asynchronous start registers no
            // listener. Before a successful Connect the instruction layer is null, and process()
            // raises E_FAIL for it.
            VornProcess process(stack_.instruction);
            return process.process(request, libraryStatus, asynchronous == 0);
        } catch (const com::ComError& e) {
            if (e.hr() == kNotConnected) Disconnect(-1);
            throw;
        }
    });
}

}  // namespace brastle
