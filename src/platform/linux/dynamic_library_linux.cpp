#include "platform/linux/dynamic_library_linux.h"

#include <dlfcn.h>

namespace ps {

namespace {

class DlopenLibrary final : public DynamicLibrary {
  public:
    explicit DlopenLibrary(void* handle) : handle_(handle) {}
    ~DlopenLibrary() override { dlclose(handle_); }
    DlopenLibrary(const DlopenLibrary&) = delete;
    DlopenLibrary& operator=(const DlopenLibrary&) = delete;

    LibraryFunction symbol(const std::string& name) override {
        // POSIX guarantees that a function's address survives the round trip through
        // void*; the caller converts it back to the function's own type.
        return reinterpret_cast<LibraryFunction>(dlsym(handle_, name.c_str()));
    }

  private:
    void* handle_;
};

}  // namespace

std::unique_ptr<DynamicLibrary> DlopenLibraryLoader::open(const std::string& name) {
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        lastError_ = error != nullptr ? error : "cannot open " + name;
        return nullptr;
    }
    lastError_.clear();
    return std::make_unique<DlopenLibrary>(handle);
}

}  // namespace ps
