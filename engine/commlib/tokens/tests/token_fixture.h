// Test equipment of the token engine: a compiled expression held in memory with its element
// index, a load context over it, operator classes registered at codes the element table
// leaves unassigned, and a run that plays the chain executor.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commlib/element_ctor.h"
#include "commlib/load_context.h"
#include "commlib/operator.h"
#include "tvldata/elements.h"

namespace tokens_test {

// Test-only kinds, far from the table's 0 to 108.
inline constexpr int32_t kAddKind = 200;
inline constexpr int32_t kSumKind = 201;
inline constexpr int32_t kSumPlusKind = 202;
inline constexpr int32_t kMasterKind = 203;
inline constexpr int32_t kSlaveKind = 204;
inline constexpr int32_t kScriptedKind = 205;
// Their codes, all unassigned by the table.
inline constexpr uint8_t kAddCode = 13;
inline constexpr uint8_t kSumCode = 14;
inline constexpr uint8_t kSumPlusCode = 15;
inline constexpr uint8_t kMasterCode = 22;
inline constexpr uint8_t kSlaveCode = 23;
inline constexpr uint8_t kScriptedCode = 28;

// Records of the test operators and a UCHAR constant.
inline std::string add(uint16_t a, uint16_t b) {
    return tvldata::operatorRecord(kAddCode, 0, 0, {a, b});
}
inline std::string master(uint16_t operand, uint16_t slave) {
    return tvldata::operatorRecord(kMasterCode, 0, 0, {operand, slave});
}
inline std::string slaveOf(uint16_t m) {
    return tvldata::operatorRecord(kSlaveCode, 0, 0, {m});
}
inline std::string u8(uint8_t v) {
    return tvldata::uint8Constant(0, v);
}

// A seekable stream over bytes held in memory.
class MemoryStream : public tvlInputStream {
  public:
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
    TVLStatus read(void* destination, uint16_t count) override {
        if (position_ + count > bytes_.size()) {
            position_ = bytes_.size();
            return TVL_FILE_EOF;
        }
        if (destination != nullptr) std::memcpy(destination, bytes_.data() + position_, count);
        position_ += count;
        return TVL_NO_ERROR;
    }
    TVLStatus seek(uint32_t offset) {
        if (offset >= bytes_.size()) return TVL_FILE_EOF;
        position_ = offset;
        return TVL_NO_ERROR;
    }
    uint32_t position() const { return uint32_t(position_); }

  private:
    std::string bytes_;
    size_t position_ = 0;
};

// The element records 1, 2, 3 ... of one expression file, laid out in runs after a short
// header, with a load context that reads them.
class Expression : public tvlLoadContext {
  public:
    static constexpr uint32_t kBase = 16;

    explicit Expression(const std::vector<std::string>& records)
        : data_(tvldata::elementData(kBase, records)),
          stream_(std::string(kBase, '\0') + data_.records) {}

    tvlInputStream& stream() override { return stream_; }
    tvlString fileName() const override {
        tvlString s;
        s.assign("module.qzm", 0xFFFF);
        return s;
    }
    uint32_t position() const override { return stream_.position(); }
    tvlMARBELStore& store() override { return store_; }
    TVLStatus seekElement(uint16_t id) override {
        int64_t offset = data_.offsetOf(id);
        if (offset < 0) return TVL_NO_VAL;
        return stream_.seek(uint32_t(offset));
    }
    tvlMARBELElem* dimensionElement(uint32_t dimension) override {
        auto it = dimensions_.find(dimension);
        return it != dimensions_.end() ? it->second : nullptr;
    }
    tvlMARBELElem* desiredValue() override { return desired_; }

    void setDimension(uint32_t d, tvlMARBELElem* e) { dimensions_[d] = e; }
    void setDesiredValue(tvlMARBELElem* e) { desired_ = e; }

    // Loads the element and takes it off the stack with a reference of the caller's; null
    // (and the status in `status`) on failure.
    tvlMARBELElem* load(uint16_t id, TVLStatus* status = nullptr) {
        TVLStatus s = tvlLoadElement(*this, id);
        if (status != nullptr) *status = s;
        if (s != TVL_NO_ERROR) return nullptr;
        tvlMARBELElem* e = stack().pop();
        e->addRef();
        return e;
    }

    ~Expression() override { stack().clear(); }

