// The debugger's output channel: texts a module writes for whoever watches the process. On the
// platform they reach only an attached debugger, so here they go nowhere unless asked for:
// KAVO_DEBUG_OUTPUT=stderr sends them to standard error, any other non-empty value names a file
// they are appended to. An installed sink (a test that reads what a module reported) takes them
// whatever the variable says. One channel per process, as on the platform.
#pragma once

#include <functional>
#include <string_view>

namespace win {

// The environment variable that turns the channel on, and its value for standard error.
inline constexpr char kDebugOutputVariable[] = "KAVO_DEBUG_OUTPUT";
inline constexpr char kDebugOutputStderr[] = "stderr";

// Writes the text as given (callers end their lines themselves). Safe from any thread.
void outputDebugString(std::string_view text);

using DebugSink = std::function<void(std::string_view text)>;

// Installs a sink for the scope's lifetime (texts no longer go where KAVO_DEBUG_OUTPUT says),
// then puts the previous one back. The sink is called under the channel's lock, one text at a
// time.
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
