// Runs a command as an ordinary user, without supplementary groups or capabilities, so
// that the kernel's SCSI command filter applies to it as to a desktop user:
//   ps-run-as UID COMMAND [ARGUMENT]...
// Test tool of the kernel-drive harness (the guest has no user database).

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: ps-run-as UID COMMAND [ARGUMENT]...\n", stderr);
        return 2;
    }
    const auto id = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
        std::perror("ps-run-as");
        return 1;
    }
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
