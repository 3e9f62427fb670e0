// The header-record generators' shared steps and the Pavrik generator; see
// transfer/header_record_generation.h.
#include "transfer/header_record_generation.h"

#include <unistd.h>

#include <cstdio>

#include "base/clock.h"
#include "calibration_types.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "image/harnix.h"
#include "image/header_records.h"
#include "kernel/error_report.h"
#include "transfer/configuration_setting.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_ids.h"
#include "util/text_record.h"

namespace transfer {
namespace {

// A record carries at most this many bytes of the header area.
constexpr std::size_t kHeaderRecordBytes = 30;
// Where a Pavrik module keeps its block-data-structure area, and how it is read.
constexpr int32_t kPavrikHeaderArea = 0xD000;
constexpr int16_t kHeaderAreaTimeout = 1000;
constexpr int16_t kHeaderAreaRetries = 1;

}  // namespace

// Cuts the area into chunks with a shorter last one: 70 bytes give records of 30, 30 and 10 bytes
// at offsets 0, 30 and 60. An empty area gives an empty list.
std::vector<std::string> MakeCalHeaderRecords(std::span<const uint8_t> area) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at < area.size(); at += kHeaderRecordBytes) {
        const std::size_t count = std::min(kHeaderRecordBytes, area.size() - at);
        char head[16];
        // The count digits cover the data plus the two offset bytes before it, so a full chunk
        // writes 20 (30 + 2 = 0x20) and a last chunk of 10 writes 0C. The closing four digits are
        // the chunk's offset, 001E for the second record. In the field layout of
        // header_record_fields.h the fixed digits read as value 0, kind '2' and type '9'.
        std::snprintf(head, sizeof head, ":%02X000029%04X", unsigned(count + 2), unsigned(at));
        std::string record = head;
        for (std::size_t i = 0; i < count; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", area[at + i]);
            record += pair;
        }
        // Has to wait until all data digits are in the string, since it works on the text as it
        // stands.
        util::HexRecordChecksum(record, 0);
        records.push_back(std::move(record));
    }
    return records;
}

std::string OwnershipNotice(uint16_t year) {
    return "Copyright (C) " + std::to_string(year) + " Halvard. All rights reserved.";
}

CHeaderRecordGenerationProcess::CHeaderRecordGenerationProcess(CConfigurationSetting* configuration)
    : configuration_(configuration) {
    // A null configuration is accepted and leaves the calibration type at its initial value.
    if (configuration_) configuration_->GetCalibrationType(&calibrationType_);
    // What cannot be made is found missing at the first trace.
    if (FAILED(com::createInstance("Halvard.Logger", logger_, nullptr, CLSCTX_ALL)))
        logger_.reset();
    if (FAILED(com::createInstance("Halvard.MsgManager", messageFactory_, nullptr, CLSCTX_ALL)))
        messageFactory_.reset();
    // Drops any error object that a failed creation left on the thread, so that a later failure is
    // not described by its text.
    SetErrorInfo(0, nullptr);
}

void CHeaderRecordGenerationProcess::Trace(const char* signature, std::source_location where) {
    // Both objects are required although only the logger is used below, so a missing message
    // factory stops the work just as a missing logger does.
    if (!logger_ || !messageFactory_) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid Pointer");
    logger_->LogTraceMessage(com::Bstr(signature), com::Bstr("HeaderRecordGeneration"),
                             int32_t(where.line()), int32_t(gettid()));
}

CHeaderRecordGenerationProcess::~CHeaderRecordGenerationProcess() = default;

void CHeaderRecordGenerationProcess::SetImageConfiguration(IQzBinImage* image,
                                                           std::string_view configuration) {
    auto file = com::Ptr<IQzBinImage>(image).as<IQzFile>();
    if (!file) kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The image is no file.");
    com::check(file->put_Configuration(com::Bstr(configuration)), file.get(), iidOf<IQzFile>());
}

void CHeaderRecordGenerationProcess::AppendCalHeaderRecords(IQzBinImage* image,
                                                            std::span<const uint8_t> area) {
    auto records = com::Ptr<IQzBinImage>(image).as<IQzHeaderRecords>();
    if (!records) kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The image holds no headers.");
    // Records go in one by one; if an append fails, those before it stay in the image.
    for (const std::string& record : MakeCalHeaderRecords(area))
        com::check(records->AppendCalHeader(com::Bstr(record)), records.get(),
                   iidOf<IQzHeaderRecords>());
}

// The call can succeed and still hand back no entity, so callers test the pointer, as
// AddHeaderRecords does.
com::Ptr<IQzCalEntity> CHeaderRecordGenerationProcess::EntityNamed(IQzAmbrel* source,
                                                                   std::string_view name) {
    com::Ptr<IQzCalEntity> entity;
    com::check(source->GetEntityByName(nullptr, com::Bstr(name), entity.put()), source,
               iidOf<IQzAmbrel>());
    return entity;
}

