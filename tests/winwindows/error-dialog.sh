#!/usr/bin/env bash
# An unattended run meets update tasks the server fails with errors that may
# be let pass: the error dialog asks, its rows and pages are read, ">>"
# opens the details and "<<" closes them again, and "Да" repeats each task
# with the ignore marker until the update is through and the client started
# again.
source "$(dirname "$0")/lib.sh"

mkdir -p "$scratch/release" "$scratch/record"
printf 'новый элемент' >"$scratch/release/new.ocx"
# The release keeps the client, which the update would otherwise remove.
cp "$build/tools/client_stand_in.exe" "$scratch/release/MainController.exe"
start_server --release "$scratch/release" --ignorable-error "Первая строка" \
    --ignorable-error "Вторая строка"
program_folder "$server_url"
export CU_CLIENT_RECORD="Z:$scratch/record"

start_updater /UPDATEMODE /ROOTPROCESS:0 /UPDATEKIND:0 /REGNAME:errors$$
wait_window ClientUpdaterErrorDialog "Обновление клиентской части"
dialog=$window
shot error-dialog
controls "$dialog" collapsed
tab=$'\t'
for line in \
    "^201${tab}Static${tab}enabled${tab}Ошибки при выполнении операции\\. Игнорировать\\?\$" \
    "^  entry${tab}1${tab}Первая строка\$" \
    "^  entry${tab}1${tab}Вторая строка\$" \
    "^6${tab}Button${tab}enabled[^${tab}]*${tab}Да\$" \
    "^14${tab}Button${tab}enabled[^${tab}]*${tab}Да для всех\$" \
    "^2${tab}Button${tab}enabled[^${tab}]*${tab}Нет\$" \
    "^206${tab}Button${tab}enabled[^${tab}]*${tab}<<\$" \
    "^202${tab}SysTabControl32${tab}enabled,hidden" \
    "^204${tab}Edit${tab}enabled,hidden"; do
    expect_line "$scratch/collapsed.txt" "$line" "the collapsed error dialog"
done

# The details: the page of extra information, the server's answer only in
# developer mode.
drive click "$dialog" 206
controls "$dialog" expanded
shot error-dialog-details
expect_line "$scratch/expanded.txt" "^206${tab}Button.*${tab}>>\$" "the details button turned"
expect_line "$scratch/expanded.txt" "^202${tab}SysTabControl32${tab}enabled${tab}" "the pages shown"
expect_line "$scratch/expanded.txt" "^204${tab}Edit${tab}enabled[^${tab}]*${tab}Задача будет выполнена" \
    "the extra information page"
expect_line "$scratch/expanded.txt" "^205${tab}Edit${tab}enabled,hidden" "no answer page"
drive click "$dialog" 206
controls "$dialog" collapsed-again
expect_line "$scratch/collapsed-again.txt" "^202${tab}SysTabControl32${tab}enabled,hidden" \
    "the details closed again"

# "Да" for this task and for every one after it.
answered=0
while [ -n "$dialog" ] && [ "$answered" -lt 30 ]; do
    drive click "$dialog" 6
    answered=$((answered + 1))
    drive gone "$dialog" 10000 || fail "\"Да\" did not close the dialog"
    dialog=$(drive wait ClientUpdaterErrorDialog "Обновление клиентской части" 5000 |
        tr -d '\r') || dialog=
done
echo "answered \"Да\" $answered times"
end_of_updater 0
[ "$(cat "$scratch/prog/new.ocx" 2>/dev/null)" = "новый элемент" ] ||
    fail "the update did not go through after the errors were let pass"
[ -f "$scratch/record/restarted.txt" ] || fail "the client was not started again"
verdict
