/*
 * Turns the zip control's event calls into calls on the owner and writes the owner's answers back
 * through the by-reference arguments. Arguments are found by declared position and checked for
 * type before use. An event that lacks what it needs is dropped, and every return is S_OK.
 */
#include "compress_event_sink.h"

#include "com/variant.h"

namespace squeezel {
namespace {

// The argument at a 1-based position in the order the event declares them; null when absent.
VARIANT* argumentAt(DISPPARAMS* params, uint32_t position) {
    if (!params || !params->rgvarg || position == 0 || position > params->cArgs) return nullptr;
    // rgvarg holds the arguments last first: with 18 arguments, position 3 is rgvarg[15] and
    // position 18 is rgvarg[0].
    return &params->rgvarg[params->cArgs - position];
}

VARIANT_BOOL* boolSlot(VARIANT* arg) {
    return arg && arg->vt == (VT_BYREF | VT_BOOL) ? arg->pboolVal : nullptr;
}

}  // namespace

HRESULT CCompressEventSink::Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, uint32_t*) {
    if (!owner_) return S_OK;
    switch (id) {
        case zipctl::ZIPEVENT_INSERT_DISK: {
            VARIANT* disk = argumentAt(params, 1);
            VARIANT_BOOL* inserted = boolSlot(argumentAt(params, 2));
            if (!disk || !inserted) return S_OK;
            com::Variant number;
            // Converts into a local variant, so the control's own argument keeps its type and
            // value.
            if (FAILED(VariantChangeType(number.ptr(), disk, 0, VT_I4))) return S_OK;
            *inserted = owner_->insertDisk(number.get().lVal);
            return S_OK;
        }
        case zipctl::ZIPEVENT_PREPROCESS_FILE: {
            VARIANT* name = argumentAt(params, 3);
            VARIANT_BOOL* skip = boolSlot(argumentAt(params, 15));
            if (!name || !skip) return S_OK;
            VARIANT* destination = argumentAt(params, 18);
            // The destination is optional: without a by-reference VT_I4 there it is left alone,
            // and the file is still recorded below.
            if (owner_->extractsToMemory() && destination && destination->vt == (VT_BYREF | VT_I4))
                *destination->plVal = zipctl::ZIP_DEST_MEMORY;
            // VARIANT_TRUE is -1, so a flag holding 1 counts as not skipped.
            if (*skip != VARIANT_TRUE) {
                if (name->vt == (VT_BYREF | VT_BSTR))
                    owner_->fileExtracted(*name->pbstrVal);
                else if (name->vt == VT_BSTR)
                    owner_->fileExtracted(name->bstrVal);
            }
            return S_OK;
        }
        case zipctl::ZIPEVENT_FILE_IN_MEMORY: {
            if (VARIANT* data = argumentAt(params, 2)) owner_->memoryFileArrived(*data);
            return S_OK;
        }
        default:  // ZIPEVENT_WARNING and anything else
            return S_OK;
    }
}

}  // namespace squeezel
