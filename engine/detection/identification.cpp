// Module identification: the module identifier and the byte order it implies, the Wend level,
// the product identifier and the parameter group whose identification locations say where the
// other properties lie in the module.
#include <algorithm>
#include <string>
#include <utility>

#include "detection_texts.h"
#include "device.h"
#include "device_info.h"
#include "device_info_method.h"
#include "parameter_names.h"
#include "pyxel_globals.h"

namespace detection {
namespace {

constexpr HRESULT kIdentificationNotSupported = HRESULT(0x800410DC);
// Where a Wend 4.5 and a Wend 3.8 module keep their product identifier.
constexpr PARAMETER kWend45ProductIdentifier{0x01000084, 0, 3, 4};
// The members are location, offset, length and discriminator. Both constants ask for three bytes,
// and readBytes sends both discriminators, 4 and 2, to the device's ReadData.
constexpr PARAMETER kWend38ProductIdentifier{67, 0, 3, 2};

constexpr std::string_view kNoProductIdentifierYet = "Product Identifier is not avaliable.";
constexpr std::string_view kWend45WithoutXX =
    "A WEND45 module has been found not to be returning XX.";

// Whether a product lists the module identifier (its first two characters).
bool listsEcmIdentifier(const ProductSummary& product, const std::string& moduleIdentifier) {
    // The list ends at its first empty entry, so identifiers after a gap are not seen. An empty
    // module identifier matches nothing, since the entries compared are not empty.
    for (const std::string& ecm : product.ecmIdentifiers) {
        if (ecm.empty()) break;
        if (ecm.substr(0, 2) == moduleIdentifier.substr(0, 2)) return true;
    }
    return false;
}

}  // namespace

// The discriminator picks the route: 2 and 4 go to the device as a parameter, 1 as a plain address
// made of location plus offset. The bytes come back in the module's order; the two ReadData forms
// put them right.
std::vector<uint8_t> CDeviceInfo::readBytes(const PARAMETER& parameter) {
    com::Variant data;
    CDevice& device = GetDevice();
    if (parameter.discriminator == 2 || parameter.discriminator == 4)
        device.ReadData(parameter, data.out());
    else if (parameter.discriminator == 1)
        device.GetDataByAddress(parameter.location + parameter.offset, parameter.length,
                                data.out());
    const VARIANT& v = data.get();
    // Also catches a discriminator that is none of 1, 2 and 4: nothing was read then, so the
    // variant is not a byte array.
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray)
        raise(E_FAIL, iidOf<IQzScryden>(), text::kAccessDataFailed, __LINE__);
    std::vector<uint8_t> bytes = ByteArrayToBytes(v);
    // A reply longer than asked for is cut, so 4 bytes for a length of 3 become 3. A shorter one
    // is passed on as it is, and callers must not count on the full length.
    if (bytes.size() > std::size_t(std::max(parameter.length, 0)))
        bytes.resize(std::size_t(parameter.length));
    return bytes;
}

void CDeviceInfo::ProcessData(uint8_t* bytes, uint32_t count) {
    std::reverse(bytes, bytes + count);
}

void CDeviceInfo::ReadData(const PARAMETER& parameter, std::string& text) {
    std::vector<uint8_t> bytes = readBytes(parameter);
    if (identifierSwapped_) ProcessData(bytes.data(), uint32_t(bytes.size()));
    text.clear();
    // A zero byte becomes the character '0', so the text holds no embedded null that would end it
    // early when it is used as a C string.
    for (uint8_t byte : bytes) text += byte == 0 ? '0' : char(byte);
}

