#pragma once

#include <ostream>
#include <string_view>

namespace ps::test {

// The cases of a parameterised test print as their name, so that ctest's list and a
// failure say which case it was rather than showing the case's bytes. A test file makes
// it visible to its cases with `using ps::test::PrintTo;` in their namespace.
template <typename Case>
requires requires(const Case& c) {
    std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << std::string_view(c.name);
}

template <typename Case>
requires(
    requires(const Case& c) { std::string_view(c.label); } &&
    !requires(const Case& c) { std::string_view(c.name); }) void PrintTo(const Case& c,
                                                                         std::ostream* os) {
    *os << std::string_view(c.label);
}

}  // namespace ps::test
