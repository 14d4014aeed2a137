// Tables of cases: each row struct has a `name`, which names its test. Give each row type a
// PrintTo that prints the name too, so that listings show it rather than the row's bytes.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace unittest {

struct NameOfRow {
   template <typename Row>
   std::string operator()(const ::testing::TestParamInfo<Row> &row) const {
      return row.param.name;
   }
};

} // namespace unittest
