// CVornSetConverter: the converter of a secured module (level Wend45 on a live device). The
// entities addressed by parameter identifier are packed into as few multi-parameter read and
// write requests as fit one session message: at most 251 identifiers, and 1 + 4 bytes per
// identifier (+ the data of a write) within 1500 bytes. Items of equal identifier share one
// parameter and its place in the reply. Other entities get a request each, as in the generic
// converter; device requests travel unchanged.
//
// Each packed client item records its converted item, the position and size of its bytes in
// that request's data, and MappingType SOR_MT_PARAMETER_ID; after processing its bytes are cut
// out of the reply. The replies of the packed reads must together hold exactly the reads'
// data, or no item is touched (SOR_E_DATAUNDERFLOW, SOR_E_DATAOVERFLOW).
//
// Refused: a data source that is no secured session (E_NOINTERFACE), a write parameter whose
// identifier and data alone pass the message (SOR_E_INVALIDSET), a write entity whose RawData
// is shorter than its size (SOR_E_INVALIDSET).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "set_converter.h"

namespace caldata {

class CVornSetConverter : public CSetConverter {
  public:
    explicit CVornSetConverter(IQzAmbrel* server);
    void ConvertSet(IQzSetRequest* set) override;
    void PostProcessSet(IQzSetRequest* set) override;

    static constexpr int32_t kMaxMessageSize = 1500;
    static constexpr int32_t kMaxParameters = 251;

  private:
    struct ParameterEntry {
        com::Ptr<IQzSetItem> clientItem;
        int32_t size = 0;
        int32_t dataPosition = 0;
        std::vector<uint8_t> data;  // writes: the entity's RawData
    };
    using ParameterMap = std::multimap<uint32_t, ParameterEntry>;
    using MapRange = std::pair<ParameterMap::iterator, ParameterMap::iterator>;

    void BuildParameterRequests(tagRequestTypeEnum type, ParameterMap& map, int16_t timeout,
                                IQzCollection* converted, IQzSetRequest* set);
    // One request for the parameters of [first, last).
    void BuildParameterRequest(tagRequestTypeEnum type, ParameterMap::iterator first,
                               ParameterMap::iterator last, int32_t dataSize, int16_t timeout,
                               IQzCollection* converted);
    // Fails before any item is touched when the packed reads' replies do not hold their data.
    static void checkReadLengths(IQzCollection* requests);
    // A read's part of its reply; SOR_E_DATAUNDERFLOW when the reply does not hold it.
    bool carryBack(IQzSetItem* clientItem, IQzSetItem* converted,
                   IQzCalAddressableEntity* entity) override;
};

}  // namespace caldata
