#pragma once

// The Linux file system with one chosen call failing, as a full disk, a quota, a network
// file system that fails at close or a read-only directory would make it fail; it notes
// every call in order.

#include <algorithm>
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
    // Set: the disk is full once a file holds this many bytes; writes beyond fail
    // (ENOSPC), what fits below reaches the file.
    long fullAtByte = -1;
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
            errno = EXDEV;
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
        return wrap(real_.createFile(path, permissions), "wb");
    }
    std::FILE* createUniqueFile(const std::string& directory, const std::string& prefix,
                                const std::string& suffix, unsigned permissions,
                                std::string& path) override {
        createdPermissions = permissions;
        if (failing == FailingCall::Create) {
            return nullptr;
        }
        return wrap(real_.createUniqueFile(directory, prefix, suffix, permissions, path), "w+b");
    }
    std::FILE* openUnlocked(const std::string& path) override { return real_.openUnlocked(path); }
    bool syncFile(std::FILE* file) override {
        calls.push_back("sync");
        if (failing == FailingCall::Sync) {
            std::fflush(file);
            return false;
        }
        if (wrapsStreams()) {
            return std::fflush(file) == 0 && std::ferror(file) == 0;  // a cookie stream
        }
        return real_.syncFile(file);
    }

  private:
    struct Stream {
        std::FILE* real;
        long fullAt;
        bool failWrites;
        bool failClose;
    };

    bool wrapsStreams() const {
        return failing == FailingCall::Write || failing == FailingCall::Close || fullAtByte >= 0;
    }

    // A stream over the real one whose writes or close fail.
    std::FILE* wrap(std::FILE* file, const char* mode) {
        if (file == nullptr || !wrapsStreams()) {
            return file;
        }
        auto* stream = new Stream{file, fullAtByte, failing == FailingCall::Write,
                                  failing == FailingCall::Close};
        cookie_io_functions_t functions{};
        functions.write = &Write;
        functions.read = &Read;
        functions.seek = &Seek;
        functions.close = &Close;
        std::FILE* faulty = fopencookie(stream, mode, functions);
        if (faulty == nullptr) {
            std::fclose(file);
            delete stream;
        }
        return faulty;
    }
    static ssize_t Write(void* cookie, const char* data, size_t size) {
        auto* stream = static_cast<Stream*>(cookie);
        if (stream->failWrites) {
            errno = ENOSPC;
            return -1;
        }
        if (stream->fullAt >= 0) {
            const long at = std::ftell(stream->real);
            const auto room = static_cast<size_t>(std::max(0L, stream->fullAt - at));
            if (room < size) {
                // What fits reaches the disk; the write fails as a full disk fails it.
                std::fwrite(data, 1, room, stream->real);
                std::fflush(stream->real);
                errno = ENOSPC;
                return -1;
            }
        }
        const size_t written = std::fwrite(data, 1, size, stream->real);
        return std::fflush(stream->real) == 0 ? static_cast<ssize_t>(written) : -1;
    }
    static ssize_t Read(void* cookie, char* data, size_t size) {
        return static_cast<ssize_t>(std::fread(data, 1, size, static_cast<Stream*>(cookie)->real));
    }
    static int Seek(void* cookie, off64_t* offset, int whence) {
        std::FILE* real = static_cast<Stream*>(cookie)->real;
        if (::fseeko(real, *offset, whence) != 0) {
            return -1;
        }
        *offset = ::ftello(real);
        return 0;
    }
    static int Close(void* cookie) {
        auto* stream = static_cast<Stream*>(cookie);
        const bool closed = std::fclose(stream->real) == 0;
        const bool fail = stream->failClose;
        delete stream;
        if (fail) {
            errno = EIO;
            return -1;
        }
        return closed ? 0 : -1;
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
