// TL#: a value translated through the numbered lookup tables of its module. Operand 0 names
// the input table (0: operand 1 is itself the index), operand 1 is the input; the parameter
// names the output table. The input table maps the value to a position, the output table the
// position to the result; a position past the output table gives its default where it has one.
//
// An input that is no number when no input table is named matches no entry.
#include "../value_op_support.h"
#include "expression_context.h"
#include "quelt/quelt.h"

using namespace commlib_ops;

namespace {

// Translates an input value into an entry of the module's output table, either through an input
// table or by using the input as the index. The constructor looks up the output table to fix the
// operator's type, and registrationStatus reports it if it was missing. Each compute finds the
// tables again under the module's lock, works out the index and stores the entry or the default.
// An input without a match keeps kNoIndex, which lies past the end of any table of up to 65535
// entries and so takes the same path as an index that is too large.
constexpr uint16_t kNoIndex = 0xFFFF;

class TableLookupOp final : public tvlOperator {
  public:
    TableLookupOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n, uint32_t p,
                  tvlLocalModule* module, tvlModuleSource* source)
        : tvlOperator(id, store, kind, n, p), module_(module) {
        // Without a module found_ stays false and registrationStatus refuses the operator; compute
        // relies on this, as it uses module_ without a null test.
        if (module_ == nullptr) return;
        tvlLock guard(*module_->moduleFacade());
        if (const tvlModuleTable* out = module_->findTable(outputTable(), source); out != nullptr) {
            // Only the type is kept, not the table pointer, which is used solely while the lock is
            // held.
            setType(out->valueType);
            found_ = true;
        }
    }

    TVLStatus registrationStatus() const override {
        if (TVLStatus s = tvlOperator::registrationStatus(); s != TVL_NO_ERROR) return s;
        if (found_) return TVL_NO_ERROR;
        tvlError("TL%lu operator references undefined table number [%lu]",
                 static_cast<unsigned long>(outputTable()),
                 static_cast<unsigned long>(outputTable()));
        return TVL_FILE_FMT;
    }

  protected:
    // Operand 1 cannot be checked here: the type it must fit belongs to the input table, whose
    // number is known only once operand 0 has a value.
    TVLStatus checkOperand(uint16_t index, tvlMARBELElem* e) override {
        if (index != 0) return TVL_NO_ERROR;
        return typeOf(e).promotableTo(tvlTypeSize(TVL_USHORT)) ? TVL_NO_ERROR : TVL_INV_TYPE;
    }

    TVLStatus compute(tvlEvalContext&) override {
        const unsigned long p = outputTable();
        unsigned short t = 0;
        if (TVLStatus s = operand(0)->value().getValue(t); s != TVL_NO_ERROR) return s;
        tvlLock guard(*module_->moduleFacade());
        const tvlModuleTable* out = module_->findTable(outputTable());
        if (out == nullptr) {
            tvlError("A TL%lu operator outputs Table %lu, which does not exist", p, p);
            return TVL_FILE_FMT;
        }
        const tvlValue& input = operand(1)->value();
        const tvlTypeSize inputType = input.getRawType();
        uint16_t index = kNoIndex;
        if (t != 0) {
            const tvlModuleTable* in = module_->findTable(t);
            if (in == nullptr) {
                tvlError("A TL%lu operator inputs Table %lu, which does not exist", p,
                         static_cast<unsigned long>(t));
                return TVL_FILE_FMT;
            }
            if (inputType.promotableTo(in->valueType) == 0) {
                tvlError("Unable to promote a TL%lu input type [%ld,%ld] to input table type "
                         "[%ld,%ld]",
                         p, long(inputType.type), long(inputType.size), long(in->valueType.type),
                         long(in->valueType.size));
                return TVL_FILE_FMT;
            }
            // The first match wins: with input values 10, 20, 20, an input of 20 gives index 1.
            for (size_t i = 0; i < in->values.size() && index == kNoIndex; ++i) {
                if (tvlValue::compare(in->values[i], input) == 0) index = uint16_t(i);
            }
        } else if (inputType.promotableTo(tvlTypeSize(TVL_USHORT)) != 0) {
            index = input.asUint16();
        }
        // Starts as a failure so that an index past the end without a default is reported below.
        // With three output entries, index 2 gives the last one, while 3 or kNoIndex gives the
        // default if flag bit 0 is set.
        TVLStatus s = TVL_FILE_FMT;
        if (index < out->values.size())
            s = tvlStoreResult(*this, out->values[index]);
        else if ((out->flags & 0x01) != 0)
            s = tvlStoreResult(*this, out->defaultValue);
        // A failure to store the result is reported as a failed mapping too, and its own status
        // gives way to TVL_FILE_FMT.
        if (s == TVL_NO_ERROR) return s;
        if (t != 0)
            tvlError("TL%lu operator could not map from Table %lu to Table %lu", p,
                     static_cast<unsigned long>(t), p);
        else
            tvlError("TL%lu operator could not map from input index [%lu] to Table %lu", p,
                     static_cast<unsigned long>(index), p);
        return TVL_FILE_FMT;
    }

  private:
    // Only the low 16 bits name the table: a parameter of 0x00020005 means table 5.
    uint16_t outputTable() const { return uint16_t(parameter()); }

    tvlLocalModule* module_;
    bool found_ = false;
};

class TABLELOOKUP_OpCtor final : public tvlOperatorCtor {
  public:
    TABLELOOKUP_OpCtor() : tvlOperatorCtor(*tvlElementRowByCode(91)) {}
    tvlOperator* create(tvlLoadContext& ctx, uint16_t id, uint32_t parameter,
                        tvlMARBELElem*) const override {
        // Binds the operator to the module of the item being loaded; when memory runs out, the
        // result is null instead of an exception.
        return new (std::nothrow) TableLookupOp(id, &ctx.store(), kind(), operandCount(parameter),
                                                parameter, loadingModule(ctx), ctx.moduleSource());
    }
};

}  // namespace

// Registered when the library loads.
static const TABLELOOKUP_OpCtor theTableLookupCtor;
