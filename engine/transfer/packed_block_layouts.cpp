// The packed-record block layouts; see transfer/block_layouts.h.
#include <string>
#include <vector>

#include "calibration_types.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "image/harnix.h"
#include "kernel/error_report.h"
#include "trace_record.h"
#include "transfer/block_layouts.h"
#include "transfer/configuration_setting.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"

namespace transfer {
namespace {

namespace v = vocabulary;

// The time-out and retry count for reading the record at a layout's upload address. They play no
// part when the bytes come from the entity.
constexpr int16_t kRecordReadTimeout = 1000;
constexpr int16_t kRecordReadRetries = 1;

// One error stands for every way the record can be unusable: no entity, an entity without an
// address, no Harnix object, or a record too short for its own fields.
[[noreturn]] void refuseBlockRecord() {
    kernel::raiseError(E_FAIL, IID_IQzYorl, "Cannot read Block Data structure information.");
}

// Reads the record's fields in order; a field past the record's end refuses the record.
class PackedRecordReader {
  public:
    // Keeps a reference to the bytes, not a copy, so the vector must outlive the reader.
    // ReadBlockDataStructure declares the vector first for that reason.
    PackedRecordReader(const std::vector<uint8_t>& bytes, bool leastSignificantFirst)
        : bytes_(bytes), leastSignificantFirst_(leastSignificantFirst) {}

    // The next `width` bytes as one value (only the low 32 bits of a wider field are kept).
    uint32_t field(uint32_t width) {
        // Some widths come from the record itself, so they can't be trusted to fit. at_ never
        // passes the end, so the subtraction can't wrap, whereas adding a huge width to at_ might.
        // A width of 0 yields 0 and moves nothing.
        if (width > bytes_.size() - at_) refuseBlockRecord();
        uint64_t value = 0;
        for (uint32_t i = 0; i < width; ++i) {
            // Takes the most significant byte first in either order. The bytes 12 34 give 0x1234
            // when read most significant first; with leastSignificantFirst_ index 1 is taken
            // before index 0, giving 0x3412.
            const uint8_t byte = bytes_[at_ + (leastSignificantFirst_ ? width - 1 - i : i)];
            value = (value << 8) | byte;
        }
        at_ += width;
        return uint32_t(value);
    }

