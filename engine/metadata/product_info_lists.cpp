// The product record's lists, child records and parameter lookups: each handed out in a new
// collection, the lists and child records kept under their own lock once a call has read them
// all.
#include "base/text.h"
#include "collection_count.h"
#include "com/activation.h"
#include "kernel/msg_constants.h"
#include "metadata/messages.h"
#include "product_info.h"
#include "vocabulary.h"

namespace metadata {
namespace v = vocabulary;

namespace {

// Reads a product's lists, child records and parameter positions from its database item through
// the data provider, turning words into enumeration numbers on the way. The methods that keep
// lists or child records check the output, take that member's lock, fill the member if it is still
// unset and build the answer with the lock held. New contents are completed before they reach the
// member, so a read that throws leaves it unset and the next call starts again. Parameter records
// are kept one by one as a search reaches them. The instruction protocol and write method lookups
// keep nothing and read at each call.
com::Ptr<IQzCollection> newCollection() {
    return com::create<IQzCollection>("Halvard.QzCollection");
}

com::Variant itemAt(IQzCollection* items, int32_t index) {
    com::Variant element;
    com::check(items->get_Item(com::Variant(index).get(), element.out()));
    return element;
}

// The string member of a VARIANT has a meaning only under VT_BSTR, so a value of another type
// counts as empty text and goes on to the word lookup as such.
std::string ansiOf(const com::Variant& value) {
    return value.vt() == VT_BSTR ? com::bstrToAnsi(value.get().bstrVal) : std::string();
}

// The kept records' interfaces, in order, in a new collection.
template <class I, class R>
com::Ptr<IQzCollection> collectionOf(const std::vector<com::Ptr<R>>& records) {
    com::Ptr<IQzCollection> out = newCollection();
    for (const com::Ptr<R>& record : records)
        com::check(
            out->Add(com::Variant(static_cast<IDispatch*>(static_cast<I*>(record.get()))).get()));
    return out;
}

// A failure of a lookup the method goes on without: its chain is not the caller's.
void forgetFailure() {
    // COM keeps one error object per thread. Left in place, the swallowed failure's text could be
    // read by a client after a call that succeeded.
    SetErrorInfo(0, nullptr);
}

// The texts, in order, in a new collection.
com::Ptr<IQzCollection> textCollection(const std::vector<com::Bstr>& texts) {
    com::Ptr<IQzCollection> out = newCollection();
    // Equal texts are added as often as they occur; nothing is sorted or merged.
    for (const com::Bstr& text : texts) com::check(out->Add(com::Variant(text.view()).get()));
    return out;
}

}  // namespace

// Makes a child record of class R around one database element. The element, this record's provider
// and its group are set before the child is returned, so a child that reaches a kept list already
// has all three.
template <class R>
com::Ptr<R> CProductInfo::makeChild(const VARIANT& element) {
    R* raw = nullptr;
    const HRESULT hr = R::CreateInstance(&raw);
    // Thrown before raw is wrapped, so no pointer is made from a failed creation.
    if (FAILED(hr)) throw com::ComError(hr);
    com::Ptr<R> child(raw);
    child->setItem(element);
    child->setProvider(&data());
    child->setGroup(group());
    return child;
}

// Collects the protocol word of each supported device protocol record and keeps the matching
// numbers, so the words are looked up once and later calls only copy numbers.
HRESULT CProductInfo::get_DeviceProtocols(IQzCollection** pDeviceProtocols) {
    return recordMethod("CProductInfo::get_DeviceProtocols",
                        "CProductInfo::get_DeviceProtocols(IQzCollection **pDeviceProtocols)", [&] {
                            // The output is checked before the lock is taken and before anything
                            // is read.
                            requireOut(pDeviceProtocols);
                            std::lock_guard guard(deviceProtocolsLock_);
                            // An empty list also stands for "not read yet": a product without
                            // device protocols is therefore read again at each call.
                            if (deviceProtocols_.empty()) {
                                CDataProvider& provider = data();
                                com::Ptr<IQzCollection> texts = provider.GetChildValues(
                                    provider.ExtractItem(item().get(), v::kSupportedDeviceProtocol),
                                    v::kDeviceProtocol);
                                // Filled apart from the member. If the third of five elements
                                // throws, deviceProtocols_ is still empty, not two entries long,
                                // and the next call reads all five.
                                std::vector<int32_t> protocols;
                                for (int32_t i = 0, n = countOf(texts); i < n; ++i)
                                    protocols.push_back(v::valueOfWord(v::kDeviceProtocols,
                                                                       ansiOf(itemAt(texts, i))));
                                deviceProtocols_ = std::move(protocols);
                            }
                            // Copied out with the lock still held, since another thread's first
                            // call may be filling the member.
                            com::Ptr<IQzCollection> out = newCollection();
                            for (int32_t protocol : deviceProtocols_)
                                com::check(out->Add(com::Variant(protocol).get()));
                            *pDeviceProtocols = out.detach();
                            return S_OK;
                        });
}

// Gives one child text from each of the named records, in database order. It takes no lock: the
// callers hold the lock of the member they assign the result to.
std::vector<com::Bstr> CProductInfo::childTexts(std::u16string_view records,
                                                std::u16string_view child) {
    CDataProvider& provider = data();
    com::Ptr<IQzCollection> texts =
        provider.GetChildValues(provider.ExtractItem(item().get(), records), child);
    // Returned by value, so the caller's member is assigned only after every text has been read.
    std::vector<com::Bstr> list;
    // Each text is copied because the variant that itemAt returns is destroyed, with its string,
    // at the end of the statement.
    for (int32_t i = 0, n = countOf(texts); i < n; ++i)
        list.push_back(com::Bstr::copyOf(itemAt(texts, i).get().bstrVal));
    return list;
}

HRESULT CProductInfo::get_PhasesSupported(IQzCollection** pPhasesSupported) {
    return recordMethod("CProductInfo::get_PhasesSupported",
                        "CProductInfo::get_PhasesSupported(IQzCollection **pPhasesSupported)", [&] {
                            requireOut(pPhasesSupported);
                            std::lock_guard guard(phasesLock_);
                            // The read happens on the first call, or again while the list is
                            // empty. If childTexts throws, the assignment does not take place.
                            if (phases_.empty())
                                phases_ = childTexts(v::kSupportedPhases, v::kPhase);
                            *pPhasesSupported = textCollection(phases_).detach();
                            return S_OK;
                        });
}

HRESULT CProductInfo::get_SupportedECM_IDs(IQzCollection** pSupportedECM_IDs) {
    return recordMethod("CProductInfo::get_SupportedECM_IDs",
                        "CProductInfo::get_SupportedECM_IDs(IQzCollection **pSupportedECM_IDs)",
                        [&] {
                            requireOut(pSupportedECM_IDs);
                            // The ECM identifiers have a lock of their own, so a first read of the
                            // phases does not hold up this method.
                            std::lock_guard guard(ecmIdsLock_);
                            if (ecmIds_.empty())
                                ecmIds_ = childTexts(v::kSupportedECMIDs, v::kECM_ID);
                            *pSupportedECM_IDs = textCollection(ecmIds_).detach();
                            return S_OK;
                        });
}

// Finds the record of the given device protocol and lists the numbers of its instruction
// protocols. A device protocol that the product does not have gives an empty collection, not an
// error.
HRESULT CProductInfo::GetInstructionProtocols(QzDeviceProtocolEnum deviceProtocol,
                                              IQzCollection** pInstProtocols) {
    return recordMethod(
        "CProductInfo::GetInstructionProtocols",
        "CProductInfo::GetInstructionProtocols(QzDeviceProtocolEnum "
        "deviceProtocol,IQzCollection **pInstructionProtocols)",
        [&] {
            requireOut(pInstProtocols);
            CDataProvider& provider = data();
            // Made before the search, so the caller gets a collection whether or not a record
            // matches.
            com::Ptr<IQzCollection> out = newCollection();
            com::Ptr<IQzCollection> records =
                provider.ExtractItem(item().get(), v::kSupportedDeviceProtocol);
            for (int32_t i = 0, n = countOf(records); i < n; ++i) {
                const com::Variant record = itemAt(records, i);
                const std::string text =
                    ansiOf(provider.GetValue(record.get(), v::kDeviceProtocol, VT_BSTR));
                // The comparison is between numbers: the record's word is translated first, then
                // held against the caller's value.
                if (v::valueOfWord(v::kDeviceProtocols, text) != deviceProtocol) continue;
                com::Ptr<IQzCollection> protocols =
                    provider.ExtractItem(record.get(), v::kSupportedInstructionProtocol);
                for (int32_t j = 0, m = countOf(protocols); j < m; ++j) {
                    const std::string name = ansiOf(provider.GetValue(
                        itemAt(protocols, j).get(), v::kInstructionProtocol, VT_BSTR));
                    com::check(out->Add(
                        com::Variant(v::valueOfWord(v::kInstructionProtocols, name)).get()));
                }
                // The first matching record decides. With three records and a match at i = 1, the
                // record at i = 2 is not read, and a second entry for the same protocol adds
                // nothing.
                break;
            }
            *pInstProtocols = out.detach();
            return S_OK;
        });
}

// Searches the instruction protocols of every device protocol in turn and gives the write method
// of the first one that matches, whichever device protocol it stands under.
HRESULT CProductInfo::GetProductionWriteMethod(QzInstProtocolEnum instructionProtocol,
                                               QzWriteMethodsEnum* pProductionWriteMethod) {
    return recordMethod(
        "CProductInfo::GetProductionWriteMethod",
        "CProductInfo::GetProductionWriteMethod(QzInstProtocolEnum "
        "instructionProtocol,QzWriteMethodsEnum *pProductionWriteMethod)",
        [&] {
            requireOut(pProductionWriteMethod);
            // RaiseError throws, so for this protocol the database is not searched and the output
            // is not written.
            if (instructionProtocol == INSTRUCTION_PROTOCOL_VORN)
                services().RaiseError(E_INVALIDARG, iidOf<IQzProductInfo>(), "%s",
                                      v::kWriteMethodNotApplicable);
            CDataProvider& provider = data();
            com::Ptr<IQzCollection> records =
                provider.ExtractItem(item().get(), v::kSupportedDeviceProtocol);
            for (int32_t i = 0, n = countOf(records); i < n; ++i) {
                com::Ptr<IQzCollection> protocols = provider.ExtractItem(
                    itemAt(records, i).get(), v::kSupportedInstructionProtocol);
                for (int32_t j = 0, m = countOf(protocols); j < m; ++j) {
                    const com::Variant protocol = itemAt(protocols, j);
                    const std::string name =
                        ansiOf(provider.GetValue(protocol.get(), v::kInstructionProtocol, VT_BSTR));
                    if (v::valueOfWord(v::kInstructionProtocols, name) != instructionProtocol)
                        continue;
                    const std::string method =
                        ansiOf(provider.GetValue(protocol.get(), v::kWriteMethod, VT_BSTR));
                    *pProductionWriteMethod =
                        QzWriteMethodsEnum(v::valueOfWord(v::kWriteMethods, method));
                    // Leaves both loops at once. A match at i = 0, j = 1 ends the search before
                    // the device protocol at i = 1 is looked at, even if that one names another
                    // write method.
                    return S_OK;
                }
            }
            return S_OK;  // not found: the output as it was
        });
}

// Joins the phase rules of all the product's ECM identifiers into one flat list, ordered by
// identifier and then by rule.
HRESULT CProductInfo::GetPhaseRules(IQzCollection** pPhaseRulesCollection) {
    return recordMethod(
        "CProductInfo::GetPhaseRules",
        "CProductInfo::GetPhaseRules(IQzCollection **pPhaseRulesCollection)", [&] {
            requireOut(pPhaseRulesCollection);
            std::lock_guard guard(phaseRulesLock_);
            if (phaseRules_.empty()) {
                CDataProvider& provider = data();
                std::vector<com::Ptr<CPhaseRule>> rules;
                com::Ptr<IQzCollection> ecmIds =
                    provider.ExtractItem(item().get(), v::kSupportedECMIDs);
                for (int32_t i = 0, n = countOf(ecmIds); i < n; ++i) {
                    com::Ptr<IQzCollection> elements;
                    // The try covers only the lookup of one identifier's rules. A failure while
                    // the rule records are made below is not caught here and ends the call with
                    // nothing kept.
                    try {
                        elements = provider.ExtractItem(itemAt(ecmIds, i).get(), v::kPhaseRules);
                    } catch (const com::ComError&) {
                        forgetFailure();  // an ECM identifier without rules
                        continue;
                    }
                    // Identifiers with two, no and three rules give five records; which identifier
                    // a rule came from is not noted in the list.
                    for (int32_t j = 0, m = countOf(elements); j < m; ++j)
                        rules.push_back(makeChild<CPhaseRule>(itemAt(elements, j).get()));
                }
                // Reached only when every identifier has been gone through, so a later call never
                // sees part of the rules.
                phaseRules_ = std::move(rules);
            }
            *pPhaseRulesCollection = collectionOf<IQzPhaseRule>(phaseRules_).detach();
            return S_OK;
        });
}

// Makes one CApplicationID record for each supported application identifier element. The records
// are kept, so later calls put the same objects into their new collections.
HRESULT CProductInfo::GetSupportedApplicationIDs(IQzCollection** pApplicationIDsCollection) {
    return recordMethod(
        "CProductInfo::GetSupportedApplicationIDs",
        "CProductInfo::GetSupportedApplicationIDs(IQzCollection **pApplicationIDsCollection)", [&] {
            requireOut(pApplicationIDsCollection);
            std::lock_guard guard(applicationIdsLock_);
            if (applicationIds_.empty()) {
                std::vector<com::Ptr<CApplicationID>> ids;
                com::Ptr<IQzCollection> elements =
                    data().ExtractItem(item().get(), v::kSupportedApplIDs);
                for (int32_t i = 0, n = countOf(elements); i < n; ++i)
                    ids.push_back(makeChild<CApplicationID>(itemAt(elements, i).get()));
                // Moved in after the last child is made; an exception in the loop drops the
                // finished children along with the local vector.
                applicationIds_ = std::move(ids);
            }
            *pApplicationIDsCollection = collectionOf<IQzApplicationID>(applicationIds_).detach();
            return S_OK;
        });
}

// Makes one CDataStructure record per location element. The list becomes an entry of structures_
// only once it is returned whole.
CProductInfo::Structures CProductInfo::makeStructures(IQzCollection* locations) {
    Structures list;
    for (int32_t i = 0, n = countOf(locations); i < n; ++i)
        list.push_back(makeChild<CDataStructure>(itemAt(locations, i).get()));
    return list;
}

// Reports the fall back to the default phase twice, as a diagnostic message and in the trace log.
// The message names the calling method, while the file and line are those of this helper.
void CProductInfo::postDefaultStructuresMessage() {
    services().PostDiagnostic(MSG_DIAG_LOADING_DEFAULT_DATASTRUCTURE_DEFINITIONS,
                              MSGREQ_INFORMATION, v::kLoadingDefaultDataStructures,
                              "CProductInfo::GetSupportedDataStructures()", MSGSEV_INFORMATIONAL,
                              nullptr, __FILE__, __LINE__);
    services().LogTrace(v::kLoadingDefaultDataStructures, __FILE__, __LINE__);
}

// Gives the data structures of a phase, or those of the default phase if the name is unknown or
// its structures cannot be extracted. Lists are kept by phase name. A fallback is kept under the
// default phase's own name, so asking for such a phase again repeats the phase lookup and the
// message but not the making of the records.
HRESULT CProductInfo::GetSupportedDataStructures(BSTR bstrPhase,
                                                 IQzCollection** pDataStructuresCollection) {
    return recordMethod(
        "CProductInfo::GetSupportedDataStructures",
        "CProductInfo::GetSupportedDataStructures (BSTR bstrPhase, IQzCollection "
        "**pDataStructuresCollection)",
        [&] {
            requireOut(pDataStructuresCollection);
            std::lock_guard guard(structuresLock_);
            std::u16string name(com::bstrView(bstrPhase));
            // Points into structures_. The elements of a std::map stay where they are when others
            // are added, and the lock is held until the answer is built.
            const Structures* list = nullptr;
            if (auto kept = structures_.find(name); kept != structures_.end()) {
                list = &kept->second;
            } else {
                CDataProvider& provider = data();
                com::Ptr<IQzCollection> phases =
                    provider.ExtractItem(item().get(), v::kSupportedPhases);
                // An empty variant means that no phase has this name.
                com::Variant found =
                    provider.FindItem(phases, v::kPhase, com::Variant(bstrPhase).get());
                com::Ptr<IQzCollection> locations;
                if (found.vt() != VT_EMPTY) {
                    try {
                        locations =
                            provider.ExtractItem(found.get(), v::kSupportedDataStructureLocation);
                    } catch (const com::ComError&) {
                        forgetFailure();  // a phase without structures: the default's
                        // Emptied so that a phase without structures takes the same branch below
                        // as an unknown phase.
                        found.clear();
                    }
                }
                // Suppose "A" is unknown and the default is "B". The name becomes "B", and the
                // list is looked up and, if need be, kept under "B"; a later call for "B" finds it
                // at once.
                if (found.vt() == VT_EMPTY) {
                    postDefaultStructuresMessage();
                    found = provider.FindItem(phases, v::kDefault, com::Variant(true).get());
                    {
                        // Taken while structuresLock_ is held, and only for the default phase's
                        // name. Code that needs both locks must take them in this order, or two
                        // threads can block each other.
                        std::lock_guard values(valuesLock_);
                        defaultPhase_ = com::Bstr::copyOf(
                            provider.GetValue(found.get(), v::kPhase, VT_BSTR).get().bstrVal);
                        name = defaultPhase_.str();
                    }
                    // The default's list may already be there, from a direct request for that
                    // phase or from an earlier fallback.
                    if (auto kept = structures_.find(name); kept != structures_.end())
                        list = &kept->second;
                }
                if (!list) {
                    // Still null after a fallback, because the failed extraction assigned nothing.
                    // When the requested phase had its own locations they are used as read.
                    if (!locations)
                        locations =
                            provider.ExtractItem(found.get(), v::kSupportedDataStructureLocation);
                    // The records are made before emplace runs, so a failure adds no entry. The
                    // key is known to be absent here, as each path has just searched for it.
                    list = &structures_.emplace(name, makeStructures(locations)).first->second;
                }
            }
            *pDataStructuresCollection = collectionOf<IQzDataStructure>(*list).detach();
            return S_OK;
        });
}

// Hands out the product's single detection rule. Unlike the lists, the answer is no new container:
// each caller gets a reference to the same kept object.
HRESULT CProductInfo::GetDetectionRule(IQzDetectionRule** pDetectionRule) {
    return recordMethod(
        "CProductInfo::GetDetectionRule",
        "CProductInfo::GetDetectionRule() IQzDetectionRule **pDetectionRule)", [&] {
            requireOut(pDetectionRule);
            std::lock_guard guard(detectionRuleLock_);
            if (!detectionRule_) {
                CDataProvider& provider = data();
                const com::Variant mode = provider.ExtractItem(item().get(), v::kDetectionMode, 0);
                com::Ptr<IQzCollection> statics =
                    provider.ExtractItem(item().get(), v::kStaticAddresses);
                // Made with an empty element because this rule draws on two places in the
                // database, the detection mode and the static addresses, which are set separately.
                com::Ptr<CDetectionRule> rule = makeChild<CDetectionRule>(com::Variant().get());
                rule->setModeItem(mode.get());
                rule->setStaticAddressItems(statics);
                // Kept only once both parts are set, so no caller is given a half-filled rule.
                detectionRule_ = std::move(rule);
            }
            // QueryInterface adds the caller's own reference; the member keeps its own.
            com::check(detectionRule_->QueryInterface(iidOf<IQzDetectionRule>(),
                                                      reinterpret_cast<void**>(pDetectionRule)));
            return S_OK;
        });
}

// Looks up a parameter by group and name and gives its location, offset, length and discriminator.
// The search reads only group and name; these four values are read the first time a parameter is
// asked for and then kept.
HRESULT CProductInfo::GetParameterInfo(BSTR groupID, BSTR bstrParameterName, int32_t* lLocation,
                                       int32_t* lOffset, int32_t* lLength,
                                       QzParameterDiscriminatorEnum* discriminator) {
    return recordMethod(
        "CProductInfo::GetParameterInfo",
        "CProductInfo::GetParameterInfo(BSTR groupID,BSTR bstrParameterName,long *plLocation, "
        "long *plOffset, long *plSize)",
        [&] {
            requireOut(lLocation);
            requireOut(lOffset);
            requireOut(lLength);
            requireOut(discriminator);
            const std::string group = com::bstrToAnsi(groupID);
            std::lock_guard guard(parametersLock_);
            const int32_t found = findParameterLocked(group, com::bstrView(bstrParameterName));
            // An unknown parameter is no error here: the four outputs stay as the caller left
            // them.
            if (found < 0) return S_OK;
            // The reference holds because nothing is appended to the vector between here and the
            // end of the call, and the lock keeps other threads from doing so.
            ParameterRecord& record = parameterRecords_[std::size_t(found)];
            if (!record.placed) {
                CDataProvider& provider = data();
                // A value that does not come back as VT_I4 counts as 0.
                const auto number = [&](std::u16string_view child) {
                    const com::Variant value = provider.GetValue(record.item.get(), child, VT_I4);
                    return value.vt() == VT_I4 ? value.get().lVal : 0;
                };
                record.location = number(v::kPropertyLocation);
                record.offset = number(v::kPropertyOffset);
                record.length = number(v::kPropertyLength);
                record.discriminator = QzParameterDiscriminatorEnum(v::valueOfWord(
                    v::kDiscriminators,
                    ansiOf(provider.GetValue(record.item.get(), v::kDiscriminator, VT_BSTR))));
                // Set last: if one of the four reads throws, the flag stays false and the next
                // call reads all four again.
                record.placed = true;
            }
            *lLocation = record.location;
            *lOffset = record.offset;
            *lLength = record.length;
            *discriminator = record.discriminator;
            return S_OK;
        });
}

// Gives the index of the first record with this group and name, or -1. The caller must hold
// parametersLock_, since the search extends parameterRecords_. The kept records are always the
// first ones of parameterGroups_, at the same positions. If a first search matches at index 4 of
// 10, five records are kept; a search for index 7 then checks those five and reads only 5, 6 and
// 7.
int32_t CProductInfo::findParameterLocked(const std::string& group, std::u16string_view name) {
    const auto matches = [&](const ParameterRecord& record) {
        // The name must match exactly, letter case included; the group matches in either case.
        return record.name == name && base::ansiEqualNoCase(record.group, group);
    };
    for (std::size_t i = 0; i < parameterRecords_.size(); ++i)
        if (matches(parameterRecords_[i])) return int32_t(i);
    CDataProvider& provider = data();
    // The database never changes under a record: what was read stays right.
    if (!parameterGroups_) parameterGroups_ = provider.ExtractItem(v::kParameterGroup);
    // Resumes at the first element not yet read, which is the number of records kept.
    for (int32_t i = int32_t(parameterRecords_.size()), n = countOf(parameterGroups_); i < n;
         ++i) {
        ParameterRecord record;
        record.item = itemAt(parameterGroups_, i);
        record.group = ansiOf(provider.GetValue(record.item.get(), v::kGroupID, VT_BSTR));
        const com::Variant text = provider.GetValue(record.item.get(), v::kPropertyName, VT_BSTR);
        record.name = std::u16string(com::bstrView(text.get().bstrVal));
        // Kept whether it matches or not, so that positions stay in step with the database. A read
        // that throws earlier appends nothing, and the next search tries the same element again.
        parameterRecords_.push_back(std::move(record));
        if (matches(parameterRecords_.back())) return i;
    }
    // By now every element is kept, so another search for a missing parameter reads no more
    // values.
    return -1;
}

}  // namespace metadata
