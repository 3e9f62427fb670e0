// CMandatorySaveRestoreProcess; see transfer/mandatory_save_restore_process.h.
#include "transfer/mandatory_save_restore_process.h"

#include <unistd.h>

#include <cctype>
#include <map>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "entity_values.h"
#include "kernel/dictionary.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Carries calibration parameters across a download: PreProcess collects them from the destination
// server before it, and PostProcess writes them back by name to the destination it is given.
// PreProcess first lets reEvaluateCanSaveRestore check the calibration mode and compare product
// ids, then SaveParameters picks the entities and reads them. The link between the two halves is
// saved_, which PostProcess walks, so PreProcess has to run first. Cancellation is the other
// shared state, tested at the start of both halves and between parameters. Trouble with a single
// parameter becomes a question to the client; other failures are raised to the caller.
constexpr int32_t kSaveRestoreMode = 2;
// Added to a TIS id to form the entity id that GetEntityByID expects: TIS id 5 is looked up as
// 0x10000005.
constexpr int32_t kTisEntityBase = 0x10000000;

// Looks up an entity by name and never returns null: a null server, a failing lookup and a lookup
// that succeeds without an entity all raise. Callers may therefore use the result directly, but
// must still test the interface they ask it for with as<>(), since that can come back null.
com::Ptr<IQzCalEntity> saveRestoreEntity(IQzAmbrel* server, IQzCalEntity* parent,
                                         const std::u16string& name) {
    if (!server) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    com::Ptr<IQzCalEntity> entity;
    com::check(server->GetEntityByName(parent, com::Bstr(name), entity.put()), server,
               iidOf<IQzAmbrel>());
    if (!entity) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
    return entity;
}

// The identifier and the keep flag of a tree node's symbolic data.
int32_t saveRestoreNodeId(IQzTreeNode* node) {
    com::Ptr<IDispatch> data;
    // A node whose data cannot be fetched raises here, whereas saveRestoreFlagged treats the same
    // failure as "not flagged".
    com::check(node->get_Data(data.put()));
    auto symbolic = data ? data.as<IQzSymbolicData>() : nullptr;
    // Stays 0 for a node without symbolic data. SaveParameters lists ids above 0 only, so such a
    // node can never match.
    int32_t id = 0;
    if (symbolic) com::check(symbolic->get_ID(&id));
    return id;
}

// Tells whether the node's dictionary marks it for saving. No data, no dictionary, a missing key,
// an unreadable item or a value that does not convert to an integer all give false, so an unmarked
// node is passed over without an error.
bool saveRestoreFlagged(IQzTreeNode* node) {
    com::Ptr<IDispatch> data;
    if (FAILED(node->get_Data(data.put())) || !data) return false;
    auto dictionary = data.as<IQzDictionary>();
    if (!dictionary) return false;
    com::Variant key("mandatory_save_and_restore");
    VARIANT_BOOL exists = VARIANT_FALSE;
    if (FAILED(dictionary->Exists(key.ptr(), &exists)) || !exists) return false;
    com::Variant flag;
    if (FAILED(dictionary->get_Item(key.ptr(), flag.out()))) return false;
    // Set is a 16-bit payload of -1 (VARIANT_TRUE), whatever the value's kind.
    if (flag.get().vt == VT_BOOL) return flag.get().boolVal == VARIANT_TRUE;
    com::Variant whole;
    if (FAILED(VariantChangeType(whole.out(), flag.ptr(), 0, VT_I4))) return false;
    // Only the low 16 bits count: -1 and 65535 (0xFFFF) both become -1 and are set, while 1 is
    // not.
    return int16_t(whole.get().lVal) == -1;
}

std::u16string saveRestoreDescription(const com::ComError& error) {
    return std::u16string(error.description().view());
}

}  // namespace

