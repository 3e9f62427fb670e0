// Writing the load configuration (contract in load_configuration_writer.h).
#include "load_configuration_writer.h"

#include <cstdio>
#include <fstream>

namespace ostrel {
namespace {

// Builds the load configuration as one string and writes it to disk in a single step. The text is
// put together with plain LF line ends and converted to CR LF once at the end, so the pieces here
// must not contain CR themselves. Header lines begin with a semicolon, while element rows begin
// with a space. The lists are printed as they stand, so locating and flash assignment have to be
// done before.
const std::string kSeparator = ";" + std::string(112, '-') + "\n";

const char* const kColumnHeader =
    "; Binaer-    | max. 8 |Laden-   |Entrypoint|Anfangsadresse|Laenge    |Anfangsadresse  "
    "|Laenge         |CRC-16\n"
    "; datei      | Zeichen|und/oder |          |konstanter    |konstanter|gesamter        "
    "|gesamter       |Check-\n"
    ";            | Appname|Starten  |          |Bereich       |Bereich   |Speicherbereich "
    "|Speicherbereich|summe\n"
    ";------------|--------|---------|----------|--------------|----------|----------------"
    "|---------------|----------\n";

void appendLine(std::string& out, const char* label, const std::string& value) {
    out += label;
    out += value;
    out += '\n';
}

// Each row begins with its line break, and one more closes the list. This leaves an empty line
// between the column header or the previous list and the first row; an empty list adds just one
// empty line.
void appendList(std::string& out, const ElementList& list) {
    for (const Element& e : list) {
        // The widths are minimums: a row of short values takes 115 characters with its line break,
        // and longer values push the later columns right. snprintf cuts a row at 255 characters.
        char row[256];
        const auto& c = e.column;
        std::snprintf(row, sizeof row, "\n %-13s %-8s %-9s %-10s %-14s %-10s %-16s %-15s %-10s",
                      c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str(), c[4].c_str(),
                      c[5].c_str(), c[6].c_str(), c[7].c_str(), c[8].c_str());
        out += row;
    }
    out += '\n';
}

std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

std::string loadConfigurationText(const PackageHeader& package, const FirmwareInclude& firmware,
                                  const ProtocolsInclude& protocols, const ElementLists& lists) {
    std::string out = "; KAVO-Ladekonfigurationsfile\n";
    appendLine(out, "; Package Version   :", package.version);
    appendLine(out, "; Package Titel     :", package.title);
    out += kSeparator;
    appendLine(out, "; Firmware Version  :", firmware.version);
    appendLine(out, "; Firmware Titel    :", firmware.title);
    out += kSeparator;
    appendLine(out, "; Protocols Version :", protocols.version);
    appendLine(out, "; Protocols Titel   :", protocols.title);
    out += kSeparator;
    out += kColumnHeader;
    appendList(out, lists.applications);
    appendList(out, lists.configuration);
    appendList(out, lists.protocols);
    return withCrLf(out);
}

bool writeLoadConfiguration(const std::filesystem::path& path, const PackageHeader& package,
                            const FirmwareInclude& firmware, const ProtocolsInclude& protocols,
                            const ElementLists& lists) {
    // Binary mode keeps the stream from changing the CR LF ends already in the text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << loadConfigurationText(package, firmware, protocols, lists);
    // Flushing before the test brings out errors of buffered writes, such as a full disk; the
    // destructor would lose them.
    return static_cast<bool>(out.flush());
}

}  // namespace ostrel
