/*
 * Puts a node on an RP1210 vendor library as one client, with a thread that hands the received
 * frames to a sink. Construction loads the library, looks up its five functions, connects and sets
 * the client up, and starts the reader last, so the loop finds the client and the function
 * pointers ready. Outgoing frames get the J1939 or J1708 head in front of them, and incoming ones
 * lose theirs, so callers see bare payloads. The destructor disconnects, waits for the reader and
 * only then frees the library, whose code the reader may be running until it ends.
 */
#include "rp1210_port.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vornmodule/sim_thread.h"
#include "win/library.h"

namespace ecmsim {
namespace {

constexpr int16_t kRpDevice = 1;
constexpr int16_t kRpCommandPassAll = 3;
constexpr int16_t kRpCommandJ1939Filter = 4;
constexpr int16_t kRpCommandProtectAddress = 19;
constexpr int16_t kRpReadRoom = 1796;
constexpr uint8_t kRpProprietaryA = 0xEF;
constexpr uint8_t kRpJ1939Priority = 6;
constexpr uint8_t kRpJ1708Priority = 8;
// A read's head: the time stamp, then on J1939 the PGN (3), priority, source and destination.
constexpr int16_t kRpStampSize = 4;
// 4 + 3 + 1 + 1 + 1 = 10 bytes.
constexpr int16_t kRpJ1939ReadHead = 10;

using ConnectFn = int16_t (*)(void*, int16_t, const char*, int32_t, int32_t, int16_t);
using DisconnectFn = int16_t (*)(int16_t);
using SendMessageFn = int16_t (*)(int16_t, const char*, int16_t, int16_t, int16_t);
using ReadMessageFn = int16_t (*)(int16_t, char*, int16_t, int16_t);
using SendCommandFn = int16_t (*)(int16_t, int16_t, const char*, int16_t);

[[noreturn]] void failRp1210Port(const std::string& step) {
    throw std::runtime_error("Rp1210Port: " + step);
}

class Rp1210Port : public vornmodule::FramePort {
  public:
    Rp1210Port(const Rp1210PortOptions& options, FrameSink sink)
        : options_(options), sink_(std::move(sink)) {
        // A throw from here on skips the destructor, so the catch below frees the library itself
        // when a function is missing or the connection fails.
        module_ = win::loadLibrary(options.library);
        if (!module_) failRp1210Port("cannot load " + options.library);
        try {
            bind(connect_, "RP1210_ClientConnect");
            bind(disconnect_, "RP1210_ClientDisconnect");
            bind(sendMessage_, "RP1210_SendMessage");
            bind(readMessage_, "RP1210_ReadMessage");
            bind(sendCommand_, "RP1210_SendCommand");
            connectClient();
        } catch (...) {
            win::freeLibrary(module_);
            throw;
        }
        reader_ = std::thread([this] { readLoop(); });
    }

    ~Rp1210Port() override {
        stop();
        reader_.join();
        win::freeLibrary(module_);
    }

    // Builds the head for the link and puts the frame behind it: a 3-byte frame goes out as 9
    // bytes on J1939 and as 4 on J1708. A refusal comes back as text; nullopt means the library
    // answered 0.
    std::optional<std::string> send(const std::vector<uint8_t>& frame) override {
        if (stopped_) return "the port is stopped";
        std::vector<uint8_t> message;
        // The PGN goes low byte first, so 00 EF 00 is 0xEF00, Proprietary A.
        if (j1939())
            message = {0x00,
                       kRpProprietaryA,
                       0x00,
                       kRpJ1939Priority,
                       options_.localAddress,
                       options_.toolAddress};
        else
            message = {kRpJ1708Priority};
        message.insert(message.end(), frame.begin(), frame.end());
        const int16_t r = sendMessage_(client_, reinterpret_cast<const char*>(message.data()),
                                       int16_t(message.size()), 0, 1);
        if (r != 0) return "RP1210_SendMessage answered " + std::to_string(r);
        return std::nullopt;
    }

