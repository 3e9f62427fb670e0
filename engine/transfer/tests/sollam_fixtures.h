// What the Sollam engine's tests share: the module double playing a Sollam module (its EE from
// 0x8000, the RAM buffer and copy registers behind name-table entries, commands 15 and 20
// copying between EE and RAM, the footprint and status words, the test pattern, a checksum
// fault that the re-initialisation word clears, the security words), a calibration image with
// the EE_CKSUM chain, and a run of the engine.
#pragma once

#include <string>
#include <vector>

#include "transfer/configuration_setting.h"
#include "transfer/sollam_calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {

// Where the double keeps the Sollam entries (little-endian words).
inline constexpr uint32_t kSollamReinit = 0x1000, kSollamCopyEe = 0x1004, kSollamCopyRam = 0x1008,
                          kSollamCopyWords = 0x100C, kSollamRamAddress = 0x1010,
                          kSollamRamSize = 0x1014, kSollamExecution = 0x1020,
                          kSollamEngineSpeed = 0x1030, kSollamVehicleSpeed = 0x1034,
                          kSollamFootprintBase = 0x1100, kSollamStatusBase = 0x1200,
                          kSollamParameterArea = 0x1300;
inline constexpr uint32_t kSollamFootprint = kSollamFootprintBase + 2;
inline constexpr uint32_t kSollamStatus = kSollamStatusBase + 132;
inline constexpr uint32_t kSollamEe = 0x8000;

class TransferSollamTest : public TransferUploadTest {
  protected:
    TransferSollamTest() : TransferUploadTest(moduledouble::Link::J1708) {
        ResetSollamProcessValues();
        const std::pair<int32_t, uint32_t> names[] = {
            {0x4042, kSollamReinit},       {0x404C, kSollamCopyEe},
            {0x404E, kSollamCopyRam},      {0x4050, kSollamCopyWords},
            {0x4052, kSollamRamAddress},   {0x4054, kSollamRamSize},
            {0x406C, kSollamExecution},    {0x6000, kSollamEngineSpeed},
            {0x2000, kSollamVehicleSpeed}, {0x4060, kSollamFootprintBase},
            {0x401A, kSollamStatusBase},   {0xC05C, kSollamParameterArea}};
        for (const auto& [name, at] : names) module.addName(name, at);
        module.setMemory(0x1000, BlockBytes(0x400, 0));
        // The identifier 9 bytes below the address at 0x7BFE.
        word(0x7BFE, 0x7000);
        word(0x7000 - 9, constants.identifiers[0]);
        for (std::size_t i = 0; i < constants.phaseAddresses.size(); ++i) {
            word(constants.phaseAddresses[i], 0);
            word(constants.statusAddresses[i], 0);
        }
        word(constants.phaseAddresses[0], constants.phaseIdentifiers[0][0]);  // phase 5, secured
        ramBuffer(0xD000, 0x1400);
        module.setCommandHook(MFP_CPY_DEV_COD_AND_DATA_FROM_DEF, [](moduledouble::ModuleDouble& m) {
            const uint32_t words = wordAt(m, kSollamCopyWords);
            m.write(wordAt(m, kSollamCopyRam), m.memory(wordAt(m, kSollamCopyEe), 2 * words));
        });
        module.setCommandHook(MFP_WRITE_SCRATCH_PAD, [this](moduledouble::ModuleDouble& m) {
            const uint32_t words = wordAt(m, kSollamCopyWords);
            BlockBytes bytes = m.memory(wordAt(m, kSollamCopyRam), 2 * words);
            const uint32_t to = wordAt(m, kSollamCopyEe);
            if (stuckEeByte && *stuckEeByte >= to && *stuckEeByte < to + bytes.size())
                bytes[*stuckEeByte - to] = uint8_t(~bytes[*stuckEeByte - to]);
            m.write(to, bytes);
        });
        module.setCommandHook(MFP_STOP_EXECUTION, [this](moduledouble::ModuleDouble& m) {
            if (wordAt(m, kSollamReinit) == constants.reinitialisationWord && faultClears)
                m.write(kSollamStatus, {0});
        });
        for (auto command : {MFP_RUN_DEF_CODE_AND_DATA, MFP_RUN_BOOT_LOADER})
            module.setCommandHook(command, [](moduledouble::ModuleDouble&) {});
    }

