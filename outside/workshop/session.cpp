/*
 * Opens a vehicle folder as a session: the product database and the detection rules are loaded,
 * the configuration on the folder's data set is verified, and then each of the two buses gets a
 * port with a system connected to it. A step that fails throws, and what was built before it is
 * released. The finished session hands out references to its configuration and systems, which are
 * valid only while it lives. Registering the component libraries is separate from this and is not
 * done by the constructor.
 */
#include "workshop/session.h"

#include <stdexcept>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/module.h"
#include "com/ptr.h"
#include "commlib/builtin_names.h"
#include "commlib/config.h"
#include "commlib/detect_rule_table.h"
#include "commlib/port.h"
#include "commlib/system.h"
#include "config/file_interface.h"
#include "ecmsim/rp1210_binding.h"
#include "file_text.h"
#include "vehicle_products.h"
#include "win/library.h"
#include "win/install_root.h"
#include "workshop/vehicle_files.h"

namespace workshop {
namespace {

// The libraries of the classes the tool creates: product database, detection, device control,
// the secured session and the calibration data servers, and what those create in turn.
constexpr const char* kComponentLibraries[] = {
    "libkavo_xml.so", "libkavo_zip.so", "libmetadata.so",   "libquenfold.so",
    "libspoorlog.so", "libpostlet.so",  "libdictionary.so", "libgaffel.so",
    "libscrivel.so",  "libsqueezel.so", "liblumbrix.so",    "libharnix.so",
    "libarbolt.so",   "libambrel.so",   "libbrastle.so",    "libscryden.so"};

constexpr TVLDlaType kRp1210a = TVLDlaType(11);
constexpr uint8_t kRp1210Port = 255;
constexpr uint8_t kRp1210DeviceNumber = 1;

}  // namespace

com::Ptr<IQzFile> loadVehicleProducts(const std::filesystem::path& vehicleFolder) {
    auto metadata = com::create<IQzFile>("Halvard.Metadata");
    if (!metadata) throw std::runtime_error("cannot create \"Halvard.Metadata\"");
    const std::string products = readFileText(vehicleFolder / kProductsFile);
    if (FAILED(metadata->ReadFile(com::Bstr(products.c_str()))))
        throw std::runtime_error("the product database refused " +
                                 (vehicleFolder / kProductsFile).string());
    return metadata;
}

void registerComponentLibrary(const std::filesystem::path& file) {
    win::ModuleHandle module = win::loadLibrary(file.string());
    if (!module) throw std::runtime_error("cannot load " + file.string());
    auto entry = reinterpret_cast<DllRegisterServerFunction>(
        win::getProcAddress(module, "DllRegisterServer"));
    // A library without the entry point ends in the same error as a failed registration. The entry
    // point lies inside the library, so it has to run before the handle is freed, and the handle
    // is freed before the throw so that a failure does not leak it.
    const HRESULT hr = entry ? entry() : E_FAIL;
    win::freeLibrary(module);
    if (FAILED(hr)) throw std::runtime_error("cannot register the classes of " + file.string());
}

void registerSessionComponents(const std::filesystem::path& libraryFolder) {
    for (const char* name : kComponentLibraries) registerComponentLibrary(libraryFolder / name);
}

void checkStatus(TVLStatus status, const std::string& step) {
    if (status != TVL_NO_ERROR) throw std::runtime_error(step + ": " + statusText(status));
}

std::string statusText(TVLStatus status) {
    // Both bounds are checked before the status is used as an index; a code outside the table is
    // shown by its number instead.
    if (status >= 0 && status < tvlBuiltinNames::kStatusNameCount)
        return tvlBuiltinNames::statusNames[status];
    return "status " + std::to_string(int32_t(status));
}

// A bus's port and the system connected to it.
struct WorkshopSession::BusPort {
    BusPort(const char* protocolName, TVLProtType protocol) : port(kRp1210Port, 4) {
        // A throw here leaves the constructor unfinished, so the destructor does not run and no
        // disconnect is tried on a system that was never connected.
        checkStatus(port.setDLA(kRp1210a, protocolName, ecmsim::kVendorLibrary, kRp1210DeviceNumber,
                                protocol, 0),
                    std::string("the ") + protocolName + " port");
        system.connect(port);
    }
    // The body runs before the members are destroyed, so both port and system still exist for the
    // disconnect.
    ~BusPort() { system.disconnect(port); }
    BusPort(const BusPort&) = delete;
    BusPort& operator=(const BusPort&) = delete;
    tvlPort port;
    tvlSystem system;
};

// Members are destroyed in reverse order: the buses go first, while the configuration and the
// rules they were opened under still exist.
struct WorkshopSession::Parts {
    com::Ptr<IQzFile> metadata;
    std::shared_ptr<const tvlDetectRuleTable> rules;
    std::unique_ptr<tvlConfig> config;
    std::unique_ptr<BusPort> j1939;
    std::unique_ptr<BusPort> j1708;
};

WorkshopSession::WorkshopSession(const std::filesystem::path& vehicleFolder)
    : parts_(std::make_unique<Parts>()) {
    parts_->metadata = loadVehicleProducts(vehicleFolder);
    // The library reads its detection rules beside itself; the vehicle's table stands in.
    const std::filesystem::path data = vehicleFolder / kDataFolder;
    parts_->rules = tvlDetectRuleTable::acquire(data);
    parts_->config = std::make_unique<tvlConfig>(tvlValue(win::fromNativePath(data).c_str()));
    // Verified before a port is opened, so a damaged token file stops the session here, with
    // TVL_FILE_CRC in the error's text.
    checkStatus(parts_->config->verify(), "the data set " + data.string());
    parts_->j1939 = std::make_unique<BusPort>("J1939", TVL_PROT_J1939_11);
    parts_->j1708 = std::make_unique<BusPort>("J1708", TVL_PROT_J1708);
}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete Parts.
WorkshopSession::~WorkshopSession() = default;

tvlConfig& WorkshopSession::config() {
    return *parts_->config;
}

tvlSystem& WorkshopSession::system(Bus bus) {
    return bus == Bus::J1939 ? parts_->j1939->system : parts_->j1708->system;
}

}  // namespace workshop
