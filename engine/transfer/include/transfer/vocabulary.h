// The fixed texts the transfer service and its engines compare with, look up or send: image
// configuration elements, configuration-item names, device-configuration element names, the
// detection request and header field names. Every part of the service that uses one of these
// texts takes the constant here; comparisons are exact unless the user says otherwise.
//
// Wide texts (what the service hands to other components as BSTRs, or compares with their
// BSTRs) are std::u16string_view; narrow texts (item names built into longer names) are
// std::string_view. All are compile-time constants: nothing is built at load or written later.
//
// Product identifiers: only the roles some step needs are named. "ZKQ" is the one module whose
// product identifier a step compares as a constant. The three products whose block layout uses
// two-byte width fields and the two whose data plate may lack its serial-number item are
// settings of the installation (YORL.INI in the install root's Windows directory, section
// [PRODUCTS], keys WideBlockDataFields and SerialNumberOptional: identifiers separated by
// commas or blanks, empty by default), asked through the functions at the end.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace transfer::vocabulary {

// Calibration image and data server levels, the module-detection request.
inline constexpr std::u16string_view wend45Level = u"<Wend_Level>Wend45</Wend_Level>";
inline constexpr std::u16string_view wend2Level = u"<Wend_Level>Wend2</Wend_Level>";
inline constexpr std::u16string_view wend38Level = u"<Wend_Level>Wend38</Wend_Level>";
inline constexpr std::u16string_view detectDeviceAddress =
    u"<Scryden> <Type>DeviceAddress</Type> </Scryden>";

// The device configuration (device control's open XML): its data-link element, the names of
// the links, and the instruction protocol with its values.
inline constexpr std::u16string_view protocol = u"protocol";
inline constexpr std::u16string_view J1708 = u"J1708";
inline constexpr std::u16string_view J1939 = u"J1939";
inline constexpr std::u16string_view InstructionProtocol = u"InstructionProtocol";
inline constexpr std::u16string_view BRASTLE_MFPJ1708_16 = u"BRASTLE_MFPJ1708_16";
inline constexpr std::u16string_view BRASTLE_MFPJ1708_16_NOCRC = u"BRASTLE_MFPJ1708_16_NOCRC";
inline constexpr std::u16string_view BRASTLE_MFPJ1708_32 = u"BRASTLE_MFPJ1708_32";
inline constexpr std::u16string_view BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL =
    u"BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL";
inline constexpr std::u16string_view BRASTLE_MFPJ1939 = u"BRASTLE_MFPJ1939";
inline constexpr std::u16string_view SOLLAM = u"SOLLAM";

// The audit trail's entry of a download.
inline constexpr std::u16string_view calibrationDownload = u"Calibration Download";

// Configuration items of the calibration data servers.
inline constexpr std::string_view interfaceLevelItem = "CalHeaders.InterfaceLevel";
inline constexpr std::string_view interfaceLevelItemOld = "CalHeaders.interface_level";
inline constexpr std::string_view mandatorySaveAndRestore = "mandatory_save_and_restore";
inline constexpr std::string_view blockDataItem = "ConfigFile.BLOKDATA";
inline constexpr std::string_view blockDataStructureItem = "ConfigFile.Block_Data_Structure";
inline constexpr std::string_view runLocationItem = "ConfigFile.RUN_LOC";
inline constexpr std::string_view runLocationItemLong = "ConfigFile.Run_Location";
inline constexpr std::string_view ecmChecksumItem = "ConfigFile.ECM_XSUM";
inline constexpr std::string_view ecmRamItem = "ConfigFile.ECM_RAM";
inline constexpr std::string_view e2StartItem = "ConfigFile.E2_START";
// The configuration a Sollam upload gives its new image: the Wend2 level between runs of
// blanks (41 after the opening tag, 39 before the closing one), as the image has always been
// told.
inline constexpr std::string_view sollamUploadImageConfiguration =
    "<Configuration>                                         <Wend_Level>Wend2</Wend_Level>"
    "                                       </Configuration>";

// The operations and the run-location value of a Wend 4.5 module on its data server.
inline constexpr std::string_view requestChangeLock =
    "ConfigFile.ECM_Application.Operations.requestChangeLock";
