/*
 * Provides the program's file operations on POSIX calls: moves that never overwrite, atomic
 * replacement, creation that fails when the name exists and gives exact permissions, and opening
 * guarded by a lock. Before a file gets a new name its data is fsynced, and after the rename the
 * directory holding the new name is fsynced too (and, on a move between directories, the old one),
 * so the new name is committed only after the data it points at. createUniqueFile takes an flock
 * on its new file before returning it, and openUnlocked asks for the same lock without waiting, so
 * it refuses a file that another descriptor still holds. Files come back as stdio streams over the
 * descriptor; when a step fails after creation, the descriptor is closed and the new name removed.
 */
#include "platform/linux/file_system_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace ps {

namespace {

// "a/b" gives "a", "/b" gives "/" because the slash is at 0, and "b" with no slash gives ".".
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path is opened only so that it can be fsynced; the close happens even when fsync failed, and
// a failure of the open, the fsync or the close makes the result false.
bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// The data of a file before it gets a new name; the name once it has it.
bool SyncFileData(const std::string& path) {
    return SyncPath(path, O_RDONLY);
}
bool SyncDirectoryOf(const std::string& path) {
    return SyncPath(DirectoryOf(path), O_RDONLY | O_DIRECTORY);
}

// link fails with EEXIST when the target name exists, so an existing file is never replaced here;
// between the two calls the file briefly has both names.
MoveResult linkThenUnlink(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
    }
    if (::unlink(from.c_str()) != 0) {
        // Leave exactly one name behind, as a rename would.
        ::unlink(to.c_str());
        return MoveResult::Failed;
    }
    return MoveResult::Moved;
}

}  // namespace

// Only EEXIST gives TargetExists. EINVAL, ENOSYS and ENOTSUP mean the kernel or file system does
// not support RENAME_NOREPLACE, so the link path is tried. Once the move is done, a failed
// directory sync does not change the result.
MoveResult LinuxFileSystem::moveWithoutReplace(const std::string& from, const std::string& to) {
    if (!SyncFileData(from)) {
        return MoveResult::Failed;
    }
    MoveResult result = MoveResult::Failed;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        result = MoveResult::Moved;
    } else {
        switch (errno) {
            case EEXIST:
                return MoveResult::TargetExists;
            case EINVAL:
            case ENOSYS:
            case ENOTSUP:
                result = linkThenUnlink(from, to);
                break;
            default:
                return MoveResult::Failed;
        }
    }
    if (result == MoveResult::Moved) {
        // The move happened; a directory that cannot be committed cannot undo it.
        SyncDirectoryOf(to);
        if (DirectoryOf(from) != DirectoryOf(to)) {
            SyncDirectoryOf(from);
        }
    }
    return result;
}

// rename replaces an existing target in one step; unlike moveWithoutReplace, a failed directory
// sync here makes the result false, and the source's directory is never synced.
bool LinuxFileSystem::replaceFile(const std::string& from, const std::string& to) {
    if (!SyncFileData(from) || ::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    return SyncDirectoryOf(to);
}

// With O_CREAT and O_EXCL the open fails if anything, a symlink included, already has the name;
// the mask 07777 keeps only the permission, setuid, setgid and sticky bits.
std::FILE* LinuxFileSystem::createFile(const std::string& path, unsigned permissions) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(permissions & 07777));
    if (fd < 0) {
        return nullptr;
    }
    // The creation mask may have taken bits away; the file gets exactly these.
    if (::fchmod(fd, static_cast<mode_t>(permissions & 07777)) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(path.c_str());
    }
    return file;
}

// Tries up to 100 names made of the prefix, six random characters and the suffix; for example
// directory "out", prefix "rip-" and suffix ".tmp" give something like "out/rip-Xy3k9Q.tmp". Only
// EEXIST leads to another try, and any other open error returns nullptr at once.
std::FILE* LinuxFileSystem::createUniqueFile(const std::string& directory,
                                             const std::string& prefix, const std::string& suffix,
                                             unsigned permissions, std::string& path) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread seeds its own generator; random_device gives 32 bits, and the process id is
    // shifted into the upper half so that processes started together still differ.
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        (static_cast<std::uint64_t>(::getpid()) << 32)};
    // sizeof counts the terminating NUL, so the highest index is sizeof - 2, which is 61 here, and
    // the NUL is never picked.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    // An empty directory means the current one, and a slash is appended only when one is missing.
    std::string stem = directory.empty() ? std::string(".") : directory;
    if (stem.back() != '/') {
        stem += '/';
    }
    stem += prefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem;
        for (int i = 0; i < 6; ++i) {
            candidate += kLetters[pick(random)];
        }
        candidate += suffix;
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(permissions & 07777));
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return nullptr;
        }
        // A rescue that locked the empty file first lets go at once: it takes only files
        // that hold a header.
        if (::fchmod(fd, static_cast<mode_t>(permissions & 07777)) != 0 ||
            ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return nullptr;
        }
        std::FILE* file = ::fdopen(fd, "w+b");
        if (file == nullptr) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return nullptr;
        }
        path = candidate;
        return file;
    }
    return nullptr;
}

// O_NOFOLLOW refuses a symlink as the last part of the path. LOCK_NB makes the lock attempt fail
// at once, not wait, when another descriptor already holds the file, for example one from
// createUniqueFile. The lock stays with the descriptor inside the returned FILE.
std::FILE* LinuxFileSystem::openUnlocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "r+b");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

// fflush moves stdio's buffer into the descriptor, ferror catches an earlier write error that
// fflush may not report, and fsync then commits the data.
bool LinuxFileSystem::syncFile(std::FILE* file) {
    return std::fflush(file) == 0 && std::ferror(file) == 0 && ::fsync(::fileno(file)) == 0;
}

// A file that is already missing counts as removed, so removing the same path twice succeeds.
bool LinuxFileSystem::removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The mode 0777 is narrowed by the creation mask, and parents are not created. An existing path
// counts as success only if it is a directory.
bool LinuxFileSystem::ensureDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    struct stat info {};
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace ps
