// What the processing of a request set writes into its set items: the result codes and their
// texts (the calibration data server's table, caldata/sor_results.h, shared by every set
// processor), and the helper with which the device marks a whole set after a failure.
#pragma once

#include <string_view>

#include "caldata/sets_of_requests.h"
#include "caldata/sor_results.h"

namespace brastle {

// The text of a set item result code; "No result text" for any code without one.
constexpr std::u16string_view SetItemResultText(HRESULT code) { return caldata::sorResultText(code); }

// Writes `result` into every set item of the set's Requests, with ResultText "Fail" for a
// failure code and "Success" otherwise. Best effort: it runs on the way out of a failed set,
// so an item that is no set item, or a call that fails, is passed over and nothing is thrown.
void SetResultOfAllItems(IQzSetRequest* set, HRESULT result) noexcept;

// The set item at `location` of a collection, or null when the location holds no set item.
// A failing collection call is thrown as com::ComError.
com::Ptr<IQzSetItem> SetItemAt(IQzCollection* items, int32_t location);

}  // namespace brastle