    void word(uint32_t at, uint32_t value) {
        module.setMemory(at, {uint8_t(value), uint8_t(value >> 8)});
    }
    static uint32_t wordAt(const moduledouble::ModuleDouble& m, uint32_t at) {
        const auto bytes = m.memory(at, 2);
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
    }
    void ramBuffer(uint32_t address, uint32_t size) {
        word(kSollamRamAddress, address);
        word(kSollamRamSize, size);
        module.setMemory(address & ~1u, BlockBytes(size + 2, 0));
    }

    // An image of `length` bytes from 0x8000 whose EE_CKSUM chain names `checksumAddress`, and
    // an EE holding a calibration (first word not 0) whose parameter area says `lastWord`.
    BlockBytes calibration(uint32_t checksumAddress, uint32_t length = 0x100,
                           uint32_t lastWord = 0) {
        BlockBytes image = blockPattern(length, 5);
        const uint32_t chain[] = {0x8010, 0x8012, checksumAddress};  // at 0x800E, 0x8010, 0x8012
        for (std::size_t i = 0; i < 3; ++i) {
            image[0x0E + 2 * i] = uint8_t(chain[i]);
            image[0x0F + 2 * i] = uint8_t(chain[i] >> 8);
        }
        addImage(kSollamEe, image);
        placeItem("EE_CKSUM", tagQzSymbolicType::SymInteger, 0, com::Variant(int32_t(2)));
        module.setMemory(kSollamEe, BlockBytes(length, 0x11));
        word(kSollamParameterArea + 4, 0x8000);
        word(kSollamParameterArea + 6, lastWord ? lastWord : checksumAddress);
        return image;
    }
    // A blank EE: first word 0 and the test pattern.
    void blankEe() {
        word(kSollamEe, 0);
        for (std::size_t i = 0; i < constants.testPattern.size(); ++i)
            word(0x8200 + 0x200 * uint32_t(i), constants.testPattern[i]);
    }
    void checksumFault() { module.write(kSollamStatus, {0x80}); }
    void footprint() { module.write(kSollamFootprint, {0x4B, 0xC3}); }

    static std::string j1708Configuration(const char* protocol = "BRASTLE_MFPJ1708_16") {
        return std::string("<wnxDeviceConfiguration><protocol><J1708/><InstructionProtocol>") +
               protocol + "</InstructionProtocol></protocol></wnxDeviceConfiguration>";
    }

    // Runs a download into the module; the calibration stays for a look at its state.
    HRESULT download(const char* protocol = "BRASTLE_MFPJ1708_16") {
        module.clearCalls();
        calibration_ = std::make_unique<CSollamCalibration>(&job_);
        auto source = imageServer(tagQzByteOrder::LSB);
        auto destination = serverOver(
            module.deviceWithConfiguration(j1708Configuration(protocol)).as<IDispatch>().get(),
            tagQzByteOrder::LSB);
        calibration_->SetSource(source.get());
        calibration_->SetDestination(destination.get());
        calibration_->SetMsgGroup(3);
        try {
            return calibration_->XferProcess();
        } catch (const com::ComError& error) {
            // The chain keeps its texts as XML text.
            raised.clear();
            for (std::string record : chainOf(error)) {
                for (std::size_t at; (at = record.find("&amp;")) != std::string::npos;)
                    record.replace(at, 5, "&");
                raised.push_back(record);
            }
            return error.hr();
        }
    }

    // The commands the module was given, in order, without the copy commands 15 and 20.
    std::vector<int32_t> commands() const {
        std::vector<int32_t> out;
        for (const auto& call : module.calls())
            if (call.type == BRASTLE_COMMAND && call.mfpType != MFP_CPY_DEV_COD_AND_DATA_FROM_DEF &&
                call.mfpType != MFP_WRITE_SCRATCH_PAD)
                out.push_back(call.mfpType);
        return out;
    }
    // The word counts written to the copy register, in order.
    std::vector<uint32_t> copiedWords() const {
        std::vector<uint32_t> out;
        for (const auto& call : writesTo(0x4050))
            out.push_back(uint32_t(call.data[0]) | uint32_t(call.data[1]) << 8);
        return out;
    }

    SollamModuleConstants constants;
    CConfigurationSetting job_{blockJob("Wend2")};
    std::unique_ptr<CSollamCalibration> calibration_;
    std::vector<std::string> raised;
    std::optional<uint32_t> stuckEeByte;
    bool faultClears = true;
};

}  // namespace transfer::test
