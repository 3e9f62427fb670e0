// The words of the configuration files: element and attribute names of format 4.5, the
// section and header names of format 3.8, names of tree nodes and of dictionary keys, data
// type, status and value words. Every part of the component that reads, names or compares
// one of these texts uses the constant here; comparisons are exact and case-sensitive.
//
// Identifiers are the texts themselves where the text is one; the few others say what they
// stand for. `_element` and `WendRelatedAxis` are wide texts, as their users keep them; the
// rest are narrow (ANSI) texts that convert to BSTR.
#pragma once

#include <string_view>

namespace config::vocabulary {

// Format recognition and the parsers the format 4.5 reader creates.
inline constexpr std::string_view xmlDeclaration = "?xml";
inline constexpr std::string_view saxReaderProgId = "Msxml2.SAXXMLReader";
inline constexpr std::string_view domDocumentProgId = "Msxml2.DOMDocument";

// Tree node names.
inline constexpr std::string_view ConfigFile = "ConfigFile";
inline constexpr std::string_view ConfigHeaders = "ConfigHeaders";
inline constexpr std::string_view ConfigGroups = "ConfigGroups";
inline constexpr std::string_view Parameters = "Parameters";
inline constexpr std::string_view Operations = "Operations";
inline constexpr std::string_view Inputs = "Inputs";
inline constexpr std::string_view Outputs = "Outputs";
// The group that product data structures are attached under, and the item standing in for a
// structure field that the tree does not hold.
inline constexpr std::string_view DataStructures = "DataStructures";
inline constexpr std::string_view Unknown = "Unknown";

// Configuration-table paths, where the product data structures are attached.
inline constexpr std::string_view faultDataTablePath = "ConfigFile.Fault_Data_Table";
inline constexpr std::string_view dataPlatePath = "ConfigFile.DAT_PLAT";
inline constexpr std::string_view auditTrailPath = "ConfigFile.AUD_TRL";
inline constexpr std::string_view blockDataPath = "ConfigFile.BLOKDATA";
// A data structure's bit mapping when it has none, and the schema-instance prefix its
// definitions may carry.
inline constexpr std::string_view noBitMapping = "NULL";
inline constexpr std::string_view xsiPrefix = "xsi:";

// Keys of a configuration item's dictionary.
inline constexpr std::u16string_view elementKey = u"_element";
inline constexpr std::u16string_view WendRelatedAxis = u"WendRelatedAxis";
inline constexpr std::string_view related_x_axis_id = "related_x_axis_id";
inline constexpr std::string_view related_y_axis_id = "related_y_axis_id";
inline constexpr std::string_view bitMask = "bitMask";
inline constexpr std::string_view sizeMode = "sizeMode";
inline constexpr std::string_view addressMode = "addressMode";
inline constexpr std::string_view offsetMode = "offsetMode";

// Values of the three addressing modes above.
inline constexpr std::string_view absolute = "absolute";
inline constexpr std::string_view valueRelative = "valueRelative";
inline constexpr std::string_view addressRelative = "addressRelative";
inline constexpr std::string_view lengthRelative = "lengthRelative";

// The format 2.0 record whose type N becomes B.
inline constexpr std::string_view ROM_DATE = "ROM_DATE";

// Format 3.8 sections.
inline constexpr std::string_view headerRecordsSection = "[Header Records]";
inline constexpr std::string_view dataRecordsSection = "[Data Records]";

// Format 3.8 header names (InterfaceLevel is also the one header record of format 2.0).
inline constexpr std::string_view CalibrationVersion = "CalibrationVersion";
inline constexpr std::string_view ModuleID = "ModuleID";
inline constexpr std::string_view ProductID = "ProductID";
inline constexpr std::string_view ModulePN = "ModulePN";
inline constexpr std::string_view MarketID = "MarketID";
inline constexpr std::string_view InterfaceLevel = "InterfaceLevel";
inline constexpr std::string_view CreationDate = "CreationDate";
inline constexpr std::string_view StartBootLoaderVersion = "StartBootLoaderVersion";
inline constexpr std::string_view EndBootLoaderVersion = "EndBootLoaderVersion";
inline constexpr std::string_view EngineID = "EngineID";
inline constexpr std::string_view FuelSystemID = "FuelSystemID";
inline constexpr std::string_view ByteOrder = "ByteOrder";
inline constexpr std::string_view AddressLength = "AddressLength";
inline constexpr std::string_view MfpDataLink = "MfpDataLink";
inline constexpr std::string_view FileDescriptor = "FileDescriptor";

// Format 4.5 data-type names (the data_type attribute; their codes: DataTypeCode).
inline constexpr std::string_view Array = "Array";
inline constexpr std::string_view Bit = "Bit";
inline constexpr std::string_view Block = "Block";
inline constexpr std::string_view Code = "Code";
inline constexpr std::string_view Contiguous_Structure = "Contiguous_Structure";
inline constexpr std::string_view Date_Time_Stamp = "Date_Time_Stamp";
inline constexpr std::string_view Dynamic = "Dynamic";
inline constexpr std::string_view Enumeration = "Enumeration";
inline constexpr std::string_view Fixed_Point = "Fixed_Point";
inline constexpr std::string_view Floating_Point = "Floating_Point";
inline constexpr std::string_view Index_Table = "Index_Table";
inline constexpr std::string_view Integer = "Integer";
inline constexpr std::string_view String = "String";
inline constexpr std::string_view Structure = "Structure";
inline constexpr std::string_view Table = "Table";
inline constexpr std::string_view X_Axis = "X_Axis";
inline constexpr std::string_view Y_Axis = "Y_Axis";
inline constexpr std::string_view Z_Axis = "Z_Axis";

// Format 4.5 release-status values.
inline constexpr std::string_view dPhase = "D-Phase";
inline constexpr std::string_view lPhase = "L-Phase";
inline constexpr std::string_view Obsolete = "Obsolete";
inline constexpr std::string_view preDPhase = "Pre-D-Phase";
inline constexpr std::string_view publicData = "Public-Data";
inline constexpr std::string_view Unapproved = "Unapproved";

// Value words. A format 4.5 boolean is true only when it is exactly "true"; a sign of exactly
// "U" marks an unsigned item (any other value: signed); "hex" and "decimal" are display-format
// words.
inline constexpr std::string_view trueWord = "true";
inline constexpr std::string_view falseWord = "false";
inline constexpr std::string_view U = "U";
inline constexpr std::string_view hex = "hex";
inline constexpr std::string_view decimal = "decimal";

// Format 4.5 element names.
inline constexpr std::string_view tool_interface_spec = "tool_interface_spec";
inline constexpr std::string_view compatibility_header = "compatibility_header";
inline constexpr std::string_view parameter = "parameter";
inline constexpr std::string_view operation = "operation";
inline constexpr std::string_view group = "group";
inline constexpr std::string_view data_type = "data_type";
inline constexpr std::string_view element_type = "element_type";
inline constexpr std::string_view x_element_type = "x_element_type";
inline constexpr std::string_view y_element_type = "y_element_type";
inline constexpr std::string_view z_element_type = "z_element_type";
inline constexpr std::string_view value = "value";

// Format 4.5 attribute names (related_x_axis_id and related_y_axis_id, above, are attributes
// too).
inline constexpr std::string_view accessible_by_id = "accessible_by_id";
inline constexpr std::string_view audit_trail_code = "audit_trail_code";
inline constexpr std::string_view bit_number = "bit_number";
inline constexpr std::string_view byte_order = "byte_order";
inline constexpr std::string_view calibration_version = "calibration_version";
inline constexpr std::string_view contiguous_field = "contiguous_field";
inline constexpr std::string_view controls_parm_ids = "controls_parm_ids";
inline constexpr std::string_view crc = "crc";
inline constexpr std::string_view creation_date = "creation_date";
inline constexpr std::string_view data_length = "data_length";
inline constexpr std::string_view description = "description";
inline constexpr std::string_view display_format = "display_format";
inline constexpr std::string_view display_resolution = "display_resolution";
inline constexpr std::string_view element_count = "element_count";
inline constexpr std::string_view end_boot_loader_version = "end_boot_loader_version";
inline constexpr std::string_view engr_max = "engr_max";
inline constexpr std::string_view engr_min = "engr_min";
inline constexpr std::string_view engr_units = "engr_units";
inline constexpr std::string_view extension_of_tis_id = "extension_of_tis_id";
inline constexpr std::string_view feature_active_parm_id = "feature_active_parm_id";
inline constexpr std::string_view field_parm_ids = "field_parm_ids";
inline constexpr std::string_view file_descriptor = "file_descriptor";
inline constexpr std::string_view first_prod_cfg_file_version = "first_prod_cfg_file_version";
inline constexpr std::string_view group_ids = "group_ids";
inline constexpr std::string_view id = "id";
inline constexpr std::string_view input_arg_ids = "input_arg_ids";
inline constexpr std::string_view interface_level = "interface_level";
inline constexpr std::string_view inverse_scalar = "inverse_scalar";
inline constexpr std::string_view itn = "itn";
inline constexpr std::string_view legacy_style = "legacy_style";
inline constexpr std::string_view mandatory_save_and_restore = "mandatory_save_and_restore";
inline constexpr std::string_view max_length = "max_length";
inline constexpr std::string_view max_num_elements = "max_num_elements";
inline constexpr std::string_view min_resolution = "min_resolution";
inline constexpr std::string_view module_name = "module_name";
inline constexpr std::string_view module_part_number = "module_part_number";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view ntn = "ntn";
inline constexpr std::string_view num_elements = "num_elements";
inline constexpr std::string_view numeric_value = "numeric_value";
inline constexpr std::string_view offline_accessible = "offline_accessible";
inline constexpr std::string_view offset = "offset";
inline constexpr std::string_view output_arg_ids = "output_arg_ids";
inline constexpr std::string_view primary_tis_id = "primary_tis_id";
inline constexpr std::string_view prod_accessible = "prod_accessible";
inline constexpr std::string_view product_id = "product_id";
inline constexpr std::string_view related_block_name = "related_block_name";
inline constexpr std::string_view release_status = "release_status";
inline constexpr std::string_view response_codes = "response_codes";
inline constexpr std::string_view scalar_multiplier = "scalar_multiplier";
inline constexpr std::string_view scalar_offset = "scalar_offset";
inline constexpr std::string_view security_domains = "security_domains";
inline constexpr std::string_view sign = "sign";
inline constexpr std::string_view start_boot_loader_version = "start_boot_loader_version";
inline constexpr std::string_view starting_address = "starting_address";
inline constexpr std::string_view subfile = "subfile";
inline constexpr std::string_view symbol_for_value_0 = "symbol_for_value_0";
inline constexpr std::string_view symbol_for_value_1 = "symbol_for_value_1";
inline constexpr std::string_view symbolic_value = "symbolic_value";
inline constexpr std::string_view type = "type";
inline constexpr std::string_view uses_operation_ids = "uses_operation_ids";
inline constexpr std::string_view uses_parm_ids = "uses_parm_ids";
inline constexpr std::string_view user_selectable_parm_id = "user_selectable_parm_id";
inline constexpr std::string_view value_relative_length = "value_relative_length";
inline constexpr std::string_view value_relative_num_elements = "value_relative_num_elements";
inline constexpr std::string_view version = "version";

// Whether a wide text (as the XML parser hands names and values out) is exactly the word.
inline constexpr bool matches(std::u16string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (text[i] != char16_t(static_cast<unsigned char>(word[i]))) return false;
    return true;
}
// The same for a UTF-8 text (as the format 4.5 reader takes names and values); the words are
// ASCII, so both forms agree.
inline constexpr bool matches(std::string_view utf8Text, std::string_view word) {
    return utf8Text == word;
}
// A format 4.5 boolean: true only when it is exactly "true" ("True" is false).
inline constexpr bool isTrue(std::u16string_view value) {
    return matches(value, trueWord);
}
inline constexpr bool isTrue(std::string_view utf8Value) {
    return matches(utf8Value, trueWord);
}
// A format 4.5 sign: unsigned only when it is exactly "U" ("u" marks a signed item).
inline constexpr bool isUnsigned(std::u16string_view sign) {
    return matches(sign, U);
}
inline constexpr bool isUnsigned(std::string_view utf8Sign) {
    return matches(utf8Sign, U);
}

}  // namespace config::vocabulary
