// The product record's single values, its two per-call lookups and its message group.
#include "product_info.h"

#include "vocabulary.h"

namespace metadata {
namespace v = vocabulary;

namespace {

// Turns a provider value into text; anything but a VT_BSTR, VT_EMPTY included, becomes an empty
// text. The getters that keep the result take empty as not yet known, so such an answer is looked
// up again on the next call.
com::Bstr textOf(const com::Variant& value) {
    return value.vt() == VT_BSTR ? com::Bstr::copyOf(value.get().bstrVal) : com::Bstr();
}

// A value that is not VT_I4 counts as 0 rather than -1. The difference matters to
// GetDataCollectorBaseRate, where 0 is a rate handed out with S_OK and -1 is turned into a
// failure.
int32_t numberOf(const com::Variant& value) {
    return value.vt() == VT_I4 ? value.get().lVal : 0;
}

}  // namespace

HRESULT CProductInfo::keptText(const kernel::CatchSite& site, const char* signature, BSTR* out,
                               com::Bstr& cache, std::u16string_view child) {
    return recordMethod(site, signature, [&] {
        requireOut(out);
        std::lock_guard guard(valuesLock_);
        if (cache.empty()) cache = readText(child);
        *out = cache.copy();
        return S_OK;
    });
}

// Hands out the identifier given through setProductID instead of reading the element. No lock is
// taken, so the identifier has to be set before other threads can reach the record.
HRESULT CProductInfo::get_ProductID(BSTR* bstrProductID) {
    return recordMethod("CProductInfo::get_ProductID",
                        "STDMETHODIMP CProductInfo::get_ProductID(BSTR *pbstrProductID)", [&] {
                            requireOut(bstrProductID);
                            *bstrProductID = productId_.copy();
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_ByteOrder(QzByteOrderEnum* pByteOrder) {
    return recordMethod("CProductInfo::get_ByteOrder",
                        "CProductInfo::get_ByteOrder(QzByteOrderEnum *pByteOrder)", [&] {
                            requireOut(pByteOrder);
                            std::lock_guard guard(valuesLock_);
                            // The text, not the enum, tells whether the answer is known. While the
                            // element gives no text, this branch runs on each call and sets
                            // byteOrder_ again from the empty text.
                            if (byteOrderText_.empty()) {
                                byteOrderText_ = readText(v::kByteOrder);
                                // A word missing from kByteOrders falls back to
                                // BYTEORDER_MOTOROLA; its text is kept all the same, so an
                                // unrecognised word is not read again.
                                byteOrder_ = QzByteOrderEnum(v::valueOfWord(
                                    v::kByteOrders, byteOrderText_.ansi(), BYTEORDER_MOTOROLA));
                            }
                            *pByteOrder = byteOrder_;
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_WordSize(int32_t* lWordSize) {
    return recordMethod("CProductInfo::get_WordSize",
                        "CProductInfo::get_WordSize(long *plWordSize)", [&] {
                            requireOut(lWordSize);
                            std::lock_guard guard(valuesLock_);
                            // Zero doubles as the marker for not read, so an element that really
                            // gives 0 costs a read per call; any other number, negative ones
                            // included, is kept.
                            if (wordSize_ == 0) wordSize_ = readNumber(v::kWordSize);
                            *lWordSize = wordSize_;
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_PhaseClass(QzPhaseClassEnum* pPhaseClass) {
    return recordMethod("CProductInfo::get_PhaseClass",
                        "CProductInfo::get_PhaseClass(QzPhaseClassEnum *pPhaseClass)", [&] {
                            requireOut(pPhaseClass);
                            std::lock_guard guard(valuesLock_);
                            if (phaseClassText_.empty()) {
                                phaseClassText_ = readText(v::kPhaseClass);
                                // Same scheme as the byte order, with PHASECLASS_WEND45 as the
                                // fallback for an unrecognised word.
                                phaseClass_ = QzPhaseClassEnum(v::valueOfWord(
                                    v::kPhaseClasses, phaseClassText_.ansi(), PHASECLASS_WEND45));
                            }
                            *pPhaseClass = phaseClass_;
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_WendLevel(QzWendLevelEnum* pWendLevel) {
    return recordMethod(
        "CProductInfo::get_WendLevel", "CProductInfo::get_WendLevel(QzWendLevelEnum *pWendLevel)",
        [&] {
            requireOut(pWendLevel);
            std::lock_guard guard(valuesLock_);
            // An unrecognised but non-empty level is settled as 0 for the life of the record,
            // while an empty one is tried again.
            if (wendLevelText_.empty()) {
                wendLevelText_ = readText(v::kWendLevel);
                // A text that names no level gives 0.
                wendLevel_ = QzWendLevelEnum(v::valueOfWord(v::kWendLevels, wendLevelText_.ansi()));
            }
            *pWendLevel = wendLevel_;
            return S_OK;
        });
}

// Takes the product's parameter group elements, finds the one whose flag equals the argument and
// reads its GroupID. It takes no lock and keeps nothing itself; the two getters call it with
// valuesLock_ held and store the result in their own members.
com::Bstr CProductInfo::parameterGroup(bool application) {
    CDataProvider& provider = data();
    com::Ptr<IQzCollection> groups = provider.ExtractItem(item().get(), v::kProductParameterGroup);
    const com::Variant found =
        provider.FindItem(groups, v::kIsApplicationGroup, com::Variant(application).get());
    return textOf(provider.GetValue(found.get(), v::kGroupID, VT_BSTR));
}

HRESULT CProductInfo::get_BootGroup(BSTR* pBootGroup) {
    return recordMethod("CProductInfo::get_BootGroup",
                        "CProductInfo::get_BootGroup(BSTR *pBootGroup)", [&] {
                            requireOut(pBootGroup);
                            std::lock_guard guard(valuesLock_);
                            if (bootGroup_.empty()) bootGroup_ = parameterGroup(false);
                            *pBootGroup = bootGroup_.copy();
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_ApplicationGroup(BSTR* pApplicationGroup) {
    return recordMethod("CProductInfo::get_ApplicationGroup",
                        "CProductInfo::get_ApplicationGroup(BSTR *pApplicationGroup)", [&] {
                            requireOut(pApplicationGroup);
                            std::lock_guard guard(valuesLock_);
                            if (applicationGroup_.empty()) applicationGroup_ = parameterGroup(true);
                            *pApplicationGroup = applicationGroup_.copy();
                            return S_OK;
                        });
}

// The caller must already hold valuesLock_: std::mutex is not recursive, so locking it again here
// would typically deadlock. Finds the supported phase flagged as default and reads its name; for
// phases A and B with B flagged, the result is B.
com::Bstr CProductInfo::defaultPhaseLocked() {
    if (defaultPhase_.empty()) {
        CDataProvider& provider = data();
        com::Ptr<IQzCollection> phases = provider.ExtractItem(item().get(), v::kSupportedPhases);
        const com::Variant found = provider.FindItem(phases, v::kDefault, com::Variant(true).get());
        defaultPhase_ = textOf(provider.GetValue(found.get(), v::kPhase, VT_BSTR));
    }
    return defaultPhase_;
}

HRESULT CProductInfo::get_DefaultPhase(BSTR* bstrDefaultPhase) {
    return recordMethod("CProductInfo::get_DefaultPhase",
                        "CProductInfo::get_DefaultPhase(BSTR *pbstrDefaultPhase)", [&] {
                            requireOut(bstrDefaultPhase);
                            std::lock_guard guard(valuesLock_);
                            *bstrDefaultPhase = defaultPhaseLocked().copy();
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_SupportsWriteDevMem(int32_t* pbSupportsWriteDevMem) {
    return recordMethod("CProductInfo::get_SupportsWriteDevMem",
                        "CProductInfo::get_SupportsWriteDevMem(BOOL *pbSupportsWriteDevMem)", [&] {
                            requireOut(pbSupportsWriteDevMem);
                            std::lock_guard guard(valuesLock_);
                            // The variant records that a value was read and the flag holds the
                            // answer. A bool alone could not tell a stored false from nothing
                            // read: a VT_BOOL false is kept, whereas an empty value is asked for
                            // again.
                            if (writeDevMem_.vt() == VT_EMPTY) {
                                com::Variant value =
                                    data().GetValue(item().get(), v::kSupportsWriteDevMem, VT_BOOL);
                                // VARIANT_TRUE is -1, so a VT_BOOL carrying 1 counts as false, as
                                // does a value of another type. The output is then 1 or 0, not -1.
                                writeDevMemFlag_ =
                                    value.vt() == VT_BOOL && value.get().boolVal == VARIANT_TRUE;
                                writeDevMem_ = std::move(value);
                            }
                            *pbSupportsWriteDevMem = writeDevMemFlag_ ? 1 : 0;
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_YorlDownloadAlgorithm(BSTR* pYorlDownloadAlgorithm) {
    return keptText("CProductInfo::get_YorlDownloadAlgorithm",
                    "CProductInfo::get_YorlDownloadAlgorithm(BSTR *pYorlDownloadAlgorithm)",
                    pYorlDownloadAlgorithm, downloadAlgorithm_, v::kYorlDownloadAlgorithmClass);
}

HRESULT CProductInfo::get_NonProductionDownloadPacketSize(
    int32_t* pNonProductionDownloadPacketSize) {
    return recordMethod(
        "CProductInfo::get_NonProductionDownloadPacketSize",
        "CProductInfo::get_NonProductionDownloadPacketSize(long *pNonProductionDownloadPacketSize)",
        [&] {
            requireOut(pNonProductionDownloadPacketSize);
            std::lock_guard guard(valuesLock_);
            // Here -1 is the marker, so a size of 0 is kept. A read that yields -1 reaches the
            // caller as -1 with S_OK, unlike in GetNonProductionDownLoadPacketSizeByProtocol,
            // which returns E_NOTIMPL for it.
            if (packetSize_ == -1) packetSize_ = readNumber(v::kNonProductionDownloadPacketSize);
            *pNonProductionDownloadPacketSize = packetSize_;
            return S_OK;
        });
}

// Tries the named phase, then the default one. With A at 10 and the default B at 20, asking for A
// gives 10, while an unknown C or a null phase gives 20. The result -1 stands for not supported,
// which the caller turns into E_FAIL. Nothing is kept and valuesLock_ is not taken.
int32_t CProductInfo::dataCollectorBaseRate(BSTR phase) {
    CDataProvider& provider = data();
    try {
        com::Ptr<IQzCollection> phases = provider.ExtractItem(item().get(), v::kSupportedPhases);
        if (phase) {
            const com::Variant found =
                provider.FindItem(phases, v::kPhase, com::Variant(phase).get());
            // VT_EMPTY means no phase has that name, and control drops to the default phase. A
            // phase that is found settles the answer, even when its rate is not a VT_I4 and so
            // reads as 0.
            if (found.vt() != VT_EMPTY)
                return numberOf(provider.GetValue(found.get(), v::kDataCollectorBaseRate, VT_I4));
        }
        const com::Variant found = provider.FindItem(phases, v::kDefault, com::Variant(true).get());
        return numberOf(provider.GetValue(found.get(), v::kDataCollectorBaseRate, VT_I4));
    } catch (const com::ComError&) {
        // A level 4.5 product without the phases answers "not supported"; any other keeps
        // the provider's error. The level is read afresh, not taken from the kept one.
        const com::Bstr level = readText(v::kWendLevel);
        // The bare throw passes on the caught provider error unchanged. If the readText above
        // throws, its own exception replaces that error.
        if (v::valueOfWord(v::kWendLevels, level.ansi()) != WEND45) throw;
        // Drops this thread's current error object, because the provider's failure is answered by
        // the -1 and should not linger.
        SetErrorInfo(0, nullptr);
        return -1;
    }
}

HRESULT CProductInfo::GetDataCollectorBaseRate(BSTR bstrPhase, int32_t* lDataCollectorBaseRate) {
    return recordMethod(
        "CProductInfo::GetDataCollectorBaseRate",
        "CProductInfo::GetDataCollectorBaseRate(BSTR bstrPhase, long *lDataCollectorBaseRate)",
        [&] {
            // Raised by hand rather than through requireOut, so that the error names
            // IQzProductInfo2; the record itself is constructed with IQzProductInfo. RaiseError
            // must leave by exception, as the code below writes through the pointer.
            if (!lDataCollectorBaseRate)
                services().RaiseError(E_POINTER, iidOf<IQzProductInfo2>(), "%s",
                                      v::kInvalidPointer);
            const int32_t rate = dataCollectorBaseRate(bstrPhase);
            if (rate == -1)
                services().RaiseError(E_FAIL, iidOf<IQzProductInfo2>(), "%s",
                                      v::kBaseRateNotSupported);
            *lDataCollectorBaseRate = rate;
            return S_OK;
        });
}

// Two protocols have a child element of their own. If the J1939 element holds 1785, that is
// written and S_OK returned. S_OK alone does not prove that the output was written, and the size
// is read afresh on each call.
HRESULT CProductInfo::GetNonProductionDownLoadPacketSizeByProtocol(
    QzDeviceProtocolEnum deviceProtocol, int32_t* nonProductionDataPacketSize) {
    return recordMethod("CProductInfo::GetNonProductionDownLoadPacketSizeByProtocol",
                        "CProductInfo::get_NonProductionDownloadPacketSizeByProtocol("
                        "                               long *pNonProductionDownloadPacketSize)",
                        [&] {
                            requireOut(nonProductionDataPacketSize);
                            std::u16string_view child;
                            if (deviceProtocol == DEVICE_PROTOCOL_J1939)
                                child = v::kNonProductionDownloadPacketSizeJ1939;
                            else if (deviceProtocol == DEVICE_PROTOCOL_J1708)
                                child = v::kNonProductionDownloadPacketSizeJ1708;
                            else
                                return S_OK;  // another protocol leaves the output as it was
                            *nonProductionDataPacketSize = readNumber(child);
                            // Not available: E_NOTIMPL with -1 written, and no error of its own.
                            return *nonProductionDataPacketSize == -1 ? E_NOTIMPL : S_OK;
                        });
}

HRESULT CProductInfo::get_Group(int32_t* pVal) {
    return recordMethod("CProductInfo::get_Group",
                        "STDMETHODIMP CProductInfo::get_Group(long * pVal)", [&] {
                            requireOut(pVal);
                            *pVal = group();
                            return S_OK;
                        });
}

HRESULT CProductInfo::put_Group(int32_t newVal) {
    return recordMethod("CProductInfo::put_Group",
                        "STDMETHODIMP CProductInfo::put_Group(long newVal)", [&] {
                            // The record's own group changes before the children are visited. A
                            // child made meanwhile is either in its list when that list is locked,
                            // or is made afterwards and takes the new group. In the reverse order,
                            // one made between the two steps would keep the old group.
                            setGroup(newVal);
                            // The child records made so far take the group too.
                            {
                                // Each lock is released at the end of its block before the next is
                                // taken, so this order cannot deadlock with a method that holds
                                // another list lock.
                                std::lock_guard guard(detectionRuleLock_);
                                if (detectionRule_) detectionRule_->setGroup(newVal);
                            }
                            {
                                std::lock_guard guard(applicationIdsLock_);
                                for (auto& id : applicationIds_) id->setGroup(newVal);
                            }
                            {
                                std::lock_guard guard(phaseRulesLock_);
                                for (auto& rule : phaseRules_) rule->setGroup(newVal);
                            }
                            {
                                std::lock_guard guard(structuresLock_);
                                for (auto& [phase, list] : structures_)
                                    for (auto& structure : list) structure->setGroup(newVal);
                            }
                            return S_OK;
                        });
}

}  // namespace metadata
