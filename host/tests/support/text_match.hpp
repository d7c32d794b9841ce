// Comparing an error text with the expected one in test tables: the whole text, or only its start when the
// expected text ends with "…" (for texts that carry a library's own wording or a value made at test time).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kestrova::testing {

inline ::testing::AssertionResult text_matches(std::string_view actual, std::string_view expected) {
  constexpr std::string_view kEllipsis = "…";
  const bool prefix = expected.ends_with(kEllipsis);
  if (prefix) expected.remove_suffix(kEllipsis.size());
  if (prefix ? actual.starts_with(expected) : actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "text: \"" << actual << "\"\nexpected" << (prefix ? " to start with" : "")
                                       << ": \"" << expected << "\"";
}

}  // namespace kestrova::testing
