# The Debian packages that the project needs, and the means to install those that are missing.

RUN_PACKAGES=(g++ cmake ninja-build ccache libcli11-dev libsndfile1-dev)
NATIVE_PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev libgmock-dev libbenchmark-dev libspandsp-dev libtiff-dev)
TEST_PACKAGES=(
    "${NATIVE_PACKAGES[@]}"
    clang-format efax lrzsz ppp mgetty mgetty-voice mgetty-pvftools hylafax-server hylafax-client libtiff-tools iproute2
    g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 wine wine64 wine32:i386 xvfb xauth
)

install_packages() {
    local missing=() as_root=() package
    for package in "$@"; do
        dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    ((EUID == 0)) || as_root=(sudo)
    echo "Installing ${missing[*]}" >&2
    # The 32-bit Windows programs run in a 32-bit Wine.
    if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${as_root[@]}" dpkg --add-architecture i386
    fi
    "${as_root[@]}" apt-get update -qq >&2
    # Some of these packages bring daemons (HylaFAX's, a mail server) that the tests start in namespaces of their own:
    # the machine is not to run them, so their packages may not start them while they install.
    local refuse=/usr/sbin/policy-rc.d made=
    if [[ ! -e $refuse ]]; then
        printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$refuse" >/dev/null
        "${as_root[@]}" chmod 755 "$refuse"
        made=1
    fi
    local status=0
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq --no-install-recommends "${missing[@]}" \
        </dev/null >&2 || status=$?
    [[ -z $made ]] || "${as_root[@]}" rm -f "$refuse"
    return $status
}
