// The component's set-up and release on the worker, and its three requests.
#include "hux_server.h"

#include "com/activation.h"
#include "com/bstr.h"
#include "com/connection_point.h"
#include "download/cal_download.h"
#include "hux_event_sink.h"
#include "hux_shared_state.h"
#include "hux_status.h"

namespace hemlar {

// Only stores its arguments; COM is untouched until start. The name is kept as a pointer, so it
// must outlive the server, as the string literals passed by both classes do.
CHuxServer::CHuxServer(std::shared_ptr<HuxWorkerContext> context, const char* name)
    : context_(std::move(context)), name_(name) {}

// COM is joined per thread, so the server must be destroyed on the thread that called start. stop
// calls no virtual method and therefore works from this base destructor.
CHuxServer::~CHuxServer() {
    stop();
}

// Calling it again restarts: stop first undoes an earlier set-up. The outcome stays in state_,
// where mayCall finds it for each later request.
void CHuxServer::start() {
    stop();
    HuxTrace& trace = context_->trace;
    trace.write(kLevelClient, "Starting COM...\n");
    trace.write(kLevelClient, "CoInitialize()\n");
    state_ = mapComResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "CoInitialize", trace);
    if (state_ != HUX_OK) return;
    trace.write(kLevelClient, "CoCreateInstance()\n");
    // Virtual call: the derived class decides here whether the real component or the simulator is
    // created.
    state_ = mapComResult(createComponent(), "CoCreateInstance", trace);
}

void CHuxServer::stop() {
    // Any other state counts as COM joined, also the status of a failed creation, so that case
    // still reaches CoUninitialize.
    if (state_ == HUX_INITIALIZATION_ERROR) return;
    // The component must go before CoUninitialize, which may unload the library its code lives in.
    if (component_) releaseComponent();
    context_->trace.write(kLevelClient, "CoUninitialize()\n");
    CoUninitialize();
    // Makes a second stop do nothing, so that CoUninitialize runs once for each set-up.
    state_ = HUX_INITIALIZATION_ERROR;
}

HRESULT CHuxServer::createComponent() {
    context_->trace.write(kLevelClient, "Starting HUX >>>\n");
    HRESULT hr = com::createInstance(download::CLSID_CalDownload, component_, nullptr,
                                     CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    hr = subscribe();
    if (FAILED(hr)) return hr;
    context_->trace.write(kLevelClient, "HUX started successfully <<<\n");
    return S_OK;
}

HRESULT CHuxSimulatorServer::createComponent() {
    context_->trace.write(kLevelClient, "Starting Simulator >>>\n");
    CLSID clsid;
    // The class ID is looked up at run time, so a simulator that is not registered fails here and
    // its error becomes the server's state.
    HRESULT hr = com::clsidFromProgId("Brenlow.HUXSimulator", clsid);
    if (FAILED(hr)) return hr;
    hr = com::createInstance(clsid, component_, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    hr = subscribe();
    if (FAILED(hr)) return hr;
    context_->trace.write(kLevelClient, "Simulator started successfully <<<\n");
    return S_OK;
}

// A failed subscription releases the component and forgets it.
HRESULT CHuxServer::subscribe() {
    com::Ptr<IConnectionPointContainer> container;
    HRESULT hr = component_->QueryInterface(iidOf<IConnectionPointContainer>(), container.putVoid());
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(iidOf<_ICalDownloadEvents>(), point_.put());
    if (SUCCEEDED(hr)) {
        sink_ = com::make<CHuxEventSink>();
        // The context must be in place before Advise: from then on events may arrive, and the
        // handlers use it without a check.
        sink_->attach(context_);
        hr = point_->Advise(sink_->controllingUnknown(), &cookie_);
    }
    // Clearing all three keeps one rule: a set component_ means a live subscription. stop tests
    // only component_ and so never passes a cookie that Advise did not give.
    if (FAILED(hr)) {
        sink_.reset();
        point_.reset();
        component_.reset();
    }
    return hr;
}

void CHuxServer::releaseComponent() {
    context_->trace.write(kLevelClient, "Stopping %s >>>\n", name_);
    // Ends the events first, while the component still exists; it also makes the connection point
    // give up its reference to the sink.
    if (point_) point_->Unadvise(cookie_);
    point_.reset();
    sink_.reset();
    component_.reset();
    context_->trace.write(kLevelClient, "%s stopped <<<\n", name_);
}

// HUX_OK also tells the caller that component_ is set, since the state is HUX_OK only after a
// complete createComponent. Each request must therefore ask here before it touches the component.
uint32_t CHuxServer::mayCall(const char* request) {
    if (state_ != HUX_OK) return state_;
    context_->trace.write(kLevelClient, "ICalDownload->%s >>>\n", request);
    bool pending;
    {
        // The flag is copied out so that the trace below is written without the lock.
        std::lock_guard guard(context_->shared.lock);
        pending = context_->shared.dialogPending;
    }
    if (pending) {
        context_->trace.write(kLevelComError, "ICalDownload->%s: Waiting on dialog end! <<<\n",
                              request);
        return HUX_DIALOG_REQUIRED;
    }
    return HUX_OK;
}

uint32_t CHuxServer::isECMSupported(const com::Variant& moduleType) {
    if (uint32_t status = mayCall("isECMSupported"); status != HUX_OK) return status;
    // Preset to "not supported", so a component that succeeds without filling in the answer does
    // not count as a yes.
    com::Variant answer(uint8_t(0));
    HRESULT hr = component_->IsECMSupported(moduleType.get(), answer.ptr());
    if (uint32_t status = mapComResult(hr, "IsECMSupported", context_->trace); status != HUX_OK)
        return status;
    // The type must match as well: a true answer in another type, such as VT_BOOL, is taken as not
    // supported.
    if (answer.vt() == VT_UI1 && answer.get().bVal != 0) {
        context_->trace.write(kLevelClient,
                              "ICalDownload->isECMSupported = 0 (ECM supported) <<<\n");
        return HUX_OK;
    }
    context_->trace.write(kLevelClient, "ICalDownload->isECMSupported: ECM not supported! <<<\n");
    return HUX_ECM_NOT_SUPPORTED;
}

uint32_t CHuxServer::setParameter(const std::u16string* name, const com::Variant& value) {
    if (uint32_t status = mayCall("SetParameter"); status != HUX_OK) return status;
    // A null pointer means that no name was given and passes a default Bstr; a name that is
    // present is built from its text, even if empty.
    com::Bstr text = name ? com::Bstr(std::u16string_view(*name)) : com::Bstr();
    HRESULT hr = component_->SetParameter(text, value.get());
    if (uint32_t status = mapComResult(hr, "SetParameter", context_->trace); status != HUX_OK)
        return status;
    context_->trace.write(kLevelClient, "ICalDownload->SetParameter = 0 (Parameter changed) <<<\n");
    return HUX_OK;
}

// Keeps the worker inside the component until the calibration is over; events the component fires
// meanwhile on this thread run within this call.
uint32_t CHuxServer::calibrateECM() {
    if (uint32_t status = mayCall("calibrateECM"); status != HUX_OK) return status;
    HRESULT hr = component_->CalibrateECM();
    if (uint32_t status = mapComResult(hr, "CalibrateECM", context_->trace); status != HUX_OK)
        return status;
    context_->trace.write(kLevelClient, "ICalDownload->calibrateECM = 0 (Calibration done) <<<\n");
    return HUX_OK;
}

}  // namespace hemlar
