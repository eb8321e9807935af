#!/usr/bin/env bash
# An unattended run whose server cannot be reached says so in an error box
# and then opens the settings window, as on Linux; Esc there is "Отмена",
# and the run ends with the exit code of an unattended run without update.
source "$(dirname "$0")/lib.sh"

# Nothing listens on a port the test took and let go.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
program_folder "http://127.0.0.1:$port/"
regname=unreachable$$

start_updater /UPDATEMODE /ROOTPROCESS:0 /UPDATEKIND:2 "/REGNAME:$regname"
wait_window "#32770" "Обновление клиентской части"
shot connection-error
controls "$window" error-box
expect_line "$scratch/error-box.txt" "Не удалось подключиться к серверу приложения\\." \
    "the connection failure said"
drive click "$window" 1

wait_window ClientUpdaterMainForm "Обновление клиентской части"
form=$window
shot settings-after-error
controls "$form" settings
expect_line "$scratch/settings.txt" $'^1\tButton\tdisabled' "OK with no update kind chosen"
drive key "$form" 27
drive gone "$form" 30000 || fail "Esc did not close the settings window"
end_of_updater 2
verdict
