/*
 * Walks a configuration's XML alongside the grammar table and turns its value elements into device
 * settings and the option record inside them. The parser's walk recurses through the containers
 * and hands each value's text to a dispatcher that picks a reader by element id. Several readers
 * first set defaults for the whole adapter and then store their own value, so the order of the
 * grammar rows decides which value stands. What the walk notes about protocol, link and adapter is
 * judged once it has ended, whereas an invalid value raises from inside its reader.
 */
#include "device_configuration.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "com/bstr.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "configuration_grammar.h"
#include "configuration_text.h"
#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "vocabulary.h"

namespace brastle {
namespace {

constexpr const char* kParseFailed = "Fail to read xml configuration file correctly.";

// strtoul gives 0 for text without digits and accepts a sign or leading blanks. This test tells
// "0" from "abc" and refuses "-1".
bool startsWithDigit(std::string_view text) {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// Numbers are taken as far as they parse: "12x" reads as 12.
uint32_t decimal(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }
// Reads with or without a 0x prefix and stops at the first character that is no hexadecimal digit:
// "FA" gives 250.
uint32_t hexadecimal(const std::string& text) {
    return std::strtoul(text.c_str(), nullptr, 16);
}

// Clears the whole buffer and copies at most N - 1 characters, so the result is terminated even
// when the text is cut.
template <size_t N>
void copyText(std::array<char, N>& buffer, std::string_view text) {
    buffer.fill(0);
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), N - 1));
}

// Serves one parse: it keeps references to its arguments, and its bookkeeping starts from zero
// with each new object.
class Parser {
  public:
    Parser(DeviceSettings& settings, WnxApi& api, const ParseHooks& hooks)
        : s_(settings), api_(api), hooks_(hooks) {}

    ParseBookkeeping run(IXMLDOMNode* root) {
        // Reset before the walk, so a text without GetAddressesClaimed turns the probe off instead
        // of keeping what an earlier text asked.
        s_.probeEnabled = 0;
        s_.probeDelayMs = 1250;
        walk(0, root);
        // A code left by the walk, such as 4 for a missing element, is kept; otherwise the first
        // level not found gives 1, 2 or 3.
        if (book_.errorCode == 0) {
            if (!book_.protocolSeen) book_.errorCode = 1;
            else if (!book_.linkRow) book_.errorCode = 2;
            else if (!book_.adapterRow) book_.errorCode = 3;
        }
        if (book_.errorCode != 0) kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s", kParseFailed);
        // Covers a text without InstructionProtocol. It has to follow the walk because it needs
        // the link, and it changes nothing once a protocol has been decided.
        decideInstructionProtocol(words::kEmpty);
        return book_;
    }

  private:
    void walk(int32_t r, IXMLDOMNode* node) {
        const auto& row = configurationGrammar()[r];
        for (int32_t j = 0; j < kGrammarColumns; ++j) {
            const GrammarEntry& entry = row[j];
            if (entry.id == kUnusedEntry) continue;
            com::Ptr<IXMLDOMNode> child;
            node->selectSingleNode(com::Bstr(entry.name), child.put());
            char line[32];
            if (child && entry.id < 200) {
                // Protocol, then J1939, then Quorb gives protocolSeen 1, linkRow 3 and adapterRow
                // 13. linkRow is set before the recursion below, so the nested call already sees
                // its own row as the link row.
                if (r == 0 && j == 0) book_.protocolSeen = 1;
                if (r == 1 && j <= 2) book_.linkRow = entry.id;
                if (r == book_.linkRow &&
                    ((r == 2 && j < 5) || (r == 3 && j < 7) || (r == 4 && j < 3))) {
                    book_.adapterRow = entry.id;
                }
                walk(entry.id, child.get());
            } else if (child) {
                // A USB link names its adapter by a value element.
                if (r == 4 && r == book_.linkRow && (entry.id == 210 || entry.id == 220)) {
                    book_.adapterRow = r;
                }
                std::snprintf(line, sizeof line, "Parsing! %08x ", static_cast<unsigned>(entry.id));
                SpoorlogText(line);
                read(entry.id, child.get());
            } else if (isRequiredElement(entry.id)) {
                // The walk goes on, so later missing elements are traced too; run raises the error
                // at the end.
                book_.errorCode = 4;
                std::snprintf(line, sizeof line, "Error! %08x ", static_cast<unsigned>(entry.id));
                SpoorlogText(line);
            }
        }
    }

    void log(std::string_view text) {
        if (hooks_.log) hooks_.log(text);
    }

    // A code of 0 leaves the bookkeeping as it is. Callers rely on this not returning: they have
    // no path of their own after a bad value.
    [[noreturn]] void fail(const char* reader, int32_t code, const char* text) {
        log(std::string("CWnxDevice::") + reader + "()");
        if (code) book_.errorCode = code;
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s", text);
    }

