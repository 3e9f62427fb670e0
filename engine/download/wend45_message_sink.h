// CWend45MessageSink: the Wend 4.5 calibrator's receiver of the transfer service's messages,
// advised on the process's message manager while a transfer runs.
//
// It turns the service's progress into the client's percentages, its requests into dialogs and
// its error diagnostics into the dialogs the user must answer, and hands the answer back as the
// message's response. It touches only the feedback object, the message and the localised
// texts, so it needs no lock although it runs on the manager's delivery thread while the
// calibration thread waits in the transfer.
//
// Nothing escapes to the delivery thread: a message of an unknown type is ignored, a failing
// read of a message is traced and dropped.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/object.h"
#include "kernel/msg_manager.h"

struct IQzMsg;
struct IQzFilters;
struct IQzProgressMsg;
struct IQzRequestMsg;
struct IQzDiagnosticMsg;

namespace download {

class CLogger;
class CUIFeedback;

// Where a message of the calibration image component comes from, and the two of its progress
// messages a download shows.
inline constexpr int32_t kOriginatorCalibrationImage = 12;
inline constexpr int32_t kImageProgressStartRead = 54;
inline constexpr int32_t kImageProgressCompleteLoad = 57;

class CWend45MessageSink : public com::Object<CWend45MessageSink, _IQzMsgReceiverEvent> {
  public:
    using dispatchMap = com::DispatchOf<CWend45MessageSink>;

    // Neither is owned; both outlive the sink's advise.
    CWend45MessageSink(CUIFeedback* feedback, const CLogger* calibrator)
        : feedback_(feedback), calibrator_(calibrator) {}

    // ReceiveMessage (DISPID 1): by message type to the handlers below; the handler's HRESULT.
    HRESULT ReceiveMessage(IQzMsg* message);
    // AssignFilters (DISPID 2): one filter that passes every message of the process.
    HRESULT AssignFilters(IQzFilters* filters);

    HRESULT OnProgressMessage(IQzProgressMsg* message);
    HRESULT OnRequestMessage(IQzRequestMsg* message);
    HRESULT OnDiagnosticMessage(IQzDiagnosticMsg* message);

  protected:
    ~CWend45MessageSink() = default;

  private:
    // The client's dialog; the message-box result it answered (0 when it left none).
    int32_t AskClient(std::u16string_view message, std::u16string_view caption, int32_t type);

    CUIFeedback* feedback_;
    const CLogger* calibrator_;
};

}  // namespace download

KAVO_DISPATCH_TABLE(download::CWend45MessageSink,
                    com::method<&download::CWend45MessageSink::ReceiveMessage>(
                        "ReceiveMessage", kernel::DISPID_ReceiveMessage),
                    com::method<&download::CWend45MessageSink::AssignFilters>(
                        "AssignFilters", kernel::DISPID_AssignFilters));
