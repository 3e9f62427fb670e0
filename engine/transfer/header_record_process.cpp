// CHeaderRecordProcess; see transfer/header_record_process.h.
#include "transfer/header_record_process.h"

#include <algorithm>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "header_record_fields.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_params.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Carries out the header records of a cal image in two phases. PreProcess walks them in order,
// sorts them by type and kind, and reads module bytes from the destination to save or compare
// them. Writes into the source image happen at once, while writes to the module are queued in
// pendingWrites_. PostProcess sends that queue in record order and then empties it, so it belongs
// after PreProcess on the same object. A failed read or write is put to the user, whose answer
// decides between going on and raising an error.
constexpr std::u16string_view kHeaderRecordFile = u"HeaderRecordProcess";
constexpr int16_t kHeaderRecordTimeout = 0;
constexpr int16_t kHeaderRecordRetries = 2;
constexpr std::string_view kHeaderRecordFormatError =
    "Header Record Format Error : Un-Supported record type in header record :- ";

bool headerRecordGoesOn(int32_t response) {
    // Nobody answering counts as OK.
    return response == MSGRT_OK || response == MSGRT_UNSPECIFIED;
}

// The kind tells how a place is found: '1' looks its address up in the destination's name table,
// '2' addresses it by name table name, and '3' joins the two values into an absolute address.
bool headerRecordKnownKind(char kind) {
    return kind == '1' || kind == '2' || kind == '3';
}

// The absolute address of a kind '3' place: the second value is the high word.
int32_t headerRecordAbsolute(uint16_t value, uint16_t second) {
    // Value 0x1234 with second value 0x0008 gives 0x00081234. A high word of 0x8000 or more makes
    // the result negative, and the messages print it that way.
    return int32_t(uint32_t(second) << 16 | value);
}

// The caller owns the returned object. Passing .get() of the temporary straight into
// SendDiagnosticMsg works because the temporary lives until that call has returned.
com::Ptr<IQzMsgParams> headerRecordParameter(const char* name, const com::Variant& value) {
    auto parameters = com::create<IQzMsgParams>("Halvard.MsgParams");
    com::check(parameters->AddParameter(com::Bstr(name), value.get()));
    return parameters;
}

// The bytes are copied into the variant, so the span need not outlive this call.
com::Variant headerRecordBytes(std::span<const uint8_t> data) {
    com::Variant out;
    com::check(com::byteArrayVariant(std::vector<uint8_t>(data.begin(), data.end()), out.out()));
    return out;
}

}  // namespace

CHeaderRecordProcess::CHeaderRecordProcess(CConfigurationSetting* configuration)
    : CAdjustmentProcess(configuration) {
    // Without a configuration both switches keep their initial values. Otherwise they are taken
    // here, and the routines below test these copies instead of asking the configuration again.
    if (!configuration) return;
    saveRestoreEnabled_ =
        configuration->GetAdjustmentProcessEnabled(AdjustProcessType::SaveAndRestore);
    headerRecordsEnabled_ =
        configuration->GetAdjustmentProcessEnabled(AdjustProcessType::HeaderRecords);
}

// Save-and-restore and the other header records share a single walk, so each enabled feature gets
// its own message for the same moment. With both switched off nothing is sent, though PreProcess
// still walks the records.
void CHeaderRecordProcess::postProgress(int32_t saveRestoreIdentifier,
                                        std::u16string_view saveRestoreText,
                                        int32_t headerRecordIdentifier,
                                        std::u16string_view headerRecordText) {
    if (saveRestoreEnabled_)
        SendProgressMsg(messageFactory(), saveRestoreIdentifier, group(), MSG_ORIG_YORL,
                        saveRestoreText, MSGPROG_MINOR, nullptr);
    if (headerRecordsEnabled_)
        SendProgressMsg(messageFactory(), headerRecordIdentifier, group(), MSG_ORIG_YORL,
                        headerRecordText, MSGPROG_MINOR, nullptr);
}

// Selector 0 fits every calibration mode, while 1 and 2 fit only the mode of the same number. Any
// other selector never applies: 3 is refused even if the calibration mode is 3.
bool CHeaderRecordProcess::applies(uint8_t modeSelector) const {
    return modeSelector == 0 ||
           ((modeSelector == 1 || modeSelector == 2) && calibrationMode() == int32_t(modeSelector));
}

