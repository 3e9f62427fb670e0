// The header-record generators of an upload. Before an upload reads any block, the family's
// generator chooses the new calibration image's file format (its Wend level) and puts the
// header information into it:
// - CPavrikHeaderRecordGenerationProcess: level Wend2 and the calibration header records of
//   the module's block-data-structure area (read at 0xD000, the size of ConfigFile.BLOKDATA);
// - CWend20_38HeaderRecordGenerationProcess: for Wend 3.8 calibrations the compatibility
//   header of fifteen elements read from the module's ConfigFile items, else level Wend2; then
//   the calibration header records of ConfigFile.Block_Data_Structure (Wend 3.8) or
//   ConfigFile.BLOKDATA (Tervin reads its area through the server at 0x14000);
// - CWend45HeaderRecordGenerationProcess: level Wend45 and its compatibility header of
//   fourteen elements; the two harness-key elements are optional (a module without them, or
//   whose values cannot be read, gets none; an unreadable one is reported as diagnostic 32 or
//   33).
// A calibration header record is ":" LL "0000" "29" offset data checksum: up to 30 bytes of the
// area per record, LL the payload length (offset and data), the checksum the two's complement
// of the bytes' sum.
//
// An image that refuses the configuration a generator sets fails the generation with its
// HRESULT: a file written with a header the image refused could not be read back. A cancel
// before AddHeaderRecords leaves the image untouched; AddHeaderRecords then returns S_OK.
// Failures are raised (com::ComError) with the hop of the generator's AddHeaderRecords.
#pragma once

#include <atomic>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "caldata/ambrel.h"
#include "com/ptr.h"
#include "image/bin_image.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"

namespace transfer {

class CConfigurationSetting;

// The calibration header records of a header area, checksums included.
std::vector<std::string> MakeCalHeaderRecords(std::span<const uint8_t> area);

// The ownership notice an uploaded file's descriptor carries, with the year of `year`.
std::string OwnershipNotice(uint16_t year);

class CHeaderRecordGenerationProcess {
  public:
    // The job's configuration (not owned) gives the calibration type; the Wend 4.5 generator
    // has none.
    explicit CHeaderRecordGenerationProcess(CConfigurationSetting* configuration = nullptr);
    virtual void SetMsgGroup(int32_t group) { group_ = group; }
    virtual HRESULT AddHeaderRecords(IQzBinImage* image, IQzAmbrel* source) = 0;
    // May come from another thread; the generation sees it before each of its steps.
    virtual void Cancel() { cancelled_.store(true); }
    virtual ~CHeaderRecordGenerationProcess();
    CHeaderRecordGenerationProcess(const CHeaderRecordGenerationProcess&) = delete;
    CHeaderRecordGenerationProcess& operator=(const CHeaderRecordGenerationProcess&) = delete;

  protected:
    bool cancelled() const { return cancelled_.load(); }
    // Opens the operation's trace record (its signature, the caller's line). Without the
    // logger or the message factory, which the generator made at its construction, raises
    // E_POINTER: the first trace is where a generator finds them missing.
    void Trace(const char* signature, std::source_location where = std::source_location::current());
    // Raises E_POINTER for a null image or source; false after a cancel (nothing to do), else
    // keeps the source.
    bool StartGeneration(IQzBinImage* image, IQzAmbrel* source);
    // The image's format becomes Wend2, without a compatibility header.
    static void SetWend2Configuration(IQzBinImage* image);
    // Sets the image's format configuration; a refused one is raised.
    static void SetImageConfiguration(IQzBinImage* image, std::string_view configuration);
    // Appends the header records of `area` to the image.
    static void AppendCalHeaderRecords(IQzBinImage* image, std::span<const uint8_t> area);
    static com::Ptr<IQzCalEntity> EntityNamed(IQzAmbrel* source, std::string_view name);
    // The entity "ConfigFile.<item>" (null when the server has none; the server raises for a
    // name it does not hold).
    static com::Ptr<IQzCalEntity> ConfigItem(IQzAmbrel* source, std::string_view item);
    static std::vector<uint8_t> RawBytes(IQzCalEntity* entity);
    static std::string ScaledText(IQzCalEntity* entity);
    // Today's local date as "20yy-mm-dd".
    static std::string CreationDate();

    int32_t group_ = 0;
    std::atomic<bool> cancelled_{false};
    com::Ptr<IQzLog> logger_;
    com::Ptr<IQzMsgFactory> messageFactory_;
    CConfigurationSetting* configuration_;
    int32_t calibrationType_ = 0;
    // The module's server, kept from AddHeaderRecords on.
    com::Ptr<IQzAmbrel> source_;
};

class CPavrikHeaderRecordGenerationProcess : public CHeaderRecordGenerationProcess {
  public:
    explicit CPavrikHeaderRecordGenerationProcess(CConfigurationSetting* configuration)
        : CHeaderRecordGenerationProcess(configuration) {}
    HRESULT AddHeaderRecords(IQzBinImage* image, IQzAmbrel* source) override;
};

class CWend20_38HeaderRecordGenerationProcess : public CHeaderRecordGenerationProcess {
  public:
    explicit CWend20_38HeaderRecordGenerationProcess(CConfigurationSetting* configuration)
        : CHeaderRecordGenerationProcess(configuration) {}
    HRESULT AddHeaderRecords(IQzBinImage* image, IQzAmbrel* source) override;

  private:
    void AddASCIIHeaderRecords(IQzBinImage* image);
    void AddCalHeaderRecords(IQzBinImage* image, IQzAmbrel* source);
    std::string MakeXMLElement(std::string_view item, std::string_view element);
    std::string MakeVersionElementXMLString(std::string_view item, std::string_view element);
    std::string MakeInterfaceLevelXMLString(std::string_view item, std::string_view element);
    std::string MakePartNumberXMLString(std::string_view item, std::string_view element);
    std::string GetParameterValue(std::string_view item);
    // The item's raw value (at most 4 bytes) as a decimal number; empty without the item.
    std::string GetParameterNumber(std::string_view item);
};

class CWend45HeaderRecordGenerationProcess : public CHeaderRecordGenerationProcess {
  public:
    CWend45HeaderRecordGenerationProcess() = default;
    HRESULT AddHeaderRecords(IQzBinImage* image, IQzAmbrel* source) override;

  private:
    // The row's element text (empty when the row is left out).
    std::string GenerateXMLString(std::string_view item, std::string_view element,
                                  IQzAmbrel* source);
    void reportHarnessKey(int32_t identifier, const char* text);

    std::string phase_;
};

}  // namespace transfer