// Without a logger the note is dropped, so callers need no test of their own. The line comes from
// the caller's __LINE__, and the thread id is the kernel's, from gettid.
void CMandatorySaveRestoreProcess::logNote(const std::string& text, int32_t line) const {
    if (!logger()) return;
    logger()->LogMessage(com::Bstr(text), QzLogLevels(0), QzLogECMProgramming,
                         com::Bstr("MandatorySaveRestoreProcess"), line, int32_t(gettid()));
}

// Asks the client whether to go on after a failure with one parameter; true means stop. Only an
// explicit Cancel counts, so when nobody answers (MSGRT_UNSPECIFIED) the work goes on. The call
// blocks until the receivers have answered.
bool CMandatorySaveRestoreProcess::askAboutParameter(std::u16string_view text,
                                                     std::u16string_view signature, int32_t line) {
    return SendDiagnosticMsg(messageFactory(), MSG_DIAG_SR_PROCESS_ERROR, group(), MSG_ORIG_YORL,
                             MSGREQ_OKCANCEL, text, signature, MSGSEV_WARNING, nullptr,
                             u"MandatorySaveRestoreProcess", line) == MSGRT_CANCEL;
}

// Returns S_OK when cancelled or when the check says no, because skipping the save is not a
// failure of the download. In those cases the end message is not posted, and a raised error
// bypasses it too.
HRESULT CMandatorySaveRestoreProcess::PreProcess(com::Ptr<IQzAmbrel>& source,
                                                 com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CMandatorySaveRestoreProcess::PreProcess", [&] {
        if (cancelled()) return S_OK;
        SendProgressMsg(messageFactory(), MSG_PROG_START_SR_PREPROCESS, group(), MSG_ORIG_YORL,
                        u"Saving the mandatory save restore parameters...", MSGPROG_MINOR, nullptr);
        // Cancellation is tested a second time because the start message has been delivered in
        // between; a cancel made meanwhile stops the work before the module is read.
        if (cancelled() || !reEvaluateCanSaveRestore(source, destination)) return S_OK;
        const HRESULT hr = SaveParameters(destination);
        SendProgressMsg(messageFactory(), MSG_PROG_END_SR_PREPROCESS, group(), MSG_ORIG_YORL,
                        u"Successfully Completed mandatory save and restore saving process.",
                        MSGPROG_MINOR, nullptr);
        return hr;
    });
}

