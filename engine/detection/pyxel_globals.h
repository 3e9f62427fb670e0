// What the classes of module detection share: byte arrays and hexadecimal text, loading an XML
// text into a DOM document, the adapter test of a device configuration and the phase-class
// names. Nothing here talks to a module.
//
// Contract
// - A byte array is a VARIANT of type VT_ARRAY|VT_UI1 over a one-dimensional array with lower
//   bound 0. BytesToByteArray clears what the VARIANT held before.
// - HexTextToByteArray: an odd length answers 0 and leaves the VARIANT alone; otherwise each
//   pair of characters is read as strtol reads base 16 (blanks and a sign taken, a pair that
//   does not begin with a digit is 0) and its low 8 bits become one byte; "" gives an empty
//   array and 0.
// - BytesToHexText: bytes that begin with "0x" are already text and are copied up to their
//   first zero byte (never past `count`); other bytes become two upper-case digits each.
// - LoadXmlString raises (a new chain, IQzScryden) E_FAIL "Unable to create XMLDom instance"
//   or E_INVALIDARG "Failed to load the input XML string into a DOM.".
// - IsTeskIIAdapter: whether the adapter element of the device's configuration (root, first
//   child, first child, first child) is named exactly "Tesk_II"; a null device or a missing
//   node raises E_POINTER, a configuration that does not load E_FAIL "Failed to load the WNX
//   DeviceConfiguration XML!" (IQzDeviceInfo).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/automation.h"
#include "com/ptr.h"
#include "metadata/metadata.h"
#include "xml/dom.h"

struct IQzWnxDevice;

namespace detection {

bool BytesToByteArray(const uint8_t* bytes, uint32_t count, VARIANT* array);
int32_t HexTextToByteArray(std::string_view text, VARIANT* array);
bool BytesToHexText(const uint8_t* bytes, uint32_t count, std::string& text);
// The number of bytes converted; 0 (text untouched) when the array cannot be read.
int32_t ByteArrayToHexText(const VARIANT& array, std::string& text);
// The bytes of a byte array (also one passed by reference); none when it is no byte array.
std::vector<uint8_t> ByteArrayToBytes(const VARIANT& array);
// The text with the five XML special characters written as entities.
std::string XmlEscaped(std::string_view text);

com::Ptr<IXMLDOMDocument> LoadXmlString(std::string_view xml);
bool IsTeskIIAdapter(IQzWnxDevice* device);

// "ZIVRA", "DORSK", "SOLLAM", "NULL"; "WEND45" for every other value.
std::string PhaseClassToName(int32_t phaseClass);

// Whether two ASCII texts are equal ignoring case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The text of a node (ANSI); empty for a null node.
std::string nodeText(IXMLDOMNode* node);
// The elements of a document or element with the tag name, anywhere below it.
com::Ptr<IXMLDOMNodeList> elementsByTagName(IXMLDOMDocument* document, std::string_view name);
int32_t lengthOf(IXMLDOMNodeList* list);
com::Ptr<IXMLDOMNode> itemOf(IXMLDOMNodeList* list, int32_t index);
// An attribute's text; E_POINTER when the node has no such attribute.
std::string attributeText(IXMLDOMNode* node, std::string_view name);

}  // namespace detection
