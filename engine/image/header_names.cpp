// The header name table and its conversions; see header_names.h.
#include "header_names.h"

namespace image {

// Pairs the ASCII and compatibility header names and converts values between their two forms. A
// row's index is the position that both lookups return, and its form selects the conversion in
// each direction. The row order is also the element order of ConfigurationTemplate, so moving a
// row changes both.
const std::array<HeaderNamePair, kHeaderNameCount> kHeaderNames = {{
    {"CalibrationVersion", "calibration_version", HeaderValueForm::Version},
    {"ModuleID", "module_name", HeaderValueForm::Plain},
    {"ProductID", "product_id", HeaderValueForm::Plain},
    {"ModulePN", "module_part_number", HeaderValueForm::Plain},
    {"MarketID", "market_id", HeaderValueForm::Plain},
    {"InterfaceLevel", "interface_level", HeaderValueForm::Interface},
    {"CreationDate", "creation_date", HeaderValueForm::Date},
    {"StartBootLoaderVersion", "start_boot_loader_version", HeaderValueForm::Version},
    {"EndBootLoaderVersion", "end_boot_loader_version", HeaderValueForm::Version},
    {"EngineID", "engine_id", HeaderValueForm::Plain},
    {"FuelSystemID", "fuel_system_id", HeaderValueForm::Plain},
    {"ByteOrder", "byte_order", HeaderValueForm::Plain},
    {"AddressLength", "address_length", HeaderValueForm::Plain},
    {"MfpDataLink", "mfp_datalink", HeaderValueForm::Plain},
    {"FileDescriptor", "file_descriptor", HeaderValueForm::Plain},
}};

namespace {

// The characters [position, position + count) that the value has.
std::string_view part(std::string_view value, std::size_t position, std::size_t count) {
    // substr throws when the position lies past the end, so short values are caught here; a count
    // that reaches too far is cut by substr itself.
    return position < value.size() ? value.substr(position, count) : std::string_view();
}

// nameOf picks the column to compare, which lets one search serve both lookups. A name that is not
// in the table gives nullopt.
template <class Name>
std::optional<std::size_t> positionOf(std::string_view name, Name nameOf) {
    for (std::size_t i = 0; i < kHeaderNames.size(); ++i)
        if (nameOf(kHeaderNames[i]) == name) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> AsciiHeaderPosition(std::string_view name) {
    return positionOf(name, [](const HeaderNamePair& p) { return p.ascii; });
}

std::optional<std::size_t> CompatibilityPosition(std::string_view name) {
    return positionOf(name, [](const HeaderNamePair& p) { return p.compatibility; });
}

std::string ToCompatibilityValue(HeaderValueForm form, std::string_view value) {
    std::string out;
    switch (form) {
        case HeaderValueForm::Plain:
            return std::string(value);
        case HeaderValueForm::Version:
            for (std::size_t i = 0; i < 8; i += 2) {
                if (i > 0) out += '.';
                out += part(value, i, 2);
            }
            return out;
        case HeaderValueForm::Interface:
            out += part(value, 0, 1);
            out += '.';
            out += part(value, 1, 1);
            return out + ".0.0";
        case HeaderValueForm::Date: {
            const std::string_view year = part(value, 4, 2);
            // The two characters are compared as text: "070405" becomes "2005-07-04" and "031599"
            // becomes "1999-03-15". A missing year sorts below "90" and so gets "20".
            out = year < "90" ? "20" : "19";
            out += year;
            out += '-';
            out += part(value, 0, 2);
            out += '-';
            out += part(value, 2, 2);
            return out;
        }
    }
    return out;
}

std::string ToAsciiValue(HeaderValueForm form, std::string_view value) {
    std::string out;
    switch (form) {
        case HeaderValueForm::Plain:
            return std::string(value);
        case HeaderValueForm::Version:
            for (std::size_t i = 0; i < 12; i += 3) out += part(value, i, 2);
            return out;
        case HeaderValueForm::Interface:
            out += part(value, 0, 1);
            out += part(value, 2, 1);
            return out;
        case HeaderValueForm::Date:
            // "2005-07-04" gives "070405". The century is lost, so only years from 1990 to 2089
            // come back unchanged through ToCompatibilityValue.
            out += part(value, 5, 2);
            out += part(value, 8, 2);
            out += part(value, 2, 2);
            return out;
    }
    return out;
}

bool SplitAsciiHeader(std::string_view line, std::string& name, std::string& value) {
    // Only the first "=" separates, so "A=B=C" gives the name "A" and the value "B=C".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view n = line.substr(0, equals);
    const std::string_view v = line.substr(equals + 1);
    if (n.empty() || v.empty() || n.size() > kMaxAsciiHeaderPart || v.size() > kMaxAsciiHeaderPart)
        return false;
    // Both outputs are set only after all checks, so a refused line leaves them as they were.
    name = n;
    value = v;
    return true;
}

const std::string& ConfigurationTemplate() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string text = [] {
        std::string t = "<Configuration><Wend_Level></Wend_Level><compatibility_header>";
        for (const HeaderNamePair& pair : kHeaderNames) {
            t += '<';
            t += pair.compatibility;
            t += "></";
            t += pair.compatibility;
            t += '>';
        }
        return t + "</compatibility_header></Configuration>";
    }();
    return text;
}

}  // namespace image