// Brings the bytes to least significant first and then adds them up. The bytes 01 02 give 0x0102
// (258) when the swapped flag is clear, as they are reversed first, and 0x0201 (513) when it is
// set.
void CDeviceInfo::ReadData(const PARAMETER& parameter, uint32_t& number) {
    // A value wider than 32 bits has no number form.
    if (parameter.length < 1 || parameter.length > 4)
        raise(E_FAIL, iidOf<IQzScryden>(), text::kReadDataFailed, __LINE__);
    std::vector<uint8_t> bytes = readBytes(parameter);
    if (!identifierSwapped_) ProcessData(bytes.data(), uint32_t(bytes.size()));
    number = 0;
    // The length check above keeps the shift at 24 or less; a shift of 32 would be undefined.
    // Bytes missing from a short reply count as zero.
    for (std::size_t i = 0; i < bytes.size(); ++i) number |= uint32_t(bytes[i]) << (8 * i);
}

void CDeviceInfo::postDiagnostic(int32_t number, std::string_view text, const char* signature,
                                 int32_t line) {
    services().PostDiagnostic(
        number, MSGREQ_INFORMATION, text, signature, MSGSEV_ERROR,
        deviceAddressParameters(int32_t(GetDevice().GetDeviceAddress())).get(), __FILE__, line);
}

HRESULT CDeviceInfo::get_ModuleIdentifier(BSTR* moduleIdentifier) {
    return method("CDeviceInfo::get_ModuleIdentifier", true, [&] {
        requireMaker(__LINE__);
        requirePointer(moduleIdentifier, __LINE__);
        if (moduleIdentifier_.empty()) {
            std::string reported;
            try {
                reported = GetDevice().GetModuleIdentifier();
            } catch (const com::ComError& error) {
                postDiagnostic(4, text::kNoModuleIdentifier, "CDeviceInfo::get_ModuleIdentifier",
                               __LINE__);
                // The caller gets E_FAIL whatever code the device raised; only the description of
                // the original error is carried over.
                raise(E_FAIL, iidOf<IQzScryden>(), error.description().ansi(), __LINE__);
            }
            // Stored before the byte order is tried, so "XX" and reports shorter than two
            // characters stay as reported. For others SetModuleIdentifier overwrites this with the
            // first two characters in the order that matched a product.
            moduleIdentifier_ = reported;
            if (reported != "XX" && reported.size() >= 2) {
                const uint8_t bytes[2] = {uint8_t(reported[0]), uint8_t(reported[1])};
                SetModuleIdentifier(bytes);
            }
        }
        *moduleIdentifier = com::Bstr(moduleIdentifier_).detach();
    });
}

HRESULT CDeviceInfo::get_ProductIdentifier(BSTR* productIdentifier) {
    return method("CDeviceInfo::get_ProductIdentifier", true, [&] {
        requireMaker(__LINE__);
        requirePointer(productIdentifier, __LINE__);
        if (productIdentifier_.empty()) identifyProduct();
        *productIdentifier = com::Bstr(productIdentifier_).detach();
    });
}