    void read(int32_t id, IXMLDOMNode* element) {
        com::Variant typed;
        // A value that cannot be fetched or is no string is passed over: the element counts as
        // present, but the settings stay as they were.
        if (FAILED(element->get_nodeTypedValue(typed.out())) || typed.vt() != VT_BSTR) return;
        const std::string text = com::bstrToAnsi(typed.get().bstrVal);
        switch (id) {
            // Each address is stored twice, in the settings and in the option record, and the two
            // must stay equal.
            case 230: s_.localAddress = s_.record.localAddress = address("SourceAddr", text,
                          "Failed to get a Valid SourceAddr (0-FF)!");
                      return;
            case 240: s_.remoteAddress = s_.record.remoteAddress = address("DestinationAddr",
                          text, "Failed to get a Valid DestinationAddr (0-FF)!");
                      return;
            case 250: case 251: case 252: case 253: case 254:
                // The defaults come before the check, so a bad port still leaves link and adapter
                // type changed.
                defaultTesk(id);
                s_.port = static_cast<int32_t>(decimal(text));
                // A number too large for strtoul comes back as all ones, turns into -1 here and
                // fails the range test.
                if (!startsWithDigit(text) || s_.port < 1 || s_.port > 8) {
                    fail("Port_Number", 1, "Failed to get a Valid Port Number(1-8)!");
                }
                return;
            case 260: case 261: case 262: return dlaBaudRate(text);
            case 270: case 271: return dllName(id, text);
            case 280: case 281:
                if (!startsWithDigit(text)) {
                    fail("ServiceID", 7, "Failed to get a Valid ServiceID Number(Decimal Format)!");
                }
                s_.pcPortAddr = s_.record.pcPortAddr = static_cast<uint16_t>(decimal(text));
                return;
            case 290: case 291: return transportLevel(text);
            case 300: case 301: case 302: return scriptingFileName(id, text);
            case 310: case 311: s_.pcMemAddr = hexadecimal(text); return;
            case 320: case 321:
                // The id tells the two cards apart: 320 is the Channel under Quorb, 321 the one
                // under Tovrix.
                defaultCanCard(id == 320 ? WNX_QUORB : WNX_TOVRIX);
                s_.dlaChannel = static_cast<uint16_t>(decimal(text));
                if (s_.dlaChannel != 1 && s_.dlaChannel != 2) {
                    fail("Dla_Channel", 8, "Failed to get a Valid DLA_CHANNEL ( 1 - 2 )!");
                }
                return;
            case 322: return netName(text);
            case 210: return usbName(text);
            case 220:
                s_.dlaType = 12;
                // Keeps the low byte only: "1FE" gives 254. UsbName is read earlier in the row, so
                // this replaces the port address it stored.
                s_.pcPortAddr = static_cast<uint16_t>(hexadecimal(text) % 256);
                s_.options = nullptr;
                return;
            case 360: case 361: case 362: case 363: case 364:
                // Anything that does not begin with the 500K word, empty text included, selects 5
                // and is no error.
                if (startsWith(text, words::kBaud500K)) {
                    s_.dlaBaud = 6;
                } else {
                    s_.dlaBaud = 5;
                    log("CWnxDevice::Datalink_Rate(), datalink rate defaults to 250K");
                }
                return;
            case 342: return addressesClaimed(element, text);
            case 370: return autoReconnect(text);
            case 371: return decideInstructionProtocol(text);
            default: break;
        }
        if (id >= 330 && id <= 341) {
            // A set bit turns an optimisation off, so enabling clears it: id 333 has bit 3, and
            // any text other than ENABLE or true sets the value 8.
            const uint32_t bit = 1u << (id - 330);
            const bool enabled = startsWith(text, "ENABLE") || startsWith(text, "true");
            s_.desiredOptionWord = enabled ? (s_.desiredOptionWord & ~bit) : (s_.desiredOptionWord | bit);
            return;
        }
        if (id >= 345 && id <= 348) {
            // Here a set bit means on, the reverse of the option word: ENABLE for id 347 sets bit
            // 2, the value 4.
            const uint32_t bit = 1u << (id - 345);
            s_.setFlags = startsWith(text, "ENABLE") ? (s_.setFlags | bit) : (s_.setFlags & ~bit);
            return;
        }
        // Reached by an id that no reader takes. The walk finishes and run then raises, so a new
        // value element in the grammar also needs a case here.
        book_.errorCode = 8;
    }

