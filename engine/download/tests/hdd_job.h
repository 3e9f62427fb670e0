// What a heavy-duty job on the bus needs besides the module, for the end-to-end tests and the
// benchmark (no test framework): a clock on which the calibrator's own pauses pass at once, the
// library's view of the module, and the job's parameters for the RP1210A vendor stand-in on
// J1939.
#pragma once

#include <cstdint>
#include <string>

#include "cal_download.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "dovreltest/job_parameters.h"
#include "testsupport/owner_sleeps_jumped.h"
#include "token_values.h"
#include "tvlfake/scripted_tvl.h"

namespace download::test {

// A manual clock (or a paced one) on which the calibrator's own pauses (the key, the module's
// restart, the audit trail) pass at once: the calibrator runs on the thread that made it.
template <class Clock>
using CalibratorPausesJumped = testsupport::OwnerSleepsJumped<Clock>;

// The library's view of a heavy-duty module of `type`: its type token, a data plate, the
// adjustable parameter `adjustable` (value 5), the standstill tokens and a reset state that
// says it is up; the audit trail's token is known.
inline void playHeavyDutyModule(tvlfake::ScriptedTvl& tvl, uint16_t type, uint32_t adjustable) {
    tvlfake::ScriptedTvl::PlayedModule played;
    played.type = type;
    played.tokens[15] = textValue(std::to_string(type));
    for (uint32_t token : kPlateTokens) played.tokens[token] = textValue(std::to_string(token));
    played.tokens[adjustable] = numberValue(5);
    played.usages[adjustable] = {3};
    played.tokens[101000] = numberValue(0);
    played.tokens[102000] = numberValue(0);
    played.tokens[4] = numberValue(0);
    tvl.modules = {played};
    auto& supported = tvl.supportedTokens[type];
    supported.insert(kPlateTokens.begin(), kPlateTokens.end());
    supported.insert({15, 4, adjustable, 101000, 102000});
    tvl.supportedTokens[100] = {199141};
}

// Sets a job for `ecmType` with `calibrationFile` on the vendor stand-in, J1939, saving and
// restoring the adjustable parameters; the name of the first parameter refused, or empty.
inline std::string setHeavyDutyJob(CCalDownload& component, uint16_t ecmType,
                                   const std::string& calibrationFile) {
    for (const dovreltest::JobParameter& p : dovreltest::jobParameters(ecmType, calibrationFile)) {
        const com::Variant value = p.isText ? com::Variant(p.text) : com::Variant(p.number);
        if (component.SetParameter(com::Bstr(p.name), value.get()) != S_OK) return p.name;
    }
    return {};
}

}  // namespace download::test