// First reads the identifier the module stores and looks it up with SetInfo. A failure with code
// part 0x10DC leads to a second way, which names the product from what the module is running;
// other failures are raised. Each path must end with `productIdentifier_` filled or empty, because
// empty is what makes the next request identify again.
void CDeviceInfo::identifyProduct() {
    HRESULT hr = S_OK;
    // The error is copied out of the handler so that the fallback and its own raises run after the
    // handler has ended.
    com::ComError caught(S_OK);
    try {
        if (GetDevice().GetModuleIdentifier() == "XX") {
            ReadData(kWend45ProductIdentifier, productIdentifier_);
            SetInfo("4.5");
        } else {
            InitializeWendLevel();
            // This raise is caught a few lines below. Its code part is 0x10DC, so a PREWEND module
            // takes the same fallback as one that refuses the read.
            if (wendLevel_ == PREWEND)
                raise(kIdentificationNotSupported, iidOf<IQzScryden>(), kNoProductIdentifierYet,
                      __LINE__);
            ReadData(kWend38ProductIdentifier, productIdentifier_);
            SetInfo("3.8");
        }
    } catch (const com::ComError& error) {
        CKernelServices::LogError(text::kReadDataFailed, __FILE__, __LINE__);
        hr = error.hr();
        caught = error;
    }
    if (IsNotSupportedCode(hr)) {
        // The module keeps no product identifier: what it runs decides how to name it.
        productIdentifier_.clear();
        // The read wrote straight into the member, and SetInfo may have failed after that; a
        // leftover identifier would be handed out as settled by the next request.
        const QzRunLocationEnum location = [&] {
            try {
                return runLocation();
            } catch (const com::ComError& error) {
                append(error, text::kNoRunLocation, __LINE__);
            }
        }();
        if (location == PYXEL_RL_DEFAULT || location == PYXEL_RL_DEVELOPMENT) {
            SetProductIDentifierFor20();
        } else if (location == PYXEL_RL_ROM_BOOT_LOADER) {
            SetProductIdentifierForBootLoader();
        } else {
            // Any other run location leaves the choice to the module status. If that cannot be
            // read either, the status stays unknown, matches neither branch and ends in
            // E_UNEXPECTED.
            QzModuleStatusEnum status = PYXEL_MS_UNKNOWN;
            try {
                status = moduleStatus();
            } catch (const com::ComError&) {
                SetErrorInfo(0, nullptr);  // a failed read is an unknown status here
            }
            if (status == PYXEL_MS_VALID_PROGRAM)
                SetProductIDentifierFor20();
            else if (status == PYXEL_MS_RECALIBRATION_IN_PROGRESS_INVALID_STATE)
                SetProductIdentifierForBootLoader();
            else
                raise(E_UNEXPECTED, iidOf<IQzScryden>(), text::kUnknownRunLocation, __LINE__);
        }
    } else if (FAILED(hr)) {
        productIdentifier_.clear();
        caught.report();
        postDiagnostic(5, text::kNoProductIdentifier, "CDeviceInfo::get_ProductIdentifier",
                       __LINE__);
        append(hr, text::kNoProductIdentifier, __LINE__);
    }
}

// Goes through the public getter for its maker check and byte order matching, which works only
// because the lock is re-entrant. The text returned is dropped; the result is what the getter
// leaves in `moduleIdentifier_`.
void CDeviceInfo::InitializeModuleIdentifier() {
    com::Bstr identifier;
    const HRESULT hr = get_ModuleIdentifier(identifier.out());
    if (FAILED(hr)) append(E_FAIL, text::kNoModuleIdentifier, __LINE__);
}

void CDeviceInfo::InitializeProductIdentifierAndParameters() {
    com::Bstr identifier;
    const HRESULT hr = get_ProductIdentifier(identifier.out());
    // The HRESULT is passed on unchanged, unlike in InitializeModuleIdentifier, so that callers
    // can still recognise a not-supported answer.
    if (FAILED(hr)) append(hr, text::kNoProductIdentifier, __LINE__);
}

const IdentificationLocations& CDeviceInfo::ensureLocations() {
    if (!locations_) InitializeProductIdentifierAndParameters();
    // The getter does not identify again when a product identifier is already kept, so its success
    // alone does not prove that locations were set.
    if (!locations_) raise(E_FAIL, iidOf<IQzScryden>(), text::kNoProductIdentifier, __LINE__);
    return *locations_;
}

void CDeviceInfo::InitializeWendLevel() {
    // The stored identifier is preferred because it may already have been put into the order that
    // matches a product; the device's own report may still be reversed.
    const std::string identifier =
        moduleIdentifier_.empty() ? GetDevice().GetModuleIdentifier() : moduleIdentifier_;
    int32_t index = 0;
    if (FindProductByEcmId(identifier, index))
        wendLevel_ = productCache_->GetProductTable()[std::size_t(index)].wendLevel;
    else
        wendLevel_ = WEND20;
}

void CDeviceInfo::SetParameterInfo(const std::string& group) {
    // Replaces the earlier object, so references from ensureLocations and pointers from Locations
    // end here.
    locations_ =
        std::make_unique<IdentificationLocations>(productCache_->GetIdentificationLocations(group));
}