HRESULT CHeaderRecordProcess::PreProcess(com::Ptr<IQzAmbrel>& source,
                                         com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CHeaderRecordProcess::PreProcess", [&] {
        postProgress(MSG_PROG_START_SR_PREPROCESS, u"Starting Save and Restore pre processing ...",
                     MSG_PROG_START_HR_PREPROCESS, u"Starting Header Record pre processing ...");
        // The image's records are fetched once and kept, so a later PreProcess on this object goes
        // on using them even when it is given another source.
        if (!headerRecords_) {
            // A ComError from the lookup is swallowed here so that it and a null result end in the
            // same error below.
            try {
                headerRecords_ = GetHeaderRecords(source.get());
            } catch (const com::ComError&) {
                headerRecords_ = nullptr;
            }
            if (!headerRecords_)
                kernel::raiseError(
                    E_FAIL, IID_IQzYorl,
                    "CHeaderRecordProcess::PreProcess() - Can not fetch the cal binary image "
                    "pointer.");
        }
        int32_t count = 0;
        com::check(headerRecords_->get_CalHeaderCount(&count), headerRecords_.get(),
                   iidOf<IQzHeaderRecords>());
        // An error raised for one record ends the walk: the records behind it are not looked at,
        // and writes queued before it stay in pendingWrites_.
        for (int32_t index = 0; index < count; ++index) {
            com::Bstr record;
            com::check(headerRecords_->GetCalHeader(index, record.out()), headerRecords_.get(),
                       iidOf<IQzHeaderRecords>());
            processRecord(record.ansi(), source.get(), destination.get());
        }
        postProgress(MSG_PROG_END_SR_PREPROCESS, u"Save and restore preprocess completed.",
                     MSG_PROG_END_HR_PREPROCESS, u"Complete Header Record pre possessing.");
        return S_OK;
    });
}

void CHeaderRecordProcess::processRecord(const std::string& record, IQzAmbrel* source,
                                         IQzAmbrel* destination) {
    HeaderRecordHead head;
    // A head with fewer than four readable fields raises and so ends PreProcess, whereas an
    // unknown kind or type further down is only reported and the walk continues.
    if (ReadHeaderRecordHead(record, head) < 4)
        kernel::raiseError(
            E_FAIL, IID_IQzYorl,
            "CHeaderRecordProcess::PreProcess() - Failed the read header record from:%s",
            record.c_str());
    // These types leave before the kind is checked, so any kind character is accepted in them. The
    // records built by MakeCalHeaderRecords carry type '9' and end here.
    if (head.type == '9' || head.type == 'F') return;
    if (!headerRecordKnownKind(head.kind))
        return reportFormatError(std::to_string(int32_t(indexTableNumber)));
    // With the switch off a record of this type is passed over silently, and its tail is not
    // checked either. The same holds for types '4' to '8' below.
    if (head.type == '3') {
        if (saveRestoreEnabled_) ProcessSaveRestoreHeaderRecord(record, head, source, destination);
        return;
    }
    if (head.type >= '4' && head.type <= '8') {
        if (headerRecordsEnabled_) processWriteCompareRecord(record, head, source, destination);
        return;
    }
    reportFormatError(std::string(1, head.type));
}

