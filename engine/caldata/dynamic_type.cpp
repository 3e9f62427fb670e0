// Dynamic types: an item whose layout the module describes itself. Its type descriptor number
// is given, or read from the module by the item's parameter identifier; the descriptor text is
// taken from the server's descriptor map or fetched once from the module (operation 7 of a
// secured-session request, the 2-byte number in, the text out), turned into a new symbolic
// node by the configuration-file component and made into an entity that owns the node. When
// any of that fails, message 7 is posted and a plain addressable entity is made instead.
#include <cstring>

#include "ambrel.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/quenfold_classes.h"
#include "device/wnx_device.h"
#include "entity.h"
#include "entity_classes.h"
#include "entity_factory.h"
#include "entity_messages.h"
#include "kernel/dictionary.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {

constexpr const char* kUnresolved = "Unable to resolve dynamic type entity.";
constexpr const char* kNotRetrieved = "The dynamic data could not be retrieved from the ECM.";
constexpr int32_t kDescriptorOperation = 7;
constexpr std::size_t kDescriptorBuffer = 1024;
// Written as the ConfigFileType of an item made from a descriptor.
constexpr uint8_t kFromDescriptor = 255;

// The interface identifier that the errors raised here carry.
const IID& dynamicTypeIid() {
    return iidOf<IQzCalEntity>();
}

com::Variant bytesVariant(const std::vector<uint8_t>& bytes) {
    com::Variant v;
    com::check(com::byteArrayVariant(bytes, v.out()));
    return v;
}

// Every "xsi:" taken out.
std::u16string withoutXsi(std::u16string text) {
    // The parameter is a copy, so the caller's text stays as it was. After an erase the rest of
    // the text has moved down to `at`, so the search resumes there: "xsi:a xsi:b" matches at 0 and
    // becomes "a xsi:b", then matches at 2 and ends as "a b".
    for (std::size_t at = text.find(u"xsi:"); at != std::u16string::npos;
         at = text.find(u"xsi:", at))
        text.erase(at, 4);
    return text;
}

// Copies every entry of one item's dictionary into another's.
void copyDictionary(IQzSymbolicData* from, IQzSymbolicData* to) {
    auto source = com::Ptr<IQzSymbolicData>(from).as<IQzDictionary>();
    auto target = com::Ptr<IQzSymbolicData>(to).as<IQzDictionary>();
    // An item without a dictionary is no error; there is simply nothing to copy.
    if (!source || !target) return;
    com::Variant keys;
    com::check(source->Keys(keys.out()));
    if (!(keys.vt() & VT_ARRAY)) return;
    SAFEARRAY* array = keys.get().parray;
    // Both bounds are inclusive, so 0 and 2 mean three keys; an empty array has its upper bound
    // below the lower one and the loop does not run.
    int32_t lower = 0, upper = -1;
    com::check(SafeArrayGetLBound(array, 1, &lower));
    com::check(SafeArrayGetUBound(array, 1, &upper));
    for (int32_t i = lower; i <= upper; ++i) {
        com::Variant key, value;
        com::check(SafeArrayGetElement(array, &i, key.out()));
        com::check(source->get_Item(key.ptr(), value.out()));
        com::check(target->put_Item(key.ptr(), value.ptr()));
    }
}

}  // namespace

int16_t CEntityFactory::descriptorOf(IQzSymbolicData* item, IQzAmbrel* server, int16_t given) {
    // A number of 0 or more spares the read from the module; a negative one means that none was
    // given.
    if (given >= 0) return given;
    int32_t id = -1;
    com::check(item->get_ID(&id));
    // An identifier of -1 is taken as no identifier, so there is nothing to read by. The answer -1
    // makes resolveDynamic raise the unresolved error and fall back.
    if (id == -1) return -1;
    com::Variant read;
    // The top four bits of the identifier are masked off for the read: 0x10000123 is asked for as
    // 0x00000123.
    if (FAILED(server->ReadData(parameterID, int32_t(uint32_t(id) & 0x0FFFFFFFu), 0, 2, 0, 0,
                                read.out()))) {
        // The failure is answered by the return value, so the error information it left on the
        // thread is dropped.
        SetErrorInfo(0, nullptr);
        return -1;
    }
    std::vector<uint8_t> bytes;
    if (FAILED(com::variantToBytes(read.get(), bytes)) || bytes.size() < 2) return -1;
    int16_t descriptor = -1;
    // The bytes are copied in the machine's own order: on a little-endian one, 34 12 gives 0x1234.
    // FF FF gives -1, which the caller cannot tell from a failed read and treats in the same way.
    std::memcpy(&descriptor, bytes.data(), sizeof descriptor);
    return descriptor;
}

