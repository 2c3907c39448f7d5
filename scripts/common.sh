# Shared by the scripts in this folder. Source it; it changes to the project's root.

set -euo pipefail
script=$(realpath -- "$0")
script_name=scripts/${0##*/}
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# answer_help ARGUMENT...: with -h or --help among them, prints the script's opening comment and exits with 0.
answer_help() {
    local argument
    for argument; do
        if [[ $argument == -h || $argument == --help ]]; then
            sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$script"
            exit 0
        fi
    done
}

# refuse MESSAGE: says on one line what is wrong with the arguments, and exits with 2.
refuse() {
    echo "$script_name: $1; try '$script_name --help'" >&2
    exit 2
}

# expect_number NAME VALUE: refuses VALUE unless it is a whole number.
expect_number() {
    [[ $2 =~ ^[0-9]+$ ]] || refuse "$1 has to be a whole number, not '$2'"
}

# expect_no_options ARGUMENT...: refuses the first argument that looks like an option.
expect_no_options() {
    local argument
    for argument; do
        [[ $argument != -* ]] || refuse "unknown option '$argument'"
    done
}

# expect_at_most COUNT ARGUMENT...: refuses more than COUNT arguments.
expect_at_most() {
    local count=$1
    shift
    (($# <= count)) || refuse "unexpected argument '${*:count+1:1}'"
}

# expect_only FLAG ARGUMENT...: refuses anything but FLAG once, or nothing.
expect_only() {
    local flag=$1
    shift
    expect_at_most 1 "$@"
    if (($#)) && [[ $1 != "$flag" ]]; then
        expect_no_options "$1"
        refuse "unexpected argument '$1'"
    fi
}

# expect_preset NAME: refuses a name that is no preset of CMakePresets.json.
expect_preset() {
    [[ $1 != -* ]] || refuse "unknown option '$1'"
    [[ $1 =~ ^(release|debug|asan|tsan)$ ]] || refuse "unknown preset '$1'"
}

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
