// The data set's description of the vehicle (see vehicle_files.h).
#include <string>
#include <utility>
#include <vector>

#include "module_identity.h"
#include "tvldata/vehicle_set.h"
#include "workshop/vehicle_files.h"

namespace workshop {
namespace {

constexpr uint16_t kRp1210aAdapter = 11;
constexpr uint16_t kJ1939 = 0, kJ1708 = 2;
// Detection method 7: the module-detection component finds the J1939 modules.
constexpr uint16_t kComponentDetection = 7;
// The token file's rule 3 reads a module's type at kJ1708TypeName; one try.
constexpr uint16_t kJ1708TypeRule = 3;
constexpr int32_t kApplicationRunLocation = 1;
// A module that runs its boot loader: module detection reports it by its boot loader's ECM
// identifier, and a rule of this run location takes any product.
constexpr int32_t kBootLoaderRunLocation = 3;
tvldata::NamedParameter namedParameter(const VehicleModule& m, const VehicleParameter& p) {
    tvldata::NamedParameter n;
    n.token = p.token;
    n.type = p.type;
    n.size = uint16_t(p.bytes.size());
    n.name = p.name;
    n.text = p.text;
    n.id = p.id;
    if (p.id != 0) {
        // Through the secured session: numbers as the module keeps them, most significant
        // byte first.
        n.readProtocol = p.type == kTextValue ? tvldata::kSecuredRaw : tvldata::kSecuredTurned;
        if (p.writable) n.writeProtocol = n.readProtocol;
        return n;
    }
    // J1939 modules keep numbers most significant byte first, J1708 modules least first;
    // texts are read as they stand.
    const bool msbFirst = m.bus == Bus::J1939 && p.type != kTextValue;
    n.readProtocol = msbFirst ? tvldata::kReadByNameHighFirst : tvldata::kByNameLowFirst;
    if (p.writable)
        n.writeProtocol = m.bus == Bus::J1708 ? tvldata::kWriteByNamePlain
                          : msbFirst          ? tvldata::kWriteByNameHighFirst
                                              : tvldata::kByNameLowFirst;
    return n;
}

}  // namespace

tvldata::VehicleDataSet vehicleDataSet(
    const Vehicle& vehicle, const std::vector<std::pair<std::string, std::string>>& configurations) {
    tvldata::VehicleDataSet set;
    bool componentDetection = false;
    tvldata::DetectAttempt j1708{kRp1210aAdapter, kJ1708, {}};
    for (const VehicleModule& m : vehicle.modules) {
        tvldata::VehicleModuleType type;
        type.type = m.moduleType;
        type.description = m.productId.empty() ? "Engine module " + m.moduleId
                                               : "Engine module " + m.productId;
        for (const VehicleParameter& p : m.parameters)
            if (p.token != 0) type.parameters.push_back(namedParameter(m, p));
        if (m.family != Family::HeavyDuty) {
            type.passwordToken = kPasswordToken;
            type.passwordText = "Module password";
        }
        set.modules.push_back(std::move(type));
        if (m.bus == Bus::J1939) {
            componentDetection = true;
            set.detectRules.push_back({m.productId, m.moduleId, kApplicationRunLocation, 0,
                                       0x7FFFFFFF, m.moduleType, 1});
            if (m.bootLoaderType != 0) {
                // No parameter by name: the boot loader serves none of the application's.
                set.modules.push_back({m.bootLoaderType, "Boot loader of " + m.productId, {}, 0,
                                       ""});
                set.detectRules.push_back({m.productId, wend45IdentityOf(m).bootLoaderEcmId,
                                           kBootLoaderRunLocation, 0, 0x7FFFFFFF,
                                           m.bootLoaderType, 1});
            }
        } else {
            j1708.steps.push_back({kJ1708TypeRule, m.address, 0, 1});
        }
    }
    if (componentDetection)
        set.attempts.push_back({kRp1210aAdapter, kJ1939, {{kComponentDetection, 0, 0, 0}}});
    if (!j1708.steps.empty()) set.attempts.push_back(std::move(j1708));
    for (const auto& [product, text] : configurations)
        set.productionConfigs.push_back({product + ".cfg", text});
    return set;
}

}  // namespace workshop