// Copies a stretch of module data from the place named in the record's head to the place named in
// its tail. The bytes are fixed at this moment, so later changes in the module do not alter what
// PostProcess writes back.
void CHeaderRecordProcess::ProcessSaveRestoreHeaderRecord(const std::string& record,
                                                          const HeaderRecordHead& head,
                                                          IQzAmbrel* source,
                                                          IQzAmbrel* destination) {
    SaveRestoreFields fields;
    // All five fields are needed, and the mode selector ends at position 28, so a record shorter
    // than 29 characters always lands here.
    if (ReadSaveRestoreFields(record, fields) < 5) {
        const int32_t response = SendDiagnosticMsg(
            messageFactory(), MSG_DIAG_HR_PROCESS_ERROR, group(), MSG_ORIG_YORL, MSGREQ_OKCANCEL,
            com::Bstr("Unable to process header record: " + record +
                      ", do you want to continue download?")
                .view(),
            u"ProcessSaveRestoreHeaderRecord()", MSGSEV_ERROR,
            headerRecordParameter("Header_Record", com::Variant(std::string_view(record))).get(),
            kHeaderRecordFile, __LINE__);
        if (!headerRecordGoesOn(response))
            kernel::raiseError(E_FAIL, IID_IQzYorl,
                               "CHeaderRecordProcess::PreProcess() - Can not read the "
                               "save/restore header record error from:%s",
                               record.c_str());
        // The fields left unread count as 0, which names no destination kind.
        return reportFormatError("0");
    }
    if (!applies(fields.mode)) {
        logProgramming("Header record not processed as in-compatible calibration mode is " + record,
                       "HeaderRecordProcess", __LINE__);
        return;
    }
    std::vector<uint8_t> saved;
    // The second value is handed over as an offset, but readModule uses it as one only for kind
    // '2'. A false result means the user has already been asked and chose to go on, so this record
    // saves nothing.
    if (!readModule(head, head.second, fields.length, destination, saved)) return;
    // The destination kind decides the time of the write: name table places wait for PostProcess,
    // an absolute address goes into the source image now.
    if (fields.kind == '1' || fields.kind == '2') {
        pendingWrites_.push_back({fields.value, fields.second, fields.kind, std::move(saved)});
    } else if (fields.kind == '3') {
        writeImage(source, headerRecordAbsolute(fields.value, fields.second), saved);
    } else {
        reportFormatError(std::to_string(int32_t(indexTableNumber)));
    }
}

void CHeaderRecordProcess::processWriteCompareRecord(const std::string& record,
                                                     const HeaderRecordHead& head,
                                                     IQzAmbrel* source, IQzAmbrel* destination) {
    WriteCompareFields fields;
    // Unlike an unreadable save-and-restore tail, this raises at once without asking the user.
    if (!ReadWriteCompareFields(record, fields))
        kernel::raiseError(
            E_FAIL, IID_IQzYorl,
            "CHeaderRecordProcess::PreProcess() - Failed to read Non Save/Restore Header Record");
    if (!applies(fields.mode)) {
        logProgramming("Header record not processed as in-compatible calibration mode is " + record,
                       "HeaderRecordProcess", __LINE__);
        return;
    }
    if (head.type != '4')
        return ProcessCompareHeaderRecords(record, head, fields.data, destination);
    // Only type '4' gets this far. Absolute places are written to the image directly; the others
    // join the same queue as saved data, and a kind '1' address is not looked up until
    // PostProcess.
    if (head.kind == '3')
        writeImage(source, headerRecordAbsolute(head.value, head.second), fields.data);
    else
        pendingWrites_.push_back({head.value, head.second, head.kind, std::move(fields.data)});
}

void CHeaderRecordProcess::ProcessCompareHeaderRecords(const std::string& record,
                                                       const HeaderRecordHead& head,
                                                       std::span<const uint8_t> data,
                                                       IQzAmbrel* destination) {
    std::vector<uint8_t> module;
    // A module read that failed compares nothing: the user was asked about the read.
    if (!readModule(head, 0, int32_t(data.size()), destination, module)) return;
    // Evens out the lengths so that only byte values count: a short answer is filled with zeros
    // and a long one is cut. Without it a module answer of 01 would rank below record data 01 00;
    // with it the two are equal.
    module.resize(data.size(), 0);
    // The first differing byte decides, compared as unsigned: module bytes 02 00 rank above record
    // bytes 01 FF.
    const auto order = std::lexicographical_compare_three_way(module.begin(), module.end(),
                                                              data.begin(), data.end());
    // The module stands on the left: '5' wants it equal to the record's data, '6' different, '7'
    // greater. The last branch serves '8' and relies on processRecord letting no other type
    // through. With no data bytes both sides are equal, so only '5' passes.
    const bool passed = head.type == '5'   ? order == 0
                        : head.type == '6' ? order != 0
                        : head.type == '7' ? order > 0
                                           : order < 0;
    if (passed) return;
    if (compareFailures_ == 0) {
        ++compareFailures_;
        return;
    }
    const std::string text = "Header record data comparison failed for record: " + record;
    const int32_t response = SendDiagnosticMsg(
        messageFactory(), MSG_DIAG_HR_COMPARISON_ERROR, group(), MSG_ORIG_YORL, MSGREQ_OKCANCEL,
        com::Bstr(text).view(), u"ProcessCompareHeaderRecords()", MSGSEV_ERROR,
        headerRecordParameter("Header_Record", com::Variant(std::string_view(record))).get(),
        kHeaderRecordFile, __LINE__);
    if (!headerRecordGoesOn(response)) kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", text.c_str());
}