// Decides whether parameters may be saved, comparing the product id read from the destination
// module with the one in the source image. Any mode other than 2 gives false without cancelling
// the process. Differing ids are put to the client, whose Cancel also cancels the process.
bool CMandatorySaveRestoreProcess::reEvaluateCanSaveRestore(com::Ptr<IQzAmbrel>& source,
                                                            com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CMandatorySaveRestoreProcess::reEvaluateCanSaveRestore", [&] {
        if (calibrationMode() != kSaveRestoreMode) {
            SendDiagnosticMsg(messageFactory(), MSG_DIAG_SR_INITIAL_ERROR, group(), MSG_ORIG_YORL,
                              MSGREQ_INFORMATION,
                              u"Calibration is not a recalibration, and save and restore is not "
                              u"implemented.",
                              u"CheckCanSaveRestore", MSGSEV_INFORMATIONAL, nullptr,
                              u"MandatorySaveRestoreProcess", __LINE__);
            logNote("Not performing save and restore for this recalibration", __LINE__);
            return false;
        }
        auto moduleEntity =
            saveRestoreEntity(destination.get(), nullptr, u"ConfigFile._Product_ID");
        auto addressable = moduleEntity.as<IQzCalAddressableEntity>();
        if (!addressable) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
        com::Variant raw;
        com::check(addressable->get_RawData(raw.out()), addressable.get(),
                   iidOf<IQzCalAddressableEntity>());
        std::vector<uint8_t> bytes;
        // The id is taken as raw bytes and cut at the first zero, so padding after the text does
        // not reach the message. The full byte count is kept, since it bounds the comparison
        // below.
        com::variantToBytes(raw.get(), bytes);
        std::string moduleId;
        for (uint8_t byte : bytes) {
            if (byte == 0) break;
            moduleId += char(byte);
        }
        auto imageValue = saveRestoreEntity(source.get(), nullptr, u"CalHeaders.product_id")
                              .as<IQzCalValueEntity>();
        if (!imageValue) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
        com::Bstr imageText;
        com::check(imageValue->get_ScaledValue(imageText.out()), imageValue.get(),
                   iidOf<IQzCalValueEntity>());
        const std::string imageId = imageText.ansi();
        // As many characters as the module keeps are compared, its end included.
        bool equal = true;
        // Case is ignored. With module bytes "AB" and a zero, image id "ab" matches, while "abc"
        // fails at index 2, where the zero meets "c". If the module's bytes hold no zero, image
        // characters past their count are not looked at; with no bytes at all the loop does not
        // run and the ids count as equal.
        for (std::size_t i = 0; equal && i < bytes.size(); ++i) {
            const char inModule = i < moduleId.size() ? moduleId[i] : '\0';
            const char inImage = i < imageId.size() ? imageId[i] : '\0';
            equal = std::tolower(static_cast<unsigned char>(inModule)) ==
                    std::tolower(static_cast<unsigned char>(inImage));
            if (inModule == '\0') break;
        }
        if (equal) return true;
        // Both ids also travel as named parameters, so a receiver can use them without taking the
        // text apart.
        auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
        com::check(parameters->AddParameter(com::Bstr("idInImage"),
                                            com::Variant(std::string_view(imageId)).get()));
        com::check(parameters->AddParameter(com::Bstr("idInDevice"),
                                            com::Variant(std::string_view(moduleId)).get()));
        const std::string text = "Product_Id in calibration - " + imageId +
                                 " does not match the value in module - " + moduleId +
                                 "Do you want continue the save/restore and download process?";
        const int32_t response = SendDiagnosticMsg(
            messageFactory(), MSG_DIAG_SR_PRODUCT_MISMATCH_NOT_PROCESS, group(), MSG_ORIG_YORL,
            MSGREQ_OKCANCEL, com::Bstr(text).view(), u"reEvaluateCanSaveRestore(...)", MSGSEV_ERROR,
            parameters.get(), u"MandatorySaveRestoreProcess", __LINE__);
        // Everything but Cancel continues, an unanswered question included.
        if (response != MSGRT_CANCEL) return true;
        logNote(
            "Not performing save and restore for this cross-product calibration per client "
            "request",
            __LINE__);
        // The process is cancelled as well as refused: false alone would only skip the save, while
        // PostProcess tests cancelled() before it does anything.
        Cancel();
        return false;
    });
}

