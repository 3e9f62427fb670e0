// The twenty interface-API calls of the program, as a table of function pointers. The
// program fills it with the exports it links (linkedKavoApi, in the program itself); tests
// bind a loaded library by name or put in their own functions, so that they can script what
// the real API never answers. Every call answers 0 or an API error number, of which only the
// low 16 bits count.
#pragma once

#include <cstdint>
#include <functional>

namespace kavoserver {

struct KavoApi {
    int16_t (*admIsCompatible)(int32_t version) = nullptr;
    int16_t (*admInit)() = nullptr;
    int16_t (*admActivate)() = nullptr;
    int16_t (*admDeactivate)() = nullptr;
    int16_t (*admEnd)() = nullptr;
    int16_t (*getConfigLong)(int32_t handle, const char* key, int32_t* value) = nullptr;
    int16_t (*setConfigLong)(int32_t handle, const char* key, int32_t value) = nullptr;
    int16_t (*getConfigString)(int32_t handle, const char* key, char* buffer,
                               int32_t length) = nullptr;
    int16_t (*init)(int32_t* handle, const char* unit, const char* application) = nullptr;
    int16_t (*end)(int32_t handle) = nullptr;
    int16_t (*checkLoad)(int32_t handle, int16_t* state) = nullptr;
    int16_t (*load)(int32_t handle, int32_t mode) = nullptr;
    int16_t (*open)(int32_t handle) = nullptr;
    int16_t (*close)(int32_t handle) = nullptr;
    int16_t (*getStatus)(int32_t handle, int16_t* status) = nullptr;
    int16_t (*getError)(int32_t handle) = nullptr;
    // *text receives the API's 32-bit token for an extra text; 0 when there is none.
    int16_t (*getErrorText)(int32_t handle, int32_t* text) = nullptr;
    int16_t (*getTextForErrorNumber)(int32_t error, char* buffer, int32_t length) = nullptr;
    int16_t (*getHWNumber)(int32_t handle, char* text, int32_t* serial, int32_t* a,
                           int32_t* b) = nullptr;
    int32_t (*getSoftwareInfos)(uint8_t* record) = nullptr;
};

// Binds every call by its export name through `resolve`; false when one is missing.
bool bindKavoApi(const std::function<void*(const char* name)>& resolve, KavoApi& api);

}  // namespace kavoserver
