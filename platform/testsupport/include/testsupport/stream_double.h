// Test doubles of IStream: a base that answers E_NOTIMPL everywhere, so a double writes only
// the methods its test drives.
#pragma once

#include "com/object.h"
#include "com/stream.h"

namespace testsupport {

// A double passes itself as Derived, which goes on to com::Object, and its overrides replace these
// stubs for callers that hold a plain IStream pointer.
template <class Derived>
class StreamDouble : public com::Object<Derived, IStream> {
  public:
    // Like the other stubs, leaves its out parameters unwritten, so a caller must check the
    // HRESULT before it reads a count.
    HRESULT Read(void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, uint32_t, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT Commit(uint32_t) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  protected:
    // Protected, so a bare StreamDouble cannot be declared as a variable or deleted through a
    // StreamDouble pointer from outside; destruction has to start at the derived double.
    ~StreamDouble() = default;
};

}  // namespace testsupport
