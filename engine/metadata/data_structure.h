// CDataStructure: one data structure of a software phase (a SupportedDataStructure_Location
// element: DataStructureID, Location, ProductID, Phase), made by the product record; see
// metadata/records.h for what its callers see.
//
// Phase and Location are read from the record's own element. The two definition documents are
// found in the database-wide Supported_DataStructure records: the first whose DataStructureID
// equals the record's (case included) gives them. A structure without a definition record has
// null texts (S_OK) and looks again on the next request. Each value is read on its first
// request and kept while it reads non-empty, under the record's lock.
#pragma once

#include <mutex>

#include "com/error_info.h"
#include "information.h"
#include "metadata/records.h"

namespace metadata {

class CDataStructure : public com::Object<CDataStructure, IQzDataStructure,
                                          com::SupportErrorInfo<IQzDataStructure>>,
                       public CInformation {
  public:
    static HRESULT CreateInstance(CDataStructure** record) { return createRecord(record); }

    HRESULT get_Phase(BSTR* bstrPhase) override;
    HRESULT get_ParameterDefinition(BSTR* bstrParameterDefinition) override;
    HRESULT get_BitMapping(BSTR* bstrBitMapping) override;
    HRESULT get_Location(BSTR* bstrLocation) override;

  protected:
    CDataStructure() : CInformation(CLSID_QzDataStructure, iidOf<IQzDataStructure>()) {}
    ~CDataStructure() override = default;

  private:
    // `read` fills an empty cache; the method hands out a copy of it.
    template <class Read>
    HRESULT text(const kernel::CatchSite& site, const char* signature, BSTR* out,
                 com::Bstr& cache, Read&& read);
    // The `child` text of the structure's definition record; null when there is none.
    com::Bstr lookupDefinition(std::u16string_view child);

    std::mutex cacheLock_;
    com::Bstr phase_;
    com::Bstr parameterDefinition_;
    com::Bstr bitMapping_;
    com::Bstr location_;
};

}  // namespace metadata