    uint8_t address(const char* reader, const std::string& text, const char* error) {
        // The limit of two characters keeps the number within a byte: "F9" gives 249.
        if (text.empty() || text.size() > 2 || !std::isalnum(static_cast<unsigned char>(text[0]))) {
            fail(reader, 0, error);
        }
        return static_cast<uint8_t>(hexadecimal(text));
    }

    void dlaBaudRate(const std::string& text) {
        // 8 marks a rate that was not recognised. It is stored before the error is raised, so it
        // stays in the settings after a failure.
        int32_t baud = 8;
        if (text.compare(0, 9, words::kBaud9600) == 0) baud = 0;
        else if (text.compare(0, 10, words::kBaud19200) == 0) baud = 1;
        s_.dlaBaud = baud;
        // Depends on dlaType, which the port element set; the grammar lists PortNumber ahead of
        // DlaBaudRate for this reason to hold.
        if (s_.dlaType == WNX_TESK) s_.pcBaud = baud;
        if (baud == 8) {
            fail("DLA_BaudRate", 6, "Failed to get a Valid DLA_BaudRate!(9600 Baud or 19200 Baud)");
        }
    }

    void dllName(int32_t id, const std::string& name) {
        defaultRp1210(id);
        // The longest name accepted has 98 characters.
        if (name.size() + 1 >= 100) fail("Dll_Name", 7, "Failed to get a Valid Dll_Name!");
        copyText(s_.rp1210Name, name);
        // The record points into the settings' own buffer, so the pointer holds only while the
        // settings object stays where it is. The script, net and USB names work the same way.
        s_.record.name = s_.rp1210Name.data();
    }

    void transportLevel(const std::string& text) {
        const uint32_t level = decimal(text);
        if (!startsWithDigit(text) || level > 3) {
            fail("WnxEmulateTransport", 0, "Failed to get a Valid WnxEmulateTransport Value(0-3)!");
        }
        // The level occupies bits 1 and 2 and replaces what was there: level 2 stores 4, level 3
        // stores 6. The other flags are kept.
        s_.record.j1939Flags = (s_.record.j1939Flags & ~6u) | (level << 1);
    }

    void scriptingFileName(int32_t id, const std::string& name) {
        defaultLinkSimulator(id);
        s_.dlaType = WNX_LINK_SIMULATOR;
        if (name.empty() || name.size() >= 256) {
            fail("Link_Simulator", 8, "Failed to get a Valid Simulator FileName!");
        }
        copyText(s_.scriptName, name);
        s_.record.name = s_.scriptName.data();
    }

    void netName(const std::string& name) {
        s_.pcPortAddr = 0;
        s_.port = 0;
        s_.pcBaud = 5;
        s_.irq = 7;
        s_.dlaType = WNX_PEAK;
        // An empty name or one over 20 characters falls back to the default name without an error.
        copyText(s_.netName,
                 name.empty() || name.size() > 20 ? std::string(words::kDefaultNetName) : name);
        s_.attachRecord();
        api_.setDefaultDeviceOptions(s_.linkProtocol, s_.dlaType, &s_.record);
        // Set after the library call, which receives the whole record by pointer, so nothing it
        // writes there can replace the name.
        s_.record.name = s_.netName.data();
    }

    void usbName(const std::string& name) {
        s_.dlaType = 12;
        if (name.empty() || name.size() >= 256) fail("UsbName", 8, "Failed to get a Valid UsbName!");
        s_.pcPortAddr = 254;
        s_.attachRecord();
        copyText(s_.usbName, name);
        s_.record.name = s_.usbName.data();
    }

    void addressesClaimed(IXMLDOMNode* element, const std::string& text) {
        s_.probeEnabled = startsWith(text, "ENABLE") || startsWith(text, "true") ? 1 : 0;
        // This delay stands when the timeout attribute is absent, does not start with a digit, is
        // 0 or exceeds INT32_MAX. "500ms" gives 500.
        s_.probeDelayMs = 1250;
        com::Ptr<IXMLDOMElement> asElement = com::Ptr<IXMLDOMNode>(element).as<IXMLDOMElement>();
        com::Variant timeout;
        if (!asElement || asElement->getAttribute(com::Bstr(words::kTimeout), timeout.out()) != S_OK ||
            timeout.vt() != VT_BSTR) {
            return;
        }
        const std::string value = com::bstrToAnsi(timeout.get().bstrVal);
        if (!startsWithDigit(value)) return;
        const uint32_t delay = decimal(value);
        if (delay != 0 && delay <= INT32_MAX) s_.probeDelayMs = static_cast<int32_t>(delay);
    }

