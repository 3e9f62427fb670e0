// Which calibrator class serves an ECM type: the component's selection table, written whole.
// The table is also the list of the types the component supports.
#pragma once

#include <cstdint>
#include <memory>

namespace download {

class CCalibrateEcm;
class CCalibrationSettings;
class CUIFeedback;

enum class CalibratorClass : uint8_t {
    None,
    Varnel,
    Plovan,
    Lunder,
    VarnelPlus,
    Ostrum,
    Pashet,
    Sturnel,
    Mossle,
    Calverd,
    Dorvane,
    Gcm,
    Wexter,
    Grisom,
    DrennitGasCabrel,
    DrennitGasYolvin,
    Grennet02,
    Tessop02,
    Rindal,
    Rindal2,
    Byrrel,
    Hobsel,
    NolvarC,
    NolvarR,
    Wend45,
};

// The class of `ecmType`; None for a type the component does not serve.
CalibratorClass CalibratorClassOf(uint16_t ecmType);
// True when a calibrator serves `ecmType`.
bool IsSupportedEcmType(uint32_t ecmType);

// A new calibrator of `kind` for one calibration; null for a class this build does not hold.
std::unique_ptr<CCalibrateEcm> MakeCalibrator(CalibratorClass kind, CCalibrationSettings* settings,
                                              CUIFeedback* feedback);

}  // namespace download
