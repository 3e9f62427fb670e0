// The debugger's output channel: texts a module writes for whoever watches the process. There
// is no debugger here, so the texts go to standard error unchanged, unless a sink is installed
// (a test that reads what a module reported). One channel per process, as on the platform.
#pragma once

#include <functional>
#include <string_view>

namespace win {

// Writes the text as given (callers end their lines themselves). Safe from any thread.
void outputDebugString(std::string_view text);

using DebugSink = std::function<void(std::string_view text)>;

// Installs a sink for the scope's lifetime (texts no longer go to standard error), then puts
// the previous one back. The sink is called under the channel's lock, one text at a time.
class ScopedDebugSink {
  public:
    explicit ScopedDebugSink(DebugSink sink);
    ~ScopedDebugSink();
    ScopedDebugSink(const ScopedDebugSink&) = delete;
    ScopedDebugSink& operator=(const ScopedDebugSink&) = delete;

  private:
    DebugSink previous_;
};

}  // namespace win
