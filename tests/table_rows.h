// How the rows of table-driven tests show in test names and failures.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

// Table rows print as their name when a case fails, not as raw bytes. A
// test file brings this in with `using table_rows::operator<<;`.
namespace table_rows {
template <typename Row, typename = decltype(std::declval<const Row &>().name)>
std::ostream &operator<<(std::ostream &out, const Row &row) {
  return out << row.name;
}
} // namespace table_rows

// Names each instance of a table-driven test after its row.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
    return std::string(info.param.name);
  }
};
