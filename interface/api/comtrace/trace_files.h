// The two files of the internal trace's file mode, written through the trace library:
// the event file "intrnl1<unit>.trc" (mode 3) and, when asked for, the text file
// "intrnl2<unit>.dmp" (mode 4), both limited to the configured size × 512 bytes.
//
// Every call into the trace library takes the API lock, as every call through the binding
// does, so the thread bodies must run without it. A file that cannot be opened keeps the
// handle -1, which the trace library refuses quietly: a failing trace never stops the thread.
#pragma once

#include <cstdint>
#include <string>

namespace kavolib::comtrace {

// Where the files of a trace go: the configured trace path (empty: the current folder), the
// unit name that completes the file names, and the size in 512-byte blocks.
struct TraceFileSettings {
    std::string path;
    std::string unit;
    int32_t sizeBlocks = 0;
};

class TraceFiles {
  public:
    // Deletes "intrnl1<unit>old.trc" and "intrnl1<unit>.trc", then opens the event file and,
    // with `withTextFile`, the text file.
    TraceFiles(const TraceFileSettings& settings, bool withTextFile);
    ~TraceFiles() { close(); }
    TraceFiles(const TraceFiles&) = delete;
    TraceFiles& operator=(const TraceFiles&) = delete;

    void event(const std::string& line) const;
    void text(const std::string& line) const;
    void setEventHeader(const char* header) const;
    void close();

  private:
    int32_t eventFile_ = -1;
    int32_t textFile_ = -1;
};

}  // namespace kavolib::comtrace
