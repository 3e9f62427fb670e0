// The product cache on the metadata component's embedded database: the two tables, the
// look-ups by product, group and ECM identifier, and a cache life that ends with its last
// holder.
#include "product_cache.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "detection_fixtures.h"

namespace detection::test {
namespace {

using DetectionProductCache = DetectionTest;

// The result points into the table passed in, so that vector has to outlive it. An identifier that
// is not there gives nullptr.
const ProductSummary* findSummary(const std::vector<ProductSummary>& table, const char* id) {
    for (const ProductSummary& summary : table)
        if (summary.productIdentifier == id) return &summary;
    return nullptr;
}

// One product of a replacement database with its ECM identifiers.
std::string product(const std::string& id, const std::vector<std::string>& ecmIds) {
    // The ECM rows are written in the order of the list, and the order survives into the cache:
    // BBB is given Q2 before Q1 and is read back that way.
    std::string ecms;
    for (const std::string& ecm : ecmIds)
        ecms += "<Supported_ECMIDs><ProductID>" + id + "</ProductID><ECM_ID>" + ecm +
                "</ECM_ID></Supported_ECMIDs>";
    // The identifier is repeated in each child row, which ties the row to its product. AAA gets
    // the groups AAA_APPL and AAA_BOOT, told apart by IsApplicationGroup. No default phase is
    // written, so the cache has to fill a product without one.
    return "<ProductInformation><ProductID>" + id +
           "</ProductID><PhaseClass>DORSK</PhaseClass><WendLevel>WEND38</WendLevel>"
           "<Product_ParameterGroup><ProductID>" +
           id + "</ProductID><GroupID>" + id +
           "_APPL</GroupID><IsApplicationGroup>1</IsApplicationGroup></Product_ParameterGroup>"
           "<Product_ParameterGroup><ProductID>" +
           id + "</ProductID><GroupID>" + id +
           "_BOOT</GroupID><IsApplicationGroup>0</IsApplicationGroup></Product_ParameterGroup>" +
           ecms + "<Supported_ApplIDs><ProductID>" + id +
           "</ProductID><ApplID>APP</ApplID><ApplID_Location>1</ApplID_Location>"
           "<ApplID_Offset>2</ApplID_Offset><ApplID_Length>3</ApplID_Length>"
           "</Supported_ApplIDs></ProductInformation>";
}

// Several products may list one ECM identifier, and the first in identifier order wins: VQ stands
// under TRV (4) and TSK (6), and the answer is 4. VKX still finds TQM, although only VK is listed
// there. A miss returns false but writes the index all the same: 12, the last position among the
// thirteen products.
TEST_F(DetectionProductCache, FindsTheFirstProductOfAnEcmIdentifierCaseSensitively) {
    struct Row {
        std::string ecm;
        bool found;
        int32_t index;
    };
    // In identifier order: DORSK, TDR, TMC, TQM (VK), TRV (VQ), TRW, TSK (VQ) ... TXD.
    for (const Row& row : {Row{"VK", true, 3}, Row{"VQ", true, 4}, Row{"VKX", true, 3},
                           Row{"vk", false, 12}, Row{"ZZ", false, 12}}) {
        // No row expects -7, so an index that was never written shows up as a failure.
        int32_t index = -7;
        EXPECT_EQ(FindProductByEcmId(row.ecm, index), row.found) << row.ecm;
        EXPECT_EQ(index, row.index) << row.ecm;
    }
    // Empty text is not handled like a miss: the index keeps its old value instead of becoming 12.
    int32_t untouched = -7;
    EXPECT_FALSE(FindProductByEcmId("", untouched));
    EXPECT_EQ(untouched, -7);
}

// The product table holds every product and the detection table just those with a rule, so their
// sizes differ by two: 13 against 11. Code that uses a position from one table in the other has to
// allow for the missing rows.
TEST_F(DetectionProductCache, ProductsWithoutADetectionRuleAreOnlyInTheProductTable) {
    ProductCacheRef cache;
    const std::vector<DetectionEntry> detection = cache->GetDetectionTable();
    const std::vector<ProductSummary> products = cache->GetProductTable();
    ASSERT_EQ(products.size(), 13u);
    ASSERT_EQ(detection.size(), 11u);  // TXB and TXD have no static addresses: no rule
    for (const DetectionEntry& entry : detection) {
        EXPECT_NE(entry.productIdentifier, "TXB");
        EXPECT_NE(entry.productIdentifier, "TXD");
    }
    // Positions 3 and 6 are the same in both tables because the two products left out, TXB and
    // TXD, sort after TSK.
    EXPECT_EQ(detection[3].productIdentifier, "TQM");
    EXPECT_EQ(detection[3].detectionMode, DETECTIONMODE_J1939_DDR_AM_STATIC);
    // The list of addresses closes with -1. TQM has the single address 0, and TSK below has 0 and
    // 39.
    EXPECT_EQ(detection[3].staticAddresses, (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(detection[6].productIdentifier, "TSK");
    EXPECT_EQ(detection[6].staticAddresses, (std::vector<int32_t>{0, 39, -1}));

    const ProductSummary* trv = findSummary(products, "TRV");
    ASSERT_TRUE(trv);
    EXPECT_EQ(trv->ecmIdentifiers, (std::vector<std::string>{"VJ", "VQ"}));
    EXPECT_EQ(trv->wendLevel, WEND20);
    EXPECT_EQ(trv->applicationGroup, "TRV_APPL");
    EXPECT_EQ(trv->bootGroup, "TRV_BOOT");
    EXPECT_EQ(trv->phaseClassName, "ZIVRA");
    EXPECT_EQ(findSummary(products, "TWF")->phaseClassName, "WEND45");
    // The look-up of one product has to agree with its row in the whole table. The application
    // identifiers are compared by number only.
    const ProductSummary single = cache->GetProductSummary("TRV");
    EXPECT_EQ(single.ecmIdentifiers, trv->ecmIdentifiers);
    EXPECT_EQ(single.applicationIds.size(), trv->applicationIds.size());
    EXPECT_EQ(single.defaultPhase, trv->defaultPhase);
}

// The rule is the reverse of FindProductByEcmId, where the first product wins. For VQ that
// function answers with TRV, while the protocol comes from TSK, so the two results can belong to
// different products.
TEST_F(DetectionProductCache, TheLastProductListingAnEcmDecidesItsInstructionProtocol) {
    ProductCacheRef cache;
    EXPECT_EQ(cache->GetEcmInstructionProtocol(DEVICE_PROTOCOL_J1708, "VQ"),
              INSTRUCTION_PROTOCOL_MFPJ1708_16_NOCRC);  // TRV says 32, TSK after it 16 no-CRC
    EXPECT_EQ(cache->GetEcmInstructionProtocol(DEVICE_PROTOCOL_J1708, "VK"),
              INSTRUCTION_PROTOCOL_MFPJ1708_32);
    EXPECT_EQ(cache->GetEcmInstructionProtocol(DEVICE_PROTOCOL_J1708, "XB"),
              INSTRUCTION_PROTOCOL_MFPJ1708_16);
    // An identifier that no product lists gets the 32 protocol, the same answer as VK. The result
    // alone therefore does not tell a known ECM from an unknown one.
    EXPECT_EQ(cache->GetEcmInstructionProtocol(DEVICE_PROTOCOL_J1708, "ZZ"),
              INSTRUCTION_PROTOCOL_MFPJ1708_32);
}

TEST_F(DetectionProductCache, AnExpectedMissLeavesNoErrorOnTheThread) {
    // TXB has no detection rule, no default phase and no J1939 protocol.
    ProductCacheRef cache;
    // The results are dropped on purpose: what counts is the error record of the thread after
    // look-ups that run into absent entries.
    const std::function<void()> lookups[] = {
        [&] { cache->GetDetectionTable(); },
        [&] { cache->GetProductSummary("TXB"); },
        [&] { cache->GetEcmInstructionProtocol(DEVICE_PROTOCOL_J1939, "XB"); },
    };
    for (std::size_t i = 0; i < std::size(lookups); ++i) {
        lookups[i]();
        // The check follows each look-up directly, so the index in the message names the one that
        // left an error behind.
        EXPECT_FALSE(testsupport::takeThreadError().present) << i;
    }
}

TEST_F(DetectionProductCache, ParameterLocationsByProductAndByGroup) {
    ProductCacheRef cache;
    EXPECT_EQ(cache->GetParameterLocation("TQM", 1, "ModuleSerialNumber"),
              (PARAMETER{40, 2, 8, PARAMETERDISCRIMINATOR_NTN}));
    // The number selects the group of the product: 2 gives the same location as the first entry of
    // TQM_BOOT further down.
    EXPECT_EQ(cache->GetParameterLocation("TQM", 2, "ModuleSerialNumber"),
              (PARAMETER{32768, 0, 8, PARAMETERDISCRIMINATOR_ADDRESS}));
    // A name the group lacks (the comparison is case-sensitive) is "not available".
    EXPECT_EQ(cache->GetParameterLocation("TQM", 1, "version"), PARAMETER{});
    // An unknown product raises an error, while an unknown parameter name gives an empty
    // PARAMETER. Callers can tell the two cases apart.
    EXPECT_EQ(thrownBy([&] { cache->GetParameterLocation("NOPE", 1, "Version"); }).hr, E_FAIL);

    // The key here is the name of a group and not of a product: WEND45, which is also the phase
    // class of TWF, works just like TQM_BOOT.
    const IdentificationLocations wend45 = cache->GetIdentificationLocations("WEND45");
    EXPECT_EQ(wend45[0], (PARAMETER{16777232, 0, 8, PARAMETERDISCRIMINATOR_PARAMETERID}));
    for (const PARAMETER& location : wend45) EXPECT_NE(location.location, 0);
    const IdentificationLocations boot = cache->GetIdentificationLocations("TQM_BOOT");
    EXPECT_EQ(boot[0], (PARAMETER{32768, 0, 8, PARAMETERDISCRIMINATOR_ADDRESS}));
}

TEST_F(DetectionProductCache, PhaseRulesCarryTheProductsDefaultPhase) {
    ProductCacheRef cache;
    const std::vector<PhaseRuleEntry> rules = cache->GetPhaseRules("TRV");
    // Without this check an empty list would pass the loop below with nothing compared.
    ASSERT_FALSE(rules.empty());
    for (const PhaseRuleEntry& rule : rules) {
        EXPECT_EQ(rule.productIdentifier, "TRV");
        // The expected phase comes from the summary and not from a literal, so the test holds the
        // two look-ups to the same value.
        EXPECT_EQ(rule.defaultPhase, cache->GetProductSummary("TRV").defaultPhase);
        EXPECT_FALSE(rule.ecmIdentifier.empty());
    }
    // An unknown product is an error and not an empty list of rules.
    EXPECT_EQ(thrownBy([&] { cache->GetPhaseRules("NOPE"); }).hr, E_FAIL);
}

TEST_F(DetectionProductCache, ANewCacheReadsTheDatabaseAgainAndAFailedFillReadsAgainNextTime) {
    {
        // The inner block ends this holder, the only one, and the cache with it. The next holder
        // therefore has to fill a new cache.
        ProductCacheRef first;
        EXPECT_EQ(first->GetProductTable().size(), 13u);
    }
    // The component lives on in this holder, with a database of its own.
    com::Ptr<IQzMetaData> metadata = com::create<IQzMetaData>("Halvard.Metadata");
    // The text is well-formed, so ReadFile accepts it. The product has nothing but its identifier,
    // and that comes to light only when the cache is filled from it.
    ASSERT_EQ(metadata.as<IQzFile>()->ReadFile(
                  com::Bstr("<dataroot><ProductInformation><ProductID>BAD</ProductID>"
                            "</ProductInformation></dataroot>")),
              S_OK);
    // Making the holder does not fail even though the database is unusable; the error comes from
    // the first request for a table.
    ProductCacheRef second;
    EXPECT_NE(thrownBy([&] { second->GetProductTable(); }).hr, S_OK);

    ASSERT_EQ(
        metadata.as<IQzFile>()->ReadFile(com::Bstr("<dataroot>" + product("AAA", {"Q1"}) +
                                                   product("BBB", {"Q2", "Q1"}) + "</dataroot>")),
        S_OK);
    // The same holder asks again after its failed fill. It gets the two new products, so neither
    // the failure nor a partly filled table was kept.
    const std::vector<ProductSummary> table = second->GetProductTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].ecmIdentifiers, (std::vector<std::string>{"Q2", "Q1"}));
    EXPECT_EQ(table[1].phaseClassName, "DORSK");
    ASSERT_EQ(table[1].applicationIds.size(), 1u);
    EXPECT_EQ(table[1].applicationIds[0].identifier, "APP");
    EXPECT_EQ(table[1].applicationIds[0].length, 3);
    // A product without a default phase has an empty one, and the fill does not fail over it.
    EXPECT_EQ(table[1].defaultPhase, "");
}

// This is a plain TEST without the fixture of the others, so it sets up the build root itself,
// before the first thread starts.
TEST(DetectionThreads, CacheHoldersOnManyThreadsShareOneTable) {
    testsupport::BuildRootScope root;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // The look-up runs before this thread has a holder of its own, and the holder goes at
            // the end of each round. Over the twenty rounds the cache can thus end and be filled
            // again on one thread while the others are using it.
            for (int i = 0; i < 5; ++i) {
                int32_t index = -1;
                EXPECT_TRUE(FindProductByEcmId("VQ", index));
                EXPECT_EQ(index, 4);
                ProductCacheRef cache;
                EXPECT_EQ(cache->GetDetectionTable().size(), 11u);
            }
        });
    // The threads are joined before the vector goes: destroying a std::thread that is still
    // joinable ends the process.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace detection::test
