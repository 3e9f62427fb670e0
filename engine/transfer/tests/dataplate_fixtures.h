// The products of the data-plate fixture database, the module numbers they point at and an image
// with a data plate: what the data-plate processes and the Wend 3.8 engine that runs one read
// and write.
#pragma once

#include <string>
#include <utility>

#include "com/bstr.h"
#include "config/file_interface.h"
#include "metadata/metadata.h"
#include "testsupport/build_paths.h"
#include "upload_fixtures.h"

namespace transfer::test {

// Where the fixture database's products keep their numbers in the module.
inline constexpr int32_t kSerialEntry = 40;  // DPW application: entry 40 at offset 2, 8 bytes
inline constexpr uint32_t kSerialEntryAt = 0x2000;
inline constexpr uint32_t kPartAt = 0x5000;        // DPW application: 4 bytes
inline constexpr uint32_t kBootSerialAt = 0x5100;  // DPW boot loader: 8 bytes
inline constexpr uint32_t kTextPartAt = 0x5200;    // DPT application: 8 decimal digits
// Where the image keeps its data plate.
inline constexpr uint32_t kPlateSerialAt = 0xE000, kPlatePartAt = 0xE010, kPlateCustomerAt = 0xE020;
inline const BlockBytes kOldSerial = {'O', 'L', 'D', 'S', 'E', 'R', 'I', 'A'};
inline const BlockBytes kOldPart = {0, 0, 0, 1};
inline const BlockBytes kPart123456 = {0x00, 0x01, 0xE2, 0x40};

// `Base` (a transfer test over the module double) with the fixture database loaded and the
// module holding the numbers its products name.
template <class Base>
class WithDataPlateProducts : public Base {
  protected:
    template <class... Args>
    explicit WithDataPlateProducts(Args&&... args) : Base(std::forward<Args>(args)...) {
        metadata_ = com::create<IQzMetaData>("Halvard.Metadata");
        EXPECT_EQ(metadata_.template as<IQzFile>()->ReadFile(
                      com::Bstr(testsupport::testDataDir() + "/dataplate_products.xml")),
                  S_OK);
        this->module.addName(kSerialEntry, kSerialEntryAt);
        this->module.setMemory(kSerialEntryAt, {0, 0, 'S', 'N', '0', '0', '0', '0', '0', '7'});
        this->module.setMemory(kPartAt, kPart123456);
        this->module.setMemory(kBootSerialAt, this->textBytes("BOOTSN01"));
        this->module.setMemory(kTextPartAt, this->textBytes("00123456"));
    }

    // The image's data plate (serial "OLDSERIA", part 1, customer "OLD") and the module's
    // number entities of the product's level, each but `missing`.
    void plate(const std::string& missing = "") {
        auto structures = this->addNode(
            nullptr, this->symbol("DataStructures", tagQzSymbolicType::SymGrouping).get());
        auto structure =
            this->addNode(structures.get(),
                          this->symbol("DataplateStructure", tagQzSymbolicType::SymGrouping).get());
        auto serial = this->placeItem("ECMSerialNumber", tagQzSymbolicType::SymString,
                                      kPlateSerialAt, com::Variant(), structure.get());
        this->itemAttribute(serial.get(), "max_length", com::Variant(int32_t(8)));
        this->placeItem("ECMPartNumber", tagQzSymbolicType::SymInteger, kPlatePartAt,
                        com::Variant(int32_t(4)), structure.get());
        auto customer = this->placeItem("ECM_Customer", tagQzSymbolicType::SymString,
                                        kPlateCustomerAt, com::Variant(), structure.get());
        this->itemAttribute(customer.get(), "max_length", com::Variant(int32_t(8)));
        this->addImage(kPlateSerialAt, kOldSerial);
        this->addImage(kPlatePartAt, kOldPart);
        this->addImage(kPlateCustomerAt, {'O', 'L', 'D', 0, 0, 0, 0, 0});
        for (const char* name : {"ECM_Serial_Number", "ECM_Part_Number", "ECM_SN", "ECM_PN"})
            if (missing != name)
                this->moduleItem(name, tagQzSymbolicType::SymDataBlock, BlockBytes(8, 0));
    }

    com::Ptr<IQzMetaData> metadata_;
};

}  // namespace transfer::test
