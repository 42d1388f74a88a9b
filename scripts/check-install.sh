#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and packs it as a Debian package, then
# checks both as a user would meet them: the validators of the desktop entry, the
# metainfo and the package, and the installed command line's demo grab from the prefix.
# Usage: scripts/check-install.sh [BUILD_DIR] (default build/ci).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
app=org.platterscoop.Platterscoop
for file in bin/platterscoop-cli share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
    share/icons/hicolor/scalable/apps/$app.svg share/icons/hicolor/48x48/apps/$app.png \
    share/man/man1/platterscoop-cli.1.gz share/man/man1/platterscoop.1.gz \
    lib/platterscoop/libplatterscoop-mscdex.so lib/platterscoop/libplatterscoop-lameenc.so; do
    if [ ! -e "$prefix/$file" ]; then
        echo "install: $file is missing from the installation" >&2
        exit 1
    fi
done
for file in share/platterscoop/languages/Deutsch.lng share/platterscoop/languages/Svenska.lng \
    share/platterscoop/help/index.html share/platterscoop/help/images/main-window.png; do
    [ -f "$prefix/$file" ] || { echo "install: $file is missing from the installation" >&2; exit 1; }
done
# Every page a help page links to is installed with it.
for page in "$prefix"/share/platterscoop/help/*.html; do
    for target in $(grep -o 'href="[^"#:]*"\|src="[^"#:]*"' "$page" | sed 's/^[a-z]*="//; s/"$//'); do
        [ -e "$prefix/share/platterscoop/help/$target" ] || {
            echo "install: $(basename "$page") links to $target, which is not installed" >&2
            exit 1
        }
    done
done
desktop-file-validate "$prefix/share/applications/$app.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app.metainfo.xml" >/dev/null
man --warnings -l "$prefix/share/man/man1/platterscoop-cli.1.gz" >/dev/null

# The installed command line, run from the prefix, away from the build folder.
"$prefix/bin/platterscoop-cli" --version | grep -q '^platterscoop-cli [0-9]'
(cd "$scratch" && env -u PLATTERSCOOP_HOME -u PLATTERSCOOP_VIRTUAL_DRIVE HOME="$scratch" \
    "$prefix/bin/platterscoop-cli" grab --demo --tracks 1 >/dev/null)
ls "$scratch/demo-output/The Virtual Players - Morning Tones.wav" >/dev/null
# The MSCDEX helper is found beside the installed program: the mode it offers is kept.
(cd "$scratch" && env -u PLATTERSCOOP_HOME -u PLATTERSCOOP_VIRTUAL_DRIVE HOME="$scratch" \
    "$prefix/bin/platterscoop-cli" settings --set AccessMode=MSCDEX | grep -qx 'AccessMode=MSCDEX')

# The Debian package: its dependencies as dpkg-shlibdeps finds them, lintian's verdict,
# and the packaged command line, unpacked, grabbing the demo disc.
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
package=$(ls "$build"/platterscoop_*.deb)
dpkg-deb --field "$package" Depends | grep -q libqt6core6
if ! lintian --fail-on error "$package" >"$scratch/lintian.txt" 2>&1; then
    cat "$scratch/lintian.txt" >&2
    echo "install: lintian reports errors" >&2
    exit 1
fi
dpkg-deb -x "$package" "$scratch/unpacked"
mkdir -p "$scratch/packaged-run"
(cd "$scratch/packaged-run" && env -u PLATTERSCOOP_HOME -u PLATTERSCOOP_VIRTUAL_DRIVE \
    HOME="$scratch" "$scratch/unpacked/usr/bin/platterscoop-cli" grab --demo --tracks 2 >/dev/null)
ls "$scratch/packaged-run/demo-output/The Virtual Players - Chord Walk.wav" >/dev/null
echo "install: the installation and $(basename "$package") pass their checks"
