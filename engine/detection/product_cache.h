// CProductCache: the one process-wide cache in front of the product metadata component
// ("Halvard.Metadata"), through which module detection reads which products exist, how each
// is detected, which ECM identifiers belong to which product, where a named parameter lies in
// a module, which instruction protocol an ECM speaks, and the phase rules of a product.
//
// Contract
// - Acquire builds the cache on first use (the component kept in the global interface table)
//   and counts one more holder; Release counts one less and, at 0, drops the cache, so the
//   next Acquire reads the product data again. A failing build raises its COM error and
//   changes nothing.
// - Acquire, Release and the filling of the two tables run under one process-wide lock; the
//   component is fetched from the global interface table for every read, so any thread may
//   use the cache.
// - Each table is filled once, on the first call that finds it empty. A fill that fails leaves
//   the table empty (the next call reads again) and raises the failure.
// - No fixed slots: every ECM identifier, application identifier and static address is kept;
//   a detection entry's static addresses end with -1. Texts are kept whole.
// - A parameter the group does not define reads as location 0 (all fields 0): "not
//   available", never a failure of a whole set.
// - Metadata failures are raised as the call's COM error; an unknown product identifier fails
//   GetProductSummary, GetPhaseRules and GetParameterLocation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "caldata/collection.h"
#include "com/ptr.h"
#include "com/variant.h"
#include "metadata/metadata.h"
#include "metadata/records.h"

namespace detection {

// Where a parameter lies in a module; location 0 means the product does not have it.
struct PARAMETER {
    int32_t location = 0;
    int32_t offset = 0;
    int32_t length = 0;
    int32_t discriminator = 0;  // tagQzParameterDiscriminator
    friend bool operator==(const PARAMETER&, const PARAMETER&) = default;
};

// The thirteen identification parameters, in the order of names::kIdentificationParameters.
using IdentificationLocations = std::array<PARAMETER, 13>;

struct DetectionEntry {
    std::string productIdentifier;
    int32_t detectionMode = 0;
    std::vector<int32_t> staticAddresses;  // ends with -1
};

struct ApplicationIdEntry {
    int32_t location = 0;
    int32_t offset = 0;
    int32_t length = 0;
    std::string identifier;
};

struct ProductSummary {
    std::string productIdentifier;
    std::vector<std::string> ecmIdentifiers;
    int32_t wendLevel = 0;
    std::string applicationGroup;
    std::string bootGroup;
    std::string phaseClassName;
    std::vector<ApplicationIdEntry> applicationIds;
    std::string defaultPhase;  // empty when the product gives none
};

struct PhaseRuleEntry {
    std::string productIdentifier;
    std::string ecmIdentifier;
    com::Variant version;
    std::string phase;
    std::string defaultPhase;
};

class CProductCache {
  public:
    static CProductCache* Acquire();
    static void Release();

    com::Ptr<IQzCollection> GetSupportedProductIDs();
    std::vector<DetectionEntry> GetDetectionTable();
    std::vector<ProductSummary> GetProductTable();
    ProductSummary GetProductSummary(const std::string& productIdentifier);
    std::vector<PhaseRuleEntry> GetPhaseRules(const std::string& productIdentifier);
    // Selector 2 reads the product's boot group, every other its application group.
    PARAMETER GetParameterLocation(const std::string& productIdentifier, int32_t groupSelector,
                                   const std::string& parameterName);
    IdentificationLocations GetIdentificationLocations(const std::string& groupIdentifier);
    int32_t GetEcmInstructionProtocol(int32_t deviceProtocol, const std::string& ecmIdentifier);

  private:
    CProductCache() = default;
    com::Ptr<IQzMetaData> metadata() const;

    uint32_t cookie_ = 0;
    com::Ptr<IQzMetaData> held_;  // kept for the registration; never called
    std::vector<DetectionEntry> detectionTable_;
    std::vector<ProductSummary> productTable_;
};

// Holds one cache reference for the life of the object.
class ProductCacheRef {
  public:
    ProductCacheRef() : cache_(CProductCache::Acquire()) {}
    ~ProductCacheRef() { CProductCache::Release(); }
    ProductCacheRef(const ProductCacheRef&) = delete;
    ProductCacheRef& operator=(const ProductCacheRef&) = delete;
    CProductCache* operator->() const { return cache_; }
    CProductCache& operator*() const { return *cache_; }

  private:
    CProductCache* cache_;
};

// Whether a product lists the ECM identifier (its first two characters, case-sensitive);
// `index` becomes the product's position, or the table's last position when none does. An
// empty identifier answers false without touching `index`. Never raises.
bool FindProductByEcmId(const std::string& ecmIdentifier, int32_t& index);

}  // namespace detection
