// The configuration texts of component detection (see detect_config_texts.h). Their layouts
// are what the detection and device-control components parse: every character counts.
#include "commlib/detect_config_texts.h"

#include <algorithm>
#include <cstdio>

namespace {

// Builds the XML configuration texts for data links, block mode, component detection and sessions.
// Data-link and block-mode texts take two formatting passes: the first joins opening, adapter line
// and closing into a layout, the second fills in the adapter line's own placeholders. The adapter
// type selects the line, and an unsupported type throws tvlDetectConfigError. A session text is a
// row of parameters with hexadecimal data, closed by the security-level text.
constexpr char kDataLinkOpen[] = "<wnxDeviceConfiguration><protocol><J1939>";
constexpr char kDataLinkClose[] =
    "</J1939></protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
    "<destinationAddress>0</destinationAddress></sourceDestinationAddress>"
    "</wnxDeviceConfiguration>";
// The %d survives the first pass because this line is then an argument of %s, not the format; the
// second pass replaces it. The other adapter lines work the same way.
constexpr char kTeskTwoLine[] =
    "<Tesk_II><Port_Number>%d</Port_Number><PC_BaudRate>115K Baud</PC_BaudRate></Tesk_II>";
constexpr char kRp1210aLine[] =
    "<RP1210a><Dll_Name>%s</Dll_Name><ServiceID>%d</ServiceID>"
    "<WnxTransportLevel>0</WnxTransportLevel></RP1210a>";
constexpr char kBlockModeLine[] =
    "<TeskIIBlockMode><Port_Number>%d</Port_Number></TeskIIBlockMode>";
// The closing part is split around the destination address, which varies in block mode but is a
// fixed 0 in data-link texts.
constexpr char kBlockModeBeforeAddress[] =
    "</J1939></protocol><sourceDestinationAddress><sourceAddress>F9</sourceAddress>"
    "<destinationAddress>";
constexpr char kBlockModeAfterAddress[] =
    "</destinationAddress></sourceDestinationAddress></wnxDeviceConfiguration>";
constexpr char kUnsupportedAdapter[] =
    "tvlLocalSystem::_setupDataLinkConfig: Support only provided for TESK 2 and RP1210A devices "
    "for WEND 4.5";

// The components take data-link texts of at most 462 characters (466 in block mode).
constexpr size_t kDataLinkTextRoom = 463;
constexpr size_t kBlockModeTextRoom = 467;
// Each session parameter's data is at most 12 characters.
constexpr size_t kSessionDataRoom = 13;

// Compared with the port's adapterType. Data-link texts accept 1, 8 and 11; block mode accepts 4
// as well.
constexpr int32_t kAdapterTeskTwo = 1;
constexpr int32_t kAdapterTeskTwoBlock = 4;
constexpr int32_t kAdapterTeskTwoUsb = 8;
constexpr int32_t kAdapterRp1210a = 11;

// printf into a buffer of `room` characters, the terminator included.
template <typename... Args>
std::string detectTextFormatted(size_t room, const char* format, Args... args) {
    std::string out(room, '\0');
    const int n = std::snprintf(out.data(), room, format, args...);
    // snprintf returns the length the whole text would have had, so it is limited to what was
    // stored: "ABC" with room 3 gives "AB". An error gives an empty text.
    out.resize(n < 0 ? 0 : std::min(size_t(n), room - 1));
    return out;
}

// Serves both data-link and block-mode requests, so for these adapters the module address does not
// enter the text and the destination stays 0.
std::string detectRp1210aText(const tvlDataLinkPortInfo& port) {
    const std::string library(port.rp1210Library);
    const std::string layout = detectTextFormatted(kDataLinkTextRoom, "%s\n%s\n%s", kDataLinkOpen,
                                                   kRp1210aLine, kDataLinkClose);
    return detectTextFormatted(kDataLinkTextRoom, layout.c_str(), library.c_str(),
                               int(port.deviceId));
}

// Nothing is escaped, so the arguments must not contain markup characters; the callers pass fixed
// names and hexadecimal digits.
void appendSessionParam(std::string& out, const char* comment, const char* id,
                        const std::string& data) {
    out += "<SessionParam><ParamComment>";
    out += comment;
    out += "</ParamComment><ParamID>";
    out += id;
    out += "</ParamID><ParamData>";
    out += data;
    out += "</ParamData></SessionParam>";
}

}  // namespace

