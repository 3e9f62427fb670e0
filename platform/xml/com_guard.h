// The one shape of every interface method of this library: run the body, and turn what it
// throws into the method's HRESULT with the thread's error information set (the text, the
// interface's IID, the source "kavo_xml"). Bodies throw xml::Fault for their own failures.
#pragma once

#include <new>
#include <string>

#include "com/com_error.h"
#include "com/guid.h"
#include "fault.h"

namespace xml {

// Sets the thread's error information and returns hr.
HRESULT reportFailure(HRESULT hr, const std::string& utf8Text, REFIID iid);

template <class F>
HRESULT guarded(REFIID iid, F&& body) noexcept {
    try {
        return body();
    } catch (const Fault& f) {
        return reportFailure(f.hr(), f.what(), iid);
    } catch (const com::ComError& e) {
        return e.report();
    } catch (const std::bad_alloc&) {
        return reportFailure(E_OUTOFMEMORY, "Out of memory.", iid);
    } catch (...) {
        return reportFailure(E_UNEXPECTED, "Unexpected failure in the XML parser.", iid);
    }
}

// Null out pointers are refused before anything else happens.
template <class T>
void requireOut(T* out) {
    if (!out) throw Fault(E_POINTER, "A null pointer was passed for a result.");
}

}  // namespace xml