  private:
    tvldata::ElementData data_;
    MemoryStream stream_;
    tvlMARBELStore store_;
    std::map<uint32_t, tvlMARBELElem*> dimensions_;
    tvlMARBELElem* desired_ = nullptr;
};

// Plays the chain executor: a pass per cycle and a visited set cleared at each cycle.
class Harness : public tvlEvalContext {
  public:
    uint32_t pass() const override { return pass_; }
    void raiseDeviceClasses(uint32_t classes) override { wanted_ = std::max(wanted_, classes); }
    short testAndSetVisited(uint16_t id) override { return short(!visited_.insert(id).second); }
    void clearVisited() override { visited_.clear(); }

    // A new cycle: the pass given, nothing visited.
    void cycle(uint32_t pass) {
        pass_ = pass;
        clearVisited();
    }
    TVLStatus prepare(tvlMARBELElem& root, short mode = 1) {
        clearVisited();
        return root.prepare(*this, mode);
    }
    TVLStatus evaluate(tvlMARBELElem& root) { return root.evaluate(*this); }
    uint32_t wanted() const { return wanted_; }

  private:
    uint32_t pass_ = 0;
    uint32_t wanted_ = 0;
    std::set<uint16_t> visited_;
};

// operand 1 + operand 0, as LONG.
class AddOp : public tvlOperator {
  public:
    AddOp(uint16_t id, tvlMARBELStore* store) : tvlOperator(id, store, kAddKind, 2, 0) {
        setType(tvlTypeSize(TVL_LONG));
    }
    int computes = 0;

  protected:
    // Numbers only: a text operand is refused while the expression loads.
    TVLStatus checkOperand(uint16_t, tvlMARBELElem* e) override {
        return e != nullptr && e->normalType().isText() ? TVL_INV_TYPE : TVL_NO_ERROR;
    }
    TVLStatus compute(tvlEvalContext&) override {
        ++computes;
        return setValue(tvlValue(operand(1)->value().asInt32() + operand(0)->value().asInt32()));
    }
};

// The sum of all operands, as LONG (P or P + 1 of them).
class SumOp : public tvlOperator {
  public:
    SumOp(uint16_t id, tvlMARBELStore* store, int32_t kind, uint16_t n)
        : tvlOperator(id, store, kind, n, n) {
        setType(tvlTypeSize(TVL_LONG));
    }

  protected:
    TVLStatus compute(tvlEvalContext&) override {
        long sum = 0;
        for (uint16_t i = 0; i < operandCount(); ++i) sum += operand(i)->value().asInt32();
        return setValue(tvlValue(sum));
    }
};

// A master of one slave: its value is operand 0's, and it hands its slave the number of
// times it computed.
class TestMaster : public tvlMasterOp {
  public:
    TestMaster(uint16_t id, tvlMARBELStore* store)
        : tvlMasterOp(id, store, kMasterKind, 1, 0, 1, {kSlaveKind}) {
        setType(tvlTypeSize(TVL_LONG));
    }
    int computes = 0;

  protected:
    TVLStatus evaluateOperands(tvlEvalContext& ctx) override {
        ++computes;
        if (tvlOperator* s = slave(0); s != nullptr) s->setValue(tvlValue(long(computes)));
        return tvlMasterOp::evaluateOperands(ctx);
    }
    TVLStatus compute(tvlEvalContext&) override {
        return setValue(tvlValue(operand(0)->value().asInt32()));
    }
};

class TestSlave : public tvlSlaveOp {
  public:
    TestSlave(uint16_t id, tvlMARBELStore* store, tvlMARBELElem* master, uint16_t n = 0)
        : tvlSlaveOp(id, store, kSlaveKind, n, master) {
        setType(tvlTypeSize(TVL_LONG));
    }
};

// Answers the scripted status of each compute in turn (the last one repeats) and counts
// its calls; TVL_NO_ERROR sets the value 1.
class ScriptedOp : public tvlOperator {
  public:
    ScriptedOp(uint16_t id, std::vector<TVLStatus> script, uint16_t operands = 0)
        : tvlOperator(id, nullptr, kScriptedKind, operands, 0), script_(std::move(script)) {
        setType(tvlTypeSize(TVL_LONG));
    }
    int computes = 0;
    TVLStatus readStatusToSet = TVL_NO_ERROR;

  protected:
    TVLStatus compute(tvlEvalContext&) override {
        TVLStatus s = script_[std::min<size_t>(size_t(computes), script_.size() - 1)];
        ++computes;
        if (s == TVL_NO_ERROR) {
            setValue(tvlValue(1L));
            if (readStatusToSet != TVL_NO_ERROR) setReadStatus(readStatusToSet);
        }
        return s;
    }

  private:
    std::vector<TVLStatus> script_;
};

}  // namespace tokens_test
