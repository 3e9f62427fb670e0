/*
 * Copies strings into and out of a locked slot. Both methods only note an allocation failure under
 * the lock and raise it after leaving it, so error reporting never runs with the lock held.
 */
#include "stored_values.h"

#include "kernel/error_report.h"

namespace postlet {

BSTR StoredText::copy(REFIID iid) const {
    BSTR out = nullptr;
    bool failed = false;
    {
        std::lock_guard guard(lock_);
        if (text_.isNull()) return nullptr;
        // By bytes, so that characters after an embedded NUL come along.
        out = SysAllocStringByteLen(reinterpret_cast<const char*>(text_.get()),
                                    SysStringByteLen(text_.get()));
        failed = !out;
    }
    if (failed) kernel::raiseError(E_OUTOFMEMORY, iid, "Out of memory copying the string.");
    return out;
}

void StoredText::set(BSTR text, REFIID iid) {
    com::Bstr old;
    bool failed = false;
    {
        std::lock_guard guard(lock_);
        if (text == text_.get()) return;
        BSTR stored = SysAllocString(text);  // up to the first NUL
        failed = text && !stored;
        // The old string moves to a local declared outside the locked block, so it is freed after
        // unlocking.
        old.attach(text_.detach());
        text_.attach(stored);
    }
    if (failed) kernel::raiseError(E_OUTOFMEMORY, iid, "Out of memory copying the string.");
}

}  // namespace postlet