void CDeviceInfo::adoptProduct(const ProductSummary& product) {
    // Comes first so that, if the group lookup throws, the product identifier is still unset and
    // the next request tries again.
    SetParameterInfo(product.applicationGroup);
    productIdentifier_ = product.productIdentifier;
    phaseClassName_ = product.phaseClassName;
    wendLevel_ = product.wendLevel;
    defaultPhase_ = product.defaultPhase;
}

// Expects `productIdentifier_` to hold the text just read. The loop does not stop at a match, so
// if the table lists an identifier twice the last entry decides.
void CDeviceInfo::SetInfo(std::string_view version) {
    const std::vector<ProductSummary> table = productCache_->GetProductTable();
    if (moduleIdentifier_.empty()) InitializeModuleIdentifier();
    bool matched = false;
    for (const ProductSummary& entry : table) {
        if (entry.productIdentifier != productIdentifier_) continue;
        matched = true;
        wendLevel_ = entry.wendLevel;
        phaseClassName_ = entry.phaseClassName;
        // A Wend 4.5 product should have reported "XX" and been read from the other location. The
        // raise goes to identifyProduct, which clears the identifier.
        if (version == "3.8" && entry.wendLevel == WEND45) {
            postDiagnostic(10, kWend45WithoutXX, "CDeviceInfo::SetInfo", __LINE__);
            raise(E_FAIL, iidOf<IQzScryden>(), kWend45WithoutXX, __LINE__);
        }
        SetParameterInfo(entry.applicationGroup);
        defaultPhase_ = entry.defaultPhase;
    }
    // A product missing from the table is no failure: the identifier read is kept and a general
    // parameter group is used.
    if (!matched) {
        phaseClassName_ = "WEND45";
        wendLevel_ = version == "3.8" ? WEND38 : WEND45;
        SetParameterInfo(version == "3.8" ? "WEND38" : "WEND45");
    }
}

// Finds the product from the module identifier, from the strongest evidence to the weakest: an
// application identifier that reads back equal ends the search; otherwise the last product that
// could not be checked is taken; failing that, the first that lists the module identifier.
void CDeviceInfo::SetProductIDentifierFor20() {
    if (moduleIdentifier_.empty()) InitializeModuleIdentifier();
    ProductSummary candidate;
    bool found = false;
    const ProductSummary* first = nullptr;
    const ProductSummary* preferred = nullptr;
    // Held in a local for the whole method, because `first` and `preferred` point into it.
    const std::vector<ProductSummary> table = productCache_->GetProductTable();
    // These two identifiers are settled by software version alone. If the rules give nothing, no
    // candidate is left and the method ends in the raise below.
    if (moduleIdentifier_ == "VQ" || moduleIdentifier_ == "VJ") {
        found = IdentifyByVersionRules(candidate);
    } else {
        for (const ProductSummary& entry : table) {
            if (found) break;
            for (std::size_t p = 0; p < entry.ecmIdentifiers.size() && !found; ++p) {
                const std::string& ecm = entry.ecmIdentifiers[p];
                if (ecm.empty()) break;
                if (ecm.substr(0, 2) != moduleIdentifier_.substr(0, 2)) continue;
                if (!first) first = &entry;
                // An application identifier the product keeps nowhere cannot be checked, so
                // the product is as likely as any. Only five such slots exist: a match further
                // down the list has none to look at.
                if (p < 5 &&
                    (p >= entry.applicationIds.size() || entry.applicationIds[p].location == 0))
                    preferred = &entry;
                // All application identifiers of the product are tried, not just the one at
                // position `p`, up to the first with location 0 and five at most.
                for (std::size_t a = 0; a < entry.applicationIds.size() && a < 5 && !found; ++a) {
                    const ApplicationIdEntry& application = entry.applicationIds[a];
                    if (application.location == 0) break;
                    try {
                        std::string read;
                        ReadData(PARAMETER{application.location, application.offset,
                                           application.length, 2},
                                 read);
                        if (read.substr(0, std::size_t(application.length)) ==
                            application.identifier.substr(0, std::size_t(application.length))) {
                            found = true;
                            preferred = &entry;
                        }
                    } catch (...) {
                        SetErrorInfo(0, nullptr);  // a module that cannot tell still may be it
                        preferred = &entry;
                    }
                }
            }
        }
        // A confirmed match was also stored in `preferred`, so this one choice serves both the
        // proven and the presumed product.
        if (preferred)
            candidate = *preferred;
        else if (first)
            candidate = *first;
    }
    if (found || preferred || first) {
        adoptProduct(candidate);
        return;
    }
    // The level and group are set before the raise, so the locations exist even though the product
    // identifier stays empty.
    wendLevel_ = WEND20;
    SetParameterInfo("WEND20");
    phaseClassName_ = "ZIVRA";
    raise(E_FAIL, iidOf<IQzScryden>(), text::kNoProductIdentifier, __LINE__);
}

