// Counts in the window's texts, in the form the number asks for: "1 slide",
// "2 slides", "0 destinations".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesperine {

// "{n} {one}" for 1, else "{n} {many}"; `many` left empty is `one` with an "s".
std::string count_text(std::size_t n, std::string_view one, std::string_view many = {});

}  // namespace vesperine
