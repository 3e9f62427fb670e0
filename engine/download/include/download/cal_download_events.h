// The component's events and the loop that fires them.
//
// `_ICalDownloadEvents` is the source dispinterface every client of the download component
// advises; `CProxy_ICalDownloadEvents` fires its three events on the sinks of the component's
// connection point for it.
//
// Contract of every firing function
// - The connections are counted once when the event starts; a sink advised after that is not
//   called this time.
// - Each sink is fetched (and AddRef'd) under the connection point's lock just before its call
//   and called outside it, so a sink may advise or unadvise from inside its handler, and another
//   thread may do so meanwhile: a sink unadvised before its turn is skipped.
// - Invoke gets the arguments last first, as automation orders them, and a result variant the
//   sink may fill; its HRESULT is not looked at (one sink's failure stops no other).
// - The sinks are called in advise order on the calling thread; the connection point's lock
//   serialises only the fetches, so two threads may fire at once.
#pragma once

#include <cstdint>
#include <span>

#include "com/automation.h"
#include "com/connection_point.h"
#include "com/guid.h"

struct _ICalDownloadEvents : IDispatch {
  protected:
    ~_ICalDownloadEvents() = default;
};
KAVO_DECLARE_IID(_ICalDownloadEvents, "D0981E65-275F-11D4-98C7-0004ACAE1471");

namespace download {

inline constexpr DISPID DISPID_OnMessageUpdate = 1;
inline constexpr DISPID DISPID_OnPercentageUpdate = 2;
inline constexpr DISPID DISPID_OnDisplayDialog = 3;

class CProxy_ICalDownloadEvents {
  public:
    // `point`: the component's connection point for _ICalDownloadEvents; it outlives the proxy.
    explicit CProxy_ICalDownloadEvents(com::ConnectionPoint& point) : point_(point) {}

    // OnMessageUpdate(message): each sink gets a fresh copy of the text.
    HRESULT Fire_OnMessageUpdate(BSTR message);
    // OnPercentageUpdate(percentage): a copy of the VT_I4 value.
    HRESULT Fire_OnPercentageUpdate(const VARIANT& percentage);
    // OnDisplayDialog(message, caption, type, answer): the answer goes by reference
    // (VT_BYREF | VT_VARIANT), so each sink sees what the one before it left there.
    HRESULT Fire_OnDisplayDialog(BSTR message, BSTR caption, const VARIANT& type, VARIANT* answer);

  private:
    // `reversed`: the arguments, last first. Returns the error-code field of the last result.
    HRESULT fireEach(DISPID dispid, std::span<VARIANT> reversed);

    com::ConnectionPoint& point_;
};

}  // namespace download
