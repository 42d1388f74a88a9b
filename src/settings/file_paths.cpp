/*
 * Joins a directory and a name with one '/', adding none after a trailing slash and no directory
 * when it is empty.
 */
#include "settings/file_paths.h"

namespace ps {

std::string pathInDirectory(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    if (directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

}  // namespace ps