std::string tvlDataLinkConfigText(const tvlDataLinkPortInfo& port) {
    if (port.adapterType == kAdapterRp1210a) return detectRp1210aText(port);
    // The block-mode type 4 is refused here; only tvlBlockModeConfigText() accepts it.
    if (port.adapterType != kAdapterTeskTwo && port.adapterType != kAdapterTeskTwoUsb)
        throw tvlDetectConfigError(kUnsupportedAdapter);
    const std::string layout = detectTextFormatted(kDataLinkTextRoom, "%s\n%s\n%s", kDataLinkOpen,
                                                   kTeskTwoLine, kDataLinkClose);
    // The stored port number is one lower than the number in the text: 0 is written as 1.
    return detectTextFormatted(kDataLinkTextRoom, layout.c_str(), int(port.portNumber) + 1);
}

std::string tvlBlockModeConfigText(const tvlDataLinkPortInfo& port, uint32_t moduleAddress) {
    if (port.adapterType == kAdapterRp1210a) return detectRp1210aText(port);
    if (port.adapterType != kAdapterTeskTwo && port.adapterType != kAdapterTeskTwoBlock &&
        port.adapterType != kAdapterTeskTwoUsb)
        throw tvlDetectConfigError(kUnsupportedAdapter);
    // The address goes in during the first pass, in hexadecimal without padding, so 11 becomes
    // "B". Its digits contain no percent sign and pass through the second pass unchanged.
    const std::string layout = detectTextFormatted(
        kBlockModeTextRoom, "%s\n%s\n%s%X%s", kDataLinkOpen, kBlockModeLine,
        kBlockModeBeforeAddress, unsigned(moduleAddress), kBlockModeAfterAddress);
    return detectTextFormatted(kBlockModeTextRoom, layout.c_str(), int(port.portNumber) + 1);
}

std::string tvlDetectConfigText() {
    // The leading space and the spaces between the tags belong to the text.
    return " <Scryden> <Type>All</Type> </Scryden>";
}

// Any non-zero level selects encryption level 1, so levels 1 and 2 give the same text.
std::string tvlVornSessionConfigText(uint16_t securityLevel) {
    return securityLevel != 0 ? "<VornSessionConfiguration><EncryptionLevel>1</EncryptionLevel>"
                                "</VornSessionConfiguration>"
                              : "<VornSessionConfiguration><EncryptionLevel>0</EncryptionLevel>"
                                "</VornSessionConfiguration>";
}

std::string tvlSessionConfigText(const _SessionInitStruct& session) {
    // Six bytes at two digits each make 12 characters, exactly the limit for a parameter's data.
    // The room of 3 per byte is two digits and the terminator.
    std::string password;
    for (size_t i = 0; i < 6; ++i)  // each byte unsigned: two digits, also above 0x7F
        password += detectTextFormatted(3, "%.2X", unsigned(uint8_t(session.password[i])));
    std::string out = "<SessionConfiguration><SessionContextData>";
    appendSessionParam(
        out, "_password_type", "01002228",
        detectTextFormatted(kSessionDataRoom, "%.2X", unsigned(session.passwordType)));
    appendSessionParam(out, "_password", "01002229", password);
    appendSessionParam(out, "_tool_family", "0100222A",
                       detectTextFormatted(kSessionDataRoom, "%.2X", unsigned(session.toolFamily)));
    // Four fixed zeros and eight digits fill the 12 characters exactly: 0x1A becomes
    // "00000000001A". A longer prefix would cut off the last digits.
    appendSessionParam(
        out, "_tool_instance", "0100222D",
        detectTextFormatted(kSessionDataRoom, "0000%.8X", unsigned(session.toolInstance)));
    // The parameters do not follow the order of their ids: 0100222D comes before 0100222C and
    // 0100222B. Keep the sequence, as the layout is fixed for the parsers.
    appendSessionParam(
        out, "_tool_version", "0100222C",
        detectTextFormatted(kSessionDataRoom, "%.8X", unsigned(session.toolVersion)));
    // Padded to at least four digits: 0x2B becomes "002B".
    appendSessionParam(out, "_tool_id", "0100222B",
                       detectTextFormatted(kSessionDataRoom, "%.4X", unsigned(session.toolId)));
    // The parameter is left out entirely for 0; any other value is written as "01", not as itself.
    if (session.debugSession != 0) appendSessionParam(out, "_debug_session", "010025D5", "01");
    out += "</SessionContextData>";
    out += tvlVornSessionConfigText(session.securityLevel);
    out += "</SessionConfiguration>";
    return out;
}