// Works in three steps: read the table of supported TIS ids, collect the parameter ids listed
// under each of them, then walk the children of ConfigFile and save those that are both listed and
// flagged. A Cancel answer to a read failure is kept in hr as E_FAIL and returned at the end.
HRESULT CMandatorySaveRestoreProcess::SaveParameters(com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CMandatorySaveRestoreProcess::SaveParameters", [&] {
        HRESULT hr = S_OK;
        auto configFile = saveRestoreEntity(destination.get(), nullptr, u"ConfigFile");
        auto configNode = configFile.as<IQzTreeNode>();
        if (!configNode) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
        std::vector<int32_t> tisIds;
        try {
            auto table =
                saveRestoreEntity(destination.get(), nullptr, u"ConfigFile._Supported_TIS_IDs")
                    .as<IQzCalArrayEntity>();
            if (!table) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
            int32_t count = 0;
            com::check(table->get_NumberOfElements(&count), table.get(),
                       iidOf<IQzCalArrayEntity>());
            // The element object is fetched once and read again in every pass, so the index must
            // be set on the table before each read.
            auto element = ArrayElementValue(table.get(), "The table has no element.");
            for (int32_t index = 0; index < count; ++index) {
                com::check(table->put_CurrentIndex(index), table.get(), iidOf<IQzCalArrayEntity>());
                tisIds.push_back(int32_t(WholeScaledValue(element.get())));
            }
            logNote(
                "Success reading the Supported_TIS_IDs table in "
                "CMandatorySaveRestoreProcess::SaveParameters",
                __LINE__);
        } catch (const com::ComError& error) {
            // A table that fails part way contributes nothing: the ids read so far are dropped, so
            // no parameter gets listed and the walk over ConfigFile is skipped.
            tisIds.clear();
            if (askAboutParameter(
                    u"Unable to read parameter: _Supported_TIS_IDs with error: , with error: " +
                        saveRestoreDescription(error),
                    u"SaveParameters", __LINE__))
                hr = E_FAIL;
            // Clears the thread's COM error object, so that a failure already handled here does
            // not show up in the error information of a later one.
            SetErrorInfo(0, nullptr);
        }
        std::map<int32_t, int32_t> listed;  // parameter id -> the TIS id that listed it
        for (int32_t tis : tisIds) {
            logNote("Looking for mandatory s/r params for TIS ID: " + std::to_string(tis),
                    __LINE__);
            com::Ptr<IQzCalEntity> tisEntity;
            // A TIS id without an entity, or an entity without "Parameters", is passed over
            // quietly; the module may name ids this server has no description for.
            if (FAILED(
                    destination->GetEntityByID(nullptr, tis + kTisEntityBase, tisEntity.put())) ||
                !tisEntity) {
                SetErrorInfo(0, nullptr);
                continue;
            }
            com::Ptr<IQzCalEntity> parameters;
            if (FAILED(destination->GetEntityByName(tisEntity.get(), com::Bstr("Parameters"),
                                                    parameters.put())) ||
                !parameters) {
                SetErrorInfo(0, nullptr);
                continue;
            }
            auto node = parameters.as<IQzTreeNode>();
            com::Ptr<IQzTreeNode> child;
            if (node) node->get_FirstChild(child.put());
            while (child) {
                const int32_t id = saveRestoreNodeId(child.get());
                if (id > 0) {
                    // A parameter listed under several TIS ids gets one entry, so it is not saved
                    // twice on that account; the last TIS id replaces the earlier ones.
                    listed[id] = tis;
                    logNote("Added param id to save list: " + std::to_string(id), __LINE__);
                }
                com::Ptr<IQzTreeNode> next;
                // A failing get_Next ends the walk like the end of the list, instead of raising
                // and losing what has been collected.
                if (FAILED(child->get_Next(next.put()))) next = nullptr;
                child = next;
            }
        }
        if (!listed.empty()) {
            int32_t count = 0;
            com::check(configNode->get_ChildCount(&count));
            com::Ptr<IQzTreeNode> child;
            configNode->get_FirstChild(child.put());
            // Bounded by the child count as well as by the chain's end, so the walk finishes even
            // if the sibling chain does not. Cancellation is tested before each node because every
            // read may take time.
            for (int32_t walked = 0; child && walked < count && !cancelled(); ++walked) {
                const int32_t id = saveRestoreNodeId(child.get());
                // Both conditions are needed: the flag marks the parameter as one to keep, and the
                // list shows that a TIS the module supports uses it.
                if (saveRestoreFlagged(child.get()) && listed.contains(id)) {
                    // Fetched outside the try block so that the handler can still ask the entity
                    // for its name.
                    auto entity = child.as<IQzCalEntity>();
                    try {
                        auto addressable = child.as<IQzCalAddressableEntity>();
                        if (!entity || !addressable)
                            kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
                        // Set before the read below, so that the value is read with the cache mode
                        // already in force. PostProcess asks this same entity for its raw data
                        // again.
                        com::check(addressable->put_CacheMode(readWrite), addressable.get(),
                                   iidOf<IQzCalAddressableEntity>());
                        com::Variant raw;
                        com::check(addressable->get_RawData(raw.out()), addressable.get(),
                                   iidOf<IQzCalAddressableEntity>());
                        // Reached only after the read has succeeded, so PostProcess never tries to
                        // restore a parameter that could not be read. The entity is stored, not
                        // the value in raw, which is discarded here.
                        saved_.push_back(entity);
                        logNote("Saved param id: " + std::to_string(id), __LINE__);
                    } catch (const com::ComError& error) {
                        com::Bstr name;
                        if (entity) entity->get_EntityName(name.out());
                        if (askAboutParameter(u"Unable to read parameter: " + name.str() +
                                                  u", with error: " + saveRestoreDescription(error),
                                              u"PostProcess()", __LINE__))
                            hr = E_FAIL;
                        SetErrorInfo(0, nullptr);
                    }
                }
                com::Ptr<IQzTreeNode> next;
                if (FAILED(child->get_Next(next.put()))) next = nullptr;
                child = next;
            }
        }
        return hr;
    });
}

