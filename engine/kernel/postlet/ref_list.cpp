/*
 * Moves a list of values into a COM enumerator and detaches one reference to it, which the caller
 * must release.
 */
#include "ref_list.h"

#include "kernel/error_report.h"

namespace postlet {

IUnknown* newEnumerator(std::vector<com::Variant> values, REFIID iid) {
    com::Ptr<IEnumVARIANT> enumerator = com::makeEnumVariant(std::move(values));
    if (!enumerator) kernel::raiseError(E_OUTOFMEMORY, iid, "Out of memory making the enumerator.");
    return com::Ptr<IUnknown>(enumerator).detach();
}

}  // namespace postlet
