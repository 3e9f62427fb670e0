// The workshop demo as `make demo` runs it: a program of its own, in its own install root, on
// the real clock. It prints each module it detected and the parameters it read by name, the
// upload of the module's calibration and the download of a changed calibration, each with its
// bar, the value read back and a summary; a vehicle with a damaged token file stops it with the
// library's error.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/child_process.h"
#include "testsupport/files.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "workshop/vehicle_files.h"

namespace workshop::test {
namespace {

testsupport::ProgramRun runDemo(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), testsupport::buildProgram("kavo_workshop_demo").string());
    return testsupport::runProgram(arguments, {.environment = {}, .captureErrors = true});
}

// Whether a line of `output` starts with `head` (its newline included) and holds `middle`
// and then `end` (its newline included).
bool hasLineWith(const std::string& output, const std::string& head, const std::string& middle,
                 const std::string& end) {
    for (size_t at = output.find(head); at != std::string::npos; at = output.find(head, at + 1)) {
        const std::string line = output.substr(at, output.find('\n', at + 1) + 1 - at);
        const size_t pace = line.find(middle);
        if (pace != std::string::npos && line.find(end, pace) != std::string::npos) return true;
    }
    return false;
}

TEST(WorkshopDemo, PrintsTheModulesTheReadsAndTheChangedCalibrationsValue) {
    const auto run = runDemo({});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    // Standard error carries the library's own trace lines, but no failure of the program, and
    // no debug string or communications-library report unless asked for.
    EXPECT_EQ(run.errors.find("kavo_workshop_demo:"), std::string::npos) << run.errors;
    for (const char* debug :
         {"Starting calibration download", "Successfully transfer", "Detection completed"})
        EXPECT_EQ(run.errors.find(debug), std::string::npos) << run.errors;
    // Every text the download showed is a sentence of its own, none a stand-in for a number.
    EXPECT_EQ(run.output.find("Calibration step"), std::string::npos) << run.output;
    for (const char* line : {"X5R  Wend 4.5", "TQM  Wend 3.8", "TR   heavy duty (J1708)"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_NE(run.output.find("J1708 address 0x80"), std::string::npos) << run.output;
    // The values the generator put into the modules' memory, under their English names.
    for (const char* line :
         {"Engine speed           1450", "Coolant temperature    88", "Road speed limit       105",
          "Idle speed             650", "Cruise set speed       95"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // The delivered calibration uploaded into a file, its one block the module's memory.
    for (const char* line :
         {"Uploading the X5R calibration into wend45-uploaded.cal through \"Halvard.QzYorl\":",
          "  wend45-uploaded.cal: ",
          " bytes, 1 block of 65536 bytes, equal to the module's memory\n",
          "  5 parameters read by name through the communications library\n"
          "  X5R calibration uploaded into wend45-uploaded.cal: 1 block, 65536 bytes\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // The upload's bar, fed by the transfer engine's messages: the block it reads, from nothing
    // to all its bytes, before the file is checked.
    const size_t upload = run.output.find("Uploading the X5R calibration");
    const size_t uploaded = run.output.find("  wend45-uploaded.cal: ");
    ASSERT_LT(upload, uploaded) << run.output;
    const std::string bar = run.output.substr(upload, uploaded - upload);
    const std::string block = "\n  Transferring block 1 of 1...     ";
    EXPECT_NE(bar.find(block + "[........................]   0%"), std::string::npos) << bar;
    EXPECT_NE(bar.find(block + "[########################] 100%"), std::string::npos) << bar;
    // The steps that take seconds without reporting anything show as phases of a bar: the
    // buses' scans, the value's reads and the sessions' closing.
    for (const char* line :
         {"Detecting the vehicle's modules:\n  Scanning the J1939 bus...        [....",
          "  Scanning the J1708 bus...        [########################] 100%\nDetected modules:\n",
          "Reading X5R Rated speed, then closing the tool's session:\n"
          "  Reading Rated speed...           [........................]   0%\n",
          "  Closing the session...           [########################] 100%\nUploading the X5R",
          "Reading X5R Rated speed back in a session of its own:\n"
          "  Opening the session...           [........................]   0%\n",
          "  Closing the session...           [########################] 100%\n"
          "X5R Rated speed read by name: "})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // The calibration with the rated speed changed, its progress in plain lines (standard
    // output is no terminal here) naming each phase, the waits for the module counting, the
    // value read back and the module's memory checked.
    for (const char* line :
         {"Downloading wend45-changed.cal into X5R (Rated speed 2150)",
          "  Writing the calibration into...  [", "100%", "  waiting 0:0",
          "The module's calibration memory equals the downloaded image (65536 bytes)",
          "X5R Rated speed read by name: 2100 before the download, 2150 after it",
          "Summary:\n  3 modules detected on J1939 and J1708",
          "  5 parameters read by name", "  X5R calibration downloaded: 65536 bytes in ",
          "  X5R Rated speed: 2100 before, 2150 after, read back by name\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    // Where the calibration's bytes move, the upload's block and the download's writing, the
    // line shows their pace and the time left. The display stamps an event when it comes: a
    // loaded machine can hand over all of a fast phase's events in the same millisecond, which
    // leaves no time to work a pace out over, so one of the two phases is enough here (the
    // display's own test holds each phase to it on recorded times).
    EXPECT_TRUE(
        hasLineWith(run.output, "\n  Transferring block ", " B/s  ", " left\n") ||
        hasLineWith(run.output, "\n  Writing the calibration into...  [", " B/s  ", " left\n"))
        << run.output;
    EXPECT_EQ(run.output.find('\r'), std::string::npos) << "a bar redrawn off a terminal";
}

// A vehicle the generator wrote into `folder`, one byte of its file `file` flipped.
void writeDamagedVehicle(const std::filesystem::path& folder, const std::filesystem::path& file) {
    const auto generated = testsupport::runProgram(
        {testsupport::buildProgram("kavo_vehicle_gen").string(), folder.string()},
        {.environment = {}, .captureErrors = true});
    ASSERT_EQ(generated.exitCode, 0) << generated.errors;
    std::string bytes = testsupport::readFile(folder / file);
    ASSERT_GT(bytes.size(), 200u);
    bytes[bytes.size() - 100] = char(bytes[bytes.size() - 100] ^ 0x01);
    testsupport::writeFile(folder / file, bytes);
}

TEST(WorkshopDemo, ADamagedTokenFileStopsItWithTheLibrarysError) {
    testsupport::BuildRootScope root;
    testsupport::TempFolder folder("vehicle");
    writeDamagedVehicle(folder.path(), std::filesystem::path(kDataFolder) / "tokens.qzc");

    const auto run = runDemo({"--vehicle", folder.path().string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("kavo_workshop_demo: the data set"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("TVL_FILE_CRC"), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("Summary"), std::string::npos) << run.output;
}

// The new calibration damaged on disk: the download component refuses it, and the demo stops
// with the component's texts after its reads.
TEST(WorkshopDemo, ADamagedCalibrationFileStopsItWithTheComponentsError) {
    testsupport::BuildRootScope root;
    testsupport::TempFolder folder("vehicle");
    writeDamagedVehicle(folder.path(), "wend45-changed.cal");

    const auto run = runDemo({"--vehicle", folder.path().string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Downloading wend45-changed.cal"), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find("kavo_workshop_demo: calibration download: "), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.output.find("Summary"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace workshop::test
