// The Wend 4.5 generator: the compatibility header of fourteen elements; see
// transfer/header_record_generation.h.
#include <strings.h>

#include <cstdio>

#include "base/clock.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "symtree/symbolic_data.h"
#include "transfer/header_record_generation.h"
#include "transfer/transfer_utilities.h"
#include "transfer/vocabulary.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "transfer/yorl_messages.h"

namespace transfer {
namespace {

// Builds the compatibility header as one XML fragment and stores it as the image's configuration.
// AddHeaderRecords walks the field table in order, and GenerateXMLString turns each row into an
// element line or an empty string. A row's value is either composed here or read from an entity of
// the source. The rows share phase_: reading row 0 sets it and the file_descriptor row prints it,
// so their order matters. A missing harness key only drops its own row, while other read errors
// leave GenerateXMLString as exceptions.
bool wend45IsHarnessKey(std::string_view item) {
    return item == vocabulary::wend45HeaderFields[12].second ||
           item == vocabulary::wend45HeaderFields[13].second;
}

// Two uppercase digits per byte with no separator, so 0x0A 0xFF becomes "0AFF"; an empty vector
// gives an empty string. The buffer's third char holds the terminator.
std::string wend45HexPairs(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// The sizes must match first, because strncasecmp alone would accept any value that merely begins
// with the word, and would read past the end of a shorter view.
bool wend45SameWord(std::string_view value, std::string_view word) {
    return value.size() == word.size() &&
           ::strncasecmp(value.data(), word.data(), word.size()) == 0;
}

}  // namespace

HRESULT CWend45HeaderRecordGenerationProcess::AddHeaderRecords(IQzBinImage* image,
                                                               IQzAmbrel* source) {
    return kernel::guardRoutine("CWend45HeaderRecordGenerationProcess::AddHeaderRecords", [&] {
        Trace("CWend45HeaderRecordGenerationProcess::AddHeaderRecords");
        // When generation does not start, the call still succeeds and the image's configuration is
        // left unset here.
        if (!StartGeneration(image, source)) return S_OK;
        std::string fragment = "<Configuration>" + com::Bstr(vocabulary::wend45Level).ansi() +
                               "<compatibility_header>\n";
        // Each pair holds the element name first and the item name second, the reverse of
        // GenerateXMLString's parameters.
        for (const auto& [element, item] : vocabulary::wend45HeaderFields)
            fragment += GenerateXMLString(item, element, source);
        fragment += "</compatibility_header></Configuration>";
        SetImageConfiguration(image, fragment);
        return S_OK;
    });
}

std::string CWend45HeaderRecordGenerationProcess::GenerateXMLString(std::string_view item,
                                                                    std::string_view element,
                                                                    IQzAmbrel* source) {
    return kernel::guardRoutine("CWend45HeaderRecordGenerationProcess::GenerateXMLString", [&] {
        Trace("CWend45HeaderRecordGenerationProcess::GenerateXMLString");
        const auto elementWith = [&](std::string_view value) {
            return "<" + std::string(element) + ">" + std::string(value) + "</" +
                   std::string(element) + ">\n";
        };
        // The rows composed here return before the entity lookup, so they need no item in the
        // source.
        if (item == "file_descriptor")
            return elementWith(OwnershipNotice(base::localTime().year) + " - Phase " + phase_ +
                               " - Wend4.5");
        if (item == vocabulary::wend45HeaderFields[2].second)
            return elementWith(vocabulary::firstProductionVersion);
        if (item == vocabulary::wend45HeaderFields[6].second) return elementWith(CreationDate());

        const bool harnessKey = wend45IsHarnessKey(item);
        const bool mask = item == vocabulary::wend45HeaderFields[12].second;
        com::Ptr<IQzCalEntity> entity;
        if (harnessKey) {
            try {
                entity = ConfigItem(source, item);
            } catch (const com::ComError&) {
                // The exception is handled here, so the thread's COM error object is cleared too;
                // otherwise a later caller could pick up a stale error.
                SetErrorInfo(0, nullptr);  // a module without harness keys: no row
            }
        } else {
            entity = ConfigItem(source, item);
        }
        // Applies to every item, not just harness keys: a null entity leaves the element out
        // instead of writing it empty.
        if (!entity) return std::string();

        tagQzSymbolicType type{};
        com::check(entity->get_EntityType(&type), entity.get(), iidOf<IQzCalEntity>());
        const bool array = type == tagQzSymbolicType::SymArray;
        // Only the mask's value and the compatibility list's bytes may be missing.
        const bool guarded = harnessKey && (mask ? !array : array);
        std::string value;
        try {
            if (array) {
                value = wend45HexPairs(RawBytes(entity.get()));
            } else {
                value = ScaledText(entity.get());
                if (item == vocabulary::wend45HeaderFields[0].second) phase_ = value;
            }
        } catch (const com::ComError&) {
            if (!guarded) throw;
            SetErrorInfo(0, nullptr);
            if (mask)
                reportHarnessKey(
                    MSG_DIAG_HARNESS_KEY_MASK_ERROR,
                    "Unable to get compatible header record - harness_key_mask value.");
            else
                reportHarnessKey(MSG_DIAG_HARNESS_KEY_COMPATIBILITY_LIST_ERROR,
                                 "Unable to get compatible header record - "
                                 "harness_key_compatibility_list value.");
            return std::string();
        }
        // Row 9 is normalized: either byte-order word, in whatever letter case, becomes the
        // vocabulary's own spelling, and other text passes through unchanged.
        if (item == vocabulary::wend45HeaderFields[9].second) {
            if (wend45SameWord(value, vocabulary::bigEndianWord))
                value = vocabulary::BigEndian;
            else if (wend45SameWord(value, vocabulary::littleEndianWord))
                value = vocabulary::LittleEndian;
        }
        return elementWith(value);
    });
}

// Both callers get the same source line in the message, since __LINE__ expands here; the
// identifier and text tell them apart.
void CWend45HeaderRecordGenerationProcess::reportHarnessKey(int32_t identifier, const char* text) {
    SendDiagnosticMsg(messageFactory_.get(), identifier, group_, MSG_ORIG_YORL, MSGREQ_INFORMATION,
                      com::Bstr(text).view(), u"GenerateXMLString(...)", MSGSEV_INFORMATIONAL,
                      nullptr, u"Wend45HeaderRecordGenerationProcess", __LINE__);
}

}  // namespace transfer
