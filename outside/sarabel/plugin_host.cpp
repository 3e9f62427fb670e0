// Loading a plug-in and reporting its calls.
#include "plugin_host.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/loader_calls.h"
#include "win/message_box.h"

namespace sarabel {
namespace {

// Declared separately because GCC does not take a trailing attribute on a definition; with it the
// compiler checks the arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // Holds 255 characters and the closing zero; vsnprintf cuts longer output.
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// Starts at the last byte, which is the highest: 34 12 goes through 0x12 to 0x1234.
uint64_t littleEndian(const uint8_t* bytes, int count) {
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = v << 8 | bytes[i];
    return v;
}

// What a successful Pop left in the buffer.
std::string describeValue(int32_t typeCode, const uint8_t* buffer, int32_t length) {
    // Must match the buffer that run() hands to Pop. The length comes from the plug-in, and one
    // outside this range would send the reads below past the buffer, so then only the length is
    // reported.
    constexpr int32_t kBufferSize = 1024;
    std::string out = format("length %d", length);
    if (length < 0 || length > kBufferSize) return out + " (outside the buffer)";
    switch (typeCode) {
        case kTypeBytes:
            return out + " " + quoted(buffer, static_cast<size_t>(length));
        case kTypeUInt8:
            return out + format(" value %u (0x%02X)", buffer[0], buffer[0]);
        case kTypeUInt16: {
            auto v = static_cast<uint32_t>(littleEndian(buffer, 2));
            return out + format(" value %u (0x%04X)", v, v);
        }
        case kTypeUInt32: {
            auto v = static_cast<uint32_t>(littleEndian(buffer, 4));
            return out + format(" value %u (0x%08X)", v, v);
        }
        case kTypeDouble: {
            double v;
            // Copied rather than cast, as the byte buffer need not be aligned for a double.
            std::memcpy(&v, buffer, sizeof v);
            // 17 significant digits are enough to read the same double back.
            return out + format(" value %.17g", v);
        }
        default: {
            out += " bytes";
            for (int32_t i = 0; i < length; ++i) out += format(" %02X", buffer[i]);
            return out;
        }
    }
}

}  // namespace

// Quotes and backslashes are escaped too, as \x22 and \x5C, so the result stays on one line and
// quotedText can decode it back to the same bytes.
std::string quoted(const uint8_t* bytes, size_t count) {
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += static_cast<char>(c);
        else
            out += format("\\x%02X", c);
    }
    return out + "\"";
}

// The handler captures `this`, so the object must stay where it is and the destructor must take
// the handler away again.
PluginHost::PluginHost(Print print) : print_(std::move(print)) {
    win::setMessageBoxHandler([this](const std::string& text, const std::string& caption,
                                     uint32_t style) { return answerBox(text, caption, style); });
}

// The handler goes first, because freeing the library can still run plug-in code.
PluginHost::~PluginHost() {
    win::setMessageBoxHandler(nullptr);
    if (module_ != nullptr) win::freeLibrary(module_);
}

// `error` must be empty on entry: bind records only the first missing export, and the result is
// whether anything was recorded. After a failure the module stays loaded until the destructor
// frees it.
bool PluginHost::load(const std::string& name, std::string& error) {
    module_ = win::loadLibrary(name);
    if (module_ == nullptr) {
        error = "cannot load " + name;
        return false;
    }
    auto bind = [&](const char* entry) {
        void* address = win::getProcAddress(module_, entry);
        if (address == nullptr && error.empty()) error = name + " does not export " + entry;
        return address;
    };
    entry_ = reinterpret_cast<EntryFunction>(bind(kEntryName));
    init_ = reinterpret_cast<InitFunction>(bind(kInitName));
    push_ = reinterpret_cast<PushFunction>(bind(kPushName));
    pop_ = reinterpret_cast<PopFunction>(bind(kPopName));
    run_ = reinterpret_cast<RunFunction>(bind(kRunName));
    return error.empty();
}

// The bound pointers are called unchecked here and in init and run, so load must have returned
// true before.
KAVO_CALLS_LOADED_CODE void PluginHost::entry() {
    print_(format("entry -> %d", entry_()));
}

KAVO_CALLS_LOADED_CODE void PluginHost::init(uint32_t hostVersion) {
    // The plug-in is called while the arguments are evaluated, so boxes it shows during the call
    // are printed ahead of this line.
    print_(format("init 0x%08X -> %d", hostVersion, init_(hostVersion)));
}

KAVO_CALLS_LOADED_CODE void PluginHost::run(const ScriptCommand& command) {
    switch (command.verb) {
        case ScriptCommand::Verb::push: {
            int32_t result = push_(command.typeCode, command.data.data(), command.length);
            print_(format("%s -> %d", command.text.c_str(), result));
            break;
        }
        case ScriptCommand::Verb::pop: {
            // One byte more than kMaxBytesValue, and zeroed, so bytes the plug-in leaves unwritten
            // read as 0.
            std::array<uint8_t, 1024> buffer{};
            int32_t length = 0;
            int32_t result = pop_(command.typeCode, buffer.data(), &length);
            std::string line = format("pop %d -> %d", command.typeCode, result);
            // The buffer is described only after a result of 0; otherwise it need not hold a
            // value.
            if (result == 0) line += " " + describeValue(command.typeCode, buffer.data(), length);
            print_(line);
            break;
        }
        case ScriptCommand::Verb::run:
            print_(format("run 0x%08X -> %d", command.number, run_(command.number)));
            break;
        case ScriptCommand::Verb::init:
            init(command.number);
            break;
        // Calls nothing and prints nothing: the answer waits in the queue, so a box line must come
        // before the command that raises the box.
        case ScriptCommand::Verb::box: {
            std::lock_guard lock(boxMutex_);
            boxAnswers_.push_back(static_cast<int32_t>(command.number));
            break;
        }
    }
}

// Takes the queued answers in script order, one per box, and falls back to 0. It may run on a
// plug-in's worker thread, hence the mutex shared with run().
int32_t PluginHost::answerBox(const std::string& text, const std::string& caption, uint32_t style) {
    int32_t answer = 0;
    {
        // The lock ends with this block, so print_ runs without it and a slow printer does not
        // hold up the queue.
        std::lock_guard lock(boxMutex_);
        if (!boxAnswers_.empty()) {
            answer = boxAnswers_.front();
            boxAnswers_.pop_front();
        }
    }
    print_("box " + quoted(reinterpret_cast<const uint8_t*>(caption.data()), caption.size()) + " " +
           quoted(reinterpret_cast<const uint8_t*>(text.data()), text.size()) +
           format(" style 0x%08X -> %d", style, answer));
    return answer;
}

}  // namespace sarabel
