// CCalibrationSettings: one job's parameters, what is derived from them, what the communicator
// learns from the connected module, and the settings check a classic calibration runs first.
//
// One record lives in each component object; the calibrator, communicator, data plate and XML
// builder hold plain pointers to it for one calibration. No lock: the client never sets a
// parameter while a calibration runs.
//
// The master password used when the job gives none comes from the Dovrel setting
// (kMasterPasswordFile, section kMasterPasswordSection, key kMasterPasswordKey) and is
// "MOPLUX" when the setting is missing. The password and its encoded form are never logged.
//
// Validate changes the record as it checks it (the padded password, the encoded password, the
// interrupt line, the link options, the checked serial numbers): the callers read those after.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace download {

inline constexpr char kMasterPasswordFile[] = "DOVREL.INI";
inline constexpr char kMasterPasswordSection[] = "Session";
inline constexpr char kMasterPasswordKey[] = "MasterPassword";
inline constexpr char kDefaultMasterPassword[] = "MOPLUX";

// The calibration result codes the settings check gives.
enum SettingsCheckCode : int32_t {
    kSettingsOk = 0,
    kBadCalibrationFile = 2,
    kWrongPort = 3,
    kBadPassword = 4,
    kBadCompressedFlag = 8,
    kBadProtocol = 10,
    kRp1210LibraryNotLoaded = 31,
    kBadSoftwareSerial = 32,
    kBadToolSerial = 33,
};

// The save-and-restore switches' values: 1 saves and restores, 0 clears.
inline constexpr int32_t kSaveRestoreOn = 1;
inline constexpr int32_t kSaveRestoreOff = 0;

// Data-link protocols and the adapter types the record tells apart.
inline constexpr int32_t kProtocolJ1939 = 0;
inline constexpr int32_t kProtocolJ1708 = 2;
inline constexpr int32_t kProtocolUsb = 8;
inline constexpr int32_t kAdapterTeskI = 4;

class CCalibrationSettings {
  public:
    CCalibrationSettings();
    // Deletes the recorded temporary file (a failure is ignored).
    ~CCalibrationSettings();
    CCalibrationSettings(const CCalibrationSettings&) = delete;
    CCalibrationSettings& operator=(const CCalibrationSettings&) = delete;

    // Set by the job's parameters.
    void SetThreadPriority(int32_t value) { threadPriority_ = value; }
    void SetEcmType(uint16_t value) { ecmType_ = value; }
    // Sets the data-link protocol alone (WNX_DEVICE_PROT).
    void SetDataLinkProtocol(int32_t value) { dataLinkProtocol_ = value; }
    // RP_WNX_PROTOCOL: the data-link protocol and the RP1210 protocol.
    void SetRpWnxProtocol(int32_t value) { dataLinkProtocol_ = rpProtocol_ = value; }
    void SetPcPort(int32_t value) { pcPort_ = value; }
    void SetAdapterType(int32_t value) { adapterType_ = value; }
    void SetTvlPath(std::u16string value) { tvlPath_ = std::move(value); }
    // Stored upper-cased; the effective password falls back to the master password when empty.
    void SetPassword(std::string_view value);
    void SetCalibrationFileList(std::u16string value) { calFileList_ = std::move(value); }
    void SetCompressed(uint8_t value) { compressed_ = value; }
    void SetSaveRestore(int32_t value) { saveRestore_ = value; }
    void SetTrovamBlockingTable(int32_t value) { trovamBlockingTable_ = value; }
    void SetToolSerialNumber(std::string value) { toolSerial_ = std::move(value); }
    void SetSoftwareSerialNumber(std::string value) { softwareSerial_ = std::move(value); }
    void SetEcmPartNumber(std::string value) { ecmPartNumber_ = std::move(value); }
    void SetRp1210LibraryName(std::u16string value) { rpLibraryName_ = std::move(value); }
    void SetRp1210DeviceNumber(uint16_t value) { rpDeviceNumber_ = value; }
    void SetApplicationRemoteAddress(std::string value) { appRemoteAddress_ = std::move(value); }
    void SetBootLoaderRemoteAddress(std::string value) { bootRemoteAddress_ = std::move(value); }
    void SetEmulateTransport(uint8_t value) { emulateTransport_ = value; }

