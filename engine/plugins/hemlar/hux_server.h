// The worker's owner of the calibration download component: it joins COM for the worker's
// thread, creates the component (CHuxServer: class CalDownload by CLSID) or the outside
// simulator (CHuxSimulatorServer: by the ProgID "Brenlow.HUXSimulator"), subscribes the
// event sink and makes the three calls. Only the worker thread uses a server.
//
// State: 1 = COM not set up, 0 = ready, else the status of the failed set-up, which every
// request then answers. A request while a dialog is pending answers 105 without calling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "com/hresult.h"
#include "com/ptr.h"
#include "com/variant.h"

struct ICalDownload;
struct IConnectionPoint;

namespace hemlar {

struct HuxWorkerContext;
class CHuxEventSink;

class CHuxServer {
  public:
    explicit CHuxServer(std::shared_ptr<HuxWorkerContext> context) : CHuxServer(context, "HUX") {}
    virtual ~CHuxServer();
    CHuxServer(const CHuxServer&) = delete;
    CHuxServer& operator=(const CHuxServer&) = delete;

    void start();
    void stop();
    uint32_t state() const { return state_; }

    uint32_t isECMSupported(const com::Variant& moduleType);
    uint32_t setParameter(const std::u16string* name, const com::Variant& value);
    uint32_t calibrateECM();

  protected:
    // The component's class and the texts of the create and release traces.
    // `name` in the release traces ("Stopping HUX >>>").
    CHuxServer(std::shared_ptr<HuxWorkerContext> context, const char* name);
    virtual HRESULT createComponent();

    HRESULT subscribe();

    std::shared_ptr<HuxWorkerContext> context_;
    com::Ptr<ICalDownload> component_;

  private:
    void releaseComponent();
    // State check and the pending-dialog check of a request; 0 when it may go ahead.
    uint32_t mayCall(const char* request);

    const char* name_;
    uint32_t state_ = 1;
    com::Ptr<CHuxEventSink> sink_;
    com::Ptr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

class CHuxSimulatorServer : public CHuxServer {
  public:
    explicit CHuxSimulatorServer(std::shared_ptr<HuxWorkerContext> context)
        : CHuxServer(std::move(context), "Simulator") {}

  protected:
    HRESULT createComponent() override;
};

}  // namespace hemlar