// Writes the saved entities back in the order they were saved. A failure concerns one parameter
// only: the client is asked, and unless the answer is Cancel the loop moves on to the next. The
// result is S_OK even after a Cancel, so a caller has to look at the cancelled state to tell the
// difference.
HRESULT CMandatorySaveRestoreProcess::PostProcess(com::Ptr<IQzAmbrel>&,
                                                  com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CMandatorySaveRestoreProcess::PostProcess", [&] {
        if (cancelled()) return S_OK;
        SendProgressMsg(messageFactory(), MSG_PROG_START_SR_POSTPROCESS, group(), MSG_ORIG_YORL,
                        u"Restoring the mandatory save and restore parameters.", MSGPROG_MINOR,
                        nullptr);
        for (const auto& entity : saved_) {
            if (cancelled()) break;
            // Given its prefix before the try block, so the question in the handler has a name to
            // show even when reading the entity's own name fails.
            std::u16string name = u"ConfigFile.";
            try {
                com::Bstr entityName;
                com::check(entity->get_EntityName(entityName.out()), entity.get(),
                           iidOf<IQzCalEntity>());
                name += entityName.str();
                auto savedValue = entity.as<IQzCalAddressableEntity>();
                com::Variant raw;
                com::check(savedValue->get_RawData(raw.out()), savedValue.get(),
                           iidOf<IQzCalAddressableEntity>());
                // The target is looked up afresh by its full name, for example "ConfigFile.X" for
                // an entity named X, because the destination passed in here need not be the object
                // the entity was saved from.
                auto target = saveRestoreEntity(destination.get(), nullptr, name)
                                  .as<IQzCalAddressableEntity>();
                if (!target) kernel::raiseError(E_FAIL, IID_IQzYorl, "Invalid entity");
                com::check(target->put_RawData(raw.get()), target.get(),
                           iidOf<IQzCalAddressableEntity>());
                // Flushed for each parameter rather than once at the end, so a failure is caught
                // in this pass and reported under the right name.
                com::check(target->FlushCache(), target.get(), iidOf<IQzCalAddressableEntity>());
                logNote("Restored parameter: " + com::Bstr(name).ansi(), __LINE__);
            } catch (const com::ComError& error) {
                SetErrorInfo(0, nullptr);
                if (askAboutParameter(saveRestoreDescription(error) +
                                          u". Unable to restore the parameter " + name,
                                      u"PostProcess()", __LINE__)) {
                    // Marks the whole process as cancelled, not just this loop. Parameters already
                    // restored stay written.
                    Cancel();
                    break;
                }
            }
        }
        SendProgressMsg(messageFactory(), MSG_PROG_END_SR_POSTPROCESS, group(), MSG_ORIG_YORL,
                        u"Successfully Completed mandatory save and restore restore process.",
                        MSGPROG_MINOR, nullptr);
        return S_OK;
    });
}

}  // namespace transfer