    // Set by the communicator from the connected module, and by the family constructors.
    void SetConnectedEcmType(uint16_t value) { connectedEcmType_ = value; }
    void SetModuleType(uint16_t value) { moduleType_ = value; }
    // Records a file the component made. A file recorded before under another name is deleted
    // first, so that no file the component made is left behind untracked.
    void SetTempFile(std::u16string value);
    // Deletes the recorded file now (a failure is ignored) and forgets it.
    void DeleteTempFile();
    void SetWriteMode(int32_t value) { writeMode_ = value; }
    void SetFamilyOption1(int32_t value) { familyOption1_ = value; }
    void SetFamilyOption2(int32_t value) { familyOption2_ = value; }
    void SetOpenOption1(int32_t value) { openOption1_ = value; }
    void SetWriteAuditTrail(uint8_t value) { writeAuditTrail_ = value; }

    int32_t GetThreadPriority() const { return threadPriority_; }
    uint16_t GetEcmType() const { return ecmType_; }
    uint16_t GetConnectedEcmType() const { return connectedEcmType_; }
    uint16_t GetModuleType() const { return moduleType_; }
    int32_t GetDataLinkProtocol() const { return dataLinkProtocol_; }
    int32_t GetPcPort() const { return pcPort_; }
    int32_t GetAdapterType() const { return adapterType_; }
    const std::u16string& GetTvlPath() const { return tvlPath_; }
    const std::string& GetPassword() const { return password_; }
    const std::string& GetEncodedPassword() const { return encodedPassword_; }
    const std::string& GetDefaultPassword() const { return defaultPassword_; }
    const std::u16string& GetCalibrationFileList() const { return calFileList_; }
    const std::u16string& GetTempFile() const { return tempFile_; }
    const std::string& GetEffectivePassword() const { return effectivePassword_; }
    uint8_t GetCompressed() const { return compressed_; }
    int32_t GetSaveRestore() const { return saveRestore_; }
    int32_t GetTrovamBlockingTable() const { return trovamBlockingTable_; }
    int32_t GetWriteMode() const { return writeMode_; }
    uint16_t GetInterruptLine() const { return interruptLine_; }
    int32_t GetOpenOption1() const { return openOption1_; }
    int32_t GetOpenOption2() const { return openOption2_; }
    int32_t GetReadChunkSize() const { return readChunkSize_; }
    int32_t GetFamilyOption1() const { return familyOption1_; }
    int32_t GetFamilyOption2() const { return familyOption2_; }
    // The baud-rate indices of the device open and the device configuration, by the data-link
    // protocol: the PC side always 5 ("115K Baud"); the adapter 0 ("9600 Baud") on J1708 and
    // 5 ("250K Baud") on J1939 and USB. Read whether or not Validate ran, as the Wend 4.5 path
    // does not run it.
    int32_t GetPcBaudRateIndex() const;
    int32_t GetAdapterBaudRateIndex() const;
    const std::string& GetToolSerialNumber() const { return toolSerial_; }
    const std::string& GetSoftwareSerialNumber() const { return softwareSerial_; }
    const std::string& GetCheckedToolSerialNumber() const { return checkedToolSerial_; }
    const std::string& GetCheckedSoftwareSerialNumber() const { return checkedSoftwareSerial_; }
    const std::string& GetEcmPartNumber() const { return ecmPartNumber_; }
    const std::u16string& GetRp1210LibraryName() const { return rpLibraryName_; }
    uint16_t GetRp1210DeviceNumber() const { return rpDeviceNumber_; }
    int32_t GetRp1210Protocol() const { return rpProtocol_; }
    const std::string& GetApplicationRemoteAddress() const { return appRemoteAddress_; }
    const std::string& GetBootLoaderRemoteAddress() const { return bootRemoteAddress_; }
    uint8_t GetWriteAuditTrail() const { return writeAuditTrail_; }
    uint8_t GetEmulateTransport() const { return emulateTransport_; }
    // Texts the XML builder may take in place of the XML it builds (device, tool context,
    // session level, job), and the flag that would let it: nothing sets them, so the flag
    // stays 0 and the built XML is always used.
    const std::string& GetDeviceXmlOverride() const { return deviceXmlOverride_; }
    const std::string& GetToolContextXmlOverride() const { return toolContextXmlOverride_; }
    const std::string& GetSessionLevelXmlOverride() const { return sessionLevelXmlOverride_; }
    const std::string& GetJobXmlOverride() const { return jobXmlOverride_; }
    uint8_t GetXmlOverride() const { return xmlOverride_; }

