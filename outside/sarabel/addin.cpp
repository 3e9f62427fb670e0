// The add-in stand-in: a chained library ("SARABELADDIN" -> libsarabeladdin32.so) that keeps
// a value stack of its own, answers from a script and records every call it receives.
//
// Script, SARABEL_ADDIN.INI in the Windows directory (every key optional, default 0):
//   [Results]  Init=, Push=, Pop=, Run=   the result of each call (Pop: non-zero gives that
//                                         result and pops nothing)
//   [Run]      0x00000001=<result>        the result of Run for one id
// Record, SARABEL_ADDIN.TXT in the Windows directory, one line per call:
//   Init 0x00000101 | Push <code> <length> <hex bytes> | Run 0x00000001 | Pop <code>
//
// Push keeps the bytes it is given (a text up to its zero for length -1, at most 1023
// bytes); Pop hands back the last kept value, cut or zero-padded to the code's size, and
// answers 75 when nothing is kept.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "sarabel/plugin_api.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace {

constexpr const char* kScript = "SARABEL_ADDIN.INI";
constexpr const char* kRecord = "SARABEL_ADDIN.TXT";

struct AddInState {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> stack;
};

AddInState& state() {
    static AddInState s;
    return s;
}

void record(const std::string& line) {
    std::ofstream out(win::windowsDirectory() / kRecord, std::ios::app);
    out << line << "\n";
}

int32_t scripted(const char* key) {
    return win::IniFile(kScript).getInt("Results", key, 0);
}

std::string hex(const uint8_t* bytes, size_t count) {
    std::string out;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

size_t sizeOf(int32_t typeCode) {
    switch (typeCode) {
        case sarabel::kTypeUInt8:
            return 1;
        case sarabel::kTypeUInt16:
            return 2;
        case sarabel::kTypeUInt32:
            return 4;
        case sarabel::kTypeDouble:
            return 8;
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t sarabelPlugInInit(uint32_t hostVersion) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", hostVersion);
    record(std::string("Init ") + id);
    return scripted("Init");
}

__attribute__((visibility("default"))) int32_t sarabelPlugInPush(int32_t typeCode, const void* data,
                                                                 int32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t count = 0;
    if (bytes != nullptr) {
        if (typeCode != sarabel::kTypeBytes)
            count = sizeOf(typeCode);
        else if (length == -1)
            count = strnlen(static_cast<const char*>(data), sarabel::kMaxBytesValue - 1);
        else if (length > 0)
            count = std::min<size_t>(static_cast<size_t>(length), sarabel::kMaxBytesValue);
    }
    record("Push " + std::to_string(typeCode) + " " + std::to_string(length) + " " +
           hex(bytes, count));
    std::lock_guard lock(state().mutex);
    state().stack.emplace_back(bytes, bytes + count);
    return scripted("Push");
}

__attribute__((visibility("default"))) int32_t sarabelPlugInRun(uint32_t functionId) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", functionId);
    record(std::string("Run ") + id);
    return win::IniFile(kScript).getInt("Run", id, scripted("Run"));
}

__attribute__((visibility("default"))) int32_t sarabelPlugInPop(int32_t typeCode, void* buffer,
                                                                int32_t* length) {
    record("Pop " + std::to_string(typeCode));
    if (int32_t result = scripted("Pop"); result != 0) return result;
    std::lock_guard lock(state().mutex);
    if (state().stack.empty() || buffer == nullptr || length == nullptr)
        return sarabel::kErrorStack;
    std::vector<uint8_t> value = std::move(state().stack.back());
    state().stack.pop_back();
    size_t size = typeCode == sarabel::kTypeBytes ? value.size() : sizeOf(typeCode);
    value.resize(size, 0);
    std::memcpy(buffer, value.data(), size);
    *length = static_cast<int32_t>(size);
    return 0;
}

}  // extern "C"
