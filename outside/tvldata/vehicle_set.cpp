// A vehicle's module types in a data set (see vehicle_set.h): their module files, token records
// and production configuration archive.
#include "tvldata/vehicle_set.h"

#include <zip.h>

#include <ctime>

#include "operator_codes.h"
#include "tvldata/elements.h"

namespace tvldata {

// Turns the description of a module type into token records and a module file, and packs named
// contents into an encrypted zip archive. Records and module file both walk the parameters in
// order and put the password token last, if it is not zero, so their tokens match one to one; a
// change to one walk must be made in the other. The file name built here also goes into the module
// file: type 20 gives m20.qzc.
std::string vehicleModuleFileName(uint16_t type) { return "m" + std::to_string(type) + ".qzc"; }

namespace {

constexpr uint8_t kGetPassword = 46, kSetPassword = 68;
constexpr uint16_t kPasswordLength = 10;

}  // namespace

std::vector<TokenRecord> vehicleTokenRecords(const VehicleModuleType& module) {
    std::vector<TokenRecord> records;
    for (const NamedParameter& p : module.parameters) {
        TokenRecord r;
        r.token = p.token;
        r.typeByte = p.type;
        if (p.type == kText) r.size = p.size;
        records.push_back(r);
    }
    if (module.passwordToken != 0) {
        TokenRecord r;
        r.token = module.passwordToken;
        r.typeByte = kText;
        r.size = kPasswordLength;
        records.push_back(r);
    }
    return records;
}

// Expressions are records in m.elements that name their operands by number, so an operand has to
// be added before its operator. For a first parameter that is writable text, the numbers are 1
// name, 2 read protocol, 3 read, 4 text conversion, 5 write protocol, 6 write; its token then
// reads with 4 and writes with 6.
ModuleFile vehicleModuleFile(const VehicleModuleType& module) {
    ModuleFile m;
    const auto add = [&m](std::string record) {
        m.elements.push_back(std::move(record));
        // The size after the push is the record's number, so numbering starts at 1, not 0.
        return uint16_t(m.elements.size());
    };
    m.header = fileHeader("module", "build " + std::to_string(module.type) + ".1");
    m.flags = 0x1 | 0x4 | 0x8 | 0x400;
    m.fileName = vehicleModuleFileName(module.type);
    m.lastModDate = {6, 15, 2004};
    m.moduleType = module.type;
    for (const NamedParameter& p : module.parameters) {
        const uint16_t width = linkWidthOf(p.type, p.size);
        // A nonzero id takes the place of the name, as a 32-bit constant instead of a 16-bit one.
        // The read and the write share this element.
        const uint16_t name =
            add(p.id != 0 ? uint32Constant(kUlong, p.id) : uint16Constant(kUshort, p.name));
        const uint16_t protocol = add(uint8Constant(kUchar, p.readProtocol));
        const uint16_t read = add(
            operatorRecord(kDataRead, kEncType | kEncParam2, width, {protocol, name}, p.type));
        ModuleToken t;
        t.token = p.token;
        t.mask = 0x01;
        if (p.type == kText)
            t.readExp = add(operatorRecord(kTextOf, kEncParam2, width, {read}, p.type));
        else if (p.type == kShort)
            t.readExp = add(operatorRecord(kSignedInt, kEncType, 0, {read}, kShort));
        else
            t.readExp = read;
        // Without a write protocol the token keeps mask 0x01 and has no write expression; with one
        // the mask becomes 0x03.
        if (p.writeProtocol != 0) {
            t.mask |= 0x02;
            const uint16_t writeProtocol = add(uint8Constant(kUchar, p.writeProtocol));
            t.writeExps.push_back(add(operatorRecord(kDataWrite, kEncType | kEncParam2, width,
                                                     {writeProtocol, name, kDesiredValue},
                                                     p.type)));
        }
        m.tokens.push_back(std::move(t));
    }
    if (module.passwordToken != 0) {
        ModuleToken t;
        t.token = module.passwordToken;
        t.mask = 0x03;
        t.readExp = add(operatorRecord(kGetPassword, 0, 0, {}));
        t.writeExps.push_back(add(operatorRecord(kSetPassword, 0, 0, {kDesiredValue})));
        m.tokens.push_back(std::move(t));
    }
    DLInfo timing;
    timing.flags = 0x20 | 0x40;
    timing.timeout = 250;
    timing.tries = 3;
    m.dlInfo = {timing};
    return m;
}

namespace {

// 1 January 2004, 00:00 local time: every entry carries the same date.
time_t archiveDate() {
    std::tm date{};
    date.tm_year = 104;
    date.tm_mday = 1;
    // Leaves it to mktime to find out whether daylight saving time applies in the local zone.
    date.tm_isdst = -1;
    return std::mktime(&date);
}

}  // namespace

bool writeProductionArchive(const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& entries,
                            const std::string& password) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    bool ok = true;
    for (const auto& [name, contents] : entries) {
        // With the last argument 0, libzip neither copies nor frees the data and reads it only in
        // zip_close. The loop therefore binds by reference: a copy of the entry would be gone by
        // then.
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        const zip_int64_t index =
            source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure, such
            // as a name given twice, it is still ours to free.
            if (source != nullptr) zip_source_free(source);
            ok = false;
            break;
        }
        ok = zip_file_set_mtime(archive, zip_uint64_t(index), archiveDate(), 0) == 0 &&
             zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256,
                                     password.c_str()) == 0;
        if (!ok) break;
    }
    if (!ok) {
        zip_discard(archive);
        return false;
    }
    // libzip compresses, encrypts and writes here, so a full disk or an unwritable path may show
    // up only now.
    return zip_close(archive) == 0;
}

}  // namespace tvldata
