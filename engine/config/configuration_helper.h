// The free functions the configuration-file component, its readers and its XML handlers
// share: new configuration items, progress and diagnostic messages, the data-type codes of
// format 4.5, and the kind of value a text spells. They hold no state.
//
// Failures of CreateSymbolicData are raised (kernel/error_report.h) against IQzSymbolicInit
// and passed on unchanged; the posting functions raise E_POINTER when the message object
// lacks an interface they need or its factory gives no message, and ignore the results of
// the message calls themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "com/automation.h"
#include "com/ptr.h"
#include "config_item_wend.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "symtree/symbolic_data.h"

namespace config {

// The originator of every message of the component.
inline constexpr int32_t kConfigFileOriginator = MSG_ORIG_CONFIGFILE;

// A new item made in this library (not through the class registry): its symbolic type set,
// its Name `name`, its ID -1.
com::Ptr<CConfigItemWend> createConfigItem(BSTR name, tagQzSymbolicType type);

// The same as the item's IQzSymbolicData (one reference) in `result`, which is set to null
// first. A null `result` raises E_POINTER "symData parameter was NULL"; an item that cannot be
// made raises the creation's HRESULT, "Failed to create symbolic data".
void CreateSymbolicData(BSTR name, tagQzSymbolicType type, IQzSymbolicData** result);

// Makes a progress message through the message object's IQzMsgFactory, sets its
// ProgrammerText to `text`, copies ElementsProcessed and TotalNumberOfElements from `counts`
// when one is given, and hands it to the object's IQzMsgManager. Always S_OK. The message
// keeps the Synchronous value its factory gave it.
HRESULT PostProgressMessage(IUnknown* messageObject, int32_t identifier, int32_t group,
                            int32_t originator, BSTR text, MsgProgressTypeEnum progressType,
                            IQzProgressMsg* counts);

// Makes a diagnostic message through the message object's IQzMsgFactory, sets its Parameters
// when given, hands it to the object's IQzMsgManager and returns its Response as read after
// delivery (MSGRT_OK when the response cannot be read). A receiver answers a request while a
// synchronous message is delivered, so the call may wait for the receivers.
MsgReturnTypeEnum PostDiagnosticMessage(IUnknown* messageObject, int32_t identifier, int32_t group,
                                        int32_t originator, MsgRequestTypeEnum requestType,
                                        BSTR programmerText, BSTR functionSignature,
                                        MsgSeverityTypeEnum severity, IQzMsgParams* parameters,
                                        BSTR fileName, int32_t line);

// Whether linking `axis` as a related axis of `item` would close a ring of references that
// holds the items for ever: `axis` is `item`, or reaches it through the axes already linked
// (each item's "WendRelatedAxis"). An item that holds no related axes (an X axis) closes none.
// At most `limit` items (the number of items there are) are followed.
bool ClosesAxisRing(IQzSymbolicData* item, IQzSymbolicData* axis, std::size_t limit);

// The code of a format 4.5 data-type name ("Array" 1 ... "Z_Axis" 18), compared exactly; 0
// for any other text.
int32_t DataTypeCode(std::u16string_view name);
int32_t DataTypeCode(std::string_view utf8Name);

// The kind of value a text spells:
//   a decimal integer written as it would be written back: VT_I2 within -32768..32767,
//   else VT_I4;
//   a number written back with exactly two decimals (as a single-precision value): VT_DECIMAL;
//   exactly "true" or "false": VT_BOOL;
//   anything else: VT_BSTR.
VARTYPE InferVariantType(std::u16string_view text);

}  // namespace config
