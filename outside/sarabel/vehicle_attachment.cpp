/*
 * Has a separately loaded library host a simulated vehicle in this process and release it at the
 * end. attach loads the library once, calls its attach entry and sets attached_ only on success.
 * detach does nothing unless that flag is set, so it can be called repeatedly; the destructor
 * relies on this and detaches before it frees the library.
 */
#include "vehicle_attachment.h"

#include "workshop/attached_vehicle.h"

namespace sarabel {

VehicleAttachment::~VehicleAttachment() {
    std::string ignored;
    detach({}, ignored);
    if (module_ != nullptr) win::freeLibrary(module_);
}

bool VehicleAttachment::attach(const std::string& folder, std::string& error) {
    if (module_ == nullptr) module_ = win::loadLibrary(workshop::kAttachedVehicleLibrary);
    auto entry = module_ == nullptr
                     ? nullptr
                     : reinterpret_cast<workshop::AttachVehicleFunction>(
                           win::getProcAddress(module_, workshop::kAttachVehicleEntry));
    if (entry == nullptr) {
        error = std::string("cannot load ") + workshop::kAttachedVehicleLibrary;
        return false;
    }
    // The entry answers null on success and otherwise the reason as text.
    if (const char* why = entry(folder.c_str())) {
        error = "the vehicle in " + folder + ": " + why;
        return false;
    }
    attached_ = true;
    return true;
}

bool VehicleAttachment::detach(const std::string& memoryFolder, std::string& error) {
    if (!attached_) return true;
    // Cleared before the attempt, so the destructor does not repeat a detach that failed.
    attached_ = false;
    auto entry = reinterpret_cast<workshop::DetachVehicleFunction>(
        win::getProcAddress(module_, workshop::kDetachVehicleEntry));
    if (entry == nullptr) {
        error = std::string(workshop::kAttachedVehicleLibrary) + " cannot detach its vehicle";
        return false;
    }
    if (const char* why = entry(memoryFolder.c_str())) {
        error = std::string("the vehicle's memory: ") + why;
        return false;
    }
    return true;
}

}  // namespace sarabel
