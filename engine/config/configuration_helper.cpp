// The configuration helpers; see configuration_helper.h.
#include "configuration_helper.h"

#include <set>
#include <vector>

#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/symbolic_init.h"
#include "config/vocabulary.h"
#include "kernel/dictionary.h"
#include "kernel/error_report.h"
#include "kernel/msg_manager.h"

namespace config {
namespace {

// The interface the message object must offer; E_POINTER for the caller's frame to report.
template <class I>
com::Ptr<I> messageInterface(IUnknown* messageObject) {
    // A null object, a refused QueryInterface and a success that still leaves `out` empty all end
    // in the same E_POINTER, so the posting functions can use the returned pointer without a test
    // of their own.
    com::Ptr<I> out;
    if (!messageObject || FAILED(messageObject->QueryInterface(iidOf<I>(), out.putVoid())) || !out)
        throw com::ComError(E_POINTER);
    return out;
}

}  // namespace

com::Ptr<CConfigItemWend> createConfigItem(BSTR name, tagQzSymbolicType type) {
    com::Ptr<CConfigItemWend> item;
    // The item is made directly, and its HRESULT is kept so that raiseError can pass the real
    // cause on instead of a general failure code.
    const HRESULT hr = com::create(item);
    if (FAILED(hr))
        kernel::raiseError(hr, iidOf<IQzSymbolicInit>(), "Failed to create symbolic data");
    item->SetSymbolicType(type);
    com::check(item->put_Name(name));
    com::check(item->put_ID(-1));
    return item;
}

void CreateSymbolicData(BSTR name, tagQzSymbolicType type, IQzSymbolicData** result) {
    if (!result)
        kernel::raiseError(E_POINTER, iidOf<IQzSymbolicInit>(), "symData parameter was NULL");
    *result = nullptr;
    // The local pointer keeps the item alive until QueryInterface has given the caller a reference
    // of its own. When `item` goes out of scope, the caller's reference is what holds the object.
    com::Ptr<CConfigItemWend> item = createConfigItem(name, type);
    if (FAILED(item->QueryInterface(iidOf<IQzSymbolicData>(), reinterpret_cast<void**>(result))))
        kernel::raiseError(E_NOINTERFACE, iidOf<IQzSymbolicInit>(),
                           "QueryInterface( IID_IQzSymbolicData ) failed");
}

HRESULT PostProgressMessage(IUnknown* messageObject, int32_t identifier, int32_t group,
                            int32_t originator, BSTR text, MsgProgressTypeEnum progressType,
                            IQzProgressMsg* counts) {
    const com::Ptr<IQzMsgFactory> factory = messageInterface<IQzMsgFactory>(messageObject);
    com::Ptr<IQzProgressMsg> message;
    // The call's HRESULT is not looked at. An empty `message` is the one sign of failure, and it
    // must be tested before the first put below uses the pointer.
    factory->CreateProgressMsg(identifier, group, originator, progressType, message.put());
    if (!message) throw com::ComError(E_POINTER);
    message->put_ProgrammerText(text);
    if (counts) {
        // One variable serves both counts, so each put depends on the success of its own get. With
        // 40 elements processed and an unreadable total, the message gets 40 and its total is left
        // alone; without the test, 40 could be sent as the total too.
        int32_t value = 0;
        if (SUCCEEDED(counts->get_ElementsProcessed(&value))) message->put_ElementsProcessed(value);
        if (SUCCEEDED(counts->get_TotalNumberOfElements(&value)))
            message->put_TotalNumberOfElements(value);
    }
    // The manager is asked for last, so an object that offers the factory but no manager raises
    // only after the message has been filled, and nothing is delivered.
    messageInterface<IQzMsgManager>(messageObject)->ProcessMessage(message);
    return S_OK;
}

MsgReturnTypeEnum PostDiagnosticMessage(IUnknown* messageObject, int32_t identifier, int32_t group,
                                        int32_t originator, MsgRequestTypeEnum requestType,
                                        BSTR programmerText, BSTR functionSignature,
                                        MsgSeverityTypeEnum severity, IQzMsgParams* parameters,
                                        BSTR fileName, int32_t line) {
    const com::Ptr<IQzMsgFactory> factory = messageInterface<IQzMsgFactory>(messageObject);
    com::Ptr<IQzDiagnosticMsg> message;
    factory->CreateDiagnosticMsg(identifier, group, originator, requestType, programmerText,
                                 fileName, line, functionSignature, severity, message.put());
    if (!message) throw com::ComError(E_POINTER);
    // The parameters must be set before ProcessMessage, because receivers look at the message
    // while that call runs.
    if (parameters) message->put_Parameters(parameters);
    messageInterface<IQzMsgManager>(messageObject)->ProcessMessage(message);
    MsgReturnTypeEnum response = MSGRT_OK;
    if (FAILED(message->get_Response(&response))) return MSGRT_OK;
    return response;
}

namespace {

// The code is the name's place in the table plus one: Array at index 0 gives 1, Enumeration at
// index 7 gives 8, Z_Axis at index 17 gives 18. Moving or inserting an entry therefore changes the
// codes of all entries after it. One template serves both text widths, so the two overloads share
// a single table.
template <class Text>
int32_t dataTypeCodeOf(Text name) {
    namespace v = vocabulary;
    static constexpr std::string_view kNames[] = {
        v::Array,           v::Bit,     v::Block,       v::Code,        v::Contiguous_Structure,
        v::Date_Time_Stamp, v::Dynamic, v::Enumeration, v::Fixed_Point, v::Floating_Point,
        v::Index_Table,     v::Integer, v::String,      v::Structure,   v::Table,
        v::X_Axis,          v::Y_Axis,  v::Z_Axis};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (vocabulary::matches(name, kNames[i])) return int32_t(i + 1);
    return 0;
}

}  // namespace

int32_t DataTypeCode(std::u16string_view name) {
    return dataTypeCodeOf(name);
}

int32_t DataTypeCode(std::string_view utf8Name) {
    return dataTypeCodeOf(utf8Name);
}

bool ClosesAxisRing(IQzSymbolicData* item, IQzSymbolicData* axis, std::size_t limit) {
    const com::Ptr<IQzSymbolicData> target = com::Ptr<IQzSymbolicData>(item).as<IQzSymbolicData>();
    // An explicit stack replaces recursion, so a long chain of axes cannot exhaust the call stack.
    // The walk starts at `axis` and looks for `item`; both pass through the same conversion, so
    // that their pointers can be compared.
    std::vector<com::Ptr<IQzSymbolicData>> pending{
        com::Ptr<IQzSymbolicData>(axis).as<IQzSymbolicData>()};
    // The set holds bare pointers used only for comparison. It stops an axis shared by several
    // items from being expanded twice, and it ends the walk when the existing links already form a
    // ring that does not contain `item`.
    std::set<IQzSymbolicData*> seen;
    while (!pending.empty() && seen.size() <= limit) {
        const com::Ptr<IQzSymbolicData> at = std::move(pending.back());
        pending.pop_back();
        if (!at) continue;
        if (at.get() == target.get()) return true;
        if (!seen.insert(at.get()).second) continue;
        // An entry that is missing is not asked for, so that the look-up adds none.
        const auto dictionary = at.as<IQzDictionary>();
        com::Variant key(vocabulary::WendRelatedAxis), axes;
        VARIANT_BOOL present = VARIANT_FALSE;
        if (!dictionary || FAILED(dictionary->Exists(key.ptr(), &present)) ||
            present != VARIANT_TRUE || FAILED(dictionary->get_Item(key.ptr(), axes.ptr())) ||
            axes.vt() != (VT_ARRAY | VT_DISPATCH) || !axes.get().parray)
            continue;
        // Elements are read at indexes 0 to count - 1, which expects an array with lower bound
        // zero. Elements that are null or cannot be read are passed over.
        const int32_t count = int32_t(com::elementCount(axes.get().parray));
        for (int32_t i = 0; i < count; ++i) {
            com::Ptr<IDispatch> next;
            if (SUCCEEDED(SafeArrayGetElement(axes.get().parray, &i, next.put())) && next)
                pending.push_back(next.as<IQzSymbolicData>());
        }
    }
    return false;
}

}  // namespace config