inline constexpr std::string_view setRunLocation = "ConfigFile.ECM_Base.Operations.setRunLocation";
inline constexpr std::string_view runLocationValue = "ConfigFile._Run_Location";
inline constexpr std::string_view setSuperUser =
    "ConfigFile.ECM_Multi_Level_Security.Operations.setSuperUser";
inline constexpr std::string_view saveChanges = "ConfigFile.ECM_Application.Operations.saveChanges";
inline constexpr std::string_view releaseChangeLock =
    "ConfigFile.ECM_Application.Operations.releaseChangeLock";
inline constexpr std::u16string_view bootRunLocation = u"BOOT";
// The job's items a secured session is opened with.
inline constexpr std::u16string_view sessionContextItem = u"SessionContextData";
inline constexpr std::u16string_view sessionConfigurationItem = u"VornSessionConfiguration";

// The Wend 3.8 compatibility header: element name and the configuration item it is read from
// (empty: the element is made, not read).
using HeaderField = std::pair<std::string_view, std::string_view>;
inline constexpr std::array<HeaderField, 15> wend38HeaderFields{{
    {"calibration_version", "Calibration_Version_Number"},
    {"module_name", "ECM_Identifier"},
    {"product_id", "Product_ID"},
    {"module_part_number", "ECM_Part_Number"},
    {"market_id", "Market_ID"},
    {"interface_level", "Interface_Level"},
    {"creation_date", ""},
    {"start_boot_loader_version", "Start_Boot_Loader_Version"},
    {"end_boot_loader_version", "End_Boot_Loader_Version"},
    {"engine_id", "Engine_ID"},
    {"fuel_system_id", "Fuel_System_ID"},
    {"byte_order", "Byte_Order"},
    {"address_length", "Address_Length"},
    {"mfp_datalink", "MFP_Data_Link"},
    {"file_descriptor", ""},
}};
inline constexpr std::string_view fileDescriptor = "fileDescriptor";

// The Wend 4.5 compatibility header: element name and item.
inline constexpr std::array<HeaderField, 14> wend45HeaderFields{{
    {"calibration_version", "_Calibration_Version"},
    {"module_name", "_ECM_Name"},
    {"first_prod_cfg_file_version", "first_prod_cfg_file_version"},
    {"product_id", "_Product_ID"},
    {"module_part_number", "_ECM_Part_Number"},
    {"interface_level", "_Interface_Level"},
    {"creation_date", "_Calibration_Date_Stamp"},
    {"start_boot_loader_version", "_Start_Boot_Loader_Version"},
    {"end_boot_loader_version", "_End_Boot_Loader_Version"},
    {"byte_order", "_Byte_Order"},
    {"index_table_address", "_Index_Table_Address"},
    {"file_descriptor", "file_descriptor"},
    {"harness_key_mask", "Multi_Module_Support.Parameters._Harness_Key_Mask"},
    {"harness_key_compatibility_list",
     "Multi_Module_Support.Parameters._Harness_Key_Compatibility_List"},
}};
inline constexpr std::string_view firstProductionVersion = "0.0.0.0";
inline constexpr std::string_view bigEndianWord = "BIG_ENDIAN";
inline constexpr std::string_view littleEndianWord = "LITTLE_ENDIAN";
inline constexpr std::string_view BigEndian = "BigEndian";
inline constexpr std::string_view LittleEndian = "LittleEndian";

// The one product identifier compared as a constant (exactly, case included).
inline constexpr std::string_view productZKQ = "ZKQ";

// Where the product roles are configured.
inline constexpr std::string_view settingsFile = "YORL.INI";
inline constexpr std::string_view productsSection = "PRODUCTS";
inline constexpr std::string_view wideBlockDataFieldsKey = "WideBlockDataFields";
inline constexpr std::string_view serialNumberOptionalKey = "SerialNumberOptional";

}  // namespace transfer::vocabulary

namespace transfer {

// Whether the product's block layout uses two-byte width fields.
bool usesWideBlockDataFields(std::string_view productId);
// Whether the product's data plate may lack its serial-number item.
bool serialNumberIsOptional(std::string_view productId);

}  // namespace transfer
