// The version exports: product name and version from the version resource of the API's own
// file. The file is looked for beside the module that runs this code and then beside the
// program (where the original kept it), under its native name.
#include <cstring>
#include <optional>
#include <string>

#include "base/byte_order.h"
#include "exports/export_support.h"
#include "kavolib/admin_records.h"
#include "kavolib/kavolib.h"
#include "remote/remote_calls.h"
#include "win/library.h"
#include "win/version_resource.h"

using namespace kavolib;

namespace {

struct ProductVersion {
    std::string name;     // empty when it cannot be read
    std::string version;  // empty when it cannot be read
};

ProductVersion readProductVersion() {
    const std::string file = win::nativeLibraryNames("KAVOLIB.DLL").front();
    const std::filesystem::path folders[] = {
        win::moduleDirectoryOf(reinterpret_cast<const void*>(&readProductVersion)),
        win::modulePath(nullptr).parent_path()};
    for (const auto& folder : folders) {
        std::optional<win::VersionResource> resource = win::readVersionResource(folder / file);
        if (!resource) continue;
        ProductVersion out;
        out.name = resource->value("ProductName", "040904E4").value_or("");
        out.version = resource->value("ProductVersion", "040904E4").value_or("");
        return out;
    }
    return {};
}

std::string versionLine(const ProductVersion& product) {
    return (product.name + " Version " + product.version).substr(0, 255);
}

void copyText(char* field, std::size_t room, const std::string& text) {
    const std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// Digits packed one per hexadecimal digit, points skipped: "2.1.0.3" gives 0x2103.
uint32_t packVersion(const std::string& version) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < version.size() && i < 11; ++i)
        if (version[i] != '.') value = (value + (uint8_t(version[i]) & 0xF)) * 16;
    return value / 16;
}

}  // namespace

KAVO_EXPORT int32_t GetSoftwareInfos(uint8_t* record) {
    if (!record) return 0;
    const ProductVersion product = readProductVersion();
    char* text = reinterpret_cast<char*>(record + kSoftwareInfoText);
    char* version = reinterpret_cast<char*>(record + kSoftwareInfoVersion);
    copyText(text, kSoftwareInfoTextLength, product.name.empty() ? "" : versionLine(product));
    copyText(version, kSoftwareInfoVersionLength, product.version);
    return product.version.empty() ? 0 : 1;
}

KAVO_EXPORT int16_t KavoGetSoftwareVersion(int32_t handle, uint32_t* version) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!version) return toApi(ifh::kIllegalParameters);
    const ProductVersion product = readProductVersion();
    if (product.version.empty()) {
        doSetError(ifh::kInternal);
        return toApi(ifh::kInternal);
    }
    *version = packVersion(product.version);
    return 0;
}

KAVO_EXPORT int16_t KavoGetSoftwareVersionString(int32_t handle, char* text) {
    ApiGuard guard;
    if (IfhError error = enterContext(handle)) return toApi(error);
    if (!text) return toApi(ifh::kIllegalParameters);
    if (forwardsToRemote())
        return remote::getSoftwareVersionString(currentContext()->remoteHandle, text);
    const ProductVersion product = readProductVersion();
    if (product.name.empty() || product.version.empty()) {
        text[0] = 0;
        doSetError(ifh::kInternal);
        return toApi(ifh::kInternal);
    }
    copyText(text, 256, versionLine(product));
    return 0;
}