    // Disconnecting ends the reader's blocking read.
    void stop() override {
        // The exchange lets one caller through, so a stop before the destructor's own does not
        // disconnect the client twice. It does not wait for the reader: the sink can still be
        // running when this returns.
        if (!stopped_.exchange(true)) disconnect_(client_);
    }

  private:
    // Fails at construction when the library lacks the function, so no later call goes through a
    // null pointer.
    template <class F>
    void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(win::getProcAddress(module_, name));
        if (!f) failRp1210Port(std::string("no ") + name);
    }

    bool j1939() const { return options_.link == moduledouble::Link::J1939; }

    void connectClient() {
        client_ = connect_(nullptr, kRpDevice, j1939() ? "J1939" : "J1708", 2000, 2000, 0);
        // RP1210 client numbers run from 0 to 127; an answer outside that range is an error code,
        // so 128 fails here.
        if (client_ < 0 || client_ > 127)
            failRp1210Port("RP1210_ClientConnect answered " + std::to_string(client_));
        if (!j1939()) {
            sendCommand_(kRpCommandPassAll, client_, nullptr, 0);
            return;
        }
        // The tool's Proprietary A messages to this node only; the address kept by the vendor.
        const uint8_t filter[7] = {
            0x0D, 0x00, kRpProprietaryA, 0x00, 0, options_.toolAddress, options_.localAddress};
        const uint8_t protect[10] = {options_.localAddress};
        if (sendCommand_(kRpCommandJ1939Filter, client_, reinterpret_cast<const char*>(filter),
                         sizeof filter) != 0 ||
            sendCommand_(kRpCommandProtectAddress, client_, reinterpret_cast<const char*>(protect),
                         sizeof protect) != 0) {
            // The client is already connected at this point and the destructor will not run, so it
            // is given back before the throw.
            disconnect_(client_);
            failRp1210Port("the client's filter or address was refused");
        }
    }

    // Runs on the reader thread, and so does the sink it calls. Each read blocks until a message
    // comes; an answer of 0 or less, as after a disconnect, ends the thread.
    void readLoop() {
        vornmodule::nameSimThread("rp1210-read");
        char buffer[kRpReadRoom];
        for (;;) {
            const int16_t n = readMessage_(client_, buffer, sizeof buffer, 1);
            if (n <= 0) return;
            const auto* b = reinterpret_cast<const uint8_t*>(buffer);
            const int16_t head = j1939() ? kRpJ1939ReadHead : kRpStampSize;
            // A message with no bytes behind its head is dropped. On J1939 a read of 18 bytes
            // passes on the last 8.
            if (n <= head) continue;
            sink_(std::vector<uint8_t>(b + head, b + n));
        }
    }

    Rp1210PortOptions options_;
    FrameSink sink_;
    win::ModuleHandle module_ = nullptr;
    ConnectFn connect_ = nullptr;
    DisconnectFn disconnect_ = nullptr;
    SendMessageFn sendMessage_ = nullptr;
    ReadMessageFn readMessage_ = nullptr;
    SendCommandFn sendCommand_ = nullptr;
    int16_t client_ = -1;
    // Atomic because stop and send may be called from different threads.
    std::atomic<bool> stopped_{false};
    std::thread reader_;
};

}  // namespace

std::unique_ptr<vornmodule::FramePort> openRp1210Port(const Rp1210PortOptions& options,
                                                      vornmodule::FramePort::FrameSink sink) {
    return std::make_unique<Rp1210Port>(options, std::move(sink));
}

// The opener refers to the node and the library name by reference, so both must still exist when
// it is called.
Rp1210Binding::Rp1210Binding(EcmNode& node, const std::string& library)
    : NodeBinding(node,
                  vornmodule::PortThread::PortOpener([&](vornmodule::FramePort::FrameSink sink) {
                      return openRp1210Port(
                          Rp1210PortOptions{library, node.options().link, node.options().address,
                                            node.options().toolAddress},
                          std::move(sink));
                  })) {}

}  // namespace ecmsim
