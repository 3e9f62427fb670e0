// Every localised resource string the download component shows, by number, in one place: the
// status texts of the calibrators' steps, the captions and messages of their dialogs, the
// restore report's labels and words. Texts are fetched by these numbers only; the tests check
// that the service tool's English resource gives each of them a text.
#pragma once

#include <cstdint>

namespace download {

// Status texts of the common steps.
inline constexpr uint32_t kTextLoadingCalibration = 103;
inline constexpr uint32_t kTextWritingModules = 104;
inline constexpr uint32_t kTextProgrammingHeaderRecords = 105;
inline constexpr uint32_t kTextCheckingEcm = 107;
inline constexpr uint32_t kTextProgramming = 108;
inline constexpr uint32_t kTextReadingCalibrationFile = 109;
inline constexpr uint32_t kTextConnecting = 110;
inline constexpr uint32_t kTextSettingsRefused = 111;
inline constexpr uint32_t kTextCalibrated = 112;
inline constexpr uint32_t kTextCalibrationFailed = 113;
inline constexpr uint32_t kTextNotConnected = 114;
inline constexpr uint32_t kTextWaitingForEcm = 129;
inline constexpr uint32_t kTextAuditTrail = 130;
inline constexpr uint32_t kTextCheckingEcmType = 154;
inline constexpr uint32_t kTextReadingHeaderRecords = 155;
inline constexpr uint32_t kTextProcessingHeaderRecords = 156;

// The restore report: its caption, one label per step and the word after each label.
inline constexpr uint32_t kTextLabelDataPlateRead = 115;
inline constexpr uint32_t kTextLabelTokensSaved = 116;
inline constexpr uint32_t kTextLabelGcmCalibrated = 117;
inline constexpr uint32_t kTextLabelCalibrationLoaded = 118;
inline constexpr uint32_t kTextLabelAdjustablesRestored = 119;
inline constexpr uint32_t kTextLabelDataPlateRestored = 120;
inline constexpr uint32_t kTextRestoreReportCaption = 121;
inline constexpr uint32_t kTextLabelBlockingTableSaved = 124;
inline constexpr uint32_t kTextLabelBlockingTableRestored = 125;
inline constexpr uint32_t kTextReportDone = 126;
inline constexpr uint32_t kTextReportNotDone = 127;

// Dialogs of the common steps: the audit trail, the end of the download, the ignition key.
inline constexpr uint32_t kTextAuditTrailFailed = 122;
inline constexpr uint32_t kTextCalibrationCaption = 123;
inline constexpr uint32_t kTextCalibrationEnded = 131;
inline constexpr uint32_t kTextKeySwitchCaption = 146;
inline constexpr uint32_t kTextKeySwitchOff = 554;
inline constexpr uint32_t kTextKeySwitchOn = 555;

// The gas-engine controller's calibration and labels.
inline constexpr uint32_t kTextProgrammingGcm = 132;
inline constexpr uint32_t kTextGcmDownloadFailed = 133;
inline constexpr uint32_t kTextGcmCalibration = 134;
inline constexpr uint32_t kTextGcmConnecting = 135;
inline constexpr uint32_t kTextGcmConnectingLabels = 136;
inline constexpr uint32_t kTextGcmCalibrated = 137;
inline constexpr uint32_t kTextGcmFailed = 138;
inline constexpr uint32_t kTextGcmReadingIdentification = 139;
inline constexpr uint32_t kTextGcmReadingContainer = 140;
inline constexpr uint32_t kTextGcmReadingChecksumKind = 141;
inline constexpr uint32_t kTextGcmReadingLabelFile = 142;
inline constexpr uint32_t kTextGcmPreparing = 143;
inline constexpr uint32_t kTextGcmReadingChecksum = 144;
inline constexpr uint32_t kTextGcmLabels = 145;
inline constexpr uint32_t kTextProgrammingGcmAgain = 171;

// The two processors of the two-processor module.
inline constexpr uint32_t kTextWritingProcessor0 = 149;
inline constexpr uint32_t kTextWritingProcessor1 = 150;
inline constexpr uint32_t kTextLoadingProcessor0 = 151;
inline constexpr uint32_t kTextLoadingProcessor1 = 152;

// The data plate, the adjustable parameters and the blocking table kept across a download.
inline constexpr uint32_t kTextNoAdjustables = 153;
inline constexpr uint32_t kTextSavingBlockingTable = 161;
inline constexpr uint32_t kTextRestoringBlockingTable = 162;
inline constexpr uint32_t kTextReadingDataPlate = 163;
inline constexpr uint32_t kTextSavingAdjustables = 164;
inline constexpr uint32_t kTextRestoringAdjustables = 165;
inline constexpr uint32_t kTextRestoringDataPlate = 166;

// The Wend 4.5 calibrator's steps and the transfer service's questions.
inline constexpr uint32_t kTextPreparing = 128;
inline constexpr uint32_t kTextIncompatibleCaption = 147;
inline constexpr uint32_t kTextDataPlateNotRead = 157;
inline constexpr uint32_t kTextTokensNotSaved = 158;
inline constexpr uint32_t kTextServersNotReady = 159;
inline constexpr uint32_t kTextTransferFailed = 160;
inline constexpr uint32_t kTextIncompatibleModule = 167;
inline constexpr uint32_t kTextHarnessKeyFirst = 168;
inline constexpr uint32_t kTextHarnessKeySecond = 169;
inline constexpr uint32_t kTextHarnessKeyThird = 170;

}  // namespace download
