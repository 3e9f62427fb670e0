/*
 * Reads the sections compiled files have in common from a stream into records and vectors, and
 * loads single expressions by element number. The section readers take the stream from where it
 * stands, so they must be called in the order the sections have in the file. Each returns the
 * first status that is not TVL_NO_ERROR, and its output counts only when there was none.
 * LoadContext works by position instead: it turns an element number into an offset through the
 * index and seeks there.
 */
#include "compiled_sections.h"

#include <cstring>

#include "commlib/file_path.h"
#include "commlib/format_versions.h"
#include "quelt/quelt.h"

namespace tvlCompiled {

// The second argument of find() picks the occurrence. In "A:B: 12 :C" the second colon is at 3 and
// the third at 8, so substr(4, 4) takes " 12 " and trimming leaves "12".
tvlString buildText(const tvlString& header) {
    const uint16_t second = header.find(':', 2);
    const uint16_t third = header.find(':', 3);
    if (second == tvlString::npos || third == tvlString::npos) return tvlString();
    return header.substr(uint16_t(second + 1), uint16_t(third - second - 1)).trim(1, 1);
}

// Only the first word reaches the caller, with its bit 15 still set if more words followed. For
// 0x8005, 0x8000, 0x0001 all three are consumed and first is 0x8005, which leaves the stream at
// the field after the flags.
TVLStatus readFlagWords(tvlInputStream& stream, uint16_t& first) {
    TVLStatus s = stream.readUint16(first);
    uint16_t last = first;
    while (s == TVL_NO_ERROR && (last & 0x8000)) s = stream.readUint16(last);
    return s;
}

// The flags say which fields are present, and the order of the tests below is their order in the
// file, so it must not change. An absent field keeps the default of tvlDLInfo. After a failure the
// vector holds just the records read completely before it.
TVLStatus readDLInfos(tvlInputStream& stream, std::vector<tvlDLInfo>& records) {
    uint16_t count = 0;
    TVLStatus s = stream.readUint16(count);
    records.clear();
    for (uint16_t i = 0; s == TVL_NO_ERROR && i < count; ++i) {
        tvlDLInfo r;
        uint16_t v = 0;
        s = readFlagWords(stream, r.flags);
        if (s == TVL_NO_ERROR && (r.flags & tvlDLInfo::kAdapter) &&
            (s = stream.readUint16(v)) == TVL_NO_ERROR)
            r.adapter = v;
        if (s == TVL_NO_ERROR && (r.flags & tvlDLInfo::kProtocol) &&
            (s = stream.readUint16(v)) == TVL_NO_ERROR)
            r.protocol = v;
        if (s == TVL_NO_ERROR && (r.flags & tvlDLInfo::kThirdMinVersion))
            s = stream.readVersion(r.thirdMinVersion);
        if (s == TVL_NO_ERROR && (r.flags & tvlDLInfo::kSecondMinVersion))
            s = stream.readVersion(r.secondMinVersion);
        if (s == TVL_NO_ERROR && (r.flags & tvlDLInfo::kFirstMinVersion))
            s = stream.readVersion(r.firstMinVersion);
        if (s == TVL_NO_ERROR && (r.flags & tvlDLInfo::kTimeout)) s = stream.readUint16(r.timeout);
        if (s == TVL_NO_ERROR && (r.flags & tvlDLInfo::kTries)) s = stream.readUint16(r.tries);
        if (s == TVL_NO_ERROR) records.push_back(r);
    }
    return s;
}

TVLStatus readAttempts(tvlInputStream& stream, std::vector<tvlDetectAttempt>& attempts) {
    uint16_t count = 0;
    TVLStatus s = stream.readUint16(count);
    attempts.clear();
    for (uint16_t i = 0; s == TVL_NO_ERROR && i < count; ++i) {
        tvlDetectAttempt a;
        uint16_t adapter = 0, protocol = 0, steps = 0;
        if ((s = stream.readUint16(adapter)) != TVL_NO_ERROR) break;
        if ((s = stream.readUint16(protocol)) != TVL_NO_ERROR) break;
        if ((s = stream.readUint16(steps)) != TVL_NO_ERROR) break;
        // 0xFFFF in the file stands for no value: the field then keeps the default of
        // tvlDetectAttempt.
        if (adapter != 0xFFFF) a.adapter = adapter;
        if (protocol != 0xFFFF) a.protocol = protocol;
        for (uint16_t j = 0; s == TVL_NO_ERROR && j < steps; ++j) {
            tvlDetectStep step;
            s = stream.readUint16(step.ruleKey);
            if (s == TVL_NO_ERROR) s = stream.readUint32(step.address);
            if (s == TVL_NO_ERROR) s = stream.readUint16(step.parameter);
            if (s == TVL_NO_ERROR) s = stream.readUint16(step.argument);
            if (s == TVL_NO_ERROR) a.steps.push_back(step);
        }
        // An attempt whose steps broke off is dropped whole, so no caller sees a shortened step
        // list.
        if (s == TVL_NO_ERROR) attempts.push_back(std::move(a));
    }
    return s;
}

TVLStatus readTokens(tvlInputStream& stream, std::vector<uint32_t>& tokens) {
    uint16_t count = 0;
    // Held over both reads, so that no other user of the stream can move it between the count and
    // the tokens.
    tvlLock lock(stream);
    TVLStatus s = stream.readUint16(count);
    tokens.clear();
    if (s != TVL_NO_ERROR) return s;
    // The bulk read needs the room beforehand. If it fails, the vector still has count entries, so
    // the status must be checked, not the size.
    tokens.resize(count);
    return stream.readUint32s(tokens.data(), count);
}

TVLStatus checkIdentity(const tvlString& path, const char* kind, std::span<const tvlVersion> accepted,
                        const tvlVersion& format, const tvlString& fileName) {
    // The version is tested first, so a file that fails both tests is reported for its format
    // alone.
    if (!tvlFormatVersions::accepts(accepted, format)) {
        tvlError("%s: Unsupported %s file format [%lu.%lu]", path.at(0), kind,
                 (unsigned long)format.major, (unsigned long)format.minor);
        return TVL_FILE_FMT;
    }
    if (std::strcmp(tvlFilePath(path).fileName().at(0), fileName.at(0)) != 0) {
        tvlError("%s: Parameter 'Filename=%s' does not match file name", path.at(0), fileName.at(0));
        return TVL_FILE_FMT;
    }
    return TVL_NO_ERROR;
}

// The index answers -1 for number 0 and for numbers past its last element. Offsets above INT32_MAX
// are refused too, because the cast for seek() would change them.
TVLStatus LoadContext::seekElement(uint16_t id) {
    const int64_t offset = index_.offsetOf(id);
    if (offset < 0 || offset > INT32_MAX) return TVL_NO_VAL;
    return file_.seek(int32_t(offset));
}

tvlMARBELElem* LoadContext::load(uint16_t id, TVLStatus& status) {
    status = tvlLoadElement(*this, id);
    if (status != TVL_NO_ERROR) return nullptr;
    // A successful load has left its result on the stack. It is popped here so that the stack is
    // as before, and the added reference is the caller's to release.
    tvlMARBELElem* e = stack().pop();
    e->addRef();
    return e;
}

}  // namespace tvlCompiled
