// The job's settings record and its settings check.
#include "download/calibration_settings.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "win/ini_file.h"
#include "win/install_root.h"
#include "win/library.h"

namespace download {
namespace {

// Keeps one job's settings, translates them into the codes used for port, adapter and protocol,
// and checks them before use. Validate runs the checks in a fixed order and stops at the first
// failure. Several checks also store what they derive, such as the interrupt line, the encoded
// password, the open options and the checked serial numbers, so these match the settings only
// after Validate has succeeded. A default password read at construction stands in whenever none is
// set. The temporary file named here belongs to the object and is deleted when it is replaced or
// when the object ends.
bool isSettingsHexText(std::string_view text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The upper bound also guarantees that EncodePassword can double the character within one byte:
// 0x7E becomes 0xFC.
bool isPrintableAscii(char c) {
    return c >= 0x20 && c <= 0x7E;
}

std::filesystem::path nativePathOfSetting(const std::u16string& windowsPath) {
    return win::toNativePath(windowsPath);
}

}  // namespace

CCalibrationSettings::CCalibrationSettings() {
    defaultPassword_ =
        win::IniFile(kMasterPasswordFile)
            .getString(kMasterPasswordSection, kMasterPasswordKey, kDefaultMasterPassword);
    // EncodePassword and GetSessionPassword hand this value out untested, so an empty one is
    // replaced here.
    if (defaultPassword_.empty()) defaultPassword_ = kDefaultMasterPassword;
}

CCalibrationSettings::~CCalibrationSettings() {
    DeleteTempFile();
}

// Uses the error_code form of remove because the destructor calls this and a file system error
// must not throw there. Clearing the name keeps a second call from deleting a newer file at the
// same path.
void CCalibrationSettings::DeleteTempFile() {
    if (tempFile_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(nativePathOfSetting(tempFile_), ignored);
    tempFile_.clear();
}

// Does not touch encodedPassword_, so EncodePassword has to run again after each change.
void CCalibrationSettings::SetPassword(std::string_view value) {
    password_ = base::ansiUpper(value);
    effectivePassword_ = password_.empty() ? defaultPassword_ : password_;
}

void CCalibrationSettings::SetTempFile(std::u16string value) {
    // Setting the same name again keeps the file; another name, or an empty one, deletes the old
    // file first.
    if (!tempFile_.empty() && tempFile_ != value) {
        std::error_code ignored;
        std::filesystem::remove(nativePathOfSetting(tempFile_), ignored);
    }
    tempFile_ = std::move(value);
}

// The list has gaps, so a range test would not do: 350 and 360, for example, belong to other
// calibrators. EncodePassword's padding rule and the calibrator selection both depend on this
// family.
bool CCalibrationSettings::IsWend45EcmType(uint16_t ecmType) {
    switch (ecmType) {
        case 105:
        case 106:
        case 125:
        case 135:
        case 250:
        case 260:
        case 270:
        case 280:
        case 290:
        case 291:
        case 292:
        case 300:
        case 301:
        case 302:
        case 330:
        case 340:
        case 365:
        case 370:
        case 371:
        case 375:
        case 380:
        case 390:
        case 391:
        case 400:
        case 410:
        case 420:
        case 430:
        case 440:
            return true;
        default:
            return false;
    }
}

int32_t CCalibrationSettings::GetPortCode() const {
    // The bits above the low eight are those of port - 1, as the library has always read them.
    const uint32_t high = uint32_t(pcPort_ - 1) & ~0xFFu;
    // Port 1 gives 0, port 8 gives 7, port 9 gives 10 and port 11 gives 12. Port 0 takes the last
    // branch with all high bits set, which makes -2.
    uint32_t low;
    if (pcPort_ >= 1 && pcPort_ <= 8)
        low = uint32_t(pcPort_ - 1);
    else if (pcPort_ >= 9 && pcPort_ <= 11)
        low = uint32_t(pcPort_ + 1);
    else if (pcPort_ == 12)
        low = 0xFF;
    else
        low = 0xFE;
    return int32_t(high | low);
}

int32_t CCalibrationSettings::GetTvlDlaCode() const {
    switch (adapterType_) {
        case 0:
            return 1;
        case 1:
            return 8;
        case 4:
            return 4;
        case 6:
            return 5;
        case 8:
            return 2;
        case 9:
            return 3;
        case 12:
            return 12;
        default:
            return 0;
    }
}

std::u16string CCalibrationSettings::GetRpProtocolName() const {
    return rpProtocol_ == 0 || rpProtocol_ == 1 ? u"J1939" : u"J1708";
}

int32_t CCalibrationSettings::GetTvlProtocolCode() const {
    return rpProtocol_ >= 0 && rpProtocol_ <= 7 ? rpProtocol_ : 9;
}

int32_t CCalibrationSettings::GetPcBaudRateIndex() const {
    return 5;
}

int32_t CCalibrationSettings::GetAdapterBaudRateIndex() const {
    return dataLinkProtocol_ == kProtocolJ1708 ? 0 : 5;
}

// Returns the default both when no password is set and when `plain` is 1, even if the job has its
// own. The encoded form is the one EncodePassword last stored.
std::string CCalibrationSettings::GetSessionPassword(int32_t plain) const {
    return !password_.empty() && plain != 1 ? encodedPassword_ : defaultPassword_;
}

// Counts entries from 0. In "a.hex, b.hex" entry 1 starts after the comma at 5, and its leading
// blank is dropped; entry 2 has no comma to follow and is empty.
std::u16string CCalibrationSettings::GetCalibrationFileName(uint32_t n) const {
    size_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        size_t comma = calFileList_.find(u',', start);
        if (comma == std::u16string::npos) return {};
        start = comma + 1;
    }
    size_t end = calFileList_.find(u',', start);
    std::u16string name =
        calFileList_.substr(start, end == std::u16string::npos ? end : end - start);
    // For a name of blanks only the search gives npos, and the erase then empties the name.
    // Trailing blanks stay.
    name.erase(0, name.find_first_not_of(u' '));
    return name;
}

std::string CCalibrationSettings::GetCheckedSerialNumber(bool tool) {
    const std::string& serial = tool ? toolSerial_ : softwareSerial_;
    const size_t length = tool ? 8 : 12;
    // The length test also rejects an empty serial, which would pass as hex text. A rejected
    // serial leaves the earlier checked copy as it was.
    if (serial.size() != length || !isSettingsHexText(serial)) return {};
    (tool ? checkedToolSerial_ : checkedSoftwareSerial_) = serial;
    return serial;
}

int32_t CCalibrationSettings::Validate() {
    // The chain relies on kSettingsOk being 0.
    if (int32_t code = CheckRp1210Library()) return code;
    if (int32_t code = CheckCalibrationFiles()) return code;
    if (int32_t code = CheckPort()) return code;
    if (int32_t code = EncodePassword()) return code;
    if (compressed_ > 1) return kBadCompressedFlag;
    if (int32_t code = CheckProtocol()) return code;
    return CheckSerialNumbers();
}

int32_t CCalibrationSettings::CheckRp1210Library() const {
    if (rpLibraryName_.empty()) return kSettingsOk;
    // Loaded once to see that it loads: from our own folder, the library path or a native
    // path, never from the current folder.
    win::ModuleHandle library = win::loadLibrary(base::utf16ToAnsi(rpLibraryName_));
    if (!library) return kRp1210LibraryNotLoaded;
    win::freeLibrary(library);
    return kSettingsOk;
}

int32_t CCalibrationSettings::CheckCalibrationFiles() const {
    // One name per comma and one more.
    size_t commas = 0;
    for (char16_t c : calFileList_) commas += c == u',';
    // An empty list still has entry 0, whose empty name is refused, and so is the empty entry
    // after a trailing comma.
    for (uint32_t n = 0; n <= commas; ++n) {
        std::u16string name = GetCalibrationFileName(n);
        if (name.empty()) return kBadCalibrationFile;
        std::error_code error;
        const std::filesystem::path path = nativePathOfSetting(name);
        if (!std::filesystem::is_regular_file(path, error) || ::access(path.c_str(), R_OK) != 0)
            return kBadCalibrationFile;
    }
    return kSettingsOk;
}

int32_t CCalibrationSettings::CheckPort() {
    const int32_t code = GetPortCode();
    if (!((code >= 0 && code <= 3) || code == 0xFF)) return kWrongPort;
    interruptLine_ = code == 0 || code == 2 ? 4 : 3;
    return kSettingsOk;
}

int32_t CCalibrationSettings::EncodePassword() {
    if (password_.empty()) {
        encodedPassword_ = defaultPassword_;
        return kSettingsOk;
    }
    // Pads password_ itself, before it is copied for encoding. "AB" becomes "AB" and four blanks,
    // encoded as 82 84 40 40 40 40 in hexadecimal.
    if (!IsWend45Type() && password_.size() < 6) password_.resize(6, ' ');
    int32_t result = kSettingsOk;
    encodedPassword_ = password_;
    // A character outside the printable range stays as it is and the loop goes on, so
    // encodedPassword_ is filled even when kBadPassword is returned.
    for (char& c : encodedPassword_) {
        if (isPrintableAscii(c))
            c = char(uint8_t(c) << 1);
        else
            result = kBadPassword;
    }
    return result;
}

int32_t CCalibrationSettings::CheckProtocol() {
    switch (dataLinkProtocol_) {
        case kProtocolJ1939:
        case kProtocolUsb:
            openOption1_ = openOption2_ = 5;
            writeMode_ = 5;
            readChunkSize_ = 1000;
            return kSettingsOk;
        case kProtocolJ1708:
            openOption1_ = 0;
            openOption2_ = adapterType_ == kAdapterTeskI ? 0 : 4;
            readChunkSize_ = 14;
            return kSettingsOk;
        default:
            return kBadProtocol;
    }
}

// Called for the side effect as well: each serial that passes is stored as the checked copy. The
// tool serial is not looked at when the software serial fails.
int32_t CCalibrationSettings::CheckSerialNumbers() {
    if (GetCheckedSerialNumber(false).empty()) return kBadSoftwareSerial;
    if (GetCheckedSerialNumber(true).empty()) return kBadToolSerial;
    return kSettingsOk;
}

}  // namespace download
