// CWend38DataplateProcess; see transfer/dataplate_process.h.
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "entity_values.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "transfer/calibration.h"
#include "transfer/configuration_setting.h"
#include "transfer/dataplate_process.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Prefix that wend38PlateEntity puts before a row's name, so the row "ECMPartNumber" is looked up
// as "DataStructures.DataplateStructure.ECMPartNumber". The final dot belongs to it, since nothing
// is added between the two parts.
constexpr std::u16string_view kImagePlate = u"DataStructures.DataplateStructure.";
constexpr std::u16string_view kHardwareFile = u"DataplateProcess";

bool wend38PlateGoesOn(int32_t response) {
    // Nobody answering counts as OK.
    return response == MSGRT_OK || response == MSGRT_UNSPECIFIED;
}

// The image's data-plate entity `name`, read afresh from the image on each use.
com::Ptr<IQzCalEntity> wend38PlateEntity(IQzAmbrel* source, const std::u16string& name) {
    if (!source) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    com::Ptr<IQzCalEntity> entity;
    // The lookup has two ways to fail: a failing result is raised by the check, while a success
    // that yields no entity is caught by the null test below.
    com::check(source->GetEntityByName(nullptr, com::Bstr(std::u16string(kImagePlate) + name),
                                       entity.put()),
               source, iidOf<IQzAmbrel>());
    // An entity without the addressable interface ends in the same error as a missing one, because
    // the cache mode below can be set only through that interface. Callers may therefore rely on a
    // non-null result.
    auto addressable = entity ? entity.as<IQzCalAddressableEntity>() : nullptr;
    if (!addressable) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
    com::check(addressable->put_CacheMode(dataVolatile), addressable.get(),
               iidOf<IQzCalAddressableEntity>());
    return entity;
}

}  // namespace

// The calibration may be null: updateHardwareRow tests it before asking for the run location. The
// metadata object is created once here and serves the product lookup of each hardware row.
CWend38DataplateProcess::CWend38DataplateProcess(CConfigurationSetting* configuration,
                                                 CCalibration* calibration)
    : CDataplateProcess(configuration), calibration_(calibration) {
    kernel::guardRoutine("CWend38DataplateProcess::CWend38DataplateProcess",
                         [&] { metadata_ = com::create<IQzMetaData>("Halvard.Metadata"); });
}

// Walks the data-plate rows and writes each into the source image, either from the row's own value
// or from the number read out of the module. The destination is not tested here, because only
// hardware rows use it; ReadFromHWDataPlate raises on a null one.
HRESULT CWend38DataplateProcess::PreProcess(com::Ptr<IQzAmbrel>& source,
                                            com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CWend38DataplateProcess::PreProcess", [&] {
        if (cancelled()) return S_OK;
        SendProgressMsg(messageFactory(), MSG_PROG_START_DP_PREPROCESS, group(), MSG_ORIG_YORL,
                        u"Processing the Data Plate updates...", MSGPROG_MINOR, nullptr);
        // Has to come before the loop, which walks parameters().
        LoadDataPlateParameters(true);
        if (!source) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        com::check(source->put_DefaultCacheMode(writeThru), source.get(), iidOf<IQzAmbrel>());
        logProgramming("YORL Updating data plate", "DataplateProcess", __LINE__);
        for (const Row& row : parameters()) {
            // Cancellation is looked at between rows only: a row that has begun is finished, and
            // rows written before the cancel are not undone.
            if (cancelled()) break;
            // The two module numbers come from the hardware only when the row gives none.
            // "ECMSerialNumber" with an empty value or exactly "0" is read from the module, while
            // "12345", or even "00", is written to the image as it stands.
            const bool hardware =
                (row.name == u"ECMSerialNumber" || row.name == u"ECMPartNumber") &&
                (row.value.empty() || row.value == u"0");
            if (hardware)
                updateHardwareRow(row, source.get(), destination.get());
            else
                updateRow(row, source.get());
        }
        SendProgressMsg(messageFactory(), MSG_PROG_END_DP_PREPROCESS, group(), MSG_ORIG_YORL,
                        u"Successfully completed Data Plate updates.", MSGPROG_MINOR, nullptr);
        return S_OK;
    });
}

