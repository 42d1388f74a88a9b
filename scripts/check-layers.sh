#!/usr/bin/env bash
# Two checks of the layering:
# - the subsystems, the settings and the virtual devices are standard C++: no Qt and no
#   Linux calls (only src/platform/linux, src/root, src/gui and src/cli may reach for them);
# - every #include "folder/..." of src/ follows the layer table in docs/architecture.md.
set -euo pipefail
cd "$(dirname "$0")/.."

pattern='#\s*include\s*[<"](Q[A-Za-z]*|qt[a-z]*/|sys/|linux/|scsi/|alsa/|unistd\.h|fcntl\.h|dirent\.h|poll\.h|dlfcn\.h|spawn\.h|pthread\.h|netdb\.h|arpa/|netinet/)'
dirs=()
for d in settings app tracks grab image verify cdaccess mscdex audio encode tags cddb net linein playback i18n virtual text; do
    [ -d "src/$d" ] && dirs+=("src/$d")
done
platform_files=$(find src/platform -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp')
if hits=$(grep -nE "$pattern" -r "${dirs[@]}" $platform_files); then
    echo "Layering: these files in the core include Qt or Linux headers:"
    echo "$hits"
    exit 1
fi

# The table's rows: | `folder` | `allowed` `allowed` ... |
table=$(awk -F'|' '/^\| `[a-z0-9\/]+` \|/ {
    folder = $2; allowed = $3
    gsub(/[` ]/, "", folder); gsub(/`/, "", allowed)
    print folder " " allowed
}' docs/architecture.md)
if [ -z "$table" ]; then
    echo "Layering: docs/architecture.md has no layer table"
    exit 1
fi

mapfile -t sources < <(find src -name '*.cpp' -o -name '*.h' | sort)
awk -v table="$table" '
    BEGIN {
        rows = split(table, lines, "\n")
        for (i = 1; i <= rows; ++i) {
            n = split(lines[i], words, " ")
            known[words[1]] = 1
            allowed[words[1], words[1]] = 1
            for (j = 2; j <= n; ++j) allowed[words[1], words[j]] = 1
        }
    }
    # The folder of a path below src/: its first part, or platform/linux.
    function folderOf(path,    parts) {
        split(path, parts, "/")
        if (parts[1] == "platform" && parts[2] == "linux" && parts[3] != "") return "platform/linux"
        return parts[1]
    }
    FNR == 1 {
        file = FILENAME
        sub(/^src\//, "", file)
        from = folderOf(file)
        if (!(from in known)) {
            printf "%s: the folder \"%s\" has no row in the layer table of docs/architecture.md\n", FILENAME, from
            failed = 1
        }
    }
    /^[ \t]*#[ \t]*include[ \t]*"[^"]*\/[^"]*"/ {
        target = $0
        sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
        to = folderOf(target)
        if ((from in known) && !((from, to) in allowed)) {
            printf "%s:%d: %s may not include \"%s\" (see the layer table in docs/architecture.md)\n", FILENAME, FNR, from, target
            failed = 1
        }
    }
    END { exit failed }
' "${sources[@]}" || { echo "Layering: includes against the layer order"; exit 1; }
