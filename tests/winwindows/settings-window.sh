#!/usr/bin/env bash
# updater.exe started by hand shows its settings window: the stored settings
# loaded into it, the enabling rules as the user edits, Enter for OK; the
# choice lands in the registry and the update runs from the server.
source "$(dirname "$0")/lib.sh"

mkdir -p "$scratch/release"
printf 'новый элемент' >"$scratch/release/new.ocx"
start_server --release "$scratch/release"
program_folder "$server_url"
regname=settings$$
key="HKCU\\Software\\Orvant\\ClientUpdater\\1.0_$regname\\Updater"
"$wine_run" reg add "$key" /v UpdateKind /t REG_DWORD /d 1 /f >/dev/null 2>&1
"$wine_run" reg add "$key" /v Path /t REG_SZ /d 'Z:\share-old' /f >/dev/null 2>&1

start_updater "/REGNAME:$regname"
wait_window ClientUpdaterMainForm "Обновление клиентской части"
form=$window
shot settings-loaded
controls "$form" loaded
tab=$'\t'
for line in \
    "^101${tab}Button${tab}enabled,checked[^${tab}]*${tab}Общая папка\$" \
    "^102${tab}Static${tab}enabled${tab}Полный путь\$" \
    "^103${tab}Edit${tab}enabled[^${tab}]*${tab}Z:\\\\share-old\$" \
    "^104${tab}Button${tab}enabled,unchecked${tab}Удаленное соединение\$" \
    "^105${tab}Button${tab}enabled,unchecked${tab}Расширенный список\$" \
    "^106${tab}Static${tab}disabled${tab}Список путей\$" \
    "^107${tab}Edit${tab}disabled${tab}\$" \
    "${tab}Тип обновления\$" \
    "${tab}Компоненты\$" \
    "^  entry${tab}0${tab}Конфигурация подключения\$" \
    "^  entry${tab}3${tab}Клиентское приложение\$" \
    "^1${tab}Button${tab}enabled,default${tab}OK\$" \
    "^2${tab}Button${tab}enabled${tab}Отмена\$"; do
    expect_line "$scratch/loaded.txt" "$line" "the settings window as loaded"
done
expect_no_line "$scratch/loaded.txt" "^  entry.*Обновление клиентской части" \
    "the updater itself is not a component to choose"

# A share without a path cannot be taken; a typed one can.
drive settext "$form" 103 ""
controls "$form" path-empty
expect_line "$scratch/path-empty.txt" "^1${tab}Button${tab}disabled" "OK without a share path"
drive type "$form" 103 'Z:\новая папка'
controls "$form" path-typed
expect_line "$scratch/path-typed.txt" "^1${tab}Button${tab}enabled" "OK with a share path"
expect_line "$scratch/path-typed.txt" "^103${tab}Edit${tab}enabled.*${tab}Z:\\\\новая папка\$" \
    "the typed path"

# The server instead; the path stays as typed, its field is disabled.
drive click "$form" 104
controls "$form" server-chosen
expect_line "$scratch/server-chosen.txt" "^104${tab}Button${tab}enabled,checked.*Удаленное соединение" \
    "the server chosen"
expect_line "$scratch/server-chosen.txt" "^103${tab}Edit${tab}disabled" "the path field off"
expect_line "$scratch/server-chosen.txt" "^102${tab}Static${tab}disabled" "its label off"
shot settings-changed

# Enter is OK.
drive key "$form" 13
wait_window "#32770" "Обновление клиентской части"
box=$window
shot update-done
controls "$box" done-box
expect_line "$scratch/done-box.txt" "Процесс обновления завершен" "the end of the update said"

registry >"$scratch/registry.txt"
expect_line "$scratch/registry.txt" "UpdateKind +REG_DWORD +0x2\$" "the chosen kind stored"
expect_line "$scratch/registry.txt" "Path +REG_SZ +Z:\\\\новая папка\$" "the typed path stored"
[ "$(cat "$prog/new.ocx" 2>/dev/null)" = "новый элемент" ] ||
    fail "the release's file did not reach the program folder"

drive click "$box" 1
end_of_updater 0
verdict
