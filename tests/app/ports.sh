# Sourced by the tests that run programs on the pseudo-terminals of `quarn-sim ports`.
#
# start_ports QUARN-SIM [OPTION...]: runs the simulator's ports in a new folder, $folder, until the test ends, and
# waits for its terminals $folder/101 and $folder/102.
start_ports() {
    folder=$(mktemp -d)
    "$1" ports --dir "$folder" "${@:2}" >"$folder/log" &
    simulator=$!
    trap 'kill $simulator $(jobs -p) 2>/dev/null || true; rm -rf "$folder"' EXIT
    for _ in {1..100}; do [[ -e $folder/102 ]] || sleep 0.1; done
    [[ -e $folder/102 ]] || fail "no terminals: $(cat "$folder/log")"
}

fail() {
    echo "$*" >&2
    exit 1
}

# expect DESCRIPTOR TEXT [SECONDS]: reads lines until one holds TEXT, and leaves that line in $seen.
expect() {
    while IFS= read -r -t "${3:-60}" -u "$1" seen; do
        [[ $seen == *"$2"* ]] && return
    done
    fail "never saw $2"
}

# skip_unless_root: these programs, or the private mounts that keep them to the test's own files, need root.
skip_unless_root() {
    ((EUID == 0)) || {
        echo "needs root" >&2
        exit 77
    }
}