// Writes the row's text to its entity in the form the entity's type asks for. An error raised here
// leaves the loop in PreProcess, so the rows after it are not written.
void CWend38DataplateProcess::updateRow(const Row& row, IQzAmbrel* source) {
    auto entity = wend38PlateEntity(source, row.name);
    tagQzSymbolicType type{};
    com::check(entity->get_EntityType(&type), entity.get(), iidOf<IQzCalEntity>());
    // Data and code blocks take the text through the addressable interface as raw data. Other
    // types go on to the value interface below, which takes it as a scaled value.
    if (type == tagQzSymbolicType::SymDataBlock || type == tagQzSymbolicType::SymCodeBlock) {
        auto addressable = entity.as<IQzCalAddressableEntity>();
        com::check(addressable->put_RawData(com::Variant(std::u16string_view(row.value)).get()),
                   addressable.get(), iidOf<IQzCalAddressableEntity>());
        return;
    }
    auto value = entity.as<IQzCalValueEntity>();
    if (!value) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
    com::check(value->put_ScaledValue(com::Bstr(row.value)), value.get(),
               iidOf<IQzCalValueEntity>());
}

// Fills a row from the module in three steps: the product's metadata tells where the number is
// kept, ReadFromHWDataPlate fetches it, and the result goes into the image entity. A number that
// cannot be had leaves the image entity unwritten.
void CWend38DataplateProcess::updateHardwareRow(const Row& row, IQzAmbrel* source,
                                                IQzAmbrel* destination) {
    if (!configuration()) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    com::Ptr<IQzProductInfo> product;
    com::check(metadata_->GetProductInfo(configuration()->GetProductID().get(), product.put()),
               metadata_.get(), iidOf<IQzMetaData>());
    QzWendLevelEnum level{};
    com::check(product->get_WendLevel(&level), product.get(), iidOf<IQzProductInfo>());
    const bool serial = row.name == u"ECMSerialNumber";
    std::u16string moduleName;
    // The chosen name does more than find the entity. ReadFromHWDataPlate uses it to decide
    // whether a missing entity is tolerated and which failure text applies, and the decimal
    // conversion below depends on it too. A new level therefore needs its names considered in
    // those places as well.
    if (level == WEND38)
        moduleName = serial ? u"ConfigFile.ECM_Serial_Number" : u"ConfigFile.ECM_Part_Number";
    else if (level == WEND20 || level == PREWEND)
        moduleName = serial ? u"ConfigFile.ECM_SN" : u"ConfigFile.ECM_PN";
    else
        kernel::raiseError(E_FAIL, IID_IQzYorl, "This product is not supported by YORL currently");
    // Stays unknown when there is no calibration to ask. Just the boot loader value selects the
    // boot group below, so an unknown location is treated like a running application.
    int32_t runLocation = kRunLocationUnknown;
    if (calibration_) calibration_->GetRunLocation(&runLocation);
    com::Bstr group;
    com::check(runLocation == kRunLocationBootLoader ? product->get_BootGroup(group.out())
                                                     : product->get_ApplicationGroup(group.out()),
               product.get(), iidOf<IQzProductInfo>());
    // Filled by GetParameterInfo for the chosen group: where the number lies, how long it is, and
    // whether the location is an address or a name-table entry.
    int32_t location = 0, offset = 0, length = 0;
    QzParameterDiscriminatorEnum discriminator{};
    com::check(product->GetParameterInfo(
                   group.get(), com::Bstr(serial ? "ModuleSerialNumber" : "ModulePartNumber"),
                   &location, &offset, &length, &discriminator),
               product.get(), iidOf<IQzProductInfo>());
    // A number the module keeps at no name-table entry is left as the image has it.
    if (discriminator == PARAMETERDISCRIMINATOR_NTN && location == -1) return;
    // The location is meaningful only together with this mode: the same integer is an address in
    // one case and a name-table number in the other. Discriminators other than the address one are
    // read by name table.
    const tagQzAddressingMode mode =
        discriminator == PARAMETERDISCRIMINATOR_ADDRESS ? address : nameTableName;
    // Fetched before the read, so an image without this entity raises before the module is asked
    // for the number.
    auto entity = wend38PlateEntity(source, row.name);
    com::Variant data;
    // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE is a success code that
    // here means nothing was read. A failed read the operator chose to pass over ends here as
    // well, and the row is left alone.
    if (ReadFromHWDataPlate(moduleName, location, offset, length, destination, data.out(), mode) !=
        S_OK)
        return;
    // Only this name with this length is turned into a number. Eight characters "04921776" are
    // stored as 4921776.0, so leading zeros do not survive.
    if (moduleName == u"ConfigFile.ECM_PN" && length == 8) {
        // The module keeps this part number as eight decimal digits.
        std::vector<uint8_t> bytes;
        com::variantToBytes(data.get(), bytes);
        auto value = entity.as<IQzCalValueEntity>();
        if (!value) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
        com::check(
            value->put_ScaledFloat(double(LeadingDecimal(std::string(bytes.begin(), bytes.end())))),
            value.get(), iidOf<IQzCalValueEntity>());
        return;
    }
    // Other numbers go into the image as the bytes the module returned, without conversion.
    auto addressable = entity.as<IQzCalAddressableEntity>();
    com::check(addressable->put_RawData(data.get()), addressable.get(),
               iidOf<IQzCalAddressableEntity>());
}

