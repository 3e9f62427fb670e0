// The heavy-duty family calibrators: each serves the ECM types the selection table gives it
// (calibrator_selection.cpp) with the download engine of CCalibrateHdd, and differs only in the
// identifiers it accepts from the module (GetID), the width of its module header, its display
// name and the settings its constructor makes (audit-trail value, key dialogs, the J1708
// instruction protocol, the write-audit-trail flag, block boundaries).
//
// CCalibrateQuillor is the base of the Rindal 2.0 and Nolvar families and serves no type
// itself. The Sturnel family, which also derives from CCalibrateHdd with a load of its own,
// lives in a file of its own.
#pragma once

#include "calibrate_hdd.h"

namespace download {

// The classes that keep every step of the engine and only name themselves.
#define DOVREL_HDD_FAMILY(Class)                                      \
    class Class : public CCalibrateHdd {                              \
      public:                                                         \
        Class(CCalibrationSettings* settings, CUIFeedback* feedback); \
        std::u16string GetEcmName() override;                         \
    }
// The classes with an identifier check of their own.
#define DOVREL_HDD_FAMILY_WITH_ID(Class, Base)                        \
    class Class : public Base {                                       \
      public:                                                         \
        Class(CCalibrationSettings* settings, CUIFeedback* feedback); \
        int32_t GetID() override;                                     \
        std::u16string GetEcmName() override;                         \
    }

DOVREL_HDD_FAMILY(CCalibrateDorvane);
DOVREL_HDD_FAMILY(CCalibrateWexter);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateQuillor, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateRindal2, CCalibrateQuillor);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateNolvarC, CCalibrateQuillor);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateNolvarR, CCalibrateQuillor);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateMossle, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateGrisom, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibratePlovan, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateRindal, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateByrrel, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateLunder, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibratePashet, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateTessop02, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateGrennet02, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateCalverd, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateDrennitGas_Cabrel, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateDrennitGas_Yolvin, CCalibrateHdd);
DOVREL_HDD_FAMILY_WITH_ID(CCalibrateOstrum, CCalibrateHdd);

#undef DOVREL_HDD_FAMILY
#undef DOVREL_HDD_FAMILY_WITH_ID

}  // namespace download