  private:
    const std::vector<uint8_t>& bytes_;
    bool leastSignificantFirst_;
    std::size_t at_ = 0;
};

// The class name comes from the rules, so an error or trace names the concrete layout although the
// code is shared.
std::string blockLayoutHop(const PackedRecordRules& rules, const char* operation) {
    return std::string(rules.className) + "::" + operation;
}

}  // namespace

CPackedBlockDataStructure::CPackedBlockDataStructure(CConfigurationSetting* configuration,
                                                     PackedRecordRules rules)
    : configuration_(configuration), calibrationType_(kTypeUnknown), rules_(rules) {
    // Without a configuration the type stays kTypeUnknown, and Initialize then refuses a layout
    // whose rules ask for some other type.
    if (configuration_) configuration_->GetCalibrationType(&calibrationType_);
}

HRESULT CPackedBlockDataStructure::Initialize(CalibrationProcessType processType,
                                              IQzAmbrel* source) {
    const std::string hop = blockLayoutHop(rules_, "Initialize");
    return kernel::guardRoutine(hop.c_str(), [&] {
        // The source file is named after the class, without its leading C.
        TraceRecord(logger(), hop, rules_.className + 1, __LINE__);
        if (!source) kernel::raiseError(E_POINTER, IID_IQzYorl, "");
        // Has to come before ReadBlockDataStructure, since both the upload read and the image
        // lookup go through source().
        holdSource(source);
        com::check(source->put_DefaultCacheMode(readWrite), source, iidOf<IQzAmbrel>());
        // A calibrationType of 0 in the rules means the layout is not tied to one type and skips
        // this test.
        if (rules_.calibrationType != 0 && calibrationType_ != rules_.calibrationType)
            kernel::raiseError(E_POINTER, IID_IQzYorl, "");
        // The byte order is set on the caller's own source object and is not put back here.
        // Layouts that read most significant first leave the source's order as it is.
        if (rules_.leastSignificantFirst)
            com::check(source->put_ByteOrder(tagQzByteOrder::LSB), source, iidOf<IQzAmbrel>());
        // The same condition decides recordHasDataLengths, so the record found under the other
        // item name is also the one parsed with data lengths. Change the two together.
        const std::string_view item =
            (rules_.calibrationType == 0 && calibrationType_ == kTypeWend38)
                ? v::blockDataStructureItem
                : v::blockDataItem;
        com::Ptr<IQzCalEntity> entity;
        if (FAILED(source->GetEntityByName(nullptr, com::Bstr(item), entity.put()))) {
            // A failed lookup is not raised here. The pending COM error is cleared and the null
            // entity is turned down by ReadBlockDataStructure, which gives the common block data
            // error.
            SetErrorInfo(0, nullptr);
            entity = nullptr;
        }
        ReadBlockDataStructure(entity.get(), processType);
        return HRESULT(S_OK);
    });
}

// The size is taken from the entity even when the bytes come from the upload address, so an
// addressable entity is needed on both routes. An uploadAddress of 0 means the layout has none,
// and its record is then taken from the entity on upload too.
std::vector<uint8_t> CPackedBlockDataStructure::recordBytes(IQzCalEntity* entity,
                                                            CalibrationProcessType processType) {
    auto addressable = com::Ptr<IQzCalEntity>(entity).as<IQzCalAddressableEntity>();
    if (!addressable) refuseBlockRecord();
    int32_t size = 0;
    com::check(addressable->get_Size(&size), addressable.get(), iidOf<IQzCalAddressableEntity>());
    com::Variant data;
    if (processType == CAL_PROCESS_UPLOAD && rules_.uploadAddress != 0) {
        if (rules_.uploadThroughDataAccess) {
            com::Ptr<IQzHarnix> harnix;
            com::check(source()->get_Harnix(harnix.put()), source(), iidOf<IQzAmbrel>());
            if (!harnix) refuseBlockRecord();
            com::check(harnix->ReadData(address, rules_.uploadAddress, 0, size, kRecordReadTimeout,
                                        kRecordReadRetries, source(), data.out()),
                       harnix.get(), iidOf<IQzHarnix>());
        } else {
            com::check(source()->ReadData(address, rules_.uploadAddress, 0, size,
                                          kRecordReadTimeout, kRecordReadRetries, data.out()),
                       source(), iidOf<IQzAmbrel>());
        }
    } else {
        com::check(addressable->get_RawData(data.out()), addressable.get(),
                   iidOf<IQzCalAddressableEntity>());
    }
    std::vector<uint8_t> bytes;
    com::variantToBytes(data.get(), bytes);
    return bytes;
}

// Gives the size in bytes of the fields that state how wide the following addresses or lengths
// are. A Pavrik record uses 1 unless the configuration's product ID calls for wide fields; with no
// configuration it is 1.
uint32_t CPackedBlockDataStructure::widthFieldSize() const {
    if (rules_.calibrationType != kTypePavrik) return 2;
    return configuration_ && usesWideBlockDataFields(configuration_->GetProductID().ansi()) ? 2 : 1;
}

bool CPackedBlockDataStructure::recordHasDataLengths() const {
    return rules_.calibrationType == 0 && calibrationType_ == kTypeWend38;
}

// The record describes itself, so the fields must be read strictly in this order, the unused one
// included. With 2-byte width fields, two blocks, 4-byte addresses and 2-byte lengths, it takes 6
// bytes of header, 2 + 8 for the addresses and 2 + 4 for the lengths: 22 bytes.
void CPackedBlockDataStructure::ReadBlockDataStructure(IQzCalEntity* entity,
                                                       CalibrationProcessType processType) {
    const std::string hop = blockLayoutHop(rules_, "ReadBlockDataStructure");
    kernel::guardRoutine(hop.c_str(), [&] {
        if (!entity) refuseBlockRecord();
        const std::vector<uint8_t> bytes = recordBytes(entity, processType);
        PackedRecordReader record(bytes, rules_.leastSignificantFirst);
        const uint32_t width = widthFieldSize();
        record.field(2);  // not used
        SetMessageSize(record.field(2));
        const auto count = uint16_t(record.field(2));
        // The blocks are allocated before the setters below address them by index.
        AllocateBlocks(count);
        const uint32_t addressWidth = record.field(width);
        for (uint16_t i = 0; i < count; ++i) SetBlockStartAddress(i, record.field(addressWidth));
        const uint32_t lengthWidth = record.field(width);
        for (uint16_t i = 0; i < count; ++i) SetBlockLength(i, record.field(lengthWidth));
        if (recordHasDataLengths()) {
            const uint32_t dataLengthWidth = record.field(width);
            for (uint16_t i = 0; i < count; ++i)
                SetBlockDataLength(i, record.field(dataLengthWidth));
        } else {
            // Works from the start addresses and lengths stored just above, so it can't be moved
            // ahead of those loops.
            findActualBlockDataLength(processType);
        }
    });
}

void CPackedBlockDataStructure::findActualBlockDataLength(CalibrationProcessType processType) {
    const std::string hop = blockLayoutHop(rules_, "findActualBlockDataLength");
    kernel::guardRoutine(hop.c_str(), [&] {
        const uint16_t count = GetNumberOfBlocks();
        // Outside a download there is no image to measure against, so each block counts as
        // completely filled.
        if (processType != CAL_PROCESS_DOWNLOAD) {
            for (uint16_t i = 0; i < count; ++i) SetBlockDataLength(i, GetBlockLength(i));
            return;
        }
        com::Ptr<IQzBinImage> image = GetBinImage(source());
        com::check(image->SetCurrentImageByIndex(0), image.get(), iidOf<IQzBinImage>());
        uint32_t used = 0;
        // Takes an image at 0x1000 of 0x180 bytes and blocks of 0x100 at 0x1000 and 0x1100. The
        // first block fits, so its data length is 0x100 and `used` becomes 0x100. The second has
        // 0x180 - 0x100 = 0x80 left and gets a data length of 0x80. The offset is the sum of
        // earlier lengths, so blocks in one image are taken to follow each other without gaps.
        for (uint16_t i = 0; i < count; ++i) {
            int32_t imageAddress = 0, imageLength = 0;
            com::check(image->get_ImageAddress(&imageAddress), image.get(), iidOf<IQzBinImage>());
            com::check(image->get_ImageLength(&imageLength), image.get(), iidOf<IQzBinImage>());
            const uint32_t length = GetBlockLength(i);
            // What is left of the current image for this block.
            const uint32_t left = GetBlockStartAddress(i) == uint32_t(imageAddress)
                                      ? uint32_t(imageLength)
                                      : uint32_t(imageLength) - used;
            // A block that exactly fills the rest goes the other way: its data length is still its
            // full length, but the image is finished and the next one must be selected.
            if (length < left) {
                SetBlockDataLength(i, length);
                used += length;
                continue;
            }
            SetBlockDataLength(i, left);
            // After the last block there is no start address to look up, so the image stays as it
            // is.
            if (i + 1 < count) {
                com::check(image->SetCurrentImageByAddress(int32_t(GetBlockStartAddress(i + 1))),
                           image.get(), iidOf<IQzBinImage>());
                used = 0;
            }
        }
    });
}

// Reads the record most significant byte first; on upload it comes from 0xD000 through the
// source's Harnix object.
CPavrikBlockDataStructure::CPavrikBlockDataStructure(CConfigurationSetting* configuration)
    : CPackedBlockDataStructure(configuration,
                                {"CPavrikBlockDataStructure", kTypePavrik, false, 0xD000, true}) {}

// Reads the record least significant byte first; on upload it comes from 0x14000 through the
// source's own ReadData.
CTervinBlockDataStructure::CTervinBlockDataStructure(CConfigurationSetting* configuration)
    : CPackedBlockDataStructure(configuration,
                                {"CTervinBlockDataStructure", kTypeTervin, true, 0x14000, false}) {}

// Accepts any calibration type and has no upload address, so the record is taken from the entity
// in both directions.
CWend20_38BlockDataStructure::CWend20_38BlockDataStructure(CConfigurationSetting* configuration)
    : CPackedBlockDataStructure(configuration,
                                {"CWend20_38BlockDataStructure", 0, false, 0, false}) {}

}  // namespace transfer
