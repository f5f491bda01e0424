#!/usr/bin/env bash
# One entry point for people and CI:
#   ./dev.sh run    install what is missing, build, run the client against a stand-in service on a test bed
#   ./dev.sh test   install what is missing, check the sources' format, build with sanitizers, run every test
#   ./dev.sh package   install what is missing, build, make the Debian package build/package/ozmira_<version>_<arch>.deb
#   ./dev.sh screenshots   list the pictures the window tests took in the last test build
#
# All three need root: they install Debian packages, and the test bed and the tests make
# network namespaces, tun devices and set-uid files. Started by anyone else, the
# script runs itself again through sudo.
set -euo pipefail
SELF=$(readlink -f "$0")
cd "$(dirname "$SELF")"

PACKAGES=(
    g++ cmake ninja-build pkg-config
    qtbase5-dev libqt5dbus5 qttools5-dev qttools5-dev-tools libqt5svg5-dev
    xvfb xauth xdotool libxcb1-dev fonts-lato imagemagick trayer
    xdg-utils desktop-file-utils file
    dpkg-dev lintian
    qtmultimedia5-dev
    qtwebengine5-dev libgl1-mesa-dri
    openvpn openssl iproute2 iputils-ping traceroute procps util-linux dbus-daemon python3
    dnsmasq-base bind9-dnsutils
    clang-format
)

become_root() {   # become_root ARGS...: the script's own arguments
    [ "$(id -u)" = 0 ] && return 0
    if command -v sudo >/dev/null 2>&1; then
        exec sudo -- "$SELF" "$@"
    fi
    echo "dev.sh: needs root (packages, network namespaces, set-uid files) and sudo is not installed:" \
        "run it from a root shell, or install sudo." >&2
    exit 1
}

install_missing() {
    local missing=() p
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {   # build <dir> [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

run() {
    install_missing
    build build -DBUILD_TESTING=ON
    # The real client on a test bed; without a display it runs on an X server of
    # its own and leaves its screenshots in demo-shots/.
    tests/e2e/demo.sh build demo-shots
}

# What stands at the top of the places no test may write to: the machine's root
# folder, root's home and the home of the user who asked for the run.
outside_sandbox() {
    local home=""
    [ -n "${SUDO_USER:-}" ] && home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
    find / /root ${home:+"$home"} -mindepth 1 -maxdepth 1 2>/dev/null | sort -u
}

# The sources keep the layout .clang-format describes; a change that drifts fails here.
check_format() {
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror || {
        echo "dev.sh: the files above drift from .clang-format; clang-format -i puts them back." >&2
        return 1
    }
}

test() {
    install_missing
    check_format
    build build-asan -DOZM_SANITIZE=ON -DOZM_WERROR=ON
    local before status=0 left
    before=$(outside_sandbox)
    (cd build-asan && ctest --output-on-failure -j"$(nproc)") || status=$?
    left=$(comm -13 <(echo "$before") <(outside_sandbox))
    if [ -n "$left" ]; then
        echo "dev.sh: the tests left these outside their sandbox:" >&2
        echo "$left" >&2
        status=1
    fi
    return "$status"
}

package() {
    install_missing
    build build -DBUILD_TESTING=OFF
    (cd build && cpack)
}

screenshots() {
    local dir=build-asan/screenshots
    [ -d "$dir" ] || { echo "No screenshots yet: run ./dev.sh test first." >&2; exit 1; }
    ls -1 "$PWD/$dir"/*.png
}

case "${1:-}" in
    run) become_root "$@"; run ;;
    test) become_root "$@"; test ;;
    package) become_root "$@"; package ;;
    screenshots) screenshots ;;
    *) echo "usage: $0 run|test|package|screenshots" >&2; exit 2 ;;
esac
