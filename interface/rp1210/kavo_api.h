// The interface API library as this library binds it: loaded by native path from the folder
// the settings name, every export looked up under its decorated name. A function that is not
// bound answers 10, as the original's stubs did, so a partial library fails calls instead of
// crashing. Shared by the client and its reader thread; the library is freed with the last
// holder, so a reader that is still ending never calls into an unloaded library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "win/library.h"

namespace kestrum {

class KavoApi {
  public:
    // The library file in `folder` (a native folder; "Kavolib.DLL" maps to libkavolib.so),
    // or nullptr when it is not there or does not load.
    static std::shared_ptr<KavoApi> load(const std::filesystem::path& folder);
    ~KavoApi();
    KavoApi(const KavoApi&) = delete;
    KavoApi& operator=(const KavoApi&) = delete;

    const std::filesystem::path& path() const { return path_; }

    int16_t admInit() const;
    int16_t admEnd() const;
    int16_t admActivate() const;
    int16_t admDeactivate() const;
    int16_t checkAdmStatus(int32_t* activated, int32_t* configured) const;
    int16_t init(int32_t* handle, const char* unit, const char* application) const;
    int16_t end(int32_t h) const;
    int16_t getConfigLong(int32_t h, const char* key, int32_t* value) const;
    int16_t setConfigLong(int32_t h, const char* key, int32_t value) const;
    int16_t open(int32_t h) const;
    int16_t close(int32_t h) const;
    int16_t reset(int32_t h) const;
    int16_t getStatusEnhanced(int32_t h, int16_t* status, int16_t* high, int16_t* low) const;
    int16_t getError(int32_t h) const;
    int16_t getTextForErrorNumber(int32_t error, char* text, int32_t length) const;
    int16_t getTextForEnhancedState(int32_t high, int32_t low, char* text, int32_t length) const;
    int16_t setEcuComm(int32_t h, int32_t mode, int32_t length, uint8_t* parameters) const;
    int16_t setTelParameter(int32_t h, int32_t length, void* data) const;
    int16_t sendEcuTel(int32_t h, int32_t length, void* telegram) const;
    int16_t comTrcActivate(int32_t h, int32_t* ctStatus) const;
    int16_t comTrcDeactivate(int32_t h, int32_t* ctStatus) const;
    int16_t comTrcSynchronize(int32_t h, int32_t* ctStatus) const;
    int16_t comTrcGetItem(int32_t h, int32_t* ctStatus, uint8_t** item, uint16_t* length) const;

  private:
    KavoApi() = default;
    void* bind(std::string_view name) const;

    win::ModuleHandle module_ = nullptr;
    std::filesystem::path path_;
    struct Functions;
    std::unique_ptr<Functions> f_;
};

// The folder the interface API is loaded from: `configured` as a native folder, a relative one
// taken relative to `ownFolder`.
std::filesystem::path kavolibFolder(std::string_view configured,
                                    const std::filesystem::path& ownFolder);

}  // namespace kestrum
