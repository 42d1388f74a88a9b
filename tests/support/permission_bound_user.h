#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

namespace ps::test {

// Makes `path` unreadable for the user that checkAsPermissionBoundUser runs as. Under root
// the file stays root's own with mode 0600, so the nobody user cannot read it while a copy
// it makes keeps a mode it can use.
inline void makeUnreadableForCheck(const std::string& path) {
    namespace fs = std::filesystem;
    fs::permissions(
        path, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
}

// Runs `check` as a user that file permissions bind, and returns what it reports ("" when
// every condition held). Root opens files whatever their permission bits, and CI runs as
// root, so there the check runs in a child that has become the nobody user; its report
// comes back through a pipe. Files the child must reach need permissions for others.
inline std::string checkAsPermissionBoundUser(const std::function<std::string()>& check) {
    if (::geteuid() != 0) {
        return check();
    }
    int report[2];
    if (::pipe(report) != 0) {
        return "no pipe for the child's report";
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return "could not start the unprivileged child";
    }
    if (child == 0) {
        ::close(report[0]);
        constexpr uid_t kNobody = 65534;
        std::string failures = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0
                                   ? check()
                                   : std::string("could not become the nobody user");
        std::size_t written = 0;
        while (written < failures.size()) {
            const ssize_t n =
                ::write(report[1], failures.data() + written, failures.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    std::string failures;
    char piece[256];
    ssize_t got = 0;
    while ((got = ::read(report[0], piece, sizeof piece)) != 0) {
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        failures.append(piece, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failures += "the unprivileged child did not end normally";
    }
    return failures;
}

}  // namespace ps::test
