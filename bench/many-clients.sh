#!/usr/bin/env bash
# Many workstations behind one NAT address updating at once: N real updaters
# (default 200), all from 127.0.0.1, started together, each bringing an empty
# program folder (the updater and its client ini only) to a release of about
# 6 MB. Twice: direct against one update-server with its defaults, and
# through nginx with examples/nginx/update-server.conf in front of two
# instances sharing a session secret. Each updater has per-user state of its
# own (so each holds its own updater mutex, as on its own workstation).
# Prints, for each road, how many folders converged to the release, the exit
# codes, and how many failed runs exited 0 (goal: N of N converged, none).
#
# Usage: bench/many-clients.sh [work folder]   (default: a fresh folder in /var/tmp)
#   env: CLIENTS (default 200), BENCH_MB (release size, default 6),
#        BUILD_DIR, BENCH_NO_BUILD (see bench-build.sh), HTTPLIB (INDY or
#        WINHTTP, default INDY), ROADS (default "direct nginx")
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/cu-many-XXXXXX)}
clients=${CLIENTS:-200}
mb=${BENCH_MB:-6}
httplib=${HTTPLIB:-INDY}
roads=${ROADS:-direct nginx}

# shellcheck source=bench/bench-build.sh
. "$src/bench/bench-build.sh"
bench_build "$src" updater update-server

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    return 0
}
trap cleanup EXIT

release="$work/release"
rm -rf "$release"
mkdir -p "$release/data"
printf '#!/bin/sh\necho "$*" >> "$(dirname "$0")/started.txt"\n' > "$release/MainController.exe"
chmod 755 "$release/MainController.exe"
# Six files of random bytes (they do not compress) and one of program code.
for i in 1 2 3 4 5; do
    head -c $((mb * 1000 * 1000 / 6)) /dev/urandom > "$release/module$i.bpl"
done
head -c $((mb * 1000 * 1000 / 6)) "$(command -v bash)" > "$release/data/code.dll"
cat > "$work/resources.xml" <<'XML'
<RESOURCELIST><RESOURCE><RESOURCE NAME="CLIENT" REQUIRED="1"><ITEM>
<ITEM PATH="MAINCONTROLLER.EXE"/><ITEM PATH="*.BPL"/><ITEM PATH="DATA\*.*"/>
</ITEM></RESOURCE></RESOURCE></RESOURCELIST>
XML
head -c 32 /dev/urandom > "$work/secret"
chmod 600 "$work/secret"
echo "release: $(du -sh "$release" | cut -f1) in $(find "$release" -type f | wc -l) files; $clients updaters"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_server() { # NAME [switches] -> sets url
    local name=$1
    shift
    "$build/update-server" --release "$release" --resources "$work/resources.xml" "$@" \
        >"$work/$name.out" 2>"$work/$name.log" &
    pids+=($!)
    for _ in $(seq 100); do grep -q '^URL=' "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
    url=$(sed -n 's/^URL=//p' "$work/$name.out")
    [ -n "$url" ] || { echo "update-server $name did not start" >&2; exit 1; }
}

