// The Wend 4.5 module's calibration uploaded into a file through "Halvard.QzYorl" over the
// tool's secured device on the RP1210A vendor stand-in, the generated configuration file's
// tree describing the module: the file holds the module's delivered calibration, with the
// compatibility header the module gives. The engine's progress of the reading is handed on.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "config/file_interface.h"
#include "download_fixture.h"
#include "image/bin_image.h"
#include "workshop/calibration_upload.h"
#include "workshop/vehicle_files.h"

namespace workshop::test {
namespace {

class WorkshopWend45Upload : public WorkshopDownloadTest {
  protected:
    WorkshopWend45Upload() : WorkshopDownloadTest("libyorl.so") {}
};

TEST_F(WorkshopWend45Upload, TheFileHoldsTheModulesDeliveredCalibration) {
    ASSERT_NO_FATAL_FAILURE(host());
    const VehicleModule& module = host_->vehicle().modules[moduleIndex(Family::Wend45)];
    const auto file = folder_ / "uploaded.cal";

    std::mutex lock;
    std::vector<UploadProgress> progress;
    const UploadResult upload =
        uploadCalibration(folder_.path(), module, file, [&](const UploadProgress& p) {
            std::lock_guard guard(lock);
            progress.push_back(p);
        });
    ASSERT_TRUE(upload.succeeded) << upload.error;
    // The engine's messages of the reading, every one of them handed on before the upload
    // returned: its block opened, then its bytes counted to the end.
    std::lock_guard guard(lock);
    ASSERT_GE(progress.size(), 2u);
    const uint64_t bytes = deliveredCalibration(module).size();
    char opening[96];
    std::snprintf(opening, sizeof opening,
                  "Transferring block 1 of 1 from addresses: 0x%x to 0x%x  ",
                  unsigned(module.calibrationAt), unsigned(module.calibrationAt + bytes));
    EXPECT_EQ(progress.front().text, opening);
    EXPECT_EQ(progress.front().totalBytes, 0u);
    EXPECT_EQ(progress.back().text, opening);
    EXPECT_EQ(progress.back().bytesRead, bytes);
    EXPECT_EQ(progress.back().totalBytes, bytes);

    using Blocks = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
    EXPECT_EQ(upload.blocks, (Blocks{{module.calibrationAt, deliveredCalibration(module)}}));
    EXPECT_GT(upload.fileBytes, deliveredCalibration(module).size());
    auto image = com::create<IQzFile>("Halvard.QzCalBinImage");
    ASSERT_EQ(image->ReadFile(com::Bstr(file.string())), S_OK);
    com::Bstr configuration;
    image->get_Configuration(configuration.out());
    for (const std::string& element :
         {"<product_id>" + module.productId + "</product_id>",
          "<module_part_number>" + std::to_string(module.partNumber) + "</module_part_number>",
          std::string("<index_table_address>00F00000</index_table_address>")})
        EXPECT_NE(configuration.ansi().find(element), std::string::npos) << configuration.ansi();
}

}  // namespace
}  // namespace workshop::test