com::Ptr<IQzCalEntity> CHeaderRecordGenerationProcess::ConfigItem(IQzAmbrel* source,
                                                                  std::string_view item) {
    return EntityNamed(source, "ConfigFile." + std::string(item));
}

// Takes the unscaled bytes through the entity's addressable side, whereas ScaledText takes display
// text through its value side. An entity lacking the interface raises E_NOINTERFACE instead of
// giving an empty result.
std::vector<uint8_t> CHeaderRecordGenerationProcess::RawBytes(IQzCalEntity* entity) {
    auto addressable = com::Ptr<IQzCalEntity>(entity).as<IQzCalAddressableEntity>();
    if (!addressable) kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The item holds no bytes.");
    com::Variant raw;
    com::check(addressable->get_RawData(raw.out()), addressable.get(),
               iidOf<IQzCalAddressableEntity>());
    std::vector<uint8_t> bytes;
    com::variantToBytes(raw.get(), bytes);
    return bytes;
}

std::string CHeaderRecordGenerationProcess::ScaledText(IQzCalEntity* entity) {
    auto value = com::Ptr<IQzCalEntity>(entity).as<IQzCalValueEntity>();
    if (!value) kernel::raiseError(E_NOINTERFACE, IID_IQzYorl, "The item holds no value.");
    com::Bstr text;
    com::check(value->get_ScaledValue(text.out()), value.get(), iidOf<IQzCalValueEntity>());
    return text.ansi();
}

std::string CHeaderRecordGenerationProcess::CreationDate() {
    const base::CalendarTime today = base::localTime();
    char text[32];
    // The remainder makes the result the same whether the year is given in full or counted from
    // 1900: 2024 and 124 both leave 24 and print as 2024. The fixed prefix ties this to the years
    // 2000 to 2099.
    std::snprintf(text, sizeof text, "20%02u-%02u-%02u", unsigned(today.year % 100),
                  unsigned(today.month), unsigned(today.day));
    return text;
}

// Generators call this before touching the image. Null arguments raise even when the process has
// been cancelled, and source_ is set only on the way to a true result.
bool CHeaderRecordGenerationProcess::StartGeneration(IQzBinImage* image, IQzAmbrel* source) {
    if (!image || !source) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid Pointer");
    if (cancelled()) return false;
    source_ = source;
    return true;
}

void CHeaderRecordGenerationProcess::SetWend2Configuration(IQzBinImage* image) {
    SetImageConfiguration(
        image, "<Configuration>" + com::Bstr(vocabulary::wend2Level).ansi() + "</Configuration>");
}

// The entity supplies only the size of the area; the bytes themselves are read through the
// source's harnix from the fixed address kPavrikHeaderArea.
HRESULT CPavrikHeaderRecordGenerationProcess::AddHeaderRecords(IQzBinImage* image,
                                                               IQzAmbrel* source) {
    return kernel::guardRoutine("CPavrikHeaderRecordGenerationProcess::AddHeaderRecords", [&] {
        // Tracing comes first, so a missing logger or message factory ends the call before the
        // image is changed.
        Trace("CPavrikHeaderRecordGenerationProcess::AddHeaderRecords");
        // A cancelled run returns S_OK with the image untouched, so success alone does not mean
        // that records were added.
        if (!StartGeneration(image, source)) return S_OK;
        SetWend2Configuration(image);
        com::check(source->put_DefaultCacheMode(readWrite), source, iidOf<IQzAmbrel>());
        com::Ptr<IQzCalEntity> entity = EntityNamed(source, vocabulary::blockDataItem);
        if (!entity)
            kernel::raiseError(E_FAIL, IID_IQzYorl, "Cannot get block data structure entity.");
        int32_t size = 0;
        if (auto addressable = entity.as<IQzCalAddressableEntity>()) addressable->get_Size(&size);
        com::Ptr<IQzHarnix> harnix;
        com::check(source->get_Harnix(harnix.put()), source, iidOf<IQzAmbrel>());
        // get_Harnix may report success without an object, hence the second test.
        if (!harnix) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid Harnix");
        com::Variant area;
        com::check(harnix->ReadData(address, kPavrikHeaderArea, 0, size, kHeaderAreaTimeout,
                                    kHeaderAreaRetries, source, area.out()),
                   harnix.get(), iidOf<IQzHarnix>());
        std::vector<uint8_t> bytes;
        com::variantToBytes(area.get(), bytes);
        // All reading is finished before the first append, so a failed read leaves the image with
        // its new configuration but without new records.
        AppendCalHeaderRecords(image, bytes);
        return S_OK;
    });
}

}  // namespace transfer
