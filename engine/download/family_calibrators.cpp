// The heavy-duty family calibrators' constructors, identifier checks and names; see
// family_calibrators.h.
#include "family_calibrators.h"

#include "download/calibration_settings.h"

namespace download {
namespace {

// The J1708 instruction protocol of the families that do not take the engine's.
constexpr int32_t kPlainJ1708InstructionProtocol = 0;
// Values the constructors below put in auditTrailValue_. A family that assigns none keeps what the
// base constructor left there.
constexpr uint32_t kAuditTrailPlovan = 13;
constexpr uint32_t kAuditTrailLunder = 7;
constexpr uint32_t kAuditTrailShort = 9;

// Called from constructors, so settings must be non-null and already hold the ECM type when the
// calibrator is created; a type set later changes nothing here.
bool isEcmType(const CCalibrationSettings* settings, uint16_t type) {
    return settings->GetEcmType() == type;
}

}  // namespace

// Fits only classes derived directly from CCalibrateHdd, since an initializer list can name only a
// direct base. It leaves out the third base argument, so the default instruction protocol applies;
// families needing another base, protocol or a constructor body are written out by hand.
#define DOVREL_FAMILY_CONSTRUCTOR(Class)                                \
    Class::Class(CCalibrationSettings* settings, CUIFeedback* feedback) \
        : CCalibrateHdd(settings, feedback) {}
#define DOVREL_FAMILY_NAME(Class, name)  \
    std::u16string Class::GetEcmName() { \
        return name;                     \
    }
// The variable arguments become one braced list, so a family can accept several codes. For
// CCalibrateGrisom the body is CheckEcmIdentifier({"OC", "IC"}, ModuleLengthWidth::Narrow), whose
// result is returned unchanged.
#define DOVREL_FAMILY_ID(Class, width, ...)                                 \
    int32_t Class::GetID() {                                                \
        return CheckEcmIdentifier({__VA_ARGS__}, ModuleLengthWidth::width); \
    }

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateDorvane)
DOVREL_FAMILY_NAME(CCalibrateDorvane, u"DORVANE")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateWexter)
DOVREL_FAMILY_NAME(CCalibrateWexter, u"WEXTER")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateQuillor)
DOVREL_FAMILY_ID(CCalibrateQuillor, Wide, "TS")
DOVREL_FAMILY_NAME(CCalibrateQuillor, u"QUILLOR")

