// The audit-trail stand-in; see audit_trail.h.
#include "audit_trail.h"

#include <filesystem>
#include <fstream>

#include "com/bstr.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace audittrail {

// The setting is asked for on every call, so a test can change it between calls. Without it the
// value is 0, which matches no slot.
HRESULT CQzAuditTrail::refusedBySetting(int32_t slot) {
    if (win::getPrivateProfileInt("Test", "FailingMethod", 0, "QZAUDIT.INI") != slot) return S_OK;
    return com::setError(E_FAIL, "The audit trail refused the call.", iidOf<IQzAuditTrail>(),
                         "Halvard.QzAuditTrail.1");
}

// Opens, appends and closes for each line, so a finished call has its line in the file. The
// methods call it with lock_ held, which keeps the lines of one object in order.
HRESULT CQzAuditTrail::record(const std::u16string& line) {
    std::error_code failed;
    const std::filesystem::path folder = win::installRoot() / "audittrail";
    // The error code only keeps this from throwing; a folder that could not be made shows up as a
    // failed stream below.
    std::filesystem::create_directories(folder, failed);
    std::ofstream out(folder / "record.txt", std::ios::app | std::ios::binary);
    out << com::Bstr(line).utf8() << '\n';
    // Flushed before the test, so that a failure to write the buffered text is seen too.
    out.flush();
    if (!out)
        return com::setError(E_FAIL, "The audit trail record could not be written.",
                             iidOf<IQzAuditTrail>(), "Halvard.QzAuditTrail.1");
    return S_OK;
}

// The destination is ignored; only the two serial numbers reach the record.
HRESULT CQzAuditTrail::Initialize(IQzAmbrel*, BSTR programSerialNumber, BSTR toolSerialNumber) {
    if (HRESULT hr = refusedBySetting(1); FAILED(hr)) return hr;
    std::lock_guard hold(lock_);
    return record(u"Initialize\t" + std::u16string(com::bstrView(programSerialNumber)) + u"\t" +
                  std::u16string(com::bstrView(toolSerialNumber)));
}

HRESULT CQzAuditTrail::AddEntries(SAFEARRAY* entries) {
    if (HRESULT hr = refusedBySetting(2); FAILED(hr)) return hr;
    VARTYPE type = VT_EMPTY;
    if (SafeArrayGetDim(entries) != 1 || FAILED(SafeArrayGetVartype(entries, &type)) ||
        type != VT_BSTR)
        return com::setError(E_INVALIDARG, "The entries are no array of texts.",
                             iidOf<IQzAuditTrail>(), "Halvard.QzAuditTrail.1");
    int32_t lower = 0;
    // With 0 and -1 as start values the loop does not run if the bounds cannot be read.
    int32_t upper = -1;
    SafeArrayGetLBound(entries, 1, &lower);
    SafeArrayGetUBound(entries, 1, &upper);
    std::lock_guard hold(lock_);
    for (int32_t index = lower; index <= upper; ++index) {
        com::Bstr text;
        // SafeArrayGetElement hands out a copy of the string, so each round receives it in a new
        // Bstr.
        if (HRESULT hr = SafeArrayGetElement(entries, &index, text.out()); FAILED(hr)) return hr;
        // Recorded first, kept second: an entry whose line fails is not counted, while those
        // before it stay.
        if (HRESULT hr = record(u"Entry\t" + text.str()); FAILED(hr)) return hr;
        entries_.push_back(text.str());
    }
    return S_OK;
}

HRESULT CQzAuditTrail::get_EntryCount(int32_t* count) {
    if (HRESULT hr = refusedBySetting(3); FAILED(hr)) return hr;
    if (!count) return E_POINTER;
    std::lock_guard hold(lock_);
    *count = int32_t(entries_.size());
    return S_OK;
}

HRESULT CQzAuditTrail::GetEntry(int32_t index, BSTR* entry) {
    if (HRESULT hr = refusedBySetting(4); FAILED(hr)) return hr;
    if (!entry) return E_POINTER;
    std::lock_guard hold(lock_);
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || size_t(index) >= entries_.size())
        return com::setError(E_INVALIDARG, "No entry at that index.", iidOf<IQzAuditTrail>(),
                             "Halvard.QzAuditTrail.1");
    *entry = com::Bstr(entries_[size_t(index)]).copy();
    return S_OK;
}

// Only the object's entries go; the record file keeps its earlier lines and gains this one.
HRESULT CQzAuditTrail::Clear() {
    if (HRESULT hr = refusedBySetting(5); FAILED(hr)) return hr;
    std::lock_guard hold(lock_);
    entries_.clear();
    return record(u"Clear");
}

}  // namespace audittrail
