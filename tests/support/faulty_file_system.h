#pragma once

// The Linux file system with one chosen call failing, as a full disk, a quota, a network
// file system that fails at close or a read-only directory would make it fail; it notes
// every call in order.

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdio.h>  // fopencookie
#include <sys/resource.h>
#include <unistd.h>

#include "platform/linux/file_system_linux.h"

namespace ps::test {

inline LinuxFileSystem& RealFileSystem() {
    static LinuxFileSystem fileSystem;
    return fileSystem;
}

enum class FailingCall {
    None,
    Create,   // the temporary file cannot be made
    Write,    // every write fails (ENOSPC); stdio notices at the flush
    Close,    // the close fails (EIO), as on a network file system
    Sync,     // fsync fails
    Replace,  // the rename over the target fails
    Move,     // every move to a final name fails (EXDEV)
    Remove,   // every deletion fails (EACCES), as in a directory the user may not write
};

class FaultyFileSystem final : public FileSystem {
  public:
    FailingCall failing = FailingCall::None;
    int moves = 0;                    // moves tried
    unsigned createdPermissions = 0;  // of the last file created
    std::vector<std::string> removed;
    // Every call in order: "create PATH", "sync", "move FROM TO", "replace FROM TO",
    // "remove PATH".
    std::vector<std::string> calls;

    MoveResult moveWithoutReplace(const std::string& from, const std::string& to) override {
        calls.push_back("move " + from + " " + to);
        ++moves;
        if (failing == FailingCall::Move) {
            return MoveResult::Failed;
        }
        return real_.moveWithoutReplace(from, to);
    }
    bool ensureDirectory(const std::string& path) override { return real_.ensureDirectory(path); }
    // Every removal is noted: partial outputs go through here, not around it.
    bool removeFile(const std::string& path) override {
        calls.push_back("remove " + path);
        removed.push_back(path);
        return failing != FailingCall::Remove && real_.removeFile(path);
    }
    bool replaceFile(const std::string& from, const std::string& to) override {
        calls.push_back("replace " + from + " " + to);
        return failing != FailingCall::Replace && real_.replaceFile(from, to);
    }
    std::FILE* createFile(const std::string& path, unsigned permissions) override {
        calls.push_back("create " + path);
        createdPermissions = permissions;
        if (failing == FailingCall::Create) {
            return nullptr;
        }
        std::FILE* file = real_.createFile(path, permissions);
        if (file == nullptr || (failing != FailingCall::Write && failing != FailingCall::Close)) {
            return file;
        }
        // A stream over the real one whose writes or close fail.
        cookie_io_functions_t functions{};
        functions.write = failing == FailingCall::Write ? &FailWrite : &PassWrite;
        functions.close = failing == FailingCall::Close ? &FailClose : &PassClose;
        std::FILE* faulty = fopencookie(file, "wb", functions);
        if (faulty == nullptr) {
            std::fclose(file);
        }
        return faulty;
    }
    bool syncFile(std::FILE* file) override {
        calls.push_back("sync");
        if (failing == FailingCall::Sync) {
            std::fflush(file);
            return false;
        }
        if (failing == FailingCall::Write || failing == FailingCall::Close) {
            return std::fflush(file) == 0 && std::ferror(file) == 0;  // a cookie stream
        }
        return real_.syncFile(file);
    }

  private:
    static ssize_t PassWrite(void* cookie, const char* data, size_t size) {
        return static_cast<ssize_t>(std::fwrite(data, 1, size, static_cast<std::FILE*>(cookie)));
    }
    static ssize_t FailWrite(void*, const char*, size_t) {
        errno = ENOSPC;
        return -1;
    }
    static int PassClose(void* cookie) { return std::fclose(static_cast<std::FILE*>(cookie)); }
    static int FailClose(void* cookie) {
        std::fclose(static_cast<std::FILE*>(cookie));
        errno = EIO;
        return -1;
    }

    LinuxFileSystem real_;
};

// While it lives, the process can open no further file (EMFILE), as when it has run out
// of descriptors.
class NoDescriptorsLeft {
  public:
    NoDescriptorsLeft() {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        rlimit limit = old_;
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~NoDescriptorsLeft() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

  private:
    rlimit old_{};
};

}  // namespace ps::test
