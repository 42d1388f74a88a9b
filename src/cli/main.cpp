/*
 * Entry point of the command-line tool. The first argument picks a command from the registry, the
 * remaining ones go to that command's run function, and its result becomes the exit status. A
 * missing or unknown command prints the usage to stderr and exits with 2; --version and the help
 * forms exit with 0.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"

namespace {

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: platterscoop-cli COMMAND [OPTIONS]\n\ncommands:\n");
    for (const auto& [name, command] : ps::cli::commandRegistry()) {
        std::fprintf(out, "  %s\n", command.usage.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    auto& registry = ps::cli::commandRegistry();
    if (name == "--version") {
        std::printf("platterscoop-cli %s\n", PS_VERSION);
        return 0;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        if (argc > 2) {
            const auto found = registry.find(argv[2]);
            if (found == registry.end()) {
                std::fprintf(stderr, "platterscoop-cli: unknown command \"%s\"\n", argv[2]);
                printUsage(stderr);
                return 2;
            }
            std::printf("usage: platterscoop-cli %s\n", found->second.usage.c_str());
            return 0;
        }
        printUsage(stdout);
        return 0;
    }
    auto it = registry.find(name);
    if (it == registry.end()) {
        std::fprintf(stderr, "platterscoop-cli: unknown command \"%s\"\n", name.c_str());
        printUsage(stderr);
        return 2;
    }
    // Only the arguments after the command name are passed; the program name and the command
    // itself are left out.
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second.run(args);
}
