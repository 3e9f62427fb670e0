// CUIFeedback: the calibrators' only way to the client. A percentage, a status text or a dialog
// request becomes one event on every advised sink (download/cal_download_events.h).
//
// Made by the component for one calibration and handed to the calibrator by pointer; without an
// event source (a null component) every call does nothing and a dialog answers VT_EMPTY.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/automation.h"

namespace download {

class CProxy_ICalDownloadEvents;

class CUIFeedback {
  public:
    explicit CUIFeedback(CProxy_ICalDownloadEvents* eventSource) : eventSource_(eventSource) {}
    virtual ~CUIFeedback() = default;
    CUIFeedback(const CUIFeedback&) = delete;
    CUIFeedback& operator=(const CUIFeedback&) = delete;

    void UpdatePercentage(int32_t percentage);
    void UpdateMessage(std::u16string_view message);
    void UpdateMessage(BSTR message);
    // Fires OnDisplayDialog and copies whatever the sinks left in the answer into `answer`
    // (overwritten, not cleared); the caller owns and clears it.
    void DisplayDialog(VARIANT* answer, std::u16string_view message, std::u16string_view caption,
                       int32_t type);

  private:
    CProxy_ICalDownloadEvents* eventSource_;
};

}  // namespace download