// Counts the "TRV" phase rules for this module identifier whose version is below the module's, and
// picks the product from that count. For VJ with rules 100 and 200000 and a module version of
// 0x00030000 (196608), one rule is older and the generation is 3, so the product is "TRW".
bool CDeviceInfo::IdentifyByVersionRules(ProductSummary& candidate) {
    const PARAMETER location =
        productCache_->GetParameterLocation("TRV", 1, std::string(names::kVersionParameter));
    uint32_t version = 0;
    ReadData(location, version);
    int32_t older = 0;
    for (const PhaseRuleEntry& rule : productCache_->GetPhaseRules("TRV")) {
        if (!EqualsIgnoringCase(rule.ecmIdentifier, moduleIdentifier_)) continue;
        com::Variant ruleVersion;
        if (FAILED(VariantChangeType(ruleVersion.out(), &rule.version.get(), 0, VT_I4))) continue;
        // Strictly below: a rule with exactly the module's version is not counted.
        if (ruleVersion.get().lVal < int32_t(version)) ++older;
    }
    const uint32_t generation = (version >> 16) & 0xF;
    const char* byGeneration = generation == 3 ? "TRW" : generation == 4 ? "TRV" : nullptr;
    const bool vj = moduleIdentifier_ == "VJ";
    const char* product = nullptr;
    // Counts 1 and 3 mean different things for VJ and VQ: VJ goes by generation at 1 and has no
    // answer at 3, VQ is "TSK" at 1 and goes by generation at 3. A count of 0 or above 4 also
    // gives no product.
    switch (older) {
        case 1:
            product = vj ? byGeneration : "TSK";
            break;
        case 2:
        case 4:
            product = "TRV";
            break;
        case 3:
            product = vj ? nullptr : byGeneration;
            break;
        default:
            break;
    }
    if (!product) return false;
    candidate = productCache_->GetProductSummary(product);
    return true;
}

// A boot loader does not tell which product it belongs to, so all products listing the module
// identifier are joined, as in "TRV,TRW". The first match alone supplies the Wend level and the
// boot parameter group.
void CDeviceInfo::SetProductIdentifierForBootLoader() {
    if (moduleIdentifier_.empty()) InitializeModuleIdentifier();
    productIdentifier_.clear();
    bool matched = false;
    for (const ProductSummary& entry : productCache_->GetProductTable()) {
        if (!listsEcmIdentifier(entry, moduleIdentifier_)) continue;
        productIdentifier_ += entry.productIdentifier + ",";
        if (!matched) {
            wendLevel_ = entry.wendLevel;
            phaseClassName_.clear();
            SetParameterInfo(entry.bootGroup);
        }
        matched = true;
    }
    if (!productIdentifier_.empty()) productIdentifier_.pop_back();
    // With no match the identifier stays empty and nothing is raised: the getter succeeds with an
    // empty text, and the next request identifies again.
    if (!matched) {
        wendLevel_ = WEND38;
        phaseClassName_.clear();
        SetParameterInfo("WEND38");
    }
}

}  // namespace detection
