# Shared by the scripts in this folder. Source it; it changes to the project's root.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# install_packages [PACKAGE]...: installs what is missing of scripts/packages.txt and the arguments.
install_packages() {
    local package missing=() as_root=()
    for package in $(grep -v '^#' scripts/packages.txt) "$@"; do
        dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing ${missing[*]}" >&2
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build PRESET [TARGET]...
build() {
    local preset=$1
    shift
    cmake --preset "$preset" --log-level=WARNING >/dev/null
    cmake --build --preset "$preset" ${1:+--target "$@"}
}

# isolated COMMAND...: runs it with a temporary home and only loopback, in a network of its own where the kernel allows it.
isolated() {
    local home status=0 private=()
    home=$(mktemp -d)
    if unshare --map-root-user --net true 2>/dev/null; then
        private=(unshare --map-root-user --net sh -c 'PATH=$PATH:/sbin ip link set lo up && exec "$@"' sh)
    fi
    KQ_NETWORK_INTERFACES=lo XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CONFIG_DIRS=$home/machine \
        XDG_RUNTIME_DIR=$home "${private[@]}" "$@" || status=$?
    rm -rf "$home"
    return "$status"
}