// Returns true with the bytes filled in, or false after a failure the user chose to pass over; if
// the user stops, the error leaves as an exception.
bool CHeaderRecordProcess::readModule(const HeaderRecordHead& head, int32_t offset, int32_t length,
                                      IQzAmbrel* destination, std::vector<uint8_t>& bytes) {
    // Only an absolute address is known before the lookup, so failures for kinds '1' and '2' are
    // reported with location 0.
    const int32_t reported = head.kind == '3' ? headerRecordAbsolute(head.value, head.second) : 0;
    // The null destination, the name table lookup, the read and the conversion all sit inside the
    // try, so a ComError from any of them leads to the same question.
    try {
        if (!destination) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        tagQzAddressingMode mode = address;
        int32_t location = reported;
        // For kinds '1' and '3' the second value has already gone into finding the location; the
        // offset is set to 0 so that it is not counted twice.
        if (head.kind == '1') {
            location = ReadAddressFromNameTable(destination, head.value, head.second, 2);
            offset = 0;
        } else if (head.kind == '2') {
            mode = nameTableName;
            location = head.value;
        } else {
            offset = 0;
        }
        com::Variant data;
        const HRESULT hr = destination->ReadData(
            mode, location, offset, length, kHeaderRecordTimeout, kHeaderRecordRetries, data.out());
        if (FAILED(hr)) throw com::ComError::fromThread(hr);
        com::variantToBytes(data.get(), bytes);
        return true;
    } catch (const com::ComError& failure) {
        reportReadFailure(reported, failure);
        return false;
    }
}

// Also returns normally after a failed write that the user passed over, so callers cannot tell
// that case from success.
void CHeaderRecordProcess::writeImage(IQzAmbrel* source, int32_t location,
                                      std::span<const uint8_t> data) {
    try {
        if (!source) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
        const HRESULT hr =
            source->WriteData(address, location, 0, kHeaderRecordTimeout, kHeaderRecordRetries,
                              headerRecordBytes(data).get(), WRITE_AUTOMATIC);
        if (FAILED(hr)) throw com::ComError::fromThread(hr);
    } catch (const com::ComError& failure) {
        reportWriteFailure(address, location, failure);
    }
}

// Informs without asking: the answer is not looked at, so the caller carries on with the next
// record.
void CHeaderRecordProcess::reportFormatError(std::string_view detail) {
    const std::string text = std::string(kHeaderRecordFormatError) + std::string(detail);
    logProgramming(text, "HeaderRecordProcess", __LINE__);
    SendDiagnosticMsg(messageFactory(), MSG_DIAG_HR_FORMAT_ERROR, group(), MSG_ORIG_YORL,
                      MSGREQ_INFORMATION, com::Bstr(text).view(),
                      u"CHeaderRecordProcess::PreProcess()", MSGSEV_WARNING, nullptr,
                      kHeaderRecordFile, __LINE__);
}

void CHeaderRecordProcess::reportReadFailure(int32_t location, const com::ComError& failure) {
    const std::string at = std::to_string(location);
    askAboutFailure(
        MSG_DIAG_HR_READ_ERROR,
        "Failed to read data for header record - " + at + ", do you want to continue download?",
        "Address", location, failure, "YORL Failed to read data from " + at);
}