com::Bstr CEntityFactory::descriptorText(IQzAmbrel* server, int16_t descriptor) {
    CQzAmbrel* owner = CQzAmbrel::serverBehind(server);
    // The descriptor map is reached through the server's own class, not through its interface, so
    // a server without that class behind it cannot be used here.
    if (!owner) kernel::raiseError(E_NOINTERFACE, dynamicTypeIid(), "%s", kUnresolved);
    DescriptorMap map;
    owner->GetDescIDMap(&map);
    // A descriptor found in the map needs neither a device nor a request.
    if (auto known = map.find(descriptor); known != map.end()) return known->second;

    com::Ptr<IQzHarnix> harnix;
    com::Ptr<IDispatch> source;
    com::check(server->get_Harnix(harnix.put()));
    // A failure here is not raised at once: it leaves the source null, so the device test below
    // reports it with the same message as a source that is no IQzWnxDevice.
    if (harnix && FAILED(harnix->get_DataSource(source.put()))) SetErrorInfo(0, nullptr);
    auto device = source.as<IQzWnxDevice>();
    if (!device) kernel::raiseError(E_FAIL, dynamicTypeIid(), "%s", kNotRetrieved);
    // The request object is made at the first fetch and kept in the factory, so later descriptors
    // reuse it. Its operation and data are therefore set anew before each Process.
    if (!sessionRequest_ && FAILED(com::createInstance("Halvard.VornRequest", sessionRequest_)))
        kernel::raiseError(E_FAIL, dynamicTypeIid(), "Could not create a Vorn request.");
    std::vector<uint8_t> number(sizeof descriptor);
    std::memcpy(number.data(), &descriptor, sizeof descriptor);
    com::Variant args = bytesVariant(number);
    com::check(sessionRequest_->ExecuteOperation(kDescriptorOperation, args.ptr()));
    // The request is given 1024 zero bytes as its data before it is processed; the answer is read
    // back from the same property.
    com::check(
        sessionRequest_->put_ReqData(bytesVariant(std::vector<uint8_t>(kDescriptorBuffer)).get()));
    if (FAILED(device->Process(sessionRequest_.get()))) {
        SetErrorInfo(0, nullptr);
        kernel::raiseError(E_FAIL, dynamicTypeIid(), "%s", kNotRetrieved);
    }
    // Process can succeed although the module refused the request, so the status is tested
    // separately. It starts as a failure, so only an explicit success passes.
    tagRequestStatusEnum status = REQUEST_FAIL;
    com::check(sessionRequest_->get_ReqStatus(&status));
    if (status != REQUEST_SUCCESS) {
        com::Bstr why;
        // The result is not checked: the refusal is raised in either case, if need be with an
        // empty description.
        sessionRequest_->get_ResponseCodeDescription(why.out());
        kernel::raiseError(E_FAIL, dynamicTypeIid(), "%s", why.ansi().c_str());
    }
    com::Variant answer;
    com::check(sessionRequest_->get_ReqData(answer.out()));
    std::vector<uint8_t> bytes;
    com::check(com::variantToBytes(answer.get(), bytes));
    // The text ends at its first zero byte or with the answer, whichever comes first.
    std::string text(bytes.begin(), bytes.end());
    // For the bytes 41 42 00 43 the text becomes "AB"; c_str adds a closing zero, so an answer
    // without one is kept whole.
    text.resize(std::strlen(text.c_str()));
    map[descriptor] = com::Bstr(text);
    owner->PutDescIDMap(&map);
    return map[descriptor];
}

