#pragma once

#include <memory>
#include <string>

#include "platform/dynamic_library.h"

namespace ps {

// Libraries opened with dlopen: a name with a "/" is a path, any other goes through the
// system's library search. Each library is opened with its own symbols (RTLD_LOCAL), so
// two libraries may export the same names.
class DlopenLibraryLoader final : public LibraryLoader {
  public:
    std::unique_ptr<DynamicLibrary> open(const std::string& name) override;
    // dlerror's text for the last open that failed; empty after one that succeeded.
    const std::string& lastError() const { return lastError_; }

  private:
    std::string lastError_;
};

}  // namespace ps
