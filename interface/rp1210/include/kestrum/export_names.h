// The export names of the RP1210A library with the byte count of their arguments in the
// original, which forms its decorated name ("_" name "@" bytes). Binders and tests take the
// names from here; kestrum/rp1210.h declares the functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrum {

struct ExportName {
    std::string_view name;
    uint32_t argumentBytes;
};

inline constexpr ExportName kExportNames[] = {
    {"RP1210_ClientConnect", 24},
    {"RP1210_ClientDisconnect", 4},
    {"RP1210_SendMessage", 20},
    {"RP1210_ReadMessage", 16},
    {"RP1210_SendCommand", 16},
    {"RP1210_ReadVersion", 16},
    {"RP1210_GetErrorMsg", 8},
    {"RP1210_GetHardwareStatus", 16},
    {"adminInit", 8},
    {"adminResetError", 0},
    {"adminGetError", 0},
};

inline std::string decoratedName(const ExportName& e) {
    return "_" + std::string(e.name) + "@" + std::to_string(e.argumentBytes);
}

}  // namespace kestrum