com::Ptr<IQzCalEntity> CEntityFactory::resolveDynamic(IQzTreeNode* node, IQzSymbolicData* item,
                                                      tagQzSymbolicType type, IQzAmbrel* server,
                                                      int16_t given) {
    com::Ptr<IQzTreeNode> made;
    try {
        // Every failure inside this block, whether raised here or by a helper, ends in the handler
        // below, which gives the caller a plain entity instead of an error.
        const int16_t descriptor = descriptorOf(item, server, given);
        if (descriptor == -1) kernel::raiseError(E_FAIL, dynamicTypeIid(), "%s", kUnresolved);
        const com::Bstr text(withoutXsi(descriptorText(server, descriptor).str()));
        // The component is created when the first dynamic item needs it and kept for the later
        // ones.
        if (!symbolicInit_)
            com::check(com::createInstance(config::CLSID_ConfigFile, symbolicInit_));
        com::Ptr<IQzSymbolicTree> tree;
        com::check(server->get_SymbolicTree(tree.put()));
        com::Bstr name;
        com::check(item->get_Name(name.out()));
        com::check(symbolicInit_->TransformDescriptor(tree.get(), text, name, made.put()));
        if (!made) kernel::raiseError(E_FAIL, dynamicTypeIid(), "%s", kUnresolved);

        com::Ptr<IDispatch> data;
        com::check(made->get_Data(data.put()));
        auto madeItem = data.as<IQzSymbolicData>();
        if (!madeItem) kernel::raiseError(E_FAIL, dynamicTypeIid(), "%s", kUnresolved);
        int32_t id = -1;
        com::Bstr comment;
        com::check(item->get_ID(&id));
        com::check(item->get_Comment(comment.out()));
        // The new item takes over the identity of the one it stands for: identifier, comment and
        // dictionary here, the name already through TransformDescriptor.
        com::check(madeItem->put_ConfigFileType(kFromDescriptor));
        com::check(madeItem->put_ID(id));
        com::check(madeItem->put_Comment(comment));
        copyDictionary(item, madeItem.get());
        // The new node sits where the item's node is; the node's neighbours keep theirs.
        com::Ptr<IQzTreeNode> parent, next, previous;
        com::check(node->get_Parent(parent.put()));
        com::check(node->get_Next(next.put()));
        com::check(node->get_Previous(previous.put()));
        com::check(made->put_Parent(parent.get()));
        com::check(made->put_Next(next.get()));
        com::check(made->put_Previous(previous.get()));
        if (auto dictionary = madeItem.as<IQzDictionary>()) {
            // Written after copyDictionary, so that an entry of the same key copied from the item
            // cannot replace it.
            com::Variant key("IsDynamicType"), value(int32_t(-1));
            com::check(dictionary->put_Item(key.ptr(), value.ptr()));
        }
    } catch (...) {
        // The new node may already name the item's parent and siblings, depending on how far the
        // block came. These links are cleared before the node is taken apart; their results are
        // ignored, as the failure is already being handled.
        if (made) {
            made->put_Parent(nullptr);
            made->put_Next(nullptr);
            made->put_Previous(nullptr);
            tearDownNode(made.get());
        }
        SetErrorInfo(0, nullptr);
        if (auto group = com::Ptr<IQzAmbrel>(server).as<IQzAssignMsgGroup>()) {
            int32_t groupNumber = -1;
            com::check(group->get_Group(&groupNumber));
            PostDiagnosticMsg(MSG_DIAG_OFFSETERROR, groupNumber, "CEntityFactory::CreateEntity",
                              kUnresolved, MSGSEV_ERROR, MSGREQ_INFORMATION, nullptr, postingFile(),
                              postingLine());
        }
        // The fallback is built on the item's own node, since the new one has been taken apart.
        return makeEntityOfClass(addressableEntityClass(), node, type, server);
    }
    com::Ptr<IQzCalEntity> entity;
    int16_t unknown = -1;
    com::check(CreateEntity(made.get(), server, entity.put(), &unknown));
    // This must follow CreateEntity: Initialize sets the ownership flag to false, so an earlier
    // mark would be lost.
    if (EntityCore* core = EntityCore::coreOf(entity.get())) core->setOwnsNode();
    return entity;
}

}  // namespace caldata
