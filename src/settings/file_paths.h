#pragma once

#include <string>

namespace ps {

// A file in a directory, joined so that the root directory gives one separator.
std::string pathInDirectory(const std::string& directory, const std::string& name);

}  // namespace ps
