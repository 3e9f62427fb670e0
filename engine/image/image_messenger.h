// What the calibration image and its file-format objects tell the outside: the trace record
// at each member's entry and a few log records through their logger ("Halvard.Logger"), and
// diagnostic and progress messages through the process's message manager
// ("Halvard.MsgManager"), with originator MSG_ORIG_CALBINIMAGE (12) and the owner's message
// group (-1 until one is set).
//
// - A diagnostic message carries request type MSGREQ_INFORMATION, severity MSGSEV_ERROR (unless
//   another is given), the text, the source file's base name, the line and the function name
//   ("QzCalBinImage::...", "CCalBinImageWend20Impl::..."); it is posted synchronously-off and
//   its response is not used. Without a message manager, or when the manager fails, the failure is
//   thrown as a com::ComError.
// - A progress message is major (unless another type is given), carries its text as
//   ProgrammerText; any failure to post it is ignored.
// - The trace of a member's entry throws E_POINTER when there is no logger: an owner whose
//   logger could not be made fails every member that traces.
// One messenger belongs to one owner; it takes no lock.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "com/ptr.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"

namespace image {

class ImageMessenger {
  public:
    // The image component's: the logger, and the message manager only when the logger came.
    static ImageMessenger forComponent();
    // A format object's: the message manager and the logger, either failure ignored.
    static ImageMessenger forFormat();
    ImageMessenger() = default;

    void setGroup(int32_t group) { group_ = group; }
    int32_t group() const { return group_; }
    IQzLog* logger() const { return logger_.get(); }

    void trace(std::string_view signature,
               std::source_location where = std::source_location::current()) const;
    // A log record (LogMessage); nothing without a logger; its result is not used.
    void log(std::string_view text, QzLogLevels level, int32_t categories,
             std::source_location where = std::source_location::current()) const;
    void postDiagnostic(int32_t identifier, std::string_view text, std::string_view function,
                        std::source_location where = std::source_location::current()) const {
        postDiagnostic(identifier, text, function, MSGSEV_ERROR, where);
    }
    // The same with another severity (a warning, or an informational note).
    void postDiagnostic(int32_t identifier, std::string_view text, std::string_view function,
                        MsgSeverityTypeEnum severity,
                        std::source_location where = std::source_location::current()) const;
    void postProgress(int32_t identifier, std::string_view text,
                      MsgProgressTypeEnum type = MSGPROG_MAJOR) const noexcept;

  private:
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgFactory> factory_;
    com::Ptr<IQzMsgManager> manager_;
    int32_t group_ = -1;
};

}  // namespace image
