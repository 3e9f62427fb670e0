// Operators that give expressions the state around their module: its password (SPW sets it,
// GPW reads it), the adapter type and protocol of its port (GAD, GPR) and version numbers
// (VER). The password goes to the data files that ask for it and nowhere else: nothing here
// reports or logs it.
#include <cstdlib>
#include <cstring>

#include "../value_op_support.h"
#include "commlib/current_config.h"
#include "commlib/port.h"
#include "commlib/port_imp.h"
#include "commlib/value_twins.h"
#include "expression_context.h"
#include "quelt/quelt.h"

using namespace commlib_ops;

namespace {

// Operators whose value is state outside the expression: computed again in every run, so a
// password set or an adapter changed since is what the next run sees.
class SystemQueryOp : public tvlOperator {
  public:
    SystemQueryOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                  tvlLocalModule* module)
        : tvlOperator(id, store, kind, n, p), module_(module) {
        raiseSecondLevel(2);
    }
    TVLStatus prepare(tvlEvalContext& ctx, short mode) override {
        invalidate();
        return tvlOperator::prepare(ctx, mode);
    }

  protected:
    // Queries without operands keep no first level of their own.
    void dropOwnFirstLevel() {
        if (tvlMARBELElem::firstLevel() == 1) dropFirstLevel();
    }
    tvlLocalModule* module() const { return module_; }

  private:
    tvlLocalModule* module_;
};

class SetPasswordOp final : public SystemQueryOp {
  public:
    SetPasswordOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                  tvlLocalModule* module)
        : SystemQueryOp(id, store, kind, n, p, module) {
        setType(tvlTypeSize(TVL_UCHAR));
    }

  protected:
    TVLStatus checkOperand(uint16_t, tvlMARBELElem* e) override {
        return typeOf(e).type == TVL_TEXT ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext&) override {
        if (module() == nullptr) return TVL_NO_MOD;
        // The characters of the text: a text token's value is padded with zeros to its
        // declared size, which is no part of the password.
        const tvlValue& text = operand(0)->value();
        const char* chars = text.asText();
        const size_t length = chars != nullptr ? strnlen(chars, text.getType().size) : 0;
        tvlValue password(reinterpret_cast<const unsigned char*>(chars != nullptr ? chars : ""),
                          uint16_t(length));
        if (TVLStatus s = module()->setPasswordValue(password); s != TVL_NO_ERROR) return s;
        return setValue(tvlValue(static_cast<unsigned char>(1)));
    }
};

class GetPasswordOp final : public SystemQueryOp {
  public:
    static constexpr short kLength = 10;

    GetPasswordOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                  tvlLocalModule* module)
        : SystemQueryOp(id, store, kind, n, p, module) {
        dropOwnFirstLevel();
        setType(tvlTypeSize(TVL_TEXT, kLength));
    }

  protected:
    TVLStatus compute(tvlEvalContext&) override {
        if (module() == nullptr) return TVL_NO_MOD;
        const tvlValue password = module()->passwordValue();
        const uint16_t size = password.getType().size;
        tvlWorkBuffer text(size + 1u);
        if (TVLStatus s = tvlCopyBytes(password, text); s != TVL_NO_ERROR) return s;
        return setValue(tvlValue(reinterpret_cast<const char*>(text.data()), size));
    }
};

// GAD and GPR: the adapter type or protocol of the run's port.
template <class Answer, Answer (tvlPort::*Query)()>
class PortQueryOp final : public SystemQueryOp {
  public:
    PortQueryOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                tvlLocalModule* module)
        : SystemQueryOp(id, store, kind, n, p, module) {
        dropOwnFirstLevel();
        setType(tvlTypeSize(TVL_USHORT));
    }

  protected:
    TVLStatus compute(tvlEvalContext& ctx) override {
        tvlPort* port = evaluationPort(ctx, module());
        if (port == nullptr) return TVL_NO_PORT;
        return setValue(tvlValue(static_cast<unsigned short>((port->*Query)())));
    }
};
using GetAdapterOp = PortQueryOp<TVLDlaType, &tvlPort::getDLAType>;
using GetProtocolOp = PortQueryOp<TVLProtType, &tvlPort::getDLAProtocol>;

// "major.minor" as major × 256 + minor; 0 for no text.
uint16_t versionNumber(const tvlValue& text) {
    const char* t = text.asText();
    if (t == nullptr) return 0;
    char* end = nullptr;
    const unsigned long major = std::strtoul(t, &end, 10);
    unsigned long minor = 0;
    if (end != nullptr && *end == '.') minor = std::strtoul(end + 1, nullptr, 10);
    return uint16_t(((major & 0xFF) << 8) | minor);
}

class GetVersionOp final : public SystemQueryOp {
  public:
    GetVersionOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                 tvlLocalModule* module)
        : SystemQueryOp(id, store, kind, n, p, module) {
        setType(tvlTypeSize(TVL_USHORT));
    }

  protected:
    TVLStatus checkOperand(uint16_t, tvlMARBELElem* e) override {
        return typeOf(e).promotableTo(tvlTypeSize(TVL_USHORT)) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }
    TVLStatus compute(tvlEvalContext& ctx) override {
        const uint16_t selector = operand(0)->value().asUint16();
        uint16_t version = 0;
        switch (selector) {
            case 0:
                version = uint16_t(tvlLibraryVersion() >> 16);
                break;
            case 1: {
                tvlCurrentConfig config;
                version = config.local() != nullptr ? config.local()->tokFileVersion() : 0;
                break;
            }
            case 2:
                version = 0x0402;
                break;
            case 3:
            case 4:
            case 5: {
                tvlPort* port = evaluationPort(ctx, module());
                tvlValue texts[3];
                if (port != nullptr &&
                    port->getDLAVersionInfo(texts[0], texts[1], texts[2]) == TVL_NO_ERROR)
                    version = versionNumber(texts[5 - selector]);
                break;
            }
            default:
                tvlError("Module Type %lu: Operator VER has unrecognized input [%lu]",
                         static_cast<unsigned long>(module() != nullptr ? module()->getType() : 0),
                         static_cast<unsigned long>(selector));
                return TVL_FILE_FMT;
        }
        return setValue(tvlValue(static_cast<unsigned short>(version)));
    }
};

template <class Op, uint8_t Code>
class SystemQueryCtor final : public tvlOperatorCtor {
  public:
    SystemQueryCtor() : tvlOperatorCtor(*tvlElementRowByCode(Code)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        return new (std::nothrow) Op(id, &ctx.store(), kind(), operandCount(parameter), parameter,
                                     loadingModule(ctx));
    }
};

}  // namespace

// Registered when the library loads.
using SETPASSWORD_OpCtor = SystemQueryCtor<SetPasswordOp, 68>;
using GETPASSWORD_OpCtor = SystemQueryCtor<GetPasswordOp, 46>;
using GETADAPTER_OpCtor = SystemQueryCtor<GetAdapterOp, 103>;
using GETPROTOCOL_OpCtor = SystemQueryCtor<GetProtocolOp, 89>;
using GETVERSION_OpCtor = SystemQueryCtor<GetVersionOp, 101>;

static const SETPASSWORD_OpCtor theSetPasswordCtor;
static const GETPASSWORD_OpCtor theGetPasswordCtor;
static const GETADAPTER_OpCtor theGetAdapterCtor;
static const GETPROTOCOL_OpCtor theGetProtocolCtor;
static const GETVERSION_OpCtor theGetVersionCtor;
