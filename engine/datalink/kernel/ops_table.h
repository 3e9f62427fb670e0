// A table of operation rows indexed by a small number (instruction protocol, link protocol,
// adapter type): the library's C-style way of reaching the protocol families, link machinery
// and adapter drivers. A row is a struct of function pointers; an empty row or slot takes the
// caller's default.
//
// Tests put a row of their own in place of one (testing/scoped_row.h) for as long as they run,
// so that the parts above a table run without the families, stacks or drivers behind it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace datalink {

template <class Row, std::size_t N>
class OpsTable {
  public:
    using RowType = Row;
    static constexpr std::size_t kRows = N;

    constexpr OpsTable() = default;
    explicit OpsTable(const std::array<const Row*, N>& rows) {
        for (std::size_t i = 0; i < N; ++i) rows_[i].store(rows[i]);
    }

    // The row of `index`; none for an empty row or an index out of range.
    const Row* row(std::size_t index) const {
        return index < N ? rows_[index].load(std::memory_order_acquire) : nullptr;
    }

    // Puts `row` in place of the row of `index`; returns the one it replaced.
    const Row* replace(std::size_t index, const Row* row) {
        return index < N ? rows_[index].exchange(row) : nullptr;
    }

  private:
    std::array<std::atomic<const Row*>, N> rows_{};
};

}  // namespace datalink
