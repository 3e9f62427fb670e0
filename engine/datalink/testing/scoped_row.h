// Test support inside the library's folder: any row of an operation table (kernel/ops_table.h)
// replaced for the scope's lifetime. The link-stack and adapter tables take their test rows
// this way (the scripted protocol-set and link-protocol rows of test_rows.h replace theirs too).
#pragma once

#include <cstddef>

namespace datalink::testing {

template <class Table>
class ScopedRow {
  public:
    using Row = typename Table::RowType;

    ScopedRow(Table& table, std::size_t index, const Row* row)
        : table_(table), index_(index), previous_(table.replace(index, row)) {}
    ~ScopedRow() { table_.replace(index_, previous_); }
    ScopedRow(const ScopedRow&) = delete;
    ScopedRow& operator=(const ScopedRow&) = delete;

  private:
    Table& table_;
    std::size_t index_;
    const Row* previous_;
};

}  // namespace datalink::testing
