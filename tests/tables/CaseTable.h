// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Tables of cases: every row struct names itself in its `name` member, and that one name is both
// the test's name (NameOfRow, the last argument of INSTANTIATE_TEST_SUITE_P) and what GoogleTest
// prints for the row (PrintTo), so listings and failures show the name rather than the row's bytes.
// A name is letters and digits only, so that it matches as written in a filter and a CTest name.
// GoogleTest finds PrintTo in the namespace of the row: a file of tables says
// `using casetable::PrintTo;` there.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace casetable {

template <typename Row>
concept NamedRow = requires(const Row &row) {
   { row.name } -> std::convertible_to<std::string>;
};

struct NameOfRow {
   template <NamedRow Row>
   std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
      std::string name = info.param.name;
      const auto alphanumeric = [](char c) {
         return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      };
      // GoogleTest takes an underscore, and reports a name it refuses without saying which row.
      if (name.empty() || !std::all_of(name.begin(), name.end(), alphanumeric)) {
         std::cerr << "CaseTable: row " << info.index << " is named \"" << name
                   << "\": a row's name must be letters and digits only\n";
         std::abort();
      }
      return name;
   }
};

// Constrained, so that it is chosen over GoogleTest's own PrintTo for named rows only.
template <NamedRow Row>
void PrintTo(const Row &row, std::ostream *out) {
   *out << row.name;
}

} // namespace casetable
