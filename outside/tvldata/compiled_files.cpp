// The compiled token file and module files, laid out field by field.
#include "tvldata/compiled_files.h"

#include <cstring>

#include "tvldata/elements.h"
#include "tvldata/writer.h"

namespace tvldata {
namespace {

// Gives the file position at which the body starts, which is added to b.size() wherever a stored
// offset is computed. No header means 2; otherwise it is the header's length plus 3, so the
// 40-byte header "TVL:module: build 20.7 :generated data" with its CR LF gives 43. It must agree
// with the bytes finish() puts ahead of the body, or the offsets point to the wrong place.
uint32_t prefixOf(const std::string& header) {
    return header.empty() ? 2u : uint32_t(header.size()) + 3u;
}

// Overwrites four bytes that must already exist, low byte first: 0x1234 becomes 34 12 00 00. The
// string does not grow, so the caller reserves the room beforehand.
void patch32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Tests for an empty header just as prefixOf() does; the two choices have to stay in step.
std::string finish(const std::string& header, const std::string& body) {
    return header.empty() ? compiledFile(body) : compiledFile(header, body);
}

// A record has no length of its own: its flags alone tell which fields follow. Flags 0x60, for
// instance, give a timeout and tries and nothing else.
void dlInfos(Fields& f, const std::vector<DLInfo>& records) {
    f.u16(uint16_t(records.size()));
    for (const DLInfo& r : records) {
        f.u16(r.flags);
        if (r.flags & 0x01) f.u16(r.adapter);
        if (r.flags & 0x02) f.u16(r.protocol);
        // Bits 0x04, 0x08 and 0x10 select versions 0, 1 and 2, so flags 0x10 write versions[2]
        // alone.
        for (int v = 0; v < 3; ++v)
            if (r.flags & (0x04 << v)) f.version(r.versions[v][0], r.versions[v][1]);
        if (r.flags & 0x20) f.u16(r.timeout);
        if (r.flags & 0x40) f.u16(r.tries);
    }
}

void writeAttempts(Fields& f, const std::vector<DetectAttempt>& list) {
    f.u16(uint16_t(list.size()));
    for (const DetectAttempt& a : list) {
        f.u16(a.adapter).u16(a.protocol).u16(uint16_t(a.steps.size()));
        for (const DetectStep& s : a.steps) f.u16(s.ruleKey).u32(s.address).u16(s.parameter).u16(s.argument);
    }
}

void tokenList(Fields& f, const std::vector<uint32_t>& tokens) {
    f.u16(uint16_t(tokens.size()));
    for (uint32_t t : tokens) f.u32(t);
}

// n numbers, then n record end offsets counted from the first record.
template <typename Number>
void directory(Fields& f, const std::vector<Number>& numbers, const std::vector<std::string>& records) {
    f.u16(uint16_t(numbers.size()));
    for (Number n : numbers) {
        // Token numbers are 32 bits wide, array and table numbers 16.
        if constexpr (sizeof(Number) == 4) f.u32(n);
        else f.u16(n);
    }
    uint32_t end = 0;
    // Sizes 10, 4 and 6 are stored as 10, 14 and 20: a record starts where the one before it ends,
    // and the first at 0. The sizes together must stay within 65535 to fit the 16-bit offsets.
    for (const std::string& r : records) f.u16(uint16_t(end += uint32_t(r.size())));
}

// Returns the records joined, for writing at once, and appends their numbers and single records in
// the same order for a later directory(). Both vectors should come in empty, since they are not
// cleared.
std::string tokenRecords(const std::vector<ModuleToken>& tokens, std::vector<uint32_t>& numbers,
                         std::vector<std::string>& records) {
    std::string all;
    for (const ModuleToken& t : tokens) {
        numbers.push_back(t.token);
        records.push_back(moduleTokenRecord(t));
        all += records.back();
    }
    return all;
}

std::string buildTokenFile(const TokenFile& t, uint32_t* firstRecord) {
    const uint32_t prefix = prefixOf(t.header);
    Fields b;
    // Holds the place of the directory's position, which is known only once all that precedes the
    // directory has been laid out.
    b.u32(0);
    for (uint16_t w : t.flagWords) b.u16(w);
    // The first flag word decides which optional fields are written, so at least one must be
    // present; at(0) throws otherwise. The value 0x0C05 selects name, date, file version and
    // format version.
    const uint16_t flags = t.flagWords.at(0);
    if (flags & 0x1) b.string(t.fileName);
    if (flags & 0x4) b.date(t.lastModDate.month, t.lastModDate.day, t.lastModDate.year);
    b.u16(uint16_t(t.ruleElements.size()));
    for (uint16_t e : t.ruleElements) b.u16(e);
    if (t.format1()) {
        // Keys carry no count and share that of the rule elements: missing keys become 0, surplus
        // ones are dropped.
        for (size_t i = 0; i < t.ruleElements.size(); ++i)
            b.u16(i < t.ruleKeys.size() ? t.ruleKeys[i] : 0);
        writeAttempts(b, t.attempts);
    }
    // The records are built for this exact file position, so nothing may be added to b before they
    // are written. Their index waits for the directory.
    const ElementData elements = elementData(prefix + b.size(), t.elements);
    b.raw(elements.records);

    uint32_t sections[4] = {};
    if (t.format1()) {
        // The position is noted even if neither version field follows; sections 0 and 1 are then
        // equal.
        sections[0] = prefix + b.size();
        if (flags & 0x400) b.u16(t.fileVersion);
        if (flags & 0x800) b.version(t.formatMajor, t.formatMinor);
        sections[1] = prefix + b.size();
        for (const auto* list : {&t.languages, &t.modules, &t.simulators}) {
            b.u16(uint16_t(list->size()));
            for (const CatalogEntry& e : *list) b.u16(e.type).string(e.file).u16(e.minVersion);
        }
        sections[2] = prefix + b.size();
        b.u16(uint16_t(t.adapters.size()));
        for (const Adapter& a : t.adapters) {
            b.u16(a.type).u16(uint16_t(a.setups.size()));
            for (const AdapterSetup& s : a.setups) {
                b.u16(s.flags);
                if (s.flags & 0x01) b.u16(s.protocol);
                if (s.flags & 0x02) b.u16(s.channel);
                if (s.flags & 0x04) b.u32(s.pcBaudRate);
                if (s.flags & 0x08) b.u32(s.adapterBaudRate);
                if (s.flags & 0x10) b.u32(s.value4);
                if (s.flags & 0x20) b.u32(s.value5);
            }
        }
        sections[3] = prefix + b.size();
        dlInfos(b, t.dlInfo);
    }
    const uint32_t first = prefix + b.size();
    if (firstRecord != nullptr) *firstRecord = first;
    // Each record takes 10 bytes, so the directory needs only the first position and the token
    // numbers: record 3 lies at first + 30.
    for (const TokenRecord& r : t.tokens)
        b.u8(r.typeByte).u16(r.size).u8(r.decimals).u16(r.units).u16(r.valueSet).u16(r.unitsFamily);

    const uint32_t dir = prefix + b.size();
    b.raw(elements.index()).u32(first).u16(uint16_t(t.tokens.size()));
    // Numbers must go out in the order of the records, as position is all that pairs them.
    for (const TokenRecord& r : t.tokens) b.u32(r.token);
    if (t.format1())
        for (uint32_t s : sections) b.u32(s);
    std::string body = b.bytes();
    patch32(body, 0, dir);
    return finish(t.header, body);
}

}  // namespace

std::string TokenFile::bytes() const { return buildTokenFile(*this, nullptr); }

// Runs the whole build and discards the bytes, so the position cannot drift from what bytes()
// writes, at the cost of a full build per call.
uint32_t TokenFile::firstTokenRecord() const {
    uint32_t first = 0;
    buildTokenFile(*this, &first);
    return first;
}

std::string moduleTokenRecord(const ModuleToken& t) {
    Fields f;
    f.u8(t.mask);
    for (uint8_t m : t.maskTail) f.u8(m);
    // The count stands near the front although the dependencies themselves end the record; as one
    // byte it holds at most 255.
    f.u8(uint8_t(t.dependencies.size()));
    if (t.mask & 0x01) f.u16(t.readExp);
    if (t.mask & 0x02) {
        // With 0x20 a count precedes the write expressions. Without it exactly one number is
        // written, 0 if the list is empty, and further entries are left out.
        if (t.mask & 0x20) f.u16(uint16_t(t.writeExps.size()));
        for (size_t i = 0; i < ((t.mask & 0x20) ? t.writeExps.size() : 1); ++i)
            f.u16(i < t.writeExps.size() ? t.writeExps[i] : 0);
    }
    if (t.mask & 0x04) {
        uint32_t bits;
        // Copies the float's bit pattern rather than converting its value: 0.5f is stored as
        // 0x3F000000.
        std::memcpy(&bits, &t.precision, sizeof bits);
        f.u32(bits);
    }
    if (t.mask & 0x08) f.u8(t.type).u16(t.size);
    if (t.mask & 0x10) f.u16(t.refreshRate);
    for (const auto& [reference, kinds] : t.dependencies) f.u32(reference).u8(kinds);
    return f.bytes();
}

std::string ModuleFile::bytes() const {
    const uint32_t prefix = prefixOf(header);
    Fields b;
    b.u32(0).u16(flags);
    if (flags & 0x1) b.string(fileName);
    if (flags & 0x2) b.date(minTokenFileDate.month, minTokenFileDate.day, minTokenFileDate.year);
    if (flags & 0x4) b.date(lastModDate.month, lastModDate.day, lastModDate.year);
    if (flags & 0x8) b.u16(moduleType);
    if (flags & 0x20) b.u16(uint16_t(password.size())).raw(password);
    if (flags & 0x40) tokenList(b, componentAddresses);
    if (flags & 0x80) b.u8(writeMethod);
    if (flags & 0x100) b.u8(setOptions);
    if (flags & 0x200) b.u16(minTokenFileVersion);
    if (flags & 0x400) b.u16(fileVersion);
    if (flags & 0x800) b.version(formatMajor, formatMinor);

    const ElementData elementsData = elementData(prefix + b.size(), elements);
    b.raw(elementsData.records);

    const uint32_t firstToken = prefix + b.size();
    std::vector<uint32_t> tokenNumbers;
    std::vector<std::string> tokenRecs;
    b.raw(tokenRecords(tokens, tokenNumbers, tokenRecs));

    const uint32_t firstArray = prefix + b.size();
    std::vector<uint16_t> arrayNumbers;
    std::vector<std::string> arrayRecs;
    // Each array record carries its own token directory, with offsets counted from the first token
    // record behind it, so the record reads the same wherever it lands in the file.
    for (const ModuleArray& a : arrays) {
        Fields r;
        r.u8(a.dimensionByte);
        for (uint16_t d : a.dimensions) r.u16(d);
        std::vector<uint32_t> numbers;
        std::vector<std::string> records;
        const std::string all = tokenRecords(a.tokens, numbers, records);
        directory(r, numbers, records);
        r.raw(all);
        arrayNumbers.push_back(a.number);
        arrayRecs.push_back(r.bytes());
        b.raw(r.bytes());
    }

    const uint32_t firstTable = prefix + b.size();
    std::vector<uint16_t> tableNumbers;
    std::vector<std::string> tableRecs;
    for (const ModuleTable& t : tables) {
        Fields r;
        for (uint8_t f : t.flags) r.u8(f);
        r.u8(t.type).u16(t.size).u16(uint16_t(t.values.size()));
        // The default is present only if bit 0 of the first flag byte is set. Default and values
        // go out without lengths, so each must be exactly t.size bytes.
        if (!t.flags.empty() && (t.flags[0] & 1)) r.raw(t.defaultValue);
        for (const std::string& v : t.values) r.raw(v);
        tableNumbers.push_back(t.number);
        tableRecs.push_back(r.bytes());
        b.raw(r.bytes());
    }

    // These positions mean other things than in the token file: link settings, attempts, usages,
    // features.
    uint32_t sections[4] = {};
    if (format1()) {
        sections[0] = prefix + b.size();
        dlInfos(b, dlInfo);
        sections[1] = prefix + b.size();
        writeAttempts(b, attempts);
        sections[2] = prefix + b.size();
        b.u16(uint16_t(usages.size()));
        for (const Usage& u : usages) {
            b.u16(u.usage);
            tokenList(b, u.tokens);
        }
        sections[3] = prefix + b.size();
        b.u16(uint16_t(features.size()));
        for (const Feature& f : features) {
            b.u16(f.feature).u32(f.enable);
            tokenList(b, f.tokens);
            b.u16(uint16_t(f.arrays.size()));
            for (uint16_t a : f.arrays) b.u16(a);
        }
    }

    const uint32_t dir = prefix + b.size();
    b.raw(elementsData.index()).u32(firstToken);
    directory(b, tokenNumbers, tokenRecs);
    b.u32(firstArray);
    directory(b, arrayNumbers, arrayRecs);
    // The table records are written whatever this flag says; it decides only whether the directory
    // leads to them.
    if (flags & 0x2000) {
        b.u32(firstTable);
        directory(b, tableNumbers, tableRecs);
    }
    if (format1())
        for (uint32_t s : sections) b.u32(s);
    std::string body = b.bytes();
    patch32(body, 0, dir);
    return finish(header, body);
}

std::string fileHeader(const std::string& kind, const std::string& build) {
    return "TVL:" + kind + ": " + build + " :generated data\r\n";
}

}  // namespace tvldata
