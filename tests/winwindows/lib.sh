# Shared steps of the tests that drive updater.exe's native windows under
# Wine, sourced by each test. scripts/test-windows provides the Wine prefix,
# the virtual display and the native update-server (CU_TEST_UPDATE_SERVER_EXE);
# the test's arguments are the Windows build folder and the source folder.
# Every test keeps its temporary folder, with a screenshot of each window it
# met, and prints where it is.
set -euo pipefail

build=$(realpath "$1")
source_dir=$(realpath "$2")
wine_run=$source_dir/scripts/wine-run
driver=$build/tools/drive_window.exe

for need in WINEPREFIX DISPLAY CU_TEST_UPDATE_SERVER_EXE; do
    if [ -z "${!need:-}" ]; then
        echo "SKIPPED: $need is not set: run the Windows tests through scripts/test-windows"
        exit 77
    fi
done
if ! command -v import >/dev/null; then
    echo "SKIPPED: no screenshots without ImageMagick's import (scripts/install-deps installs it)"
    exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/cu-$(basename "$0" .sh)-XXXXXX")
echo "test folder (screenshots, logs): $scratch"
server_pids=()
updater_pid=
failures=0
shots=0

finish() {
    set +e
    if [ -n "$updater_pid" ] && kill -0 "$updater_pid" 2>/dev/null; then
        kill "$updater_pid"
        wait "$updater_pid" 2>/dev/null
    fi
    for pid in "${server_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap finish EXIT

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# expect_line FILE REGEX WHAT: FILE has a line matching REGEX.
expect_line() {
    if ! grep -Eq -- "$2" "$1"; then
        fail "$3 (no line matching '$2' in $1):"
        cat "$1" >&2
    fi
}

# expect_no_line FILE REGEX WHAT
expect_no_line() {
    if grep -Eq -- "$2" "$1"; then
        fail "$3 ('$2' in $1)"
    fi
}

drive() {
    "$wine_run" "$driver" "$@"
}

# shot NAME: the whole virtual screen, numbered in the order taken.
shot() {
    # The last change repainted first.
    sleep 0.5
    shots=$((shots + 1))
    import -window root "$scratch/$(printf '%02d' "$shots")-$1.png"
}

# wait_window CLASS CAPTION: sets `window` to its handle, or fails the test.
wait_window() {
    window=$(drive wait "$1" "$2" 60000 | tr -d '\r') || true
    if [ -z "$window" ]; then
        shot "missing-window"
        fail "no window '$2' of class $1 within 60 s"
        updater_log >&2
        exit 1
    fi
}

# controls HANDLE NAME: the window's controls, into $scratch/NAME.txt.
controls() {
    drive controls "$1" | tr -d '\r' >"$scratch/$2.txt"
}

# start_server ARGS...: a native update-server on loopback; sets server_url.
start_server() {
    local n=${#server_pids[@]}
    mkdir -p "$scratch/server-home"
    HOME="$scratch/server-home" XDG_RUNTIME_DIR= "$CU_TEST_UPDATE_SERVER_EXE" \
        --listen 127.0.0.1:0 --quiet "$@" >"$scratch/server$n.out" 2>"$scratch/server$n.err" &
    server_pids+=($!)
    for _ in $(seq 300); do
        grep -q '^URL=' "$scratch/server$n.out" 2>/dev/null && break
        sleep 0.1
    done
    server_url=$(sed -n 's/^URL=//p' "$scratch/server$n.out" | head -n1)
    [ -n "$server_url" ] || {
        cat "$scratch/server$n.err" >&2
        exit 1
    }
}

# program_folder URL: $scratch/prog with updater.exe, the stand-in client and
# a client ini file naming the server.
program_folder() {
    prog=$scratch/prog
    mkdir -p "$prog"
    cp "$build/updater.exe" "$prog/updater.exe"
    cp "$build/tools/client_stand_in.exe" "$prog/MainController.exe"
    printf '[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%s\r\n' "$1" >"$prog/Yul2Clnt.ini"
}

# start_updater SWITCHES...: updater.exe of the program folder, in the
# background; its exit code is read by end_of_updater.
start_updater() {
    (cd "$prog" && exec "$wine_run" "$prog/updater.exe" "$@") >"$scratch/updater.out" 2>&1 &
    updater_pid=$!
}

# end_of_updater EXPECTED-CODE
end_of_updater() {
    local code=0
    for _ in $(seq 600); do
        kill -0 "$updater_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$updater_pid" 2>/dev/null; then
        shot "still-running"
        fail "the program under test did not end within 60 s"
        return
    fi
    wait "$updater_pid" || code=$?
    updater_pid=
    [ "$code" = "$1" ] || fail "the program under test ended with $code, not $1"
}

updater_log() {
    cat "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/ClientUpdater/ClientLog/YulBoot.log 2>/dev/null
}

# The registry key of the run's parameters, as Wine's own tool shows it.
registry() {
    # Wine's reg writes to a pipe in the OEM code page of the Russian locale.
    "$wine_run" reg query "HKCU\\Software\\Orvant\\ClientUpdater" /s 2>/dev/null | tr -d '\r' |
        iconv -f cp866 -t utf-8 | sed -n "/_$regname\\\\Updater\$/,/^\$/p"
}

verdict() {
    echo "$shots screenshot(s) in $scratch"
    if [ "$failures" -ne 0 ]; then
        echo "--- the updater's log" >&2
        updater_log | tail -n 40 >&2
        exit 1
    fi
    echo "passed"
}