    void autoReconnect(const std::string& text) {
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The whole word must match in any letter case, unlike the switches that accept a prefix:
        // "TRUE" passes, "true1" raises.
        if (lower != "true" && lower != "false") {
            fail("Auto_Reconnect", 9, "Failed to get a valid AutoReconnect value ");
        }
        s_.autoReconnect = lower == "true" ? 1 : 0;
        // "false" only clears the flag here, and a device that already holds a registration is not
        // registered again.
        if (!s_.autoReconnect || hooks_.hasAutoReconnectRegistration) return;
        SpoorlogText("Setting AutoReconnect Feature\n");
        if (!hooks_.registerAutoReconnect) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s",
                               "Failed to subscribe with AutoReconnect");
        }
        hooks_.registerAutoReconnect();
    }

    void decideInstructionProtocol(const std::string& text) {
        // Only an undecided protocol is replaced, so a later configuration with another link keeps
        // the first decision. Without a link there is nothing to decide from.
        if (s_.defaultInstructionProtocol != BRASTLE_DEFAULT_INSTRUCTION_PROTOCOL || !book_.linkRow) {
            return;
        }
        if (s_.linkProtocol == WNX_J1939_11 || s_.linkProtocol == WNX_J1939_12) {
            s_.defaultInstructionProtocol = BRASTLE_MFPJ1939;
        } else if (s_.linkProtocol == WNX_J1708) {
            // Text that matches neither 16 variant selects the 32 one. A link that is neither
            // J1939 nor J1708 leaves the protocol undecided.
            s_.defaultInstructionProtocol = text == words::kMfpJ1708_16 ? BRASTLE_MFPJ1708_16
                                            : text == words::kMfpJ1708_16NoCrc
                                                ? BRASTLE_MFPJ1708_16_NOCRC
                                                : BRASTLE_MFPJ1708_32;
        }
    }

    void defaultTesk(int32_t id) {
        s_.options = nullptr;
        // For id 250 the PC rate is left alone, since dlaBaudRate sets it along with the link
        // rate.
        if (id != 250) s_.pcBaud = 5;
        // Ids 250 to 252 sit under J1708 and 253 and 254 under J1939, so id 253 gives WNX_J1939_11
        // with adapter type 0.
        s_.linkProtocol = id <= 252 ? WNX_J1708 : WNX_J1939_11;
        s_.dlaType = id == 250 ? WNX_TESK : (id == 251 || id == 253) ? 0 : 1;
    }

    void defaultRp1210(int32_t id) {
        s_.dlaType = WNX_RP1210;
        s_.port = 12;
        s_.irq = 0;
        s_.attachRecord();
        s_.record.dlaType = WNX_RP1210;
        if (id == 270) {
            s_.linkProtocol = WNX_J1708;
            s_.pcBaud = 0;
            s_.dlaBaud = 0;
            s_.record.protocolString = words::kJ1708;
        } else {
            s_.linkProtocol = WNX_J1939_11;
            // Both transport bits start set, which equals level 3; a WnxTransportLevel element
            // read afterwards replaces them.
            s_.record.j1939Flags |= 6u;
            s_.record.protocolString = words::kJ1939;
        }
    }

    void defaultLinkSimulator(int32_t id) {
        s_.dlaType = WNX_LINK_SIMULATOR;
        s_.port = 12;
        s_.irq = 0;
        s_.attachRecord();
        s_.record.dlaType = WNX_LINK_SIMULATOR;
        // J1708 values are the starting point and serve id 300 unchanged; 301 and 302 override
        // what differs for J1939 and USB.
        s_.linkProtocol = WNX_J1708;
        s_.pcBaud = 0;
        s_.dlaBaud = 0;
        if (id == 301) {
            s_.linkProtocol = WNX_J1939_11;
            s_.pcBaud = 5;
            s_.dlaBaud = 5;
            s_.record.j1939Flags |= 6u;
        } else if (id == 302) {
            s_.linkProtocol = WNX_USB_11;
            s_.pcPortAddr = 254;
            s_.record.linkProtocol = WNX_USB_11;
            s_.record.pcPortAddr = 254;
        }
    }

    // Leaves pcMemAddr alone on purpose of order: MemAddress is read before Channel, and a reset
    // here would lose it.
    void defaultCanCard(int32_t dlaType) {
        s_.pcPortAddr = 0;
        s_.port = 0;
        s_.pcBaud = 5;
        s_.irq = 7;
        s_.options = nullptr;
        s_.dlaType = dlaType;
    }

    DeviceSettings& s_;
    WnxApi& api_;
    const ParseHooks& hooks_;
    ParseBookkeeping book_;
};

}  // namespace

ParseBookkeeping ParseDeviceConfiguration(IXMLDOMNode* root, DeviceSettings& settings,
                                          WnxApi& api, const ParseHooks& hooks) {
    return Parser(settings, api, hooks).run(root);
}

}  // namespace brastle