    bool IsWend45Type() const { return IsWend45EcmType(ecmType_); }
    static bool IsWend45EcmType(uint16_t ecmType);
    bool IsModuleType135() const { return moduleType_ == 135; }
    // The communications library's codes for the PC port and the adapter type.
    int32_t GetPortCode() const;
    int32_t GetTvlDlaCode() const;
    std::u16string GetRpProtocolName() const;
    int32_t GetTvlProtocolCode() const;
    // The encoded password, or the master password when none was given or `plain` is 1.
    std::string GetSessionPassword(int32_t plain) const;
    // The n-th name (from 0) of the calibration file list, leading blanks removed.
    std::u16string GetCalibrationFileName(uint32_t n) const;
    // The tool serial (8 hexadecimal digits) or the software serial (12), also copied into its
    // checked field; empty when it is not one.
    std::string GetCheckedSerialNumber(bool tool);

    // The settings check: 0 or the first failing check's result code.
    int32_t Validate();

  private:
    int32_t CheckRp1210Library() const;
    int32_t CheckCalibrationFiles() const;
    int32_t CheckPort();
    int32_t EncodePassword();
    int32_t CheckProtocol();
    int32_t CheckSerialNumbers();

    int32_t threadPriority_ = 0;
    uint16_t ecmType_ = 0;
    uint16_t connectedEcmType_ = 0;
    uint16_t moduleType_ = 0;
    int32_t dataLinkProtocol_ = kProtocolJ1708;
    int32_t pcPort_ = 0;
    int32_t adapterType_ = kAdapterTeskI;
    std::u16string tvlPath_ = u"C:\\Windows\\Tvl";
    std::string password_;
    std::string encodedPassword_;
    std::string defaultPassword_;
    std::u16string calFileList_;
    std::u16string tempFile_;
    std::string effectivePassword_;
    uint8_t compressed_ = 0;
    int32_t saveRestore_ = -1;
    int32_t trovamBlockingTable_ = -1;
    int32_t writeMode_ = 0;
    uint16_t interruptLine_ = 0;
    int32_t openOption1_ = 0;
    int32_t openOption2_ = 0;
    int32_t readChunkSize_ = -1;
    int32_t familyOption1_ = -1;
    int32_t familyOption2_ = 0;
    std::string toolSerial_;
    std::string softwareSerial_;
    std::string checkedToolSerial_;
    std::string checkedSoftwareSerial_;
    std::string ecmPartNumber_ = "0";
    std::u16string rpLibraryName_;
    uint16_t rpDeviceNumber_ = 0;
    int32_t rpProtocol_ = 0;
    std::string appRemoteAddress_ = "00";
    std::string bootRemoteAddress_;
    uint8_t writeAuditTrail_ = 1;
    uint8_t emulateTransport_ = 0;
    std::string deviceXmlOverride_;
    std::string toolContextXmlOverride_;
    std::string sessionLevelXmlOverride_;
    std::string jobXmlOverride_;
    uint8_t xmlOverride_ = 0;
};

}  // namespace download