CCalibrateRindal2::CCalibrateRindal2(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateQuillor(settings, feedback) {}
// Replaces the "TS" check of CCalibrateQuillor, which this class would otherwise inherit.
DOVREL_FAMILY_ID(CCalibrateRindal2, Wide, "DH")
DOVREL_FAMILY_NAME(CCalibrateRindal2, u"RINDAL20")

// Its modules take the wide header, as its twin's do.
CCalibrateNolvarC::CCalibrateNolvarC(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateQuillor(settings, feedback) {}
// Only the code differs from the parent's check. The name below stays QUILLOR, so GetEcmName
// cannot tell this family from its parent or from CCalibrateNolvarR.
DOVREL_FAMILY_ID(CCalibrateNolvarC, Wide, "B3")
DOVREL_FAMILY_NAME(CCalibrateNolvarC, u"QUILLOR")

CCalibrateNolvarR::CCalibrateNolvarR(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateQuillor(settings, feedback) {}
DOVREL_FAMILY_ID(CCalibrateNolvarR, Wide, "B2")
DOVREL_FAMILY_NAME(CCalibrateNolvarR, u"QUILLOR")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateMossle)
DOVREL_FAMILY_ID(CCalibrateMossle, Wide, "E6")
DOVREL_FAMILY_NAME(CCalibrateMossle, u"Mossle")

CCalibrateGrisom::CCalibrateGrisom(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback, kPlainJ1708InstructionProtocol) {
    wideModuleLength_ = false;
    // Changes the settings object the caller passed in, not a member of the calibrator, so other
    // users of the same settings see it too. Types other than 61 leave the setting as it was.
    if (isEcmType(settings, 61)) settings->SetWriteAuditTrail(0);
}
// "IC" is accepted by CCalibratePlovan as well, so that code alone does not tell the two families
// apart.
DOVREL_FAMILY_ID(CCalibrateGrisom, Narrow, "OC", "IC")
DOVREL_FAMILY_NAME(CCalibrateGrisom, u"Grisom")

CCalibratePlovan::CCalibratePlovan(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback, kPlainJ1708InstructionProtocol) {
    // Assigned in the body because an inherited member cannot stand in the initializer list; it
    // runs after the base constructor and so replaces the value set there.
    auditTrailValue_ = kAuditTrailPlovan;
}
DOVREL_FAMILY_ID(CCalibratePlovan, Narrow, "IC")
DOVREL_FAMILY_NAME(CCalibratePlovan, u"Plovan")

CCalibrateRindal::CCalibrateRindal(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback) {
    // No other constructor here sets this flag. CCalibrateRindal2 does not get it either, as it
    // builds on CCalibrateQuillor.
    splitAtBoundaries_ = true;
}
DOVREL_FAMILY_ID(CCalibrateRindal, Wide, "OO")
DOVREL_FAMILY_NAME(CCalibrateRindal, u"RINDAL")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateByrrel)
DOVREL_FAMILY_ID(CCalibrateByrrel, Wide, "EB")
DOVREL_FAMILY_NAME(CCalibrateByrrel, u"OSTIK")

CCalibrateLunder::CCalibrateLunder(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback, kPlainJ1708InstructionProtocol) {
    auditTrailValue_ = kAuditTrailLunder;
}
DOVREL_FAMILY_ID(CCalibrateLunder, Narrow, "NG")
DOVREL_FAMILY_NAME(CCalibrateLunder, u"LUNDER")

CCalibratePashet::CCalibratePashet(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback) {
    // The two tests are independent. Types 18 and 19 get the value 9 and keep the write setting,
    // type 69 keeps the base value but has the write setting cleared, and other types change
    // neither.
    if (isEcmType(settings, 18) || isEcmType(settings, 19)) auditTrailValue_ = kAuditTrailShort;
    if (isEcmType(settings, 69)) settings->SetWriteAuditTrail(0);
}
DOVREL_FAMILY_ID(CCalibratePashet, Wide, "EN", "E1", "E3", "E4", "PI")
DOVREL_FAMILY_NAME(CCalibratePashet, u"PASHET")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateTessop02)
DOVREL_FAMILY_ID(CCalibrateTessop02, Wide, "TS")
DOVREL_FAMILY_NAME(CCalibrateTessop02, u"TESSOP02")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateGrennet02)
DOVREL_FAMILY_ID(CCalibrateGrennet02, Wide, "TS")
DOVREL_FAMILY_NAME(CCalibrateGrennet02, u"GRENNET02")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateCalverd)
DOVREL_FAMILY_ID(CCalibrateCalverd, Wide, "TQ", "QT", "E2")
DOVREL_FAMILY_NAME(CCalibrateCalverd, u"Calverd")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateDrennitGas_Cabrel)
DOVREL_FAMILY_ID(CCalibrateDrennitGas_Cabrel, Wide, "H0", "R0")
DOVREL_FAMILY_NAME(CCalibrateDrennitGas_Cabrel, u"Ostrum Gas Industrial")

DOVREL_FAMILY_CONSTRUCTOR(CCalibrateDrennitGas_Yolvin)
DOVREL_FAMILY_ID(CCalibrateDrennitGas_Yolvin, Wide, "E8")
DOVREL_FAMILY_NAME(CCalibrateDrennitGas_Yolvin, u"Ostrum Gas Industrial")

CCalibrateOstrum::CCalibrateOstrum(CCalibrationSettings* settings, CUIFeedback* feedback)
    : CCalibrateHdd(settings, feedback) {
    // Applies to every ECM type of this family, whereas CCalibratePashet uses the same value for
    // types 18 and 19 only.
    auditTrailValue_ = kAuditTrailShort;
    noKeyDialog_ = false;
    dialogPending_ = true;
}
DOVREL_FAMILY_ID(CCalibrateOstrum, Wide, "HP", "PH")
DOVREL_FAMILY_NAME(CCalibrateOstrum, u"OSTRUM")

#undef DOVREL_FAMILY_CONSTRUCTOR
#undef DOVREL_FAMILY_NAME
#undef DOVREL_FAMILY_ID

}  // namespace download
