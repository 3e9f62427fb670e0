// Writers of the compiled token file and of compiled module and simulator files, field by
// field, for tests and the data generator. Every field is public, so a test can write a good
// file and then break one field; offsets (directory, sections, records) are computed from the
// layout, counted from the start of the file, header included.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tvldata {

struct Date {
    uint8_t month = 1;
    uint8_t day = 1;
    uint16_t year = 2004;
};

struct CatalogEntry {
    uint16_t type = 0;
    std::string file;
    uint16_t minVersion = 0;
};

// An adapter's protocol setup: flags 0x1 protocol, 0x2 channel, 0x4 PC baud rate, 0x8 adapter
// baud rate, 0x10 and 0x20 the two 32-bit values.
struct AdapterSetup {
    uint16_t flags = 0;
    uint16_t protocol = 0;
    uint16_t channel = 0;
    uint32_t pcBaudRate = 0;
    uint32_t adapterBaudRate = 0;
    uint32_t value4 = 0;
    uint32_t value5 = 0;
};

struct Adapter {
    uint16_t type = 0;
    std::vector<AdapterSetup> setups;
};

// A data-link information record: flags 0x1 adapter, 0x2 protocol, 0x4/0x8/0x10 third,
// second and first minimum version, 0x20 time-out, 0x40 tries.
struct DLInfo {
    uint16_t flags = 0;
    uint16_t adapter = 0;
    uint16_t protocol = 0;
    uint16_t versions[3][2] = {};  // third, second, first: major, minor
    uint16_t timeout = 0;
    uint16_t tries = 0;
};

struct DetectStep {
    uint16_t ruleKey = 0;
    uint32_t address = 0;
    uint16_t parameter = 0;
    uint16_t argument = 0;
};

// 0xFFFF: any adapter, any protocol.
struct DetectAttempt {
    uint16_t adapter = 0xFFFF;
    uint16_t protocol = 0xFFFF;
    std::vector<DetectStep> steps;
};

// One token of the token file: its 10-byte record.
struct TokenRecord {
    uint32_t token = 0;
    uint8_t typeByte = 0;  // data type in the low four bits, bit 4 application item
    uint16_t size = 0;
    uint8_t decimals = 0;
    uint16_t units = 0;
    uint16_t valueSet = 0;
    uint16_t unitsFamily = 0;
};

struct TokenFile {
    std::string header;  // empty: the file has none
    // The parameter flag words: the first selects the fields (0x1 Filename, 0x4 date; 0x400
    // file version, 0x800 format version, either making the file format 1); each word but the
    // last should carry bit 15.
    std::vector<uint16_t> flagWords{0x0C05};
    std::string fileName = "tokens.qzc";
    Date lastModDate;
    uint16_t fileVersion = 1;
    uint16_t formatMajor = 1;
    uint16_t formatMinor = 0;
    std::vector<uint16_t> ruleElements;
    std::vector<uint16_t> ruleKeys;  // format 1
    std::vector<DetectAttempt> attempts;
    std::vector<std::string> elements;  // element records, numbered from 1
    std::vector<TokenRecord> tokens;
    std::vector<CatalogEntry> languages, modules, simulators;
    std::vector<Adapter> adapters;
    std::vector<DLInfo> dlInfo;

    bool format1() const { return (flagWords.at(0) & 0x0C00) != 0; }
    // The whole file, CRC included.
    std::string bytes() const;
    // The file offset of the first token record (in bytes()).
    uint32_t firstTokenRecord() const;
};

// One token of a module file or array: its record, written from the fields its mask selects.
struct ModuleToken {
    uint32_t token = 0;
    uint8_t mask = 0;
    std::vector<uint8_t> maskTail;  // further mask bytes (the mask then needs bit 7)
    uint16_t readExp = 0;
    std::vector<uint16_t> writeExps;  // with mask 0x20 all are written with a count
    float precision = 0;
    uint8_t type = 0;
    uint16_t size = 0;
    uint16_t refreshRate = 0;
    std::vector<std::pair<uint32_t, uint8_t>> dependencies;  // reference token, type and rule
};
std::string moduleTokenRecord(const ModuleToken& t);

struct ModuleArray {
    uint16_t number = 0;
    uint8_t dimensionByte = 255;  // dimensions - 1; 255 none
    std::vector<uint16_t> dimensions;
    std::vector<ModuleToken> tokens;
};

// A lookup table: values as raw bytes of the table's type.
struct ModuleTable {
    uint16_t number = 0;
    std::vector<uint8_t> flags{0};  // bit 0 a default follows; bit 7 continues
    uint8_t type = 0;
    uint16_t size = 0;
    std::string defaultValue;
    std::vector<std::string> values;
};

struct Usage {
    uint16_t usage = 0;
    std::vector<uint32_t> tokens;
};

struct Feature {
    uint16_t feature = 0;
    uint32_t enable = 0;
    std::vector<uint32_t> tokens;
    std::vector<uint16_t> arrays;
};

struct ModuleFile {
    std::string header;
    // 0x1 Filename, 0x2 minimum token-file date, 0x4 date, 0x8 module type, 0x20 password,
    // 0x40 component addresses, 0x80 write method, 0x100 set options, 0x200 minimum token
    // file version, 0x400 file version, 0x800 format version, 0x2000 tables.
    uint16_t flags = 0x0C0D;
    std::string fileName = "m20.qzc";
    Date minTokenFileDate;
    Date lastModDate;
    uint16_t moduleType = 20;
    std::string password;  // as stored: scrambled (tvlScrambledPassword)
    std::vector<uint32_t> componentAddresses;
    uint8_t writeMethod = 0;
    uint8_t setOptions = 0;
    uint16_t minTokenFileVersion = 0;
    uint16_t fileVersion = 1;
    uint16_t formatMajor = 1;
    uint16_t formatMinor = 0;
    std::vector<std::string> elements;
    std::vector<ModuleToken> tokens;  // external first, then internal (bit 31)
    std::vector<ModuleArray> arrays;
    std::vector<ModuleTable> tables;
    std::vector<DLInfo> dlInfo;
    std::vector<DetectAttempt> attempts;
    std::vector<Usage> usages;
    std::vector<Feature> features;

    // Format 1: a header, or a format version in the flags.
    bool format1() const { return !header.empty() || (flags & 0x0800); }
    std::string bytes() const;
};

// The header text of a generated file: "TVL:<kind>:<build>:..." with the build text between
// the second and third colon.
std::string fileHeader(const std::string& kind, const std::string& build);

// Writes a realistic data directory into `directory`: a format-1 token file of about `tokens`
// named tokens, several module types and two simulator types through its catalogue, an
// English names file, a Pombel token file with a Pombel module file, and "dla.tvl" and
// "filectlg.tvl" for older token files. Returns false when a file cannot be written.
bool writeDataSet(const std::string& directory, uint32_t tokens = 4000);

}  // namespace tvldata
