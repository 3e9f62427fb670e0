// What the Sollam engine's tests share: ecmsim's Sollam module on the module double, a
// calibration image with the EE_CKSUM chain, and a run of the engine. Two faults a working module
// does not show are the double's, made after the module's own effect of a command: an EE byte
// that does not take what is written to it, and a checksum fault that re-initialisation does not
// clear.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ecmsim/sollam.h"
#include "transfer/configuration_setting.h"
#include "transfer/sollam_calibration.h"
#include "upload_fixtures.h"

namespace transfer::test {

inline constexpr uint32_t kSollamEe = ecmsim::kSollamEeStart;

class TransferSollamTest : public TransferUploadTest {
  protected:
    TransferSollamTest() : TransferUploadTest(moduledouble::Link::J1708) {
        ResetSollamProcessValues();
        module.setCallHook([this](const moduledouble::Call& call) {
            if (call.type != BRASTLE_COMMAND) return;
            const uint32_t to = module.namedValue(ecmsim::kSollamCopyEeEntry, 2);
            const uint32_t bytes = 2 * module.namedValue(ecmsim::kSollamCopyWordsEntry, 2);
            if (call.mfpType == MFP_WRITE_SCRATCH_PAD && stuckEeByte && *stuckEeByte >= to &&
                *stuckEeByte < to + bytes)
                module.write(*stuckEeByte, {uint8_t(~module.memory(*stuckEeByte, 1)[0])});
            if (call.mfpType == MFP_STOP_EXECUTION && !faultClears) sollam.setChecksumFault(true);
        });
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
        sollam.loadEe(BlockBytes(length, 0x11));
        sollam.setCalibrationRange(0x8000, uint16_t(lastWord ? lastWord : checksumAddress));
        return image;
    }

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

    ecmsim::SollamModule sollam{module};
    const SollamModuleConstants& constants = sollam.constants();
    CConfigurationSetting job_{blockJob("Wend2")};
    std::unique_ptr<CSollamCalibration> calibration_;
    std::vector<std::string> raised;
    // The double's faults: the EE byte that keeps its old value, and a checksum fault that stays.
    std::optional<uint32_t> stuckEeByte;
    bool faultClears = true;
};

}  // namespace transfer::test
