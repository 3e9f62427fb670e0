/*
 * Builds the XML configuration text of the simulated Wend 4.5 module. Small helpers each format
 * one kind of element, and wend45ConfigurationText joins them in order: tool interfaces,
 * operations, parameters, the caller's extra parameters and the compatibility header. The two
 * parameter helpers are public, so a caller can use them to prepare those extra parameters. The
 * checksum is stamped last because it covers the finished text; a later change to a line would
 * leave it out of date.
 */
#include <cstdio>
#include <string>

#include "ecmsim/wend45_files.h"
#include "util/text_checksum.h"

namespace ecmsim {
namespace {

std::string decimal(uint32_t value) {
    return std::to_string(value);
}

// Upper-case hexadecimal without prefix or padding: 26 gives "1A". The longest result, eight
// digits and the terminator, fits the buffer.
std::string hexItn(uint32_t itn) {
    char text[12];
    std::snprintf(text, sizeof text, "%X", itn);
    return text;
}

}  // namespace

// Describes an unsigned integer that is read by its identifier; the length is in bytes. The name
// goes in unescaped, so it must hold no quote or markup character.
std::string wend45IntegerParameter(const std::string& name, uint32_t id, uint32_t length) {
    return std::string("  <parameter name=\"") + name + "\"><id>" + decimal(id) +
           "</id><accessible_by_id>true</accessible_by_id>\n"
           "    <data_type type=\"Integer\"><data_length>" +
           decimal(length) + "</data_length><sign>U</sign></data_type></parameter>\n";
}

// Like the integer form, but the length becomes the text's max_length.
std::string wend45TextParameter(const std::string& name, uint32_t id, size_t length) {
    return std::string("  <parameter name=\"") + name + "\"><id>" + decimal(id) +
           "</id><accessible_by_id>true</accessible_by_id>\n"
           "    <data_type type=\"String\"><max_length>" +
           decimal(uint32_t(length)) + "</max_length></data_type></parameter>\n";
}

namespace {

// An operation answers its status byte.
std::string operation(const char* name, uint32_t id, uint32_t tis, const std::string& inputs = "") {
    std::string text =
        std::string("  <operation name=\"") + name + "\" id=\"" + decimal(id) + "\">";
    if (!inputs.empty()) text += "<input_arg_ids>" + inputs + "</input_arg_ids>";
    return text + "<output_arg_ids>" + decimal(kOperationStatusParameter) +
           "</output_arg_ids><primary_tis_id>" + decimal(tis) + "</primary_tis_id></operation>\n";
}

// A two-byte count its readers take as hexadecimal text.
std::string hexCountField(const char* name) {
    // The upper limit 65535 is the largest value two bytes hold, and the multiplier of 1 leaves
    // the stored number unscaled.
    return std::string("      <contiguous_field name=\"") + name +
           "\"><element_type type=\"Fixed_Point\"><data_length>2</data_length><sign>U</sign>"
           "<engr_units>HEX</engr_units><engr_min>0</engr_min><engr_max>65535</engr_max>"
           "<scalar_multiplier>1</scalar_multiplier></element_type></contiguous_field>\n";
}

// An array of 4-byte elements, one a block.
std::string array32Field(const char* name, size_t count) {
    // The count is fixed in the text, so a configuration describes structures with exactly that
    // many blocks; an array for three blocks takes 12 bytes.
    return std::string("      <contiguous_field name=\"") + name + "\"><num_elements>" +
           std::to_string(count) +
           "</num_elements><element_type type=\"Integer\"><data_length>4</data_length>"
           "<sign>U</sign></element_type></contiguous_field>\n";
}

// The format's checksum: every line, control characters left out, with the crc attribute
// still "0000"; stamped into that attribute as four upper-case hex digits.
std::string stampedWend45(std::string text) {
    uint16_t sum = 0;
    size_t start = 0;
    // With "<=" the empty piece after a final newline is visited too: "a\nb\n" gives "a", "b" and
    // "". The step past the end then stops the loop, also when the last line has no newline.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // The running sum goes back in as the start value for the next line, so the order of lines
        // matters to the result.
        sum = util::TextChecksum16(sum, line.c_str(), 0, 1);
        start = end + 1;
    }
    char digits[8];
    // Padding to four digits keeps the replacement as long as the placeholder: a sum of 0x1F is
    // written "001F".
    std::snprintf(digits, sizeof digits, "%04X", sum);
    const size_t at = text.find("crc=\"0000\"");
    // The offset 5 skips crc=" and lands on the first zero. The search finds the file element's
    // attribute first, as it precedes the body. Text without the placeholder is returned
    // unchanged.
    if (at != std::string::npos) text.replace(at + 5, 4, digits);
    return text;
}

}  // namespace

