#!/usr/bin/env bash
# A long background job of the update-server runs with the status window the
# caller waits in; "Отмена" there cancels the job on the server, and the
# caller goes on at once instead of waiting out the job.
source "$(dirname "$0")/lib.sh"

mkdir -p "$scratch/release"
printf 'content' >"$scratch/release/a.ocx"
# Every task a background job that starts only after a minute.
start_server --release "$scratch/release" --job-after-ms 0 --job-delay-ms 60000
"$wine_run" "$build/tools/run_server_task.exe" "$server_url" \
    '<CLIENTUPDATE action="get_resource_description"/>' >"$scratch/task.out" 2>&1 &
updater_pid=$!

wait_window ClientUpdaterStatusForm "Статус"
form=$window
shot status-window
controls "$form" status
tab=$'\t'
for line in \
    "${tab}Выполнение\\.\\.\\.\$" \
    "^102${tab}Static${tab}enabled${tab}CLIENTUPDATE\\.get_resource_description\$" \
    "${tab}msctls_progress32${tab}enabled${tab}\$" \
    "^101${tab}Button${tab}enabled,hidden${tab}Скрыть\$" \
    "^2${tab}Button${tab}enabled[^${tab}]*${tab}Отмена\$"; do
    expect_line "$scratch/status.txt" "$line" "the status window of the job"
done

drive click "$form" 2
drive gone "$form" 10000 || fail "\"Отмена\" did not close the status window"
# Well within the minute the job would wait. (The program is not waited for:
# its logout is a delayed background job of this server as well.)
for _ in $(seq 300); do
    grep -q '^ended' "$scratch/task.out" 2>/dev/null && break
    sleep 0.1
done
read -r word ms rest <"$scratch/task.out" || true
if [ "${word:-}" != ended ] || [ "${ms:-99999}" -ge 30000 ]; then
    fail "the cancelled job did not end at once: $(cat "$scratch/task.out")"
fi
verdict
