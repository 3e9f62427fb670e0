// MemoryExpression: element records held in memory (numbered from 1), loaded through the
// token engine's loader with a desired-value source, as a module file loads a data-write
// chain's expression. For the engine's tests and its benchmark.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "commlib/load_context.h"
#include "tvldata/elements.h"

namespace commlib_api_test {

// One expression held in memory (element records numbered from 1), loaded with a desired
// value source: what a module file gives a data-write chain.
class MemoryExpression : public tvlLoadContext {
  public:
    MemoryExpression(const std::vector<std::string>& records, tvlMARBELStore& store,
                     tvlMARBELElem* desired)
        : data_(tvldata::elementData(kBase, records)),
          bytes_(std::string(kBase, '\0') + data_.records),
          stream_(*this),
          store_(store),
          desired_(desired) {}
    ~MemoryExpression() override { stack().clear(); }

    tvlInputStream& stream() override { return stream_; }
    tvlString fileName() const override {
        tvlString s;
        s.assign("module.qzm", 0xFFFF);
        return s;
    }
    uint32_t position() const override { return uint32_t(at_); }
    tvlMARBELStore& store() override { return store_; }
    TVLStatus seekElement(uint16_t id) override {
        const int64_t offset = data_.offsetOf(id);
        if (offset < 0 || size_t(offset) >= bytes_.size()) return TVL_NO_VAL;
        at_ = size_t(offset);
        return TVL_NO_ERROR;
    }
    tvlMARBELElem* dimensionElement(uint32_t) override { return nullptr; }
    tvlMARBELElem* desiredValue() override { return desired_; }

    // The element with a reference of the caller's; null on failure.
    tvlMARBELElem* load(uint16_t id) {
        if (tvlLoadElement(*this, id) != TVL_NO_ERROR) return nullptr;
        tvlMARBELElem* e = stack().pop();
        e->addRef();
        return e;
    }

  private:
    static constexpr uint32_t kBase = 16;
    class Stream : public tvlInputStream {
      public:
        explicit Stream(MemoryExpression& owner) : owner_(owner) {}
        TVLStatus read(void* destination, uint16_t count) override {
            if (owner_.at_ + count > owner_.bytes_.size()) return TVL_FILE_EOF;
            if (destination != nullptr)
                std::memcpy(destination, owner_.bytes_.data() + owner_.at_, count);
            owner_.at_ += count;
            return TVL_NO_ERROR;
        }

      private:
        MemoryExpression& owner_;
    };

    tvldata::ElementData data_;
    std::string bytes_;
    size_t at_ = 0;
    Stream stream_;
    tvlMARBELStore& store_;
    tvlMARBELElem* desired_;
};

}  // namespace commlib_api_test