// The block count sizes all three arrays of the block data structure, so it must equal the number
// of blocks in the image that is read with this text. The extra parameters must be finished XML
// elements, as they are inserted untouched.
std::string wend45ConfigurationText(const Wend45Identity& identity, size_t blockCount,
                                    const std::string& moreParameters) {
    std::string body;
    // The ids 1, 2 and 3 of these interfaces are what the operations below give as their primary
    // interface; renumbering one means changing both places.
    body += "  <tool_interface_spec name=\"ECM_Application\" id=\"1\"><uses_operation_ids>" +
            decimal(kRequestChangeLock) + " " + decimal(kSaveChanges) + " " +
            decimal(kReleaseChangeLock) + "</uses_operation_ids></tool_interface_spec>\n";
    body += "  <tool_interface_spec name=\"ECM_Base\" id=\"2\"><uses_operation_ids>" +
            decimal(kSetRunLocation) + "</uses_operation_ids></tool_interface_spec>\n";
    body +=
        "  <tool_interface_spec name=\"ECM_Multi_Level_Security\" id=\"3\">"
        "<uses_operation_ids>" +
        decimal(kSetSuperUser) + "</uses_operation_ids></tool_interface_spec>\n";
    body += operation("requestChangeLock", kRequestChangeLock, 1);
    body += operation("saveChanges", kSaveChanges, 1);
    body += operation("releaseChangeLock", kReleaseChangeLock, 1);
    // The only operation here with an input: the run location parameter, whose values are listed
    // in the enumeration below.
    body += operation("setRunLocation", kSetRunLocation, 2, decimal(kRunLocationParameter));
    body += operation("setSuperUser", kSetSuperUser, 3);
    body += "  <parameter name=\"_Run_Location\"><id>" + decimal(kRunLocationParameter) +
            "</id><accessible_by_id>true</accessible_by_id>\n"
            "    <data_type type=\"Enumeration\"><data_length>1</data_length>\n"
            "      <value numeric_value=\"0\" symbolic_value=\"BOOT\"/>\n"
            "      <value numeric_value=\"1\" symbolic_value=\"APPLICATION\"/></data_type>"
            "</parameter>\n";
    // The product identifier is text: its readers take its value as well as its bytes.
    body += wend45TextParameter("_Product_ID", kProductIdParameter, identity.productId.size());
    body += wend45TextParameter("_Boot_Loader_Version", kBootLoaderVersionParameter,
                          identity.bootLoaderVersion.size());
    body += wend45IntegerParameter("_Operation_Status", kOperationStatusParameter, 1);
    body += wend45IntegerParameter("ModulePartNumber", kPartNumberParameter, 4);
    body += wend45IntegerParameter("ModuleSerialNumber", kSerialNumberParameter, 4);
    // The block data structure, found in an image through its index-table entry.
    body += "  <parameter name=\"_Block_Data_Structure\"><id>" +
            decimal(kBlockDataStructureParameter) + "</id><itn>" + hexItn(kBlockStructureItn) +
            "</itn>\n    <data_type type=\"Contiguous_Structure\">\n" +
            hexCountField("messageSize") + hexCountField("numBlocks") +
            array32Field("addressArray", blockCount) + array32Field("lengthArray", blockCount) +
            array32Field("contentLengthArray", blockCount) + "    </data_type></parameter>\n";
    body += moreParameters;
    // The byte order is fixed as MSB, in line with the most-significant-first numbers that
    // makeWend45 stores; a calibration file states its own order.
    body += "  <compatibility_header>\n    <product_id>" + identity.productId +
            "</product_id>\n    <module_part_number>" + decimal(identity.partNumber) +
            "</module_part_number>\n    <interface_level>45</interface_level>\n"
            "    <byte_order>MSB</byte_order>\n  </compatibility_header>";
    return stampedWend45(
        "<?xml version=\"1.0\"?>\n<file crc=\"0000\" version=\"4.5.0\" "
        "description=\"Simulated Wend 4.5 module\">\n" +
        body + "\n</file>\n");
}

}  // namespace ecmsim
