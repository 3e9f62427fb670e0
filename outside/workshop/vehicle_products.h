// The vehicle's product records in the product database component ("Halvard.Metadata"), which
// serves them to every client in the process while the returned reference is held.
#pragma once

#include <filesystem>

#include "com/ptr.h"
#include "config/file_interface.h"

namespace workshop {

// Throws std::runtime_error when the component cannot be made or refuses the records.
com::Ptr<IQzFile> loadVehicleProducts(const std::filesystem::path& vehicleFolder);

}  // namespace workshop
