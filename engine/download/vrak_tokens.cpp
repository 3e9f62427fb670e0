// The VRAK token tables and their save and restore (see vrak_tokens.h).
#include "vrak_tokens.h"

#include <string>

#include "base/text.h"
#include "caldata/ambrel.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "download/logger.h"
#include "download/text_helpers.h"
#include "symtree/symbolic_tree.h"

namespace download {
namespace {

using enum VrakKind;

// The trace code of every VRAK token failure.
constexpr int32_t kTraceVrak = 66;

// Marks the table rows without a second structure. writeToken tests for this null and stops after
// the token's own write.
constexpr const char* kNoPair = nullptr;

// ById tokens are looked up by their own number, all others by entity name, since ById rows have a
// null name. A failed lookup is raised as a COM error, which readToken and writeToken catch.
com::Ptr<IQzCalEntity> findEntity(IQzAmbrel* server, const VrakToken& token) {
    com::Ptr<IQzCalEntity> entity;
    if (token.kind == ById)
        com::check(server->GetEntityByID(nullptr, int32_t(token.token), entity.put()), server,
                   iidOf<IQzAmbrel>());
    else
        com::check(server->GetEntityByName(nullptr, com::Bstr(token.entity), entity.put()),
                   server, iidOf<IQzAmbrel>());
    // A call that succeeds but returns no entity is raised as well, so callers can use the result
    // without a null check.
    if (!entity) com::check(E_POINTER);
    return entity;
}

// An entity that has no value interface is raised as E_NOINTERFACE instead of being returned as
// null.
com::Ptr<IQzCalValueEntity> valueOf(const com::Ptr<IQzCalEntity>& entity) {
    auto value = entity.as<IQzCalValueEntity>();
    if (!value) com::check(E_NOINTERFACE);
    return value;
}

std::u16string scaledText(const com::Ptr<IQzCalEntity>& entity) {
    auto value = valueOf(entity);
    com::Bstr text;
    com::check(value->get_ScaledValue(text.out()), value.get(), iidOf<IQzCalValueEntity>());
    return text.str();
}

// Writes `text` as the entity's scaled value, straight to the module.
void writeScaledText(const com::Ptr<IQzCalEntity>& entity, std::u16string_view text) {
    auto addressable = entity.as<IQzCalAddressableEntity>();
    if (!addressable) com::check(E_NOINTERFACE);
    // The mode must be set before the value is put, because it decides how that write is handled.
    // It is not set back afterwards, so the entity object stays in this mode.
    com::check(addressable->put_CacheMode(dataVolatile), addressable.get(),
               iidOf<IQzCalAddressableEntity>());
    auto value = valueOf(entity);
    com::check(value->put_ScaledValue(com::Bstr(text)), value.get(), iidOf<IQzCalValueEntity>());
}

}  // namespace

// Token numbers are the keys under which values are kept, so each must appear once: of two rows
// with the same number, keep would hold only the first value read, and Restore would write it to
// both. The array size must follow the number of rows. Removing a row without lowering 48 still
// compiles and leaves a zeroed last row, which counts as Structured with a null name.
const std::array<VrakToken, 48> kVrakTokens = {{
    {16791400, Structured, "ConfigFile._AC_Pressure_Switch_Configuration", kNoPair},
    {16791323, Structured, "ConfigFile._Accelerator_Interlock_Switch_Configuration", kNoPair},
    {16791312, Structured, "ConfigFile._Accelerator_Pedal_Configuration", kNoPair},
    {16791322, Structured, "ConfigFile._Alternate_Droop_Switch_Configuration", kNoPair},
    {16791321, Structured, "ConfigFile._Alternate_Low_Idle_Switch_Configuration", kNoPair},
    {16791676, Structured, "ConfigFile._Alternate_Torque_Switch_Configuration", kNoPair},
    {16791979, Structured, "ConfigFile._Auxiliary_Discrete_Input_1_Configuration", kNoPair},
    {16791682, Structured, "ConfigFile._Auxiliary_Governor_Switch_Configuration", kNoPair},
    {16791984, Structured, "ConfigFile._Auxiliary_Pressure_1_Configuration", kNoPair},
    {16791989, Structured, "ConfigFile._Auxiliary_Pressure_2_Configuration", kNoPair},
    {16792085, Structured, "ConfigFile._Auxiliary_Shutdown_Switch_Configuration", kNoPair},
    {16791997, Structured, "ConfigFile._Auxiliary_Temperature_1_Configuration", kNoPair},
    {16792002, Structured, "ConfigFile._Auxiliary_Temperature_2_Configuration", kNoPair},
    {16792056, Structured, "ConfigFile._Boost_Power_Switch_Configuration", kNoPair},
    {16791320, Structured, "ConfigFile._Clutch_Switch_Configuration", kNoPair},
    {16791579, Structured, "ConfigFile._Cruise_Control_On_Switch_Configuration", kNoPair},
    {1020039, Structured, "ConfigFile._Cruise_Control_Set_Switch_Configuration",
     "ConfigFile._Cruise_Control_Resume_Switch_Configuration"},
    {16791590, Structured, "ConfigFile._Diagnostic_Switch_Mux_Configuration", kNoPair},
    {16792095, Structured, "ConfigFile._EPD_Shutdown_Override_Switch_Configuration", kNoPair},
    {16791684, Structured, "ConfigFile._Engine_Brake_Level_Configuration", kNoPair},
    {16791688, Structured, "ConfigFile._Fan_Level_Configuration", kNoPair},
    {16792016, Structured, "ConfigFile._Orv_Switch_1_Configuration", kNoPair},
    {16792017, Structured, "ConfigFile._Orv_Switch_2_Configuration", kNoPair},
    {16792018, Structured, "ConfigFile._Orv_Switch_3_Configuration", kNoPair},
    {16792021, Structured, "ConfigFile._Orv_Variable_Switch_Configuration", kNoPair},
    {1020011, Structured, "ConfigFile._Orv_Increment_Switch_Configuration",
     "ConfigFile._Orv_Decrement_Switch_Configuration"},
    {1020013, Structured, "ConfigFile._Increment_Switch_Configuration",
     "ConfigFile._Decrement_Switch_Configuration"},
    {16791588, Structured, "ConfigFile._Idle_Validation_Switch_Configuration", kNoPair},
    {16792009, Structured, "ConfigFile._Multi_Unit_Sync_Switch_Configuration", kNoPair},
    {16792060, Structured, "ConfigFile._Output_Shaft_Speed_Configuration", kNoPair},
    {16791595, Structured, "ConfigFile._PTO_On_Switch_Configuration", kNoPair},
    {1020015, Structured, "ConfigFile._PTO_Set_Switch_Configuration",
     "ConfigFile._PTO_Resume_Switch_Configuration"},
    {16791598, Structured, "ConfigFile._PTO_Remote_Switch_Configuration", kNoPair},
    {16792065, Structured, "ConfigFile._Parking_Brake_Switch_Configuration", kNoPair},
    {16792091, Structured, "ConfigFile._Rear_Axle_Ratio_Switch_Configuration", kNoPair},
    {16791697, Structured, "ConfigFile._Remote_Accelerator_Configuration", kNoPair},
    {16791692, Structured, "ConfigFile._Remote_Accelerator_Switch_Configuration", kNoPair},
    {16791405, Structured, "ConfigFile._Service_Brake_Switch_Configuration", kNoPair},
    {16792080, Structured, "ConfigFile._Torque_Derate_Switch_Configuration", kNoPair},
    {16791593, Structured, "ConfigFile._Water_In_Fuel_Configuration", kNoPair},
    {16794419, Structured, "ConfigFile._ESC_On_Switch_Configuration", kNoPair},
    {1020017, Structured, "ConfigFile._ESC_Resume_Switch_Configuration",
     "ConfigFile._ESC_Set_Switch_Configuration"},
    {16790225, Period, "ConfigFile._Idle_Shutdown_Period", kNoPair},
    {16801895, Period, "ConfigFile._Idle_Shutdown2_Period", kNoPair},
    {16792644, ById, nullptr, kNoPair},
    {16792640, ById, nullptr, kNoPair},
    {16806710, Structured, "ConfigFile._DPF_Start_Regen_Switch_Configuration", kNoPair},
    {16806711, Structured, "ConfigFile._DPF_Permit_Regen_Switch_Configuration", kNoPair},
}};

// Only the unrestored list is emptied here, even when there is no server. Values from an earlier
// Save remain and win over what is read now, because keep does not overwrite.
void CVrakTokens::Save(IQzAmbrel* server) {
    unrestoredTokens_.clear();
    if (!server) {
        trace("CCalibrateWend45::SaveVRAKTokens()",
              "Exception while Saving TIS Implemented VRAK Tokens");
        return;
    }
    for (const VrakToken& token : kVrakTokens) readToken(server, token);
}

// Failures are appended to the unrestored list, which only Save empties. Tokens that were never
// kept are neither written nor listed, so the list covers just those whose value is known but was
// not put back.
void CVrakTokens::Restore(IQzAmbrel* server) {
    if (!server) {
        trace("CCalibrateWend45::RestoreVRAKTokens()",
              "Exception while Restoring TIS Implemented VRAK Tokens.");
        // Nothing could be written back.
        for (const auto& [token, value] : tokenValues_) unrestoredTokens_.push_back(token);
        return;
    }
    // The map sorts by number, so the write order differs from the table's: 1020011, if kept, is
    // written before 16790225 although its row comes later. The inner loop finds the row that
    // tells how to write the value.
    for (const auto& [number, value] : tokenValues_) {
        for (const VrakToken& token : kVrakTokens)
            if (token.token == number) writeToken(server, token, value.get());
    }
}

// Lookup and reading have separate try blocks so that each failure gets its own trace text. Either
// way the token is simply not kept, and Save goes on with the next one.
void CVrakTokens::readToken(IQzAmbrel* server, const VrakToken& token) {
    com::Ptr<IQzCalEntity> entity;
    try {
        entity = findEntity(server, token);
    } catch (...) {
        // Clears the thread's COM error object, so that this handled failure is not taken for the
        // description of a later, unrelated error.
        SetErrorInfo(0, nullptr);
        if (token.kind == Structured)
            trace("CCalibrateWend45::readToken()",
                  "getEntity failed for some 'SAE J1939 Multiplexing' Structured Token");
        else if (token.kind == Period)
            trace("CCalibrateWend45::readToken()",
                  "Exception while searching entity for '_Idle_Shutdown_Period' in Cofig File.");
        else
            trace("CCalibrateWend45::readToken()",
                  "Exception while doing TIS Implemented VRAK Tokens reading.");
        return;
    }
    try {
        const std::u16string text = scaledText(entity);
        if (token.kind == Structured) {
            const std::string narrow = WStringToAnsi(text);
            // The position in the table is the code that is kept: "_J1587" is kept as 2. If no
            // text matches, nothing is kept and Restore leaves the token alone. Reordering the
            // texts would therefore change the meaning of the codes handed out through Values.
            for (size_t code = 0; code < kMultiplexingTexts.size(); ++code) {
                if (narrow != kMultiplexingTexts[code]) continue;
                com::Variant value;
                // The variant is filled by hand to get the type VT_I1, the only one writeToken
                // accepts for a structured token.
                VARIANT* code8 = value.out();
                code8->vt = VT_I1;
                code8->cVal = int8_t(code);
                keep(token.token, std::move(value));
            }
        } else {
            // Kept in thousandths, as whole numbers.
            const auto thousandths = int32_t(WStringToDouble(text) * 1000);
            keep(token.token, com::Variant(std::to_string(thousandths)));
        }
    } catch (...) {
        SetErrorInfo(0, nullptr);
        trace("CCalibrateWend45::readToken()",
              token.kind == Period ? "Exception while reading entity for _Idle_Shutdown_Period's Value"
                                   : "Exception while doing TIS Implemented VRAK Tokens reading.");
    }
}

// Every failure of the token's own write ends in the outer catch, which lists the token as
// unrestored. A failure of the paired write does not.
void CVrakTokens::writeToken(IQzAmbrel* server, const VrakToken& token, const VARIANT& value) {
    // Written elsewhere: the client puts these back itself.
    if (token.kind == ById) {
        unrestoredTokens_.push_back(token.token);
        return;
    }
    try {
        com::Ptr<IQzCalEntity> entity = findEntity(server, token);
        if (token.kind == Period) {
            // Periods are kept as text by readToken. Another type is raised here, before bstrVal
            // is read, because the union member would not hold a string.
            if (value.vt != VT_BSTR) com::check(DISP_E_TYPEMISMATCH);
            const double thousandths = WStringToDouble(std::u16string(com::bstrView(value.bstrVal)));
            try {
                // Undoes the scaling of readToken and drops the fraction: "300000" is written as
                // "300", and "2500" as "2".
                writeScaledText(entity, IntToWString(int32_t(thousandths * 0.001)));
            } catch (...) {
                trace("CCalibrateWend45::writeISPTokenData()",
                      "Exception while writing _Idle_Shutdown_Period's Value .");
                // Passed on so that the outer catch also lists the token as unrestored. Such a
                // failure is therefore traced twice, first with the period's own text and then
                // with the general one.
                throw;
            }
            return;
        }
        // Only codes 0 to 6 pass, which keeps the table lookup below within its bounds. The type
        // is checked first because cVal has meaning only for VT_I1.
        if (value.vt != VT_I1 || value.cVal < 0 || size_t(value.cVal) >= kMultiplexingTexts.size())
            com::check(DISP_E_TYPEMISMATCH);
        const std::u16string text = base::ansiToUtf16(kMultiplexingTexts[size_t(value.cVal)]);
        writeScaledText(entity, text);
        if (!token.pairedEntity) return;
        // The pair has its own try block because the token's value is already in place by now. A
        // failure here is traced but must not reach the outer catch, which would list the token as
        // unrestored.
        try {
            com::Ptr<IQzCalEntity> paired;
            com::check(server->GetEntityByName(nullptr, com::Bstr(token.pairedEntity),
                                               paired.put()),
                       server, iidOf<IQzAmbrel>());
            // The text goes to the first child of the paired structure, not to the structure
            // itself, so the entity is viewed as a tree node to reach that child. The child must
            // in turn be a calibration entity before it can be written.
            auto node = paired.as<IQzTreeNode>();
            if (!node) com::check(E_NOINTERFACE);
            com::Ptr<IQzTreeNode> child;
            com::check(node->get_FirstChild(child.put()), node.get(), iidOf<IQzTreeNode>());
            auto member = child.as<IQzCalEntity>();
            if (!member) com::check(E_NOINTERFACE);
            writeScaledText(member, text);
        } catch (...) {
            // The token itself was written back.
            SetErrorInfo(0, nullptr);
            trace("CCalibrateWend45::writeToOtherTokens()",
                  "Exception while writing other 'SAE J1939 Multiplexing' Tokens.");
        }
    } catch (...) {
        SetErrorInfo(0, nullptr);
        trace("CCalibrateWend45::writeToken()",
              "Exception while doing TIS Implemented VRAK Token writing.");
        // Reached for a failed lookup, a kept value of the wrong type or range, and a failed write
        // alike, so the list does not tell these apart.
        unrestoredTokens_.push_back(token.token);
    }
}

// The first value kept for a token wins. A second Save, for example one made after the transfer,
// thus cannot replace the module's earlier settings with those of the new calibration.
void CVrakTokens::keep(uint32_t token, com::Variant value) {
    tokenValues_.try_emplace(token, std::move(value));
}

// Without a calibrator nothing is logged. The two texts are joined with no separator, so a line
// reads "CCalibrateWend45::readToken()getEntity failed" and so on.
void CVrakTokens::trace(const char* where, const char* what) const {
    if (calibrator_) calibrator_->Log(1, kTraceVrak, std::string(where) + what);
}

}  // namespace download
