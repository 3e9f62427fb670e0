/*
 * Runs a calibration upload from a simulated vehicle's module and a download of a changed
 * calibration into it, each drawn as a progress bar on stdout. The transfer's callback feeds the
 * bar, and the bar's block closes before the result is looked at. A reported success is then
 * checked against the host's own copy of the module's memory. A failed transfer or a difference in
 * the bytes throws std::runtime_error, so a returned step stands for bytes that matched.
 */
#include "workshop_calibration.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "progress_bar.h"
#include "workshop/calibration_download.h"
#include "workshop/calibration_upload.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_host.h"

namespace {

// A dialog's text on one line: its lines one after another, a blank between.
std::string oneLine(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            lineStart = true;
            continue;
        }
        // The blank waits for the next character, so breaks at either end add nothing and a run of
        // them gives one: "Stop.\r\n\r\nRetry?\n" becomes "Stop. Retry?".
        if (lineStart && !out.empty() && out.back() != ' ') out += ' ';
        lineStart = false;
        out += c;
    }
    return out;
}

}  // namespace

UploadStep uploadModuleCalibration(const std::filesystem::path& vehicleFolder,
                                   workshop::VehicleHost& host, size_t index,
                                   const std::filesystem::path& file) {
    const workshop::VehicleModule& module = host.vehicle().modules.at(index);
    std::printf("Uploading the %s calibration into %s through \"Halvard.QzYorl\":\n",
                module.productId.c_str(), file.filename().c_str());
    // Declared outside the block because it must outlive the bar, which is gone before the summary
    // prints or a failure throws.
    workshop::UploadResult result;
    {
        // Fed on the message manager's thread while the upload runs, finished on this one.
        ProgressBar bar(stdout);
        result = workshop::uploadCalibration(
            vehicleFolder, module, file, [&](const workshop::UploadProgress& progress) {
                bar.count(progress.text, progress.bytesRead, progress.totalBytes);
            });
    }
    if (!result.succeeded) throw std::runtime_error("calibration upload: " + result.error);
    UploadStep step;
    step.file = file.filename().string();
    step.blocks = result.blocks.size();
    step.fileBytes = result.fileBytes;
    // With no blocks reported the loop checks nothing and the summary says "0 blocks".
    for (const auto& [at, bytes] : result.blocks) {
        if (host.memory(index, at, uint32_t(bytes.size())) != bytes)
            throw std::runtime_error("calibration upload: a block is not the module's memory");
        // Sums the blocks' own bytes, counted apart from the size of the file that holds them.
        step.bytes += bytes.size();
    }
    std::printf("  %s: %ju bytes, %zu block%s of %zu bytes, equal to the module's memory\n",
                step.file.c_str(), step.fileBytes, step.blocks, step.blocks == 1 ? "" : "s",
                step.bytes);
    return step;
}

CalibrationStep downloadChangedCalibration(const std::filesystem::path& vehicleFolder,
                                           workshop::VehicleHost& host, size_t index) {
    const workshop::VehicleModule& module = host.vehicle().modules.at(index);
    const workshop::VehicleParameter& value = workshop::calibrationParameter(module);
    const uint32_t newValue = workshop::changedCalibrationValue(module);
    // The expected image is built in memory, not read back from the file: it gives the bar its
    // byte total and is what the module's memory must equal at the end.
    const std::vector<uint8_t> block = workshop::calibrationWithValue(module, newValue);
    const std::filesystem::path file =
        vehicleFolder / (module.key + workshop::kChangedCalibrationSuffix);

    CalibrationStep step;
    step.product = module.productId;
    step.name = value.text;
    step.newValue = newValue;
    step.bytes = block.size();
    std::printf("Downloading %s into %s (%s %u) through \"Dovrel.CalDownload\":\n",
                file.filename().c_str(), module.productId.c_str(), value.text.c_str(),
                unsigned(newValue));
    const auto start = std::chrono::steady_clock::now();
    workshop::DownloadResult result;
    {
        ProgressBar bar(stdout);
        // Must come before the download starts: the display looks up the byte total when a phase
        // begins, by an exact match of its message. With 65536 bytes, 25 % then counts as 16384
        // bytes moved.
        bar.countBytesUnder(workshop::transferMessage(), block.size());
        result = workshop::downloadCalibration(
            vehicleFolder, module, file, [&](const workshop::CalibrationEvent& event) {
                switch (event.kind) {
                    case workshop::CalibrationEvent::Kind::Message:
                        bar.message(event.text);
                        break;
                    case workshop::CalibrationEvent::Kind::Percentage:
                        bar.percentage(event.percentage);
                        break;
                    case workshop::CalibrationEvent::Kind::Dialog:
                        // The bar shares stdout with the dialog's text, so it is finished first.
                        bar.finish();
                        std::printf("  %s\n", oneLine(event.caption + ": " + event.text).c_str());
                        break;
                }
            });
    }
    // Taken before the memory comparison, so the time covers the transfer and its drawing but not
    // the check.
    step.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.succeeded) {
        // The component's last status and its report.
        std::string text = result.messages.empty() ? "failed" : result.messages.back();
        // Without messages and with a last dialog of "No\nanswer" the text is "failed (No
        // answer)".
        if (!result.lastDialog.empty()) text += " (" + oneLine(result.lastDialog) + ")";
        throw std::runtime_error("calibration download: " + text);
    }
    if (host.memory(index, module.calibrationAt, uint32_t(block.size())) != block)
        throw std::runtime_error("calibration download: the module's memory is not the image");
    std::printf("The module's calibration memory equals the downloaded image (%zu bytes).\n",
                block.size());
    return step;
}
