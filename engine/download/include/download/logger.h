// CLogger: the base of every calibrator, carrying its trace calls.
//
// The trace is off in this system: nothing opens the trace file and Log drops its arguments, so
// a calibration behaves the same with or without it. Texts handed to Log may hold secrets (a
// password, a session dictionary, a job); they never reach any output.
#pragma once

#include <cstdint>
#include <cstdio>

namespace download {

class CUIFeedback;

class CLogger {
  public:
    explicit CLogger(CUIFeedback* feedback) : feedback_(feedback) {}
    virtual ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // level (the calibrators pass 1), the step's code, its text and format arguments: dropped.
    template <class Text, class... Args>
    void Log(int32_t /*level*/, int32_t /*code*/, const Text& /*text*/,
             const Args&... /*args*/) const {}

  protected:
    CUIFeedback* feedback() const { return feedback_; }

  private:
    std::FILE* traceFile_ = nullptr;
    CUIFeedback* feedback_;
};

}  // namespace download
