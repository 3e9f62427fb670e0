// The selection table of the calibrators (see calibrator_selection.h).
#include "calibrator_selection.h"

#include <array>
#include <initializer_list>

#include "calibrate_gcm.h"
#include "calibrate_hobsel.h"
#include "calibrate_sturnel.h"
#include "calibrate_varnel.h"
#include "calibrate_varnel_plus.h"
#include "calibrate_wend45.h"
#include "download/calibration_settings.h"
#include "family_calibrators.h"

namespace download {
namespace {

// Turns an ECM type number into a calibrator kind, and a kind into a new calibrator object. A type
// is looked up in the table first and then in the Wend 4.5 list of the settings class; one found
// in neither gives None. The support test uses the same lookup, so table and list together decide
// which types are accepted. A new kind needs both a source for its types and a case in
// MakeCalibrator: with a row alone its types would count as supported, yet no object could be made
// for them.
struct SelectionRow {
    CalibratorClass kind;
    std::initializer_list<uint16_t> types;
};

// Every type of a family's row; the Wend 4.5 types follow the settings record's list.
const std::array<SelectionRow, 23> kSelection = {{
    {CalibratorClass::Varnel, {1, 2, 3, 4}},
    {CalibratorClass::Plovan, {5}},
    {CalibratorClass::Lunder, {6}},
    {CalibratorClass::VarnelPlus, {11, 12, 15}},
    {CalibratorClass::Ostrum, {14, 41, 42, 43, 44, 45}},
    {CalibratorClass::Pashet, {18, 19, 47, 50, 51, 52, 69, 80, 81}},
    {CalibratorClass::Sturnel, {20, 22}},
    {CalibratorClass::Mossle, {21, 23}},
    {CalibratorClass::Calverd, {33}},
    {CalibratorClass::Dorvane, {39, 90, 110}},
    {CalibratorClass::Gcm, {46}},
    {CalibratorClass::Wexter, {56, 57, 58, 59, 71, 75, 76, 95}},
    {CalibratorClass::Grisom, {61}},
    {CalibratorClass::DrennitGasCabrel, {62}},
    {CalibratorClass::DrennitGasYolvin, {63, 64}},
    {CalibratorClass::Grennet02, {91, 92, 93, 94}},
    {CalibratorClass::Tessop02, {96, 98, 99}},
    {CalibratorClass::Rindal, {100}},
    {CalibratorClass::Rindal2, {101, 102, 103, 104, 108, 114, 118, 124, 128}},
    {CalibratorClass::Byrrel, {107}},
    {CalibratorClass::Hobsel, {130, 131}},
    {CalibratorClass::NolvarC, {350}},
    {CalibratorClass::NolvarR, {360}},
}};

}  // namespace

// Type 42 is found in the Ostrum row, 105 is in no row but in the Wend 4.5 list, and 7 is in
// neither and gives None. No type stands in two places at present, so the order of the rows does
// not affect the result; a type entered twice would go to the earlier row.
CalibratorClass CalibratorClassOf(uint16_t ecmType) {
    for (const SelectionRow& row : kSelection)
        for (uint16_t type : row.types)
            if (type == ecmType) return row.kind;
    if (CCalibrationSettings::IsWend45EcmType(ecmType)) return CalibratorClass::Wend45;
    return CalibratorClass::None;
}

bool IsSupportedEcmType(uint32_t ecmType) {
    // The range test has to come before the cast: 65537 would be cut to 1 and taken for a Varnel
    // type.
    return ecmType <= UINT16_MAX && CalibratorClassOf(uint16_t(ecmType)) != CalibratorClass::None;
}

// The caller owns the returned object. Both pointers are passed on to its constructor as they are,
// without a null test here.
std::unique_ptr<CCalibrateEcm> MakeCalibrator(CalibratorClass kind, CCalibrationSettings* settings,
                                              CUIFeedback* feedback) {
    // No argument tells the lambda which class to build, so each case has to name it through
    // operator(). The stated return type makes all cases yield the same base pointer.
    const auto make = [&]<class Calibrator>() -> std::unique_ptr<CCalibrateEcm> {
        return std::make_unique<Calibrator>(settings, feedback);
    };
    // The pairing of kind and class is written by hand, and a wrong class would still compile
    // because all of them convert to the base pointer. The order of the cases has no meaning.
    switch (kind) {
        case CalibratorClass::Plovan:
            return make.operator()<CCalibratePlovan>();
        case CalibratorClass::Lunder:
            return make.operator()<CCalibrateLunder>();
        case CalibratorClass::Ostrum:
            return make.operator()<CCalibrateOstrum>();
        case CalibratorClass::Pashet:
            return make.operator()<CCalibratePashet>();
        case CalibratorClass::Mossle:
            return make.operator()<CCalibrateMossle>();
        case CalibratorClass::Calverd:
            return make.operator()<CCalibrateCalverd>();
        case CalibratorClass::Dorvane:
            return make.operator()<CCalibrateDorvane>();
        case CalibratorClass::Wexter:
            return make.operator()<CCalibrateWexter>();
        case CalibratorClass::Grisom:
            return make.operator()<CCalibrateGrisom>();
        case CalibratorClass::DrennitGasCabrel:
            return make.operator()<CCalibrateDrennitGas_Cabrel>();
        case CalibratorClass::DrennitGasYolvin:
            return make.operator()<CCalibrateDrennitGas_Yolvin>();
        case CalibratorClass::Grennet02:
            return make.operator()<CCalibrateGrennet02>();
        case CalibratorClass::Tessop02:
            return make.operator()<CCalibrateTessop02>();
        case CalibratorClass::Rindal:
            return make.operator()<CCalibrateRindal>();
        case CalibratorClass::Rindal2:
            return make.operator()<CCalibrateRindal2>();
        case CalibratorClass::Byrrel:
            return make.operator()<CCalibrateByrrel>();
        case CalibratorClass::NolvarC:
            return make.operator()<CCalibrateNolvarC>();
        case CalibratorClass::NolvarR:
            return make.operator()<CCalibrateNolvarR>();
        case CalibratorClass::Varnel:
            return make.operator()<CCalibrateVarnel>();
        case CalibratorClass::VarnelPlus:
            return make.operator()<CCalibrateVarnelPlus>();
        case CalibratorClass::Sturnel:
            return make.operator()<CCalibrateSturnel>();
        case CalibratorClass::Gcm:
            return make.operator()<CCalibrateGCM>();
        case CalibratorClass::Wend45:
            return make.operator()<CCalibrateWend45>();
        case CalibratorClass::Hobsel:
            return make.operator()<CCalibrateHobsel>();
        // None ends here, as does a kind without a case, so the result has to be tested before
        // use. Having a default also keeps compilers from warning about an enumerator that was
        // left out.
        default:
            return nullptr;
    }
}

}  // namespace download
