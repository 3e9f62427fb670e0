// EcmNode: one simulated engine control module as a J1939 node that works on whole messages
// (a binding carries them; peak_binding.h, rp1210_binding.h), or as a J1708 node that answers
// the old proprietary protocol instead (old_mfp_responder.h; its model keeps its named values
// low byte first and copies its secure-write buffer on the copy commands). The module is the module
// double's model: its memory, name and parameter tables, commands and operations. The node answers
//   - the new protocol's messages the tool sends it (mfp_responder.h), among them the ECM_ID
//     read of name 0, which module detection sends, with restricted access to the requests
//     it restricts (restricted_access.h);
//   - when it hosts a secured module, the secured session's transport frames, through the
//     simulated secured module's core (vornmodule::ModuleProtocol): the instructions a test
//     does not script are served by the model (parameters by identifier, data by address,
//     operations), each answered with a final reply, or a negative one (code kRefusedCode)
//     when the model refuses it.
// A module that runs its boot loader (run-location byte at name-table entry 16 of the form
// 0xBx) speaks the new protocol only, as boot_loader_responder.h tells: transport frames go
// unanswered. restart() drops every
// secured session without a word on the wire, as a module that restarts does; the message
// being answered when it is asked for still goes out.
//
// A J1708 node may speak another protocol than the old one: its message handler then answers
// every message instead (answers go out in the order given).
//
// A test may set a frame hook: it runs on the node's thread after each frame the node took (its
// answer, if any, queued and not yet out), so the tool waits for that answer while the test
// acts from another thread.
//
// The address claim is the binding's: the device a binding opens for the node claims the
// node's address and answers requests for it.
//
// Not thread-safe: the binding serialises every call, model hooks included.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ecmsim/boot_loader_responder.h"
#include "ecmsim/mfp_responder.h"
#include "ecmsim/old_mfp_responder.h"
#include "ecmsim/restricted_access.h"
#include "module_double/module_double.h"
#include "vornmodule/module_protocol.h"
#include "vornmodule/port_thread.h"

namespace ecmsim {

// The negative reply's code of an instruction the model refuses.
inline constexpr uint16_t kRefusedCode = 0x0001;

struct NodeOptions {
    uint8_t address = 0x00;  // J1939 only
    uint8_t toolAddress = 0xF9;
    moduledouble::Link link = moduledouble::Link::J1939;
    OldMfpOptions oldMfp{};  // J1708 only
};

// What the node has done, for a test to check.
struct NodeLog {
    std::vector<uint8_t> mfpCodes;        // the new-protocol messages answered, by code
                                          // (J1708: the old protocol's, by head)
    uint32_t transportFramesIgnored = 0;  // while the boot loader ran, or not hosted
    std::vector<std::string> operations;  // noted by a module's operations (wend45.h)
    // Everything the module took, in order: "mfp <code>" (hex; "boot mfp <code>" when its boot
    // loader took it), "operation <number> <inputs>" (inputs in hex; the number alone for an
    // operation without them) and "secured <opcode>" for the session's other instructions.
    std::vector<std::string> traffic;
    uint32_t restarts = 0;
    std::vector<std::string> errors;  // frames the bus did not take
};

class EcmNode : public vornmodule::FrameNode {
  public:
    explicit EcmNode(const NodeOptions& options = {});
    EcmNode(const EcmNode&) = delete;
    EcmNode& operator=(const EcmNode&) = delete;

    const NodeOptions& options() const { return options_; }
    moduledouble::ModuleDouble& model() { return model_; }

    // Hosts the simulated secured module with the session cipher's setting (the tool's).
    void hostSecuredModule(const brastle::CipherSetting& setting);
    // None when no secured module is hosted.
    vornmodule::ModuleProtocol* securedModule() { return secured_.get(); }

    bool runsBootLoader() const;
    RestrictedAccess& access() { return access_; }
    // What the boot loader answers a read by address at `location` with.
    void setBootLoaderValue(uint32_t location, Bytes value) {
        bootLoaderValues_[location] = std::move(value);
    }
    // Drops the secured sessions once the message being answered is out.
    void restart() { restartPending_ = true; }
    void noteOperation(std::string name) { log_.operations.push_back(std::move(name)); }
    void noteError(std::string error) override { log_.errors.push_back(std::move(error)); }
    const NodeLog& log() const { return log_; }
    // Called with the node after each frame it took; none to stop.
    using FrameHook = std::function<void(EcmNode&)>;
    void setFrameHook(FrameHook hook) { frameHook_ = std::move(hook); }
    // A link fault: off the bus the node takes no frame and sends none; what it had queued
    // (the answer to the frame it just took, when a frame hook takes it off) is lost.
    void setOffBus(bool off);
    bool offBus() const { return offBus_; }
    // Answers each J1708 message in place of the old protocol; none to go back to it.
    using MessageHandler = std::function<std::vector<Bytes>(EcmNode&, const Bytes&)>;
    void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

    // A frame from the tool.
    void receive(const Bytes& frame, uint64_t nowMs) override;
    // The next frame to send at `nowMs`; none when nothing is due.
    std::optional<Bytes> takeDue(uint64_t nowMs) override;
    // When the earliest frame is due.
    std::optional<uint64_t> nextDue() const override;

  private:
    void serve(const Bytes& frame, uint64_t nowMs);
    std::vector<Bytes> serveInstruction(const vornmodule::Instruction& instruction);
    void restartNow(uint64_t nowMs);
    void noteMfp(uint8_t code, bool bootLoader);

    NodeOptions options_;
    moduledouble::ModuleDouble model_;
    OldMfpResponder oldMfp_;
    std::unique_ptr<vornmodule::ModuleProtocol> secured_;
    BootLoaderValues bootLoaderValues_;
    RestrictedAccess access_;
    std::deque<Bytes> outbox_;
    bool restartPending_ = false;
    bool offBus_ = false;
    NodeLog log_;
    FrameHook frameHook_;
    MessageHandler messageHandler_;
};

}  // namespace ecmsim
