// The poster of the messages of set processing: every set processor of the data server and
// of the data access owns one, so that all set-processing messages share one originator
// (MSG_ORIG_SETSOFREQUESTS, 15), one identifier table and one text table.
//
// Contract
// - Messages are posted under the poster's group, -1 until its owner sets one.
// - The process's message manager ("Halvard.MsgManager") is created on the first message and
//   kept for the poster's lifetime.
// - postDiagnostic posts a diagnostic message (request type MSGREQ_INFORMATION, severity
//   MSGSEV_ERROR) with the row's identifier and text and the caller's source file, line and
//   function signature. The two failure rows (SetFailed, RequestFailed) carry the failure as
//   one parameter "ResultCode" (VT_ERROR); when the parameter collection cannot be made, the
//   message is dropped without a word.
// - postProgress posts a progress message with the row's identifier, type and text;
//   RequestProcessed also carries the elements processed and their total.
// - A failure of the message manager's calls is thrown as com::ComError with its error
//   information.
// - Safe to call from several threads. No lock is held while a message is posted, so a
//   receiver may post through the same poster.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "com/hresult.h"
#include "com/ptr.h"
#include "kernel/msg_manager.h"

namespace caldata {

// The diagnostic rows, numbered as the message table numbers them (identifier = row + 1).
enum class SetsDiagnostic : int32_t {
    SetFailed = 0,           // "Set processing failed"
    RequestFailed = 1,       // "Processing for a single request failed"
    InvalidEntityType = 2,   // "Invalid entity type for request set"
    InvalidRequestType = 3,  // "Invalid request type for entity"
    Underflow = 4,           // "Set failed check for underflow."
    Overflow = 5,            // "Set failed check for overflow."
};

// The progress rows (identifier = row + 101).
enum class SetsProgress : int32_t {
    Started = 0,           // "Set processing started", major
    Ended = 1,             // "Set processing ended", major
    RequestProcessed = 2,  // "Request processed", incremental
};

class SetsMessagePoster {
  public:
    void setGroup(int32_t group);
    int32_t group() const;

    void postDiagnostic(SetsDiagnostic row, std::string_view sourceFile, int32_t line,
                        std::string_view functionSignature, HRESULT result);
    void postProgress(SetsProgress row, int32_t elementsProcessed, int32_t totalElements);

  private:
    struct Binding {
        com::Ptr<IQzMsgFactory> factory;
        com::Ptr<IQzMsgManager> manager;
        int32_t group = -1;
    };
    // The manager (made on first use) and the group, as they stand.
    Binding bind();
    static void post(const Binding& binding, IQzMsg* message);

    mutable std::mutex lock_;
    int32_t group_ = -1;
    com::Ptr<IQzMsgFactory> factory_;
    com::Ptr<IQzMsgManager> manager_;
};

}  // namespace caldata