void CHeaderRecordProcess::reportWriteFailure(tagQzAddressingMode mode, int32_t location,
                                              const com::ComError& failure) {
    // PostProcess passes nameTableName for both queued kinds, so even a kind '1' failure is
    // described by its name table number and not by the address looked up from it.
    const bool byAddress = mode == address;
    const std::string at = std::to_string(location);
    askAboutFailure(MSG_DIAG_HR_WRITE_ERROR,
                    (byAddress ? "Failed to write data from address " + at
                               : "Failed to write data for NTN " + at) +
                        ", do you want to continue download?",
                    byAddress ? "Address" : "NameTableName", location, failure,
                    "YORL Failed to write data to " + at);
}

// Common end of failed reads and writes. It returns only if the user goes on, and an unanswered
// question counts as that, so a run with nobody answering continues past the failure.
void CHeaderRecordProcess::askAboutFailure(int32_t identifier, const std::string& question,
                                           const char* parameter, int32_t location,
                                           const com::ComError& failure,
                                           const std::string& raised) {
    const int32_t response =
        SendDiagnosticMsg(messageFactory(), identifier, group(), MSG_ORIG_YORL, MSGREQ_OKCANCEL,
                          com::Bstr(question).view(), u"PostProcess()", MSGSEV_ERROR,
                          headerRecordParameter(parameter, com::Variant(location)).get(),
                          kHeaderRecordFile, __LINE__);
    if (headerRecordGoesOn(response)) {
        // The failure is settled by the user's answer, so its error object must not remain on the
        // thread for a later error to pick up.
        SetErrorInfo(0, nullptr);
        return;
    }
    failure.report();
    // Raises with the failure's own HRESULT, so the caller sees the original cause and not a
    // general E_FAIL.
    kernel::raiseChainedError(kernel::kChainAppend, failure.hr(), IID_IQzYorl, "%s",
                              raised.c_str());
}

HRESULT CHeaderRecordProcess::PostProcess(com::Ptr<IQzAmbrel>&, com::Ptr<IQzAmbrel>& destination) {
    return kernel::guardRoutine("CHeaderRecordProcess::PostProcess", [&] {
        postProgress(MSG_PROG_START_SR_POSTPROCESS,
                     u"Starting Save and Restore post processing ...",
                     MSG_PROG_START_HR_POSTPROCESS, u"Starting Header Record post processing...");
        int32_t type = kTypeUnknown;
        if (configuration()) configuration()->GetCalibrationType(&type);
        // The family name is used by GetWriteMethod below; every type other than 3, 4 and 8 falls
        // back to Wend20.
        const std::u16string_view family = type == 3   ? u"Sollam"
                                           : type == 4 ? u"Pavrik"
                                           : type == 8 ? u"Wend45"
                                                       : u"Wend20";
        for (const PendingWrite& pending : pendingWrites_) {
            // Each write has its own try, so one that the user passes over does not keep the rest
            // of the queue from being sent.
            try {
                if (!destination) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
                const tagQzWriteMethod method = GetWriteMethod(destination.get(), family);
                const com::Variant data = headerRecordBytes(pending.data);
                HRESULT hr = S_OK;
                // The queue holds only kinds '1' and '2'. A kind '1' address is looked up now,
                // from the name table as it stands at this point; for kind '2' the second value
                // goes along as the offset.
                if (pending.kind == '1') {
                    const int32_t at = ReadAddressFromNameTable(destination.get(), pending.location,
                                                                pending.second, 2);
                    hr = destination->WriteData(address, at, 0, kHeaderRecordTimeout,
                                                kHeaderRecordRetries, data.get(), method);
                } else {
                    hr = destination->WriteData(nameTableName, pending.location, pending.second,
                                                kHeaderRecordTimeout, kHeaderRecordRetries,
                                                data.get(), method);
                }
                if (FAILED(hr)) throw com::ComError::fromThread(hr);
            } catch (const com::ComError& failure) {
                reportWriteFailure(nameTableName, pending.location, failure);
            }
        }
        // Keeps a second PostProcess from sending the same writes again. It is reached only when
        // every write succeeded or was passed over; if an error is raised, the whole queue stays,
        // including entries already written.
        pendingWrites_.clear();
        postProgress(MSG_PROG_END_SR_POSTPROCESS, u"Complete Save and Restore post processing.",
                     MSG_PROG_END_HR_POSTPROCESS, u"Complete Header Record post processing.");
        return S_OK;
    });
}

}  // namespace transfer
