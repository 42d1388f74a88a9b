#pragma once

#include <cstdio>
#include <string>

namespace ps {

enum class MoveResult {
    Moved,
    TargetExists,  // nothing was changed: the target name is taken
    Failed,        // nothing was changed for another reason (no source, no permission, ...)
};

// The few file-system operations whose guarantees standard C++ cannot give. Paths are
// file-system paths (UTF-8 on Linux). A file reaches a final name only with its data on
// the disk: the moves commit the file before the rename and the directory after it, so
// a power cut never leaves an empty file under the new name.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Gives `from` the name `to`, never replacing a file that already has that name,
    // even when another process creates it at the same moment. Durable as above; a
    // failure to commit the file leaves it under its old name (Failed).
    virtual MoveResult moveWithoutReplace(const std::string& from, const std::string& to) = 0;

    // Gives `from` the name `to`, replacing the file that has it, durably as above.
    virtual bool replaceFile(const std::string& from, const std::string& to) = 0;

    // Creates `path`, which must not exist, for writing, with the permission bits
    // `permissions` from the first moment (no other user can open it meanwhile). Programs
    // the process starts do not inherit it. Null when it exists or cannot be made.
    virtual std::FILE* createFile(const std::string& path, unsigned permissions) = 0;

    // Creates a file that did not exist, for reading and writing, in `directory` under
    // `prefix` + six random letters or digits + `suffix` (a temporary file that no other
    // writer shares), with `permissions` as createFile. The open file holds an advisory
    // lock until it is closed, so that no rescue of left-over files (openUnlocked) takes
    // it from a writer that is still alive. `path` receives its path. Null when no such
    // file could be made.
    virtual std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix,
                                        const std::string& suffix, unsigned permissions,
                                        std::string& path) = 0;

    // Opens the existing file `path` for reading and writing and takes its advisory lock
    // without waiting, holding it until the file is closed. Null when it cannot be opened
    // or another open file holds the lock (its writer is alive).
    virtual std::FILE* openUnlocked(const std::string& path) = 0;

    // Writes out what `file` holds buffered and commits its data to the disk.
    virtual bool syncFile(std::FILE* file) = 0;

    // Makes sure `path` is a directory, creating it (its parent must exist). True when it
    // is a directory afterwards.
    virtual bool ensureDirectory(const std::string& path) = 0;

    // Deletes the file `path` (a partial output). True when no file has that name
    // afterwards.
    virtual bool removeFile(const std::string& path) = 0;
};

}  // namespace ps
