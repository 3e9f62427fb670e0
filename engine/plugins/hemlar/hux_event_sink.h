// The sink of the component's events (_ICalDownloadEvents), reached through IDispatch::Invoke:
// DISPID 1 OnMessageUpdate, 2 OnPercentageUpdate, 3 OnDisplayDialog. The member table holds
// the parameter types. It stores what the events report in the shared state of its worker,
// hands a dialog to the host (or shows it itself) and answers it.
//
// A wrongly typed percentage or dialog type is refused with E_INVALIDARG and changes nothing.
#pragma once

#include <memory>

#include "com/dispatch.h"
#include "com/object.h"
#include "download/cal_download_events.h"

namespace hemlar {

struct HuxWorkerContext;

// The button that lets nothing go ahead for a message-box button style: IDOK for OK,
// IDCANCEL for OK-Cancel, Yes-No-Cancel and Retry-Cancel, IDNO for Yes-No, IDABORT for
// Abort-Retry-Ignore. A dialog nobody can answer gets it.
int32_t cautiousAnswer(uint32_t dialogType);

class CHuxEventSink : public com::Object<CHuxEventSink, _ICalDownloadEvents> {
  public:
    using dispatchMap = com::DispatchOf<CHuxEventSink>;

    void attach(std::shared_ptr<HuxWorkerContext> context) { context_ = std::move(context); }

    HRESULT OnMessageUpdate(BSTR message);
    HRESULT OnPercentageUpdate(VARIANT percentage);
    HRESULT OnDisplayDialog(BSTR message, BSTR caption, VARIANT type, VARIANT* answer);

  protected:
    ~CHuxEventSink() = default;

  private:
    int32_t answerDialog(const std::string& message, const std::string& caption, uint32_t type);

    std::shared_ptr<HuxWorkerContext> context_;
};

}  // namespace hemlar

KAVO_DISPATCH_TABLE(hemlar::CHuxEventSink,
                    com::method<&hemlar::CHuxEventSink::OnMessageUpdate>("OnMessageUpdate", 1),
                    com::method<&hemlar::CHuxEventSink::OnPercentageUpdate>("OnPercentageUpdate",
                                                                            2),
                    com::methodByRef<&hemlar::CHuxEventSink::OnDisplayDialog>("OnDisplayDialog",
                                                                              3));
