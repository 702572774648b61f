#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of its own:
#
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
#
# The cross build's CMAKE_CROSSCOMPILING_EMULATOR (PREFIX: wine-prefix in the build directory).
# The program's exit status is passed on, its standard streams are left as they are.
#
# Wine's start-up is paid once: the first call creates the prefix (several seconds) and starts a
# wineserver, with Wine's own services, that stays up until 30 seconds after the last program
# ended, so the calls that follow, one test after another, start in a fraction of a second.
# `wine-run.sh PREFIX --stop` ends that wineserver and every program of the prefix at once.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGUMENTS...] | $0 PREFIX --stop" >&2
    exit 2
fi
case $1 in
/*) prefix=$1 ;;
*) prefix=$(pwd)/$1 ;;
esac
shift

# Debian's wine64 package puts the loader in /usr/lib/wine, not on PATH.
if command -v wine64 >/dev/null 2>&1; then
    wine=$(command -v wine64)
elif [ -x /usr/lib/wine/wine64 ]; then
    wine=/usr/lib/wine/wine64
elif command -v wine >/dev/null 2>&1; then
    wine=$(command -v wine)
else
    echo "$0: Wine not found (Debian: apt-get install wine64)" >&2
    exit 127
fi
# The wineserver that belongs to that loader.
wine_dir=$(dirname "$wine")
if [ -x "$wine_dir/wineserver64" ]; then
    wineserver=$wine_dir/wineserver64
elif [ -x "$wine_dir/wineserver" ]; then
    wineserver=$wine_dir/wineserver
elif command -v wineserver >/dev/null 2>&1; then
    wineserver=$(command -v wineserver)
else
    echo "$0: no wineserver beside $wine" >&2
    exit 127
fi

export WINEPREFIX="$prefix"
export WINESERVER="$wineserver"
export WINEDEBUG=-all
# No Mono or Gecko installer (there is no network to fetch them), no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Never a window, whatever the desktop: the programs are console programs, and a crash dialog
# would wait for a click.
unset DISPLAY WAYLAND_DISPLAY

if [ "$1" = "--stop" ]; then
    [ -d "$prefix" ] || exit 0
    "$wineserver" -k 2>/dev/null || true
    exit 0
fi

# Runs a command detached from every file the caller has open: the wineserver and Wine's services
# outlive this script, and must hold neither the lock below nor a pipe that the caller's caller
# (CTest, a build tool) reads to its end.
detached() {
    (
        for fd in /proc/self/fd/*; do
            fd=${fd##*/}
            if [ "$fd" -gt 2 ]; then
                eval "exec $fd>&-"
            fi
        done
        exec "$@"
    ) </dev/null >/dev/null 2>&1
}

mkdir -p "$prefix"
# One caller at a time prepares the prefix; the others wait for it.
(
    flock 9
    # Starts the lingering wineserver (-p30, the number attached: "-p 30" would mean forever).
    # When one is running already, it exits at once with status 2 and nothing changes.
    if detached "$wineserver" -p30; then
        # The first program of a server boots the prefix (creating it the first time) and starts
        # Wine's services: let a program that does nothing pay for that.
        if [ ! -e "$prefix/system.reg" ]; then
            echo "wine-run.sh: creating the Wine prefix $prefix" >&2
        fi
        if ! detached "$wine" cmd.exe /c exit 0; then
            echo "wine-run.sh: Wine could not start in the prefix $prefix" >&2
            exit 1
        fi
    fi
) 9>"$prefix/.lock"

exec "$wine" "$@"
