// The generator: the program writes the same folder on every run (the production configuration
// archive's entries compared once decrypted, its salt being random), its map reads back as the
// vehicle described in code, and the detection rules and product database name its modules.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>

#include "commlib/detect_rule_format.h"
#include "testsupport/child_process.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_map.h"

namespace workshop::test {
namespace {

namespace fs = std::filesystem;

constexpr char kArchive[] = "productioncfgfile.qzc";
constexpr char kArchivePassword[] = "&VERMOL-Pkt?Assemblage Record Unit:";

// Every file below `folder` by its relative path, the archive by its decrypted entries.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.path().filename() != kArchive) {
            files[name] = testsupport::readFile(entry.path());
            continue;
        }
        int error = 0;
        zip_t* archive = zip_open(entry.path().c_str(), ZIP_RDONLY, &error);
        EXPECT_NE(archive, nullptr) << name;
        if (archive == nullptr) continue;
        zip_set_default_password(archive, kArchivePassword);
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            zip_stat_t stat;
            zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
            std::string bytes(size_t(stat.size), '\0');
            zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
            EXPECT_NE(file, nullptr) << stat.name;
            if (file == nullptr) continue;
            EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), zip_int64_t(stat.size));
            zip_fclose(file);
            files[name + ":" + stat.name] = bytes;
        }
        zip_close(archive);
    }
    return files;
}

TEST(WorkshopGenerator, WritesTheSameFolderOnEveryRun) {
    testsupport::BuildRootScope root;
    testsupport::TempFolder first("first"), second("second");
    for (const fs::path& folder : {first.path(), second.path()}) {
        const auto run = testsupport::runProgram(
            {testsupport::buildProgram("kavo_vehicle_gen").string(), (folder / "v").string()},
            {false, {}, true});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
    }
    const auto files = contents(first / "v");
    EXPECT_EQ(files, contents(second / "v"));
    for (const char* name :
         {"vehicle.txt", "PROD_INFO.xml", "wend45.xml", "wend45.cal", "wend45-changed.cal",
          "wend38.cfg", "wend38.cal", "j1708.cal", "data/tokens.qzc", "data/DetectRule.dat",
          "data/m135.qzc", "data/m136.qzc", "data/m38.qzc", "data/m17.qzc",
          "data/productioncfgfile.qzc:X5R.cfg"})
        EXPECT_EQ(files.count(name), 1u) << name;
}

TEST(WorkshopGenerator, TheMapReadsBackAsTheVehicle) {
    const Vehicle vehicle = workshopVehicle();
    const std::string text = vehicleMapText(vehicle);
    const Vehicle back = parseVehicleMap(text);
    EXPECT_EQ(vehicleMapText(back), text);
    ASSERT_EQ(back.modules.size(), 3u);
    EXPECT_EQ(back.modules[2].bus, Bus::J1708);
    EXPECT_EQ(back.modules[0].parameters.at(1).text, "Engine speed");

    for (const char* broken :
         {"module a wend45 J1939 0 250", "module a wend46 J1939 0 250 X5R XX 1 2 3 4",
          "name a 101 2 300 0 400000 rw 05AA Engine speed", "vehicle a",
          "module a wend45 J1939 0 250 X5R XX 1 2 3 4\nname a 101 2 300 0 400000 rx 05AA x"}) {
        EXPECT_THROW(parseVehicleMap(broken), std::runtime_error) << broken;
    }
}

TEST(WorkshopGenerator, TheRulesTypeTheJ1939ModulesAndTheDatabaseGainsTheWend45Product) {
    testsupport::BuildRootScope root;
    testsupport::TempFolder folder("vehicle");
    writeVehicleFolder(folder.path(), workshopVehicle());
    std::string rules = testsupport::readFile(folder / kDataFolder / "DetectRule.dat");
    for (char& c : rules) c = char(uint8_t(c) ^ kTvlDetectRuleXor);
    // The Wend 4.5 module has a second row: in its boot loader it names itself W4.
    EXPECT_EQ(rules,
              "X5R,XX,1,0,7fffffff,135,1\nX5R,W4,3,0,7fffffff,136,1\nTQM,VK,1,0,7fffffff,38,1\n");
    // The shipped database with the Wend 4.5 product added; the Wend 3.8 product is shipped.
    const std::string products = testsupport::readFile(folder / kProductsFile);
    EXPECT_NE(products.find("<ProductID>X5R<"), std::string::npos);
    EXPECT_EQ(vehicleProducts(workshopVehicle(), products), products);
}

}  // namespace
}  // namespace workshop::test
