// The value stack of a plug-in and its add-in chaining: the base of every plug-in's interface
// object.
//
// The host pushes typed values (Push), runs a function (hostRun -> onRun of the derived
// interface) and pops the results (Pop). The stack is last in, first out, and holds one rule:
// the first push after a pop fails with 75 while values are still on the stack (results the
// host did not pop, arguments a function did not take). A popped value stays held until the
// next pop, push or clearing.
//
// An add-in is a second plug-in library ("<name>32.dll" -> lib<name>32.so, found beside this
// plug-in or on the library path, never by a name that holds a folder). Run ids 0x80000001 to
// 0x80000004 load, unload, activate and deactivate it; while it is active every other Push,
// Pop and Run goes to it and this stack stays untouched.
//
// Every failure throws CInterfaceException; hostPush, hostPop and hostRun are the bodies of
// the exports: they catch it, write the error lines to the log and the trace and return the
// code. Messages name the stack's class as the plug-in calls it (PluginNames::className).
// Not locked: the host calls the entry points one at a time.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/plugin_names.h"
#include "frame/value.h"
#include "sarabel/plugin_api.h"
#include "win/library.h"

namespace frame {

class CPluginLog;
class CPluginTrace;

inline constexpr uint32_t ADDIN_LOAD = 0x80000001u;
inline constexpr uint32_t ADDIN_UNLOAD = 0x80000002u;
inline constexpr uint32_t ADDIN_ACTIVATE = 0x80000003u;
inline constexpr uint32_t ADDIN_DEACTIVATE = 0x80000004u;

class CPluginInterface {
  public:
    // log and trace belong to the plug-in object and outlive the interface.
    CPluginInterface(PluginNames names, CPluginLog* log, CPluginTrace* trace);
    // Deletes the held values and clears the stack; a loaded add-in stays loaded.
    virtual ~CPluginInterface();
    CPluginInterface(const CPluginInterface&) = delete;
    CPluginInterface& operator=(const CPluginInterface&) = delete;

    // ---- The exports' bodies: 0 or a host error code, never an exception ----
    int32_t hostPush(int32_t typeCode, const void* data, int32_t length);
    int32_t hostPop(int32_t typeCode, void* buffer, int32_t* length);
    int32_t hostRun(uint32_t functionId);
    // Writes the trace lines of the last push, which wait for the next entry call (see
    // namesSecret); Init calls it before it writes.
    void releaseHeldPush(bool secret = false);

    // ---- The stack ----
    // Host push; returns the value pushed (or handed to the add-in) for the trace.
    CValue& Push(int32_t typeCode, const void* data, int32_t length);
    // Host pop into the host's buffer (type code 0 writes up to 1023 bytes).
    CValue& Pop(int32_t typeCode, void* buffer, int32_t* length);
    void push(std::unique_ptr<CValue> value);
    // The top value, now held until the next pop, push or clearing.
    CValue& pop();
    // A value from host data by type code (0, 1, 2, 4, 8).
    std::unique_ptr<CValue> createValue(int32_t typeCode, const void* data, int32_t length) const;
    void clearStack();
    int32_t elementCount() const { return elementCount_; }

    // A function's argument and result, with the function-level trace lines.
    CValue& popArgument();
    void pushResult(std::unique_ptr<CValue> value);

    // ---- Add-ins ----
    // Whether the add-in layer takes the id; its result in `result`.
    bool controlAddIn(uint32_t functionId, int32_t& result);
    void loadAddIn(const std::string& name);
    bool addInLoaded() const { return addIn_.module != nullptr; }
    bool addInActive() const { return addInActive_; }

    const PluginNames& names() const { return names_; }
    CPluginLog* log() const { return log_; }
    CPluginTrace* trace() const { return trace_; }

    // A trace line, when the plug-in has a trace.
    void traceLine(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  protected:
    // A Run id the add-in layer did not take; throws CInterfaceException on failure (the
    // stack is then cleared).
    virtual void onRun(uint32_t functionId) = 0;
    // After a successful onRun: Run's result.
    virtual int32_t afterRun() { return 0; }
    // Whether a pushed text names a parameter whose value must not reach the trace. The host
    // pushes a value before its name, so the dump of every push waits for the next entry call;
    // when that call is the push of such a name, the value shows as "****".
    virtual bool namesSecret(const std::string& /*pushedText*/) const { return false; }

  private:
    struct AddIn {
        win::ModuleHandle module = nullptr;
        sarabel::InitFunction init = nullptr;
        sarabel::PushFunction push = nullptr;
        sarabel::RunFunction run = nullptr;
        sarabel::PopFunction pop = nullptr;
    };

    std::string message(const char* function, const std::string& text) const;
    // A host push or pop with its trace lines (a push's held, see namesSecret), or its error
    // lines and code.
    int32_t hostExchange(const char* function, const char* logFailure, const char* traceFailure,
                         bool holdDump, const std::function<CValue&()>& exchange);
    void unloadAddIn();
    bool pushNamesSecret(int32_t typeCode, const void* data, int32_t length) const;
    void logError(const std::string& headline, const std::vector<std::string>& details);

    PluginNames names_;
    CPluginLog* log_;
    CPluginTrace* trace_;
    AddIn addIn_;
    std::vector<std::unique_ptr<CValue>> stack_;
    std::unique_ptr<CValue> heldPopped_;
    std::unique_ptr<CValue> heldAddInValue_;
    struct HeldPush {
        std::string text;
        std::string hiddenText;
    };
    std::optional<HeldPush> heldPush_;
    int32_t elementCount_ = 0;
    bool addInActive_ = false;
};

}  // namespace frame