start_nginx() { # INSTANCE-URL INSTANCE-URL -> sets url
    local dir=$work/nginx port a b
    port=$(free_port)
    a=${1#http://}
    b=${2#http://}
    rm -rf "$dir"
    mkdir -p "$dir"
    sed -e "s|    listen 8080;|    listen 127.0.0.1:$port;|" \
        -e "s|server 127.0.0.1:8101 |server ${a%/} |" -e "s|server 127.0.0.1:8102 |server ${b%/} |" \
        "$src/examples/nginx/update-server.conf" > "$dir/site.conf"
    cat > "$dir/nginx.conf" <<CONF
daemon off;
worker_processes 2;
worker_rlimit_nofile 16384;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 8192; }
http {
    log_format upstream '\$upstream_addr \$status \$upstream_status';
    access_log $dir/access.log upstream;
    client_body_temp_path $dir/body;
    proxy_temp_path $dir/proxy;
    fastcgi_temp_path $dir/fastcgi;
    uwsgi_temp_path $dir/uwsgi;
    scgi_temp_path $dir/scgi;
    include $dir/site.conf;
}
CONF
    nginx -e "$dir/error.log" -c "$dir/nginx.conf" -p "$dir" &
    pids+=($!)
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/" && break
        sleep 0.05
    done
    url="http://127.0.0.1:$port/"
}

run_all() { # KEY ROAD -> prints the figures; the runs stay in $work/runs-KEY
    local key=$1 road=$2 i dir
    runs=$work/runs-$key
    rm -rf "$runs"
    for i in $(seq "$clients"); do
        dir=$runs/$i
        mkdir -p "$dir/prog" "$dir/home/run"
        chmod 700 "$dir/home/run"
        ln "$build/updater" "$dir/prog/updater" 2>/dev/null || cp "$build/updater" "$dir/prog/updater"
        printf '[SERVER]\r\nServerMode=HTTP\r\n[HTTP]\r\nURL=%s\r\nHttpLib=%s\r\n' "$url" "$httplib" \
            > "$dir/prog/Yul2Clnt.ini"
    done
    local t0 t1
    t0=$(date +%s.%N)
    for i in $(seq "$clients"); do
        dir=$runs/$i
        (
            export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
                XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/home/run" \
                CLIENTUPDATER_REGISTRY_DIR="$dir/home/registry"
            cd "$dir/prog"
            set +e
            ./updater --text /UPDATEMODE /UPDATEKIND:0 >"$dir/out.txt" 2>&1
            echo $? > "$dir/exit"
        ) &
    done
    wait_runs
    t1=$(date +%s.%N)
    local converged=0 zero_failed=0 codes=""
    for i in $(seq "$clients"); do
        dir=$runs/$i
        local ok=1 f
        while read -r f; do
            cmp -s "$release/$f" "$dir/prog/$f" || { ok=0; break; }
        done < "$work/files"
        local code
        code=$(cat "$dir/exit" 2>/dev/null || echo none)
        codes="$codes $code"
        if [ $ok = 1 ]; then
            converged=$((converged + 1))
        elif [ "$code" = 0 ]; then
            zero_failed=$((zero_failed + 1))
        fi
    done
    echo "$road: $converged of $clients converged in $(echo "$t1 - $t0" | bc -l | cut -c1-6) s;" \
        "failed runs that exited 0: $zero_failed; exit codes:" \
        "$(echo "$codes" | tr ' ' '\n' | sed '/^$/d' | sort | uniq -c | awk '{printf "%s x%s ", $2, $1}')"
    grep -h "HTTP transport: .* \(refused\|closed\|answered\|giving up\)" \
        "$runs"/*/home/.local/share/ClientUpdater/ClientLog/YulBoot.log 2>/dev/null |
        sed 's/^.*HTTP transport: [^ ]* //; s/;.*//; s/ after [0-9]* resends//' | sort | uniq -c |
        sed "s/^/    $road updaters' log: /" || true
}

# The updaters only: the servers and nginx started above keep running.
wait_runs() {
    local i
    for i in $(seq "$clients"); do
        while [ ! -f "$runs/$i/exit" ]; do sleep 0.2; done
    done
}

(cd "$release" && find . -type f | sed 's#^\./##') > "$work/files"
echo "load before: $(uptime)"
for road in $roads; do
    case $road in
    direct)
        start_server direct
        run_all direct "direct (update-server, defaults)"
        ;;
    nginx)
        start_server one --listen 127.0.0.1:0 --session-secret "$work/secret" --per-address 0 --quiet
        first=$url
        start_server two --listen 127.0.0.1:0 --session-secret "$work/secret" --per-address 0 --quiet
        start_nginx "$first" "$url"
        run_all nginx "nginx (example configuration, two instances)"
        echo "    nginx answers (upstream, status, upstream status):"
        awk '{print $2}' "$work/nginx/access.log" | sort | uniq -c | sed 's/^/      status /'
        ;;
    esac
done
echo "load after: $(uptime)"