// Reads one number from the module and reports the outcome in three ways: S_OK with the data,
// S_FALSE when the entity is missing, or the failing code of the read. The last two are returned
// only if the operator lets the run go on; otherwise an error is raised.
HRESULT CWend38DataplateProcess::ReadFromHWDataPlate(const std::u16string& entityName,
                                                     int32_t location, int32_t offset,
                                                     int32_t length, IQzAmbrel* destination,
                                                     VARIANT* data, tagQzAddressingMode mode) {
    return kernel::guardRoutine("CWend38DataplateProcess::ReadFromHWDataPlate", [&] {
        if (!configuration() || !destination || !data)
            kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        const std::u16string productId = configuration()->GetProductID().str();
        auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
        com::check(parameters->AddParameter(com::Bstr("paraInfo"),
                                            com::Variant(std::u16string_view(entityName)).get()));
        const std::u16string question = u"Could not update the dataplate " + entityName;
        // An unsupported product is reported for information only and then raised: unlike the
        // failures below, the operator gets no choice to continue.
        if (!configuration()->IsProductSupported(productId)) {
            SendDiagnosticMsg(messageFactory(), MSG_DIAG_DP_PROCESS_ERROR, group(), MSG_ORIG_YORL,
                              MSGREQ_INFORMATION, question, u"ReadFromHWDataPlate(...)",
                              MSGSEV_ERROR, parameters.get(), kHardwareFile, __LINE__);
            kernel::raiseError(E_FAIL, IID_IQzYorl, "This product is not supported by YORL");
        }
        std::u16string failure;
        HRESULT hr = S_OK;
        com::Ptr<IQzCalEntity> entity;
        // Needs both a success code and an entity, since a lookup may succeed and still yield
        // none.
        const bool found =
            SUCCEEDED(destination->GetEntityByName(nullptr, com::Bstr(entityName), entity.put())) &&
            entity;
        // Drops the error object the failed lookup may have left on this thread, so that it is not
        // picked up as the description of a later error.
        if (!found) SetErrorInfo(0, nullptr);
        // For certain products the ECM_SN entity may be absent. The read is then tried all the
        // same, which works because it goes by location, offset and length and not through the
        // entity.
        const bool optional = entityName == u"ConfigFile.ECM_SN" &&
                              serialNumberIsOptional(com::Bstr(productId).ansi());
        if (!found && !optional) {
            failure = u"YORL failed to find " + entityName + u" entity.";
            // Nothing was read: the row keeps what the image has.
            hr = S_FALSE;
        } else {
            hr = destination->ReadData(mode, location, offset, length, int16_t(readTimeout()),
                                       int16_t(readRetries()), data);
            if (FAILED(hr)) {
                SetErrorInfo(0, nullptr);
                if (entityName == u"ConfigFile.ECM_Part_Number" ||
                    entityName == u"ConfigFile.ECM_PN") {
                    failure =
                        u"Failed to read the ECM_Part_Number while preprocessing the dataplate.";
                    // A failed part number read gives two messages: this warning of its own, then
                    // the OK/Cancel question below that other failures get too.
                    SendDiagnosticMsg(messageFactory(), MSG_DIAG_DP_FAILED_READ_ECM_PART_NUMBER,
                                      group(), MSG_ORIG_YORL, MSGREQ_INFORMATION, failure,
                                      u"DataPlate Processing", MSGSEV_WARNING, nullptr,
                                      kHardwareFile, __LINE__);
                } else {
                    failure = u"YORL failed to read " + entityName +
                              u" value from the hardware dataplate.";
                }
            }
        }
        // The failure text doubles as the flag: it is set on each path that went wrong, so an
        // empty one means the read succeeded.
        if (failure.empty()) return hr;
        const int32_t response =
            SendDiagnosticMsg(messageFactory(), MSG_DIAG_DP_PROCESS_ERROR, group(), MSG_ORIG_YORL,
                              MSGREQ_OKCANCEL, question + failure, u"ReadFromHWDataPlate(...)",
                              MSGSEV_ERROR, parameters.get(), kHardwareFile, __LINE__);
        // Raised only when the answer is neither OK nor unspecified. The text is passed as an
        // argument to "%s", so a percent sign in it is not taken as a format.
        if (!wend38PlateGoesOn(response))
            kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", com::Bstr(failure).ansi().c_str());
        return hr;
    });
}

}  // namespace transfer
