// The UI string table: every text in English (base id), Japanese (base + 10000)
// and Simplified Chinese (base + 20000). UTF-8; "\r\n" pairs are real CR LF.
#include "app/string_table.h"

namespace tbr {

namespace {

// Ids ascend through the table, and a text's three versions must take the same arguments. {n}
// names an argument, not a place, so translations may reorder: 7402 has {1} before {2}, 17402 the
// reverse. In "0x{1}" the text supplies the prefix, so the argument is bare hex digits. Braces in
// 7056 are literal JSON. 7056 stops inside the option list; 7057 (signals, locale) or 7605
// (Ctrl+C, Windows language) continues it, so its final newline matters. These are ordinary
// literals, so the compiler's source and execution character sets must both be UTF-8.
constexpr StringTableEntry kEntries[] = {
    {501, "&About TBR-5400KD FW-Updater"},
    {502, "TBR-5400KD"},
    {503, " FW-"},
    {504, "Updater"},
    {505, "TBR-5400KD Firmware updating..."},
    {506, "TBR-5400KD Licensing Agreement"},
    {507, "About TBR-5400KD FW-Updater"},
    {599, "OK"},
    {600, "Close"},
    {601, "Cancel"},
    {602, "Accept all terms of the license agreement"},
    {603, "Don't accept the license agreement"},
    {604, "TBR-5400KD Firmware will be updated."},
    {605, "Current version"},
    {606, "Updated version"},
    {607, "&Start"},
    {4000, "After closing all applications using TBR-5400KD, press the \"Start\" button."},
    {4001, "Connect TBR-5400KD to USB port."},
    {4002, "!!! DON'T DISCONNECT THE TBR-5400KD FROM THE USB PORT !!!"},
    {4003, "No update needed. \r\n\r\nStart update?"},
    {4004, "Updating..."},
    {4005, "Firmware has been updated."},
    {4006, "Failed to update firmware."},
    {4100,
     "TBR-5400KD is connected, but you may not open it. Install the udev rule, then reconnect "
     "it:\r\n{1}"},
    {4101, "TBR-5400KD is connected, but another program is using it. Close that program."},
    {4102,
     "TBR-5400KD is connected, but you may not open it. Ask your administrator for access to "
     "the device."},
    {4110, "Open the update &history folder"},
    {4111, "The update history folder could not be opened."},
    {4120, "The progress window could not be opened."},
    {4121, "The previous update has not ended yet. Wait a moment, then start the program again."},
    {4122, "The system could not start the update. Close other programs, then try again."},
    {4123, "No firmware image is loaded."},
    {4130, "&Details..."},
    {4131, "Why the update &failed..."},
    {4132, "The update ended with result {1}."},
    {4140,
     "The battery is almost empty. Connect the computer to power, then press \"Start\" "
     "again."},
    {4141, "Firmware is being written to the TBR-5400KD. Wait until it has finished."},
    {4150, "Waiting for the TBR-5400KD to restart, to check its firmware versions..."},
    {4151,
     "To run the update again, close this program, reconnect the TBR-5400KD and start the program "
     "again."},
    {4152, "The firmware was written, but its versions were not checked."},
    {4180, "Several TBR-5400KD units are connected. Connect only the unit to update."},
    {5000, "TBR-5400KD FW-Updater is already running."},
    {5001, "Cannot find TBR-5400KD.\r\nCheck your connection and try again."},
    {5002, "Failed to format the updating firmware."},
    {7000, "component"},
    {7001, "installed"},
    {7002, "package"},
    {7003, "Write this firmware to the TBR-5400KD?"},
    {7004, "older than installed"},
    {7005, "same as installed"},
    {7006, "Nothing was written: there is no terminal to ask. Pass --yes to write the firmware."},
    {7007, "Nothing was written."},
    {7008,
     "{1} received: the update is writing to the device and will finish first; interrupting it "
     "could leave the device unusable."},
    {7009, "counting down: {1} s"},
    {7010, "entering update mode (at most {1})"},
    {7011, "writing component {1} of {2}: {3}, {4} bytes"},
    {7012, "switching back to normal mode"},
    {7013, "verifying (at most {1})"},
    {7014, "{1} left"},
    {7015, "{1} elapsed"},
    {7016, "Component {1} ({2}): the device reports {3}, the package holds {4}."},
    {7017,
     "The device did not come back in normal mode within {1}; its versions could not be compared "
     "with the package."},
    {7018, "The device reports the package's versions."},
    {7019, "The device is in update mode. Run 'tbr5400kd-cli update' to finish the update."},
    {7020, "normal mode"},
    {7021, "update mode"},
    {7022, "absent"},
    {7023, "{1} received: nothing was written."},
    {7024, "{1} received while verifying: the versions were not compared."},
    {7025, "success"},
    {7026, "empty request, nothing sent"},
    {7027, "the device did not come back in update mode in time"},
    {7028, "no connection to the device"},
    {7029, "no such command"},
    {7030, "no response in time"},
    {7031, "the component image does not validate"},
    {7032, "bad command arguments"},
    {7033, "the connection stopped (device lost)"},
    {7034, "the response does not answer the request"},
    {7035, "the device answered with a failure status"},
    {7036, "the image's check value does not hold"},
    {7037, "the device did not accept the image"},
    {7038, "the device did not accept the closing request"},
    {7039, "unknown result"},
    {7040, "no TBR-5400KD is connected."},
    {7041,
     "the TBR-5400KD is connected, but this user may not open it.\nInstall the udev rule "
     "70-tbr5400kd.rules (the package puts it in /usr/lib/udev/rules.d),\nthen run 'sudo udevadm "
     "control --reload-rules && sudo udevadm trigger' and reconnect the device."},
    {7042, "the TBR-5400KD is connected, but another program holds it."},
    {7043, "the TBR-5400KD changed while it was being opened; try again."},
    {7044, "the TBR-5400KD is connected, but it cannot be opened."},
    {7045, "update failed with result {1} ({2})"},
    {7046, "the file is empty"},
    {7047,
     "image {1} (kind {2}, {3} bytes at offset {4}) does not validate: it is not recognised, too "
     "large, too short or its header words are wrong"},
    {7048,
     "image {1} (kind {2}, {3} bytes at offset {4}) does not validate: its check value does not "
     "hold"},
    {7049, "{1} bytes follow the sixth image at offset {2} (a package holds at most six images)"},
    {7050, "no component image starts the file"},
    {7051, "trailing data at offset {1} ({2} bytes) is not a component image"},
    {7052, "the image at offset {1} (kind {2}) is cut short: it announces {3} bytes, {4} are left"},
    {7053, "the image at offset {1} (kind {2}) announces a length of {3} bytes"},
    {7054, "{1}: {2} ('tbr5400kd-cli info --package {1}' lists its images)"},
    {7055, "{1}: not a whole package: {2}"},
    {7056,
     "Usage: tbr5400kd-cli COMMAND [OPTIONS]\n"
     "\n"
     "Updates the firmware of a TBR-5400KD connected by USB, from the command line.\n"
     "\n"
     "Commands:\n"
     "  status [--package FILE] [--json]\n"
     "      Whether the device is absent, in normal mode or in update mode, and the\n"
     "      versions installed on it. --json prints {\"state\": S, \"installed\": [six texts]}\n"
     "      with S -1 unknown, 0 absent, 1 normal mode, 2 update mode (and \"problem\" when\n"
     "      the device is present but cannot be opened). A device left in update mode\n"
     "      gets a hint (\"hint\" in JSON): 'tbr5400kd-cli update' finishes the update.\n"
     "      JSON also has \"state_name\" (unknown, absent, normal, update) and \"package\":\n"
     "      the six versions of the package (the built-in one unless --package is given).\n"
     "  info [--package FILE] [--json]\n"
     "      The package's component images, their versions and validation (the built-in\n"
     "      package unless --package is given), and whether it is whole: every image\n"
     "      validates, nothing is cut short, no trailing bytes, at most six images. Only\n"
     "      a whole package is written by 'update'; exit status 1 when it is not. --json\n"
     "      prints the same object as 'tbr5400kd-fwpack info --json', with \"whole\": true\n"
     "      or false and \"problem\": what is wrong (null when whole).\n"
     "  update [--package FILE] [--yes] [--reinstall] [--allow-older] [--ignore-power]\n"
     "         [--json]\n"
     "      Writes the package to the device, as Start does in the desktop application.\n"
     "      A --package file that cannot be read or is not whole is refused (exit 2,\n"
     "      with its name and the reason); the built-in package never takes its place.\n"
     "      On a terminal it first lists what it will write (component, installed ->\n"
     "      package version, older ones marked) and asks \"Write this firmware to the\n"
     "      TBR-5400KD? [y/N]\"; only y or yes goes on (when no component needs an update\n"
     "      the question is \"No update needed. Start update?\" instead). --yes answers\n"
     "      yes; without a terminal and without --yes nothing is written (exit 5).\n"
     "      --yes never answers the second question: when no component needs an update,\n"
     "      nothing is written (exit 6) unless --reinstall (the same versions again) or\n"
     "      --allow-older (an older package) is given; these also answer it on a terminal.\n"
     "      On a discharging battery below 10 % nothing is written (exit 8): connect the\n"
     "      computer to power, or pass --ignore-power to start anyway. Sleep and shutdown\n"
     "      are held off while it writes; where they cannot be, a line says why and the\n"
     "      update goes on.\n"
     "      Phases: entering update mode (at most 2:00), counting down (10 s), writing\n"
     "      component k of n, switching back, verifying. The time left is shown while\n"
     "      writing, from the bytes still to send at the rate measured so far. After the\n"
     "      switch back it waits (at most 2:00) for the device in normal mode, reads its\n"
     "      versions and compares every written component with the package: exit 0 only\n"
     "      when they agree. On a terminal one bar line fits its width; otherwise a line\n"
     "      per phase and per ten percent.\n"
     "      --json prints one object per line: {\"event\": \"state\", \"state\": S},\n"
     "      {\"event\": \"phase\", \"phase\": P, ...} (P entering-update-mode, countdown,\n"
     "      writing with \"component\", \"name\", \"index\", \"of\", \"size\", switching-back,\n"
     "      verifying), {\"event\": \"progress\", \"percent\": N}, {\"event\": "
     "\"interrupt-ignored\",\n"
     "      \"signal\": \"SIGINT\"} for a deferred signal, ending with {\"event\": \"result\",\n"
     "      \"result\": R, \"text\": \"...\", \"installed\": [six texts] or null, \"verified\":\n"
     "      true|false} (\"problem\" when the writing succeeded but did not verify).\n"
     "  command NUMBER [--set POS=HEXBYTES ...] [--data HEXBYTES] [--json]\n"
     "      Runs one numbered device command (0 to 0xA4) and prints its result code, the\n"
     "      188-byte argument block and any output buffer. --set writes bytes into the\n"
     "      block from POS on; buffers for the command are the tool's own (block transfers:\n"
     "      sized from the count in bytes 8-9, with --data as the bytes to write; raw\n"
     "      request 0xA4: the frame in --data). 0x88 and 0x9F are refused: use 'update'.\n"
     "      --json prints {\"result\": R, \"args\": \"<hex>\", \"buffer\": \"<hex>\" or null}.\n"
     "  history [--json]\n"
     "      The update attempts kept in the user's update history (the newest 100, oldest\n"
     "      first): when, which program, the package (file or built-in, size, SHA-256),\n"
     "      the device, the versions before and after, the result. Lines that cannot be\n"
     "      read are skipped and counted. --json prints {\"file\": PATH, \"attempts\":\n"
     "      [{\"attempt\": ID, \"start\": {...}, \"result\": {...}, \"after\": {...}}], "
     "\"skipped\": N}.\n"
     "  devices [--json]\n"
     "      Every attached unit: its id (the same in both modes: the USB port path, and the\n"
     "      serial number when the unit reports one), its mode and, in normal mode, its\n"
     "      versions. --json prints {\"units\": [{\"id\": ID, \"serial\": TEXT, \"state\": S,\n"
     "      \"mode\": \"normal\" or \"update\", \"product_id\": N, \"installed\": [six texts]\n"
     "      (normal mode)}]}. With several units attached 'status' lists them all, and\n"
     "      'update' and 'command' list them and write nothing (exit 7) unless --device\n"
     "      names one.\n"
     "\n"
     "Options:\n"
     "  --device ID          status, update, command: reach only the unit with this id\n"
     "                       or serial number ('devices' lists them), in both modes\n"
     "  --simulate           use a simulated device in this process instead of USB\n"
     "  --sim-mode MODE      the simulated device starts in normal, update or absent mode\n"
     "  --sim-versions LIST  its version texts by selector, e.g. 0x21=1.05,0x20=1.05\n"
     "  --sim-state FILE     keep its versions in FILE from one run to the next\n"},
    {7057,
     "  --record FILE        write the whole device conversation to FILE (JSON lines), to\n"
     "                       send in with a report of a problem\n"
     "  --lang en|ja|zh      the language of messages (default: from the locale)\n"
     "  --help, --version\n"
     "\n"
     "Signals: SIGINT (Ctrl+C), SIGTERM, SIGHUP (a closed terminal) and SIGQUIT end the\n"
     "program with 130 until the update sends its first request to the device; nothing that\n"
     "changes the device is sent then. From that request until the device has answered the\n"
     "switch back to normal mode, they are deferred: the update finishes, one line says so,\n"
     "and the program ends with the update's own exit status. A terminal that has gone away\n"
     "never stops an update: the output is dropped and the update goes on.\n"},
    {7058, "Exit status:"},
    {7059, "success (an update: written, and the device reports the package's versions)"},
    {7060,
     "the update failed or the device does not report the package's versions after it; the device "
     "command gave a result other than 0; 'info': the package is not whole"},
    {7061, "bad arguments, or a package file that cannot be used"},
    {7062, "no device, or it cannot be opened (see the udev rule)"},
    {7063, "another updater is running"},
    {7064, "not confirmed, or no terminal to ask and no --yes given: nothing was written"},
    {7065,
     "SIGINT, SIGTERM, SIGHUP or SIGQUIT before anything was written (nothing was sent that "
     "changes the device)"},
    {7066,
     "the battery is almost empty (below 10 %) and --ignore-power was not given: nothing was "
     "written"},
    {7200,
     "The TBR-5400KD was disconnected during the update. Reconnect it and run the update again to "
     "finish it."},
    {7201,
     "The TBR-5400KD was disconnected while block {1} (offset {2}) was being written. Reconnect it "
     "and run the update again to finish it."},
    {7202,
     "The TBR-5400KD did not take a report within {1} ms. Reconnect it and run the update again to "
     "finish it."},
    {7203,
     "Writing to the TBR-5400KD failed: {1} ({2}). Reconnect it and run the update again to finish "
     "it."},
    {7204,
     "Writing to the TBR-5400KD was refused: {1} ({2}). This user may not use the device: install "
     "the udev rule 70-tbr5400kd.rules, reconnect the device and run the update again."},
    {7205,
     "Writing to the TBR-5400KD failed: {1} ({2}). Another program holds the device: close that "
     "program and run the update again."},
    {7206,
     "Reading from the TBR-5400KD failed: {1} ({2}). Reconnect it and run the update again to "
     "finish it."},
    {7207,
     "The TBR-5400KD did not answer request 0x{1} within {2} ms. Run the update again to finish "
     "it."},
    {7208,
     "The TBR-5400KD did not answer block {1} (offset {2}) within {3} ms in {4} tries. Run the "
     "update again to finish it."},
    {7209,
     "The TBR-5400KD refused request 0x{1} with status 0x{2} (detail 0x{3}). Run the update again "
     "to finish it."},
    {7210,
     "The TBR-5400KD refused block {1} (offset {2}) with status 0x{3} in {4} tries. Run the update "
     "again to finish it."},
    {7211,
     "The TBR-5400KD took every block but reported result 0x{1} for the last one (block {2}). Run "
     "the update again to finish it."},
    {7212,
     "The TBR-5400KD's answer to request 0x{1} is not the frame expected (kind 0x{2}). Run the "
     "update again to finish it."},
    {7213,
     "The TBR-5400KD answered request 0x{1} with code 0x{2}. Run the update again to finish it."},
    {7214,
     "The TBR-5400KD's answer to request 0x{1} carries {2} bytes instead of {3}. Run the update "
     "again to finish it."},
    {7215,
     "The TBR-5400KD did not confirm step {1} (result 0x{2}). Run the update again to finish it."},
    {7216,
     "The TBR-5400KD did not come back in update mode within {1} s. Reconnect it and run the "
     "update again."},
    {7217, "Component image {1} ({2} bytes) does not validate: the firmware package is damaged."},
    {7218,
     "The connection to the TBR-5400KD could not be opened. Reconnect it and run the update "
     "again."},
    {7219, "The update failed with result {1}."},
    {7400, "cannot keep the update history: {1}. The update goes on."},
    {7401, "No update attempt has been recorded yet ({1})."},
    {7402,
     "Skipped {1} unreadable lines of {2} (damaged, or written by another version); they stay in "
     "the file."},
    {7403, "Update attempts in {1}, oldest first:"},
    {7404, "{1} UTC: {2} {3}"},
    {7405, "  {1} (result {2}: {3}, took {4})"},
    {7406, "  no result: the update is still running, or the program ended before it did"},
    {7407, "  the update did not start"},
    {7408, "  package: {1}, {2} bytes, SHA-256 {3}"},
    {7409, "built-in"},
    {7410, "  device: vendor ID {1}, product ID {2}"},
    {7411, "  {1} {2}: {3} -> {4} (package {5})"},
    {7412, "  conversation recorded in {1}"},
    {7413, "cannot read the update history: {1}"},
    {7414, "  device: simulated (vendor ID {1}, product ID {2})"},
    {7420, "image {1} at offset {2} is kind {3} by its position's magic but validates as kind {4}"},
    {7421, "this program trusts no signing key, so it takes no package but its built-in one"},
    {7422, "it is not signed: there is no signature file {1}"},
    {7423, "it is signed by key {1}, which this program does not trust"},
    {7424,
     "its signature is not one of this file: the file changed after it was signed, or the "
     "signature is another file's"},
    {7425, "its signature file is damaged"},
    {7426, "signatures cannot be checked here (the cryptography library cannot be used)"},
    {7430,
     "The battery is at {1} % and discharging: nothing was written. Connect the computer to "
     "power and run the update again, or pass --ignore-power to start anyway."},
    {7431, "sleep and shutdown are not held off during this update: {1}"},
    {7440,
     "After the update the TBR-5400KD reports version {3} for component {1} ({2}), but the package "
     "holds {4}: the update did not take."},
    {7441,
     "The TBR-5400KD did not come back in normal mode within {1} s after the update: its versions "
     "could not be checked."},
    {7442,
     "The program was closed before the TBR-5400KD came back: its versions were not checked."},
    {7443,
     "{1} received: the TBR-5400KD is already in update mode and nothing has been written yet; the "
     "update will finish first, since stopping now would leave the device in update mode."},
    {7444, "The device conversation of this update is kept in {1}."},
    {7445, "  not verified: {1}"},
    {7450, "several units are attached and no --device chose one: nothing was written"},
    {7451, "{1} TBR-5400KD units are attached; choose one with --device ID. Nothing was written."},
    {7452, "no attached TBR-5400KD unit has the id or serial number {1}"},
    {7453, "serial number: {1}"},
    {7454, "No TBR-5400KD unit is attached."},
    {7470,
     "nothing to do: the device has the package's versions, or newer ones (--yes alone never "
     "writes them again): nothing was written"},
    {7471,
     "Nothing to do: the device has the package's versions. Nothing was written; --reinstall "
     "writes them again."},
    {7472,
     "Nothing to do: the package is older than the firmware on the device. Nothing was "
     "written; --allow-older writes it."},
    {7600,
     "cannot create the marker of a running updater in $XDG_RUNTIME_DIR or a private "
     "temporary directory"},
    {7601,
     "cannot create the marker of a running updater (the named mutex \"{1}\" of this "
     "session)"},
    {7602,
     "the TBR-5400KD is connected, but Windows denies access to it.\nClose programs that may "
     "use it and reconnect the device; if that does not help, ask your administrator."},
    {7603, "no device, or it cannot be opened"},
    {7604,
     "Ctrl+C or Ctrl+Break before anything was written (nothing was sent that changes the "
     "device)"},
    {7605,
     "  --record FILE        write the whole device conversation to FILE (JSON lines), to\n"
     "                       send in with a report of a problem\n"
     "  --lang en|ja|zh      the language of messages (default: the Windows user language)\n"
     "  --help, --version\n"
     "\n"
     "Ctrl+C and Ctrl+Break end the program with 130 until the update sends its first\n"
     "request to the device; nothing that changes the device is sent then. From that request\n"
     "until the device has answered the switch back to normal mode, they are deferred: the\n"
     "update finishes, one line says so, and the program ends with the update's own exit\n"
     "status. Closing the console window ends the program at once, even during an update:\n"
     "leave it open until the update has finished.\n"},
    {7606,
     "Writing to the TBR-5400KD was refused: {1} ({2}). Windows denies this user access to the "
     "device: close programs that may use it, reconnect the device and run the update again; if "
     "that does not help, ask your administrator."},
    {10501, "TBR-5400KD FW-Updaterについて(&A)"},
    {10502, "TBR-5400KD"},
    {10503, " FW-"},
    {10504, "Updater"},
    {10505, "TBR-5400KD ファームウェア アップデート中..."},
    {10506, "TBR-5400KD 使用許諾規約"},
    {10507, "TBR-5400KD FW-Updaterについて"},
    {10599, "OK"},
    {10600, "閉じる"},
    {10601, "キャンセル"},
    {10602, "使用許諾規約の全条項に同意します"},
    {10603, "使用許諾規約の条項に同意しません"},
    {10604, "TBR-5400KDのファームウエアを更新します。"},
    {10605, "現在のバージョン"},
    {10606, "更新後のバージョン"},
    {10607, "開始(&S)"},
    {14000,
     "TBR-"
     "5400KDを使用している全てのアプリケーションを終了してから、「開始」ボタンを押してください。"},
    {14001, "USBポートにTBR-5400KDを接続してください。"},
    {14002, "!!! USBポートからTBR-5400KDを抜かないでください !!!"},
    {14003, "更新の必要はありません。\r\n\r\n更新しますか？"},
    {14004, "書き込み中..."},
    {14005, "ファームウェアの書き込みが正常に終了しました。"},
    {14006, "ファームウェアの書き込みに失敗しました。"},
    {14100,
     "TBR-5400KDは接続されていますが、このユーザーでは開けません。udevルールをインストールして"
     "から接続し直してください:\r\n{1}"},
    {14101,
     "TBR-5400KDは接続されていますが、別のプログラムが使用しています。そのプログラムを終了して"
     "ください。"},
    {14102,
     "TBR-5400KDは接続されていますが、このユーザーでは開けません。デバイスへのアクセス権を管理者"
     "に確認してください。"},
    {14110, "更新履歴のフォルダーを開く(&H)"},
    {14111, "更新履歴のフォルダーを開けませんでした。"},
    {14120, "進行状況のウィンドウを開けませんでした。"},
    {14121,
     "前回の更新がまだ終わっていません。しばらく待ってから、プログラムを起動し直してください。"},
    {14122,
     "システムが更新を開始できませんでした。ほかのプログラムを終了してから、やり直してください。"},
    {14123, "ファームウェアのイメージが読み込まれていません。"},
    {14130, "詳細(&D)..."},
    {14131, "更新に失敗した理由(&F)..."},
    {14132, "更新は結果 {1} で終了しました。"},
    {14140,
     "バッテリー残量がほとんどありません。コンピューターを電源に接続してから、もう一度「開始」"
     "ボタンを押してください。"},
    {14141, "TBR-5400KDにファームウェアを書き込み中です。終了するまでお待ちください。"},
    {14150, "TBR-5400KDの再起動を待って、ファームウェアのバージョンを確認しています..."},
    {14151,
     "アップデートをやり直すには、このプログラムを閉じ、TBR-"
     "5400KDを接続し直してから、プログラムをもう一度起動してください。"},
    {14152, "ファームウェアは書き込まれましたが、バージョンは確認されていません。"},
    {14180, "複数のTBR-5400KDが接続されています。アップデートする機器だけを接続してください。"},
    {15000, "TBR-5400KD FW-Updaterは既に起動しています。"},
    {15001, "TBR-5400KDが見つかりません。\r\n接続を確認してから再度実行してください。"},
    {15002, "アップデートするファームウェアの初期化に失敗しました。"},
    {17000, "コンポーネント"},
    {17001, "インストール済み"},
    {17002, "パッケージ"},
    {17003, "このファームウェアをTBR-5400KDに書き込みますか？"},
    {17004, "インストール済みより古い"},
    {17005, "インストール済みと同じ"},
    {17006,
     "何も書き込んでいません。確認する端末がありません。ファームウェアを書き込むには --yes "
     "を指定してください。"},
    {17007, "何も書き込んでいません。"},
    {17008,
     "{1} "
     "を受け取りました。デバイスへの書き込み中のため、更新を最後まで続けます。中断するとデバイスが"
     "使用できなくなるおそれがあります。"},
    {17009, "カウントダウン中: 残り {1} 秒"},
    {17010, "アップデートモードに切り替え中（最長 {1}）"},
    {17011, "コンポーネント {1}/{2} を書き込み中: {3}、{4} バイト"},
    {17012, "通常モードに戻しています"},
    {17013, "確認中（最長 {1}）"},
    {17014, "残り {1}"},
    {17015, "経過 {1}"},
    {17016,
     "コンポーネント {1}（{2}）: デバイスのバージョンは {3}、パッケージのバージョンは {4} です。"},
    {17017,
     "デバイスが {1} "
     "以内に通常モードで戻りませんでした。バージョンをパッケージと比較できませんでした。"},
    {17018, "デバイスのバージョンはパッケージと一致しています。"},
    {17019,
     "デバイスはアップデートモードです。更新を完了するには 'tbr5400kd-cli update' "
     "を実行してください。"},
    {17020, "通常モード"},
    {17021, "アップデートモード"},
    {17022, "未接続"},
    {17023, "{1} を受け取りました。何も書き込んでいません。"},
    {17024, "確認中に {1} を受け取りました。バージョンは比較していません。"},
    {17025, "成功"},
    {17026, "要求が空のため、何も送信していません"},
    {17027, "デバイスが時間内にアップデートモードで戻りませんでした"},
    {17028, "デバイスに接続されていません"},
    {17029, "該当するコマンドがありません"},
    {17030, "時間内に応答がありませんでした"},
    {17031, "コンポーネントのイメージが検証に合格しません"},
    {17032, "コマンドの引数が正しくありません"},
    {17033, "接続が切れました（デバイスが見つかりません）"},
    {17034, "応答が要求に対応していません"},
    {17035, "デバイスが失敗のステータスを返しました"},
    {17036, "イメージのチェック値が一致しません"},
    {17037, "デバイスがイメージを受け付けませんでした"},
    {17038, "デバイスが終了要求を受け付けませんでした"},
    {17039, "不明な結果"},
    {17040, "TBR-5400KDが接続されていません。"},
    {17041,
     "TBR-5400KDは接続されていますが、このユーザーには開く権限がありません。\nudevルール "
     "70-tbr5400kd.rules をインストールし（パッケージは /usr/lib/udev/rules.d "
     "に置きます）、\n'sudo udevadm control --reload-rules && sudo udevadm trigger' "
     "を実行してから、デバイスを接続し直してください。"},
    {17042, "TBR-5400KDは接続されていますが、別のプログラムが使用しています。"},
    {17043, "TBR-5400KDを開いている間に状態が変わりました。もう一度お試しください。"},
    {17044, "TBR-5400KDは接続されていますが、開くことができません。"},
    {17045, "アップデートは結果 {1}（{2}）で失敗しました"},
    {17046, "ファイルが空です"},
    {17047,
     "イメージ {1}（種類 {2}、オフセット {4} の {3} バイト）は検証に合格しません: "
     "認識できない形式か、大きすぎるか短すぎるか、ヘッダーの値が正しくありません"},
    {17048,
     "イメージ {1}（種類 {2}、オフセット {4} の {3} バイト）は検証に合格しません: "
     "チェック値が一致しません"},
    {17049,
     "6 番目のイメージの後ろ（オフセット {2}）に {1} "
     "バイトが続いています（パッケージに入るイメージは最大 6 個です）"},
    {17050, "ファイルの先頭にコンポーネントのイメージがありません"},
    {17051,
     "オフセット {1} からの末尾のデータ（{2} バイト）はコンポーネントのイメージではありません"},
    {17052,
     "オフセット {1} のイメージ（種類 {2}）は途中で切れています: {3} "
     "バイトと宣言されていますが、残りは {4} バイトです"},
    {17053, "オフセット {1} のイメージ（種類 {2}）は長さを {3} バイトと宣言しています"},
    {17054, "{1}: {2}（'tbr5400kd-cli info --package {1}' でイメージの一覧を確認できます）"},
    {17055, "{1}: 完全なパッケージではありません: {2}"},
    {17056,
     "使い方: tbr5400kd-cli コマンド [オプション]\n"
     "\n"
     "USBで接続したTBR-5400KDのファームウェアをコマンドラインから更新します。\n"
     "\n"
     "コマンド:\n"
     "  status [--package FILE] [--json]\n"
     "      デバイスが未接続か、通常モードか、アップデートモードかと、インストール済みの\n"
     "      バージョンを表示します。--json では {\"state\": S, \"installed\": [6つのテキスト]}\n"
     "      を出力します。S は -1 不明、0 未接続、1 通常モード、2 アップデートモードです\n"
     "      （デバイスはあるが開けないときは \"problem\" も付きます）。アップデートモードの\n"
     "      ままのデバイスにはヒント（JSON では \"hint\"）が付きます: 'tbr5400kd-cli update'\n"
     "      で更新を完了できます。\n"
     "      JSON には \"state_name\"（unknown、absent、normal、update）と \"package\"（パッケージ\n"
     "      の6つのバージョン。--package がなければ内蔵パッケージ）も付きます。\n"
     "  info [--package FILE] [--json]\n"
     "      パッケージのコンポーネントイメージ、そのバージョンと検証結果（--package を\n"
     "      指定しなければ内蔵パッケージ）と、パッケージが完全かどうかを表示します。完全とは、\n"
     "      すべてのイメージが検証に合格し、途中で切れたものも末尾の余分なデータもなく、\n"
     "      イメージが最大6個であることです。'update' が書き込むのは完全なパッケージだけで、\n"
     "      完全でないときの終了ステータスは1です。--json では 'tbr5400kd-fwpack info\n"
     "      --json' と同じオブジェクトに、\"whole\": true または false と \"problem\": 問題点\n"
     "      （完全なときは null）を加えて出力します。\n"
     "  update [--package FILE] [--yes] [--reinstall] [--allow-older] [--ignore-power]\n"
     "         [--json]\n"
     "      デスクトップアプリケーションの「開始」と同じように、パッケージをデバイスに\n"
     "      書き込みます。読めない、または完全でない --package ファイルは、その名前と理由を\n"
     "      示して拒否します（終了ステータス2）。内蔵パッケージが代わりに使われることは\n"
     "      ありません。端末では、まず書き込む内容（コンポーネント、インストール済み ->\n"
     "      パッケージのバージョン、古いものには印）を一覧にして「このファームウェアを\n"
     "      TBR-5400KDに書き込みますか？ [y/N]」と尋ね、y または yes のときだけ続けます\n"
     "      （更新が必要なコンポーネントがないときは「更新の必要はありません。更新しますか？」\n"
     "      と尋ねます）。--yes は yes と答えたことになります。端末がなく --yes もないときは\n"
     "      何も書き込みません（終了ステータス5）。\n"
     "      --yes は2つ目の質問には答えません: 更新が必要なコンポーネントがないときは、\n"
     "      --reinstall（同じバージョンを再度）か --allow-older（古いパッケージ）がなければ\n"
     "      何も書き込みません（終了ステータス6）。この2つは端末でもその質問に答えます。\n"
     "      放電中のバッテリーが 10 % 未満のときは何も書き込みません（終了ステータス8）。\n"
     "      コンピューターを電源に接続するか、--ignore-power でそのまま開始します。書き込み\n"
     "      中はスリープとシャットダウンを抑止します。抑止できないときはその理由を1行で示し、\n"
     "      アップデートは続行します。\n"
     "      段階: アップデートモードへの切り替え（最長 2:00）、カウントダウン（10 秒）、\n"
     "      コンポーネント k/n の書き込み、通常モードへの切り替え、確認。残り時間は書き込み\n"
     "      中だけ、残りのバイト数とそれまでに測った速度から表示します。通常モードへ戻した\n"
     "      後は、通常モードのデバイスを待ち（最長 2:00）、バージョンを読み取って、書き込んだ\n"
     "      すべてのコンポーネントをパッケージと比較します。終了ステータス0はすべて一致した\n"
     "      ときだけです。端末では幅に収まるバーを1行表示し、それ以外では段階ごとと10%ごとに\n"
     "      1行を出力します。\n"
     "      --json では1行に1つのオブジェクトを出力します: {\"event\": \"state\", \"state\": S}、\n"
     "      {\"event\": \"phase\", \"phase\": P, ...}（P は entering-update-mode、countdown、\n"
     "      \"component\"、\"name\"、\"index\"、\"of\"、\"size\" 付きの writing、switching-back、\n"
     "      verifying）、{\"event\": \"progress\", \"percent\": N}、延期したシグナルごとに\n"
     "      {\"event\": \"interrupt-ignored\", \"signal\": \"SIGINT\"}、最後に {\"event\": "
     "\"result\",\n"
     "      \"result\": R, \"text\": \"...\", \"installed\": [6つのテキスト] または null, "
     "\"verified\":\n"
     "      true|false}（書き込みは成功したが確認できなかったときは \"problem\" も付きます）。\n"
     "  command NUMBER [--set POS=HEXBYTES ...] [--data HEXBYTES] [--json]\n"
     "      番号で指定したデバイスコマンドを1つ実行し（0 から 0xA4）、結果コード、188バイトの\n"
     "      引数ブロックと出力バッファを表示します。--set は POS 以降のブロックにバイトを\n"
     "      書き込みます。コマンド用のバッファはこのツールが用意します（ブロック転送: 8-9\n"
     "      バイト目の数から大きさを決め、書き込むバイトは --data で指定します。生の要求\n"
     "      0xA4: フレームを --data で指定します）。0x88 と 0x9F は拒否します: 'update' を\n"
     "      使ってください。--json では {\"result\": R, \"args\": \"<hex>\", \"buffer\": "
     "\"<hex>\"\n"
     "      または null} を出力します。\n"
     "  history [--json]\n"
     "      ユーザーのアップデート履歴に残っている試行（新しい 100 件、古い順）を表示します:\n"
     "      日時、プログラム、パッケージ（ファイルまたは内蔵、大きさ、SHA-256）、デバイス、\n"
     "      前後のバージョン、結果。読み取れない行はスキップして数を示します。--json では\n"
     "      {\"file\": PATH, \"attempts\": [{\"attempt\": ID, \"start\": {...}, \"result\": "
     "{...},\n"
     "      \"after\": {...}}], \"skipped\": N} を出力します。\n"
     "  devices [--json]\n"
     "      接続されているすべての機器: その ID（両モードで同じ: USB ポートのパス、機器が\n"
     "      報告すればシリアル番号も）、モード、通常モードならバージョンを表示します。\n"
     "      --json では {\"units\": [{\"id\": ID, \"serial\": TEXT, \"state\": S, \"mode\":\n"
     "      \"normal\" または \"update\", \"product_id\": N, \"installed\": [6 つのテキスト]\n"
     "      （通常モード）}]} を出力します。複数の機器が接続されていると 'status' はすべて\n"
     "      を表示し、'update' と 'command' は --device で 1 台を選ばない限り一覧を表示して\n"
     "      何も書き込みません（終了コード 7）。\n"
     "\n"
     "オプション:\n"
     "  --device ID          status, update, command: この ID またはシリアル番号の機器\n"
     "                       だけを使う（'devices' が一覧表示）。両モードで同じ\n"
     "  --simulate           USB の代わりにこのプロセス内の模擬デバイスを使う\n"
     "  --sim-mode MODE      模擬デバイスの開始モード（normal、update、absent）\n"
     "  --sim-versions LIST  セレクターごとのバージョン（例: 0x21=1.05,0x20=1.05）\n"
     "  --sim-state FILE     そのバージョンを FILE に保存し、次回の実行に引き継ぐ\n"},
    {17057,
     "  --record FILE        デバイスとのやり取りをすべて FILE に書き出す（JSON Lines）。\n"
     "                       問題を報告するときに添えてください\n"
     "  --lang en|ja|zh      メッセージの言語（既定: ロケールから）\n"
     "  --help, --version\n"
     "\n"
     "シグナル: SIGINT（Ctrl+C）、SIGTERM、SIGHUP（端末を閉じたとき）、SIGQUIT は、更新が\n"
     "デバイスに最初の要求を送るまではプログラムを終了ステータス130で終了させます。その場合、\n"
     "デバイスを変更するものは何も送りません。その要求から、通常モードへの切り替えにデバイスが\n"
     "応答するまでの間は、シグナルを延期します: 更新を最後まで行い、その旨を1行で示し、更新\n"
     "自体の終了ステータスで終了します。端末がなくなっても更新は止まりません: 出力を捨てて\n"
     "更新を続けます。\n"},
    {17058, "終了ステータス:"},
    {17059, "成功（更新の場合: 書き込みが終わり、デバイスがパッケージのバージョンを報告している）"},
    {17060,
     "更新に失敗したか、更新後にデバイスがパッケージのバージョンを報告しない。デバイスコマンドの結"
     "果が0以外だった。'info': パッケージが完全でない"},
    {17061, "引数が正しくないか、使えないパッケージファイルが指定された"},
    {17062, "デバイスがないか、開けない（udevルールを参照）"},
    {17063, "別のアップデーターが実行中"},
    {17064, "確認されなかったか、尋ねる端末がなく --yes も指定されていない: 何も書き込んでいない"},
    {17065,
     "何か書き込む前に SIGINT、SIGTERM、SIGHUP または SIGQUIT "
     "を受け取った（デバイスを変更するものは何も送っていない）"},
    {17066,
     "バッテリー残量がほとんどなく（10 % 未満）、--ignore-power も指定されていない: "
     "何も書き込んでいない"},
    {17200,
     "TBR-"
     "5400KDがアップデート中に切断されました。再接続し、アップデートをもう一度実行して完了してくだ"
     "さい。"},
    {17201,
     "ブロック {1}（オフセット "
     "{2}）の書き込み中にTBR-"
     "5400KDが切断されました。再接続し、アップデートをもう一度実行して完了してください。"},
    {17202,
     "TBR-5400KDが {1} ms "
     "以内にレポートを受け取りませんでした。再接続し、アップデートをもう一度実行して完了してくださ"
     "い。"},
    {17203,
     "TBR-5400KDへの書き込みに失敗しました: "
     "{1}（{2}）。再接続し、アップデートをもう一度実行して完了してください。"},
    {17204,
     "TBR-5400KDへの書き込みが拒否されました: "
     "{1}（{2}）。このユーザーはデバイスを使用できません。udevルール 70-tbr5400kd.rules "
     "をインストールし、デバイスを再接続してアップデートをもう一度実行してください。"},
    {17205,
     "TBR-5400KDへの書き込みに失敗しました: "
     "{1}（{2}"
     "）。別のプログラムがデバイスを使用しています。そのプログラムを終了してアップデートをもう一度"
     "実行してください。"},
    {17206,
     "TBR-5400KDからの読み取りに失敗しました: "
     "{1}（{2}）。再接続し、アップデートをもう一度実行して完了してください。"},
    {17207,
     "TBR-5400KDが要求 0x{1} に {2} ms "
     "以内に応答しませんでした。アップデートをもう一度実行して完了してください。"},
    {17208,
     "TBR-5400KDがブロック {1}（オフセット {2}）に {3} ms 以内に応答しませんでした（{4} "
     "回試行）。アップデートをもう一度実行して完了してください。"},
    {17209,
     "TBR-5400KDが要求 0x{1} をステータス 0x{2}（詳細 "
     "0x{3}）で拒否しました。アップデートをもう一度実行して完了してください。"},
    {17210,
     "TBR-5400KDがブロック {1}（オフセット {2}）をステータス 0x{3} で拒否しました（{4} "
     "回試行）。アップデートをもう一度実行して完了してください。"},
    {17211,
     "TBR-5400KDはすべてのブロックを受け取りましたが、最後のブロック（ブロック {2}）の結果として "
     "0x{1} を報告しました。アップデートをもう一度実行して完了してください。"},
    {17212,
     "要求 0x{1} に対するTBR-5400KDの応答は期待したフレームではありません（種別 "
     "0x{2}）。アップデートをもう一度実行して完了してください。"},
    {17213,
     "TBR-5400KDが要求 0x{1} にコード 0x{2} "
     "で応答しました。アップデートをもう一度実行して完了してください。"},
    {17214,
     "要求 0x{1} に対するTBR-5400KDの応答は {3} バイトではなく {2} "
     "バイトです。アップデートをもう一度実行して完了してください。"},
    {17215,
     "TBR-5400KDがステップ {1} を確認しませんでした（結果 "
     "0x{2}）。アップデートをもう一度実行して完了してください。"},
    {17216,
     "TBR-5400KDが {1} "
     "秒以内にアップデートモードで戻りませんでした。再接続し、アップデートをもう一度実行してくださ"
     "い。"},
    {17217,
     "コンポーネントイメージ {1}（{2} "
     "バイト）の検証に失敗しました。ファームウェアパッケージが壊れています。"},
    {17218,
     "TBR-5400KDとの接続を開けませんでした。再接続し、アップデートをもう一度実行してください。"},
    {17219, "アップデートは結果 {1} で失敗しました。"},
    {17400, "アップデート履歴を記録できません: {1}。アップデートはそのまま続行します。"},
    {17401, "記録されたアップデートはまだありません（{1}）。"},
    {17402,
     "{2} の読み取れない {1} "
     "行（破損しているか、別のバージョンが書いたもの）をスキップしました。これらの行はファイルに残"
     "っています。"},
    {17403, "{1} のアップデート記録（古い順）:"},
    {17404, "{1} UTC: {2} {3}"},
    {17405, "  {1}（結果 {2}: {3}、所要時間 {4}）"},
    {17406, "  結果なし: アップデートがまだ実行中か、終わる前にプログラムが終了しました"},
    {17407, "  アップデートは開始されませんでした"},
    {17408, "  パッケージ: {1}、{2} バイト、SHA-256 {3}"},
    {17409, "内蔵"},
    {17410, "  デバイス: ベンダー ID {1}、プロダクト ID {2}"},
    {17411, "  {1} {2}: {3} -> {4}（パッケージ {5}）"},
    {17412, "  通信の記録: {1}"},
    {17413, "アップデート履歴を読み取れません: {1}"},
    {17414, "  デバイス: シミュレーション（ベンダー ID {1}、プロダクト ID {2}）"},
    {17420,
     "オフセット {2} のイメージ {1} は位置のマジックでは種類 {3} ですが、種類 {4} "
     "として検証されます"},
    {17421, "このプログラムは署名の鍵を信頼していないため、内蔵のパッケージしか使用できません"},
    {17422, "署名されていません: 署名ファイル {1} がありません"},
    {17423, "このプログラムが信頼していない鍵 {1} で署名されています"},
    {17424,
     "署名がこのファイルのものではありません: 署名の後にファイルが変更されたか、別のファイルの"
     "署名です"},
    {17425, "署名ファイルが壊れています"},
    {17426, "ここでは署名を検証できません（暗号ライブラリを使用できません）"},
    {17430,
     "バッテリー残量は {1} % で放電中です: 何も書き込んでいません。コンピューターを電源に接続"
     "してからもう一度アップデートを実行するか、--ignore-power を指定してそのまま開始してくだ"
     "さい。"},
    {17431, "このアップデートの間、スリープとシャットダウンを抑止していません: {1}"},
    {17440,
     "アップデート後、TBR-5400KDはコンポーネント {1}（{2}）のバージョンを {3} "
     "と報告しましたが、パッケージのバージョンは {4} です。アップデートは反映されませんでした。"},
    {17441,
     "アップデート後 {1} 秒以内に TBR-5400KD "
     "が通常モードで戻りませんでした。バージョンを確認できませんでした。"},
    {17442, "TBR-5400KDが戻る前にプログラムが閉じられました。バージョンは確認されていません。"},
    {17443,
     "{1} "
     "を受け取りました。TBR-"
     "5400KDはすでにアップデートモードで、まだ何も書き込まれていません。今止めるとデバイスがアップ"
     "デートモードのままになるため、更新を最後まで続けます。"},
    {17444, "このアップデートのデバイスとの通信は {1} に保存されています。"},
    {17445, "  未確認: {1}"},
    {17450, "複数の機器が接続されていて --device で選ばれていません: 何も書き込んでいません"},
    {17451,
     "TBR-5400KDが{1}台接続されています。--device ID "
     "で1台を選んでください。何も書き込んでいません。"},
    {17452, "ID またはシリアル番号が {1} の TBR-5400KD は接続されていません"},
    {17453, "シリアル番号: {1}"},
    {17454, "TBR-5400KDは接続されていません。"},
    {17470,
     "何もすることがない: デバイスにはパッケージのバージョンかそれより新しいものが入っている"
     "（--yes だけでは書き直さない）: 何も書き込んでいない"},
    {17471,
     "何もすることはありません: デバイスにはパッケージのバージョンが入っています。何も書き込んでい"
     "ません。--reinstall で再度書き込みます。"},
    {17472,
     "何もすることはありません: パッケージはデバイスのファームウェアより古いものです。何も書き込"
     "んでいません。--allow-older で書き込みます。"},
    {17600,
     "実行中のアップデーターの目印を $XDG_RUNTIME_DIR にも専用の一時ディレクトリにも作成で"
     "きません"},
    {17601,
     "実行中のアップデーターの目印（このセッションの名前付きミューテックス \"{1}\"）を作成"
     "できません"},
    {17602,
     "TBR-5400KDは接続されていますが、Windowsがアクセスを拒否しました。\nこのデバイスを使って"
     "いる可能性のあるプログラムを閉じてからデバイスを接続し直してください。解決しない場合は"
     "管理者に相談してください。"},
    {17603, "デバイスがないか、開けない"},
    {17604,
     "何か書き込む前に Ctrl+C または Ctrl+Break "
     "を受け取った（デバイスを変更するものは何も送っていない）"},
    {17605,
     "  --record FILE        デバイスとのやり取りをすべて FILE に書き出す（JSON Lines）。\n"
     "                       問題を報告するときに添えてください\n"
     "  --lang en|ja|zh      メッセージの言語（既定: Windows のユーザー言語）\n"
     "  --help, --version\n"
     "\n"
     "Ctrl+C と Ctrl+Break は、更新がデバイスに最初の要求を送るまではプログラムを終了\n"
     "ステータス130で終了させます。その場合、デバイスを変更するものは何も送りません。その\n"
     "要求から、通常モードへの切り替えにデバイスが応答するまでの間は、これらを延期します:\n"
     "更新を最後まで行い、その旨を1行で示し、更新自体の終了ステータスで終了します。\n"
     "コンソール ウィンドウを閉じると、更新中でもプログラムはすぐに終了します: 更新が\n"
     "終わるまで閉じないでください。\n"},
    {17606,
     "TBR-5400KDへの書き込みが拒否されました: "
     "{1}（{2}"
     "）。Windowsがこのユーザーのアクセスを拒否しています。このデバイスを使っている可能性のあるプロ"
     "グラムを閉じ、デバイスを再接続してアップデートをもう一度実行してください。解決しない場合は管"
     "理者に相談してください。"},
    {20501, "关于 TBR-5400KD FW-Updater(&A)"},
    {20502, "TBR-5400KD"},
    {20503, " FW-"},
    {20504, "Updater"},
    {20505, "TBR-5400KD 固件正在更新..."},
    {20506, "TBR-5400KD 许可协议"},
    {20507, "关于 TBR-5400KD FW-Updater"},
    {20599, "确定"},
    {20600, "关闭"},
    {20601, "取消"},
    {20602, "接受许可协议的所有条款"},
    {20603, "不接受许可协议"},
    {20604, "TBR-5400KD 的固件将更新。"},
    {20605, "当前版本"},
    {20606, "更新后的版本"},
    {20607, "开始(&S)"},
    {24000, "关闭使用 TBR-5400KD 的所有应用程序后，按“开始”按钮。"},
    {24001, "将 TBR-5400KD 连接到 USB 端口。"},
    {24002, "!!! 不要断开 TBR-5400KD 与 USB 端口的连接 !!!"},
    {24003, "无需更新。\r\n\r\n开始更新？"},
    {24004, "正在更新..."},
    {24005, "固件已更新。"},
    {24006, "固件更新失败。"},
    {24100, "TBR-5400KD 已连接，但当前用户无法打开它。请安装 udev 规则，然后重新连接：\r\n{1}"},
    {24101, "TBR-5400KD 已连接，但正被另一个程序占用。请关闭该程序。"},
    {24102, "TBR-5400KD 已连接，但当前用户无法打开它。请向管理员申请该设备的访问权限。"},
    {24110, "打开更新历史记录文件夹(&H)"},
    {24111, "无法打开更新历史记录文件夹。"},
    {24120, "无法打开进度窗口。"},
    {24121, "上一次更新尚未结束。请稍候，然后重新启动本程序。"},
    {24122, "系统无法开始更新。请关闭其他程序，然后重试。"},
    {24123, "未加载固件映像。"},
    {24130, "详细信息(&D)..."},
    {24131, "更新失败的原因(&F)..."},
    {24132, "更新以结果 {1} 结束。"},
    {24140, "电池电量几乎耗尽。请将计算机连接到电源，然后再次按“开始”按钮。"},
    {24141, "正在向 TBR-5400KD 写入固件。请等待其完成。"},
    {24150, "正在等待 TBR-5400KD 重新启动，以检查其固件版本..."},
    {24151, "若要再次运行更新，请关闭本程序，重新连接 TBR-5400KD，然后再次启动本程序。"},
    {24152, "固件已写入，但未检查其版本。"},
    {24180, "连接了多台 TBR-5400KD。请只连接要更新的那一台。"},
    {25000, "TBR-5400KD FW-Updater 已经运行。"},
    {25001, "找不到 TBR-5400KD。\r\n请检查连接并重试。"},
    {25002, "无法格式化更新固件。"},
    {27000, "组件"},
    {27001, "已安装"},
    {27002, "固件包"},
    {27003, "将此固件写入 TBR-5400KD 吗？"},
    {27004, "比已安装的旧"},
    {27005, "与已安装的相同"},
    {27006, "未写入任何内容：没有可供确认的终端。如需写入固件，请指定 --yes。"},
    {27007, "未写入任何内容。"},
    {27008, "已收到 {1}：正在向设备写入，更新将先完成；中断可能导致设备无法使用。"},
    {27009, "倒计时：剩余 {1} 秒"},
    {27010, "正在进入更新模式（最长 {1}）"},
    {27011, "正在写入组件 {1}/{2}：{3}，{4} 字节"},
    {27012, "正在切换回正常模式"},
    {27013, "正在验证（最长 {1}）"},
    {27014, "剩余 {1}"},
    {27015, "已用 {1}"},
    {27016, "组件 {1}（{2}）：设备报告 {3}，固件包为 {4}。"},
    {27017, "设备未在 {1} 内以正常模式返回，无法将其版本与固件包比较。"},
    {27018, "设备报告的版本与固件包一致。"},
    {27019, "设备处于更新模式。运行 'tbr5400kd-cli update' 以完成更新。"},
    {27020, "正常模式"},
    {27021, "更新模式"},
    {27022, "未连接"},
    {27023, "已收到 {1}：未写入任何内容。"},
    {27024, "验证时收到 {1}：未比较版本。"},
    {27025, "成功"},
    {27026, "请求为空，未发送任何内容"},
    {27027, "设备未在规定时间内以更新模式返回"},
    {27028, "未连接到设备"},
    {27029, "没有此命令"},
    {27030, "未在规定时间内收到响应"},
    {27031, "组件映像未通过校验"},
    {27032, "命令参数错误"},
    {27033, "连接已中断（设备已断开）"},
    {27034, "响应与请求不对应"},
    {27035, "设备返回了失败状态"},
    {27036, "映像的校验值不符"},
    {27037, "设备未接受该映像"},
    {27038, "设备未接受结束请求"},
    {27039, "未知结果"},
    {27040, "未连接 TBR-5400KD。"},
    {27041,
     "TBR-5400KD 已连接，但当前用户无权打开它。\n请安装 udev 规则 "
     "70-tbr5400kd.rules（软件包会将其放在 /usr/lib/udev/rules.d 中），\n然后运行 'sudo udevadm "
     "control --reload-rules && sudo udevadm trigger' 并重新连接设备。"},
    {27042, "TBR-5400KD 已连接，但正被另一个程序占用。"},
    {27043, "打开 TBR-5400KD 时其状态发生了变化，请重试。"},
    {27044, "TBR-5400KD 已连接，但无法打开。"},
    {27045, "更新失败，结果为 {1}（{2}）"},
    {27046, "文件为空"},
    {27047,
     "映像 {1}（类型 {2}，位于偏移 {4} 的 {3} "
     "字节）未通过校验：无法识别、过大、过短或其头部字段错误"},
    {27048, "映像 {1}（类型 {2}，位于偏移 {4} 的 {3} 字节）未通过校验：校验值不符"},
    {27049, "第六个映像之后（偏移 {2}）还有 {1} 字节（一个固件包最多包含六个映像）"},
    {27050, "文件开头没有组件映像"},
    {27051, "偏移 {1} 处的尾随数据（{2} 字节）不是组件映像"},
    {27052, "偏移 {1} 处的映像（类型 {2}）不完整：声明为 {3} 字节，但只剩 {4} 字节"},
    {27053, "偏移 {1} 处的映像（类型 {2}）声明的长度为 {3} 字节"},
    {27054, "{1}：{2}（'tbr5400kd-cli info --package {1}' 会列出其中的映像）"},
    {27055, "{1}：不是完整的固件包：{2}"},
    {27056,
     "用法：tbr5400kd-cli 命令 [选项]\n"
     "\n"
     "从命令行更新通过 USB 连接的 TBR-5400KD 的固件。\n"
     "\n"
     "命令：\n"
     "  status [--package FILE] [--json]\n"
     "      显示设备是未连接、处于正常模式还是更新模式，以及其上已安装的版本。\n"
     "      --json 输出 {\"state\": S, \"installed\": [六个文本]}，其中 S 为 -1 未知、\n"
     "      0 未连接、1 正常模式、2 更新模式（设备存在但无法打开时还带有 \"problem\"）。\n"
     "      停留在更新模式的设备会附带提示（JSON 中为 \"hint\"）：运行\n"
     "      'tbr5400kd-cli update' 以完成更新。\n"
     "      JSON 还带有 \"state_name\"（unknown、absent、normal、update）和 \"package\"：\n"
     "      固件包的六个版本（未指定 --package 时为内置固件包）。\n"
     "  info [--package FILE] [--json]\n"
     "      显示固件包中的组件映像、其版本和校验结果（未指定 --package 时为内置固件包），\n"
     "      以及固件包是否完整：每个映像都通过校验，没有不完整的映像，没有尾随字节，\n"
     "      最多六个映像。'update' 只写入完整的固件包；不完整时退出状态为 1。\n"
     "      --json 输出与 'tbr5400kd-fwpack info --json' 相同的对象，并带有\n"
     "      \"whole\": true 或 false 以及 \"problem\": 问题所在（完整时为 null）。\n"
     "  update [--package FILE] [--yes] [--reinstall] [--allow-older] [--ignore-power]\n"
     "         [--json]\n"
     "      像桌面应用程序中的“开始”一样，将固件包写入设备。无法读取或不完整的\n"
     "      --package 文件会被拒绝（退出状态 2，并给出文件名和原因）；内置固件包绝不会\n"
     "      代替它。在终端上，它先列出将要写入的内容（组件、已安装 -> 固件包版本，\n"
     "      较旧的会标出），并询问“将此固件写入 TBR-5400KD 吗？ [y/N]”；只有 y 或 yes\n"
     "      才会继续（没有组件需要更新时，改为询问“无需更新。是否开始更新？”）。\n"
     "      --yes 表示回答 yes；没有终端且未指定 --yes 时不写入任何内容（退出状态 5）。\n"
     "      --yes 不回答第二个问题：没有组件需要更新时，除非指定 --reinstall（再次写入相同\n"
     "      版本）或 --allow-older（较旧的固件包），否则不写入任何内容（退出状态 6）；\n"
     "      在终端上这两个选项同样回答该问题。\n"
     "      电池放电且电量低于 10 % 时不写入任何内容（退出状态 8）：请将计算机连接到电源，\n"
     "      或指定 --ignore-power 仍然开始。写入期间阻止睡眠和关机；无法阻止时会用一行\n"
     "      说明原因，更新照常进行。\n"
     "      阶段：进入更新模式（最长 2:00）、倒计时（10 秒）、写入第 k 个组件（共 n 个）、\n"
     "      切换回正常模式、验证。剩余时间只在写入时显示，根据尚未发送的字节数和目前\n"
     "      测得的速度计算。切换回正常模式后，它等待设备以正常模式返回（最长 2:00），\n"
     "      读取其版本，并将每个已写入的组件与固件包比较：只有全部一致时退出状态才为 0。\n"
     "      在终端上显示一行适合其宽度的进度条；否则每个阶段和每 10% 输出一行。\n"
     "      --json 每行输出一个对象：{\"event\": \"state\", \"state\": S}、\n"
     "      {\"event\": \"phase\", \"phase\": P, ...}（P 为 entering-update-mode、countdown、\n"
     "      带有 \"component\"、\"name\"、\"index\"、\"of\"、\"size\" 的 "
     "writing、switching-back、\n"
     "      verifying）、{\"event\": \"progress\", \"percent\": N}、每个被推迟的信号对应一个\n"
     "      {\"event\": \"interrupt-ignored\", \"signal\": \"SIGINT\"}，最后是 {\"event\": "
     "\"result\",\n"
     "      \"result\": R, \"text\": \"...\", \"installed\": [六个文本] 或 null, \"verified\":\n"
     "      true|false}（写入成功但未通过验证时还带有 \"problem\"）。\n"
     "  command NUMBER [--set POS=HEXBYTES ...] [--data HEXBYTES] [--json]\n"
     "      运行一个按编号指定的设备命令（0 到 0xA4），并输出其结果代码、188 字节的参数块\n"
     "      以及输出缓冲区（如有）。--set 从 POS 开始向参数块写入字节；命令所用的缓冲区由\n"
     "      本工具提供（块传输：大小取自第 8-9 字节中的计数，要写入的字节由 --data 给出；\n"
     "      原始请求 0xA4：帧由 --data 给出）。0x88 和 0x9F 会被拒绝：请使用 'update'。\n"
     "      --json 输出 {\"result\": R, \"args\": \"<hex>\", \"buffer\": \"<hex>\" 或 null}。\n"
     "  history [--json]\n"
     "      显示用户更新历史中保存的更新尝试（最新的 100 次，从旧到新）：时间、程序、固件包\n"
     "      （文件或内置、大小、SHA-256）、设备、更新前后的版本以及结果。无法读取的行会被\n"
     "      跳过并计数。--json 输出 {\"file\": PATH, \"attempts\": [{\"attempt\": ID, \"start\":\n"
     "      {...}, \"result\": {...}, \"after\": {...}}], \"skipped\": N}。\n"
     "  devices [--json]\n"
     "      列出所有已连接的设备：其 ID（两种模式下相同：USB 端口路径，设备报告序列号时\n"
     "      还包括序列号）、模式，以及正常模式下的版本。--json 输出 {\"units\": [{\"id\":\n"
     "      ID, \"serial\": TEXT, \"state\": S, \"mode\": \"normal\" 或 \"update\",\n"
     "      \"product_id\": N, \"installed\": [六个文本]（正常模式）}]}。连接了多台设备时，\n"
     "      'status' 列出全部设备，'update' 和 'command' 除非用 --device 选定一台，否则\n"
     "      只列出设备而不写入任何内容（退出码 7）。\n"
     "\n"
     "选项：\n"
     "  --device ID          status、update、command：只使用具有此 ID 或序列号的设备\n"
     "                       （'devices' 会列出它们），两种模式下相同\n"
     "  --simulate           在本进程中使用模拟设备，而不是 USB 设备\n"
     "  --sim-mode MODE      模拟设备的起始模式：normal、update 或 absent\n"
     "  --sim-versions LIST  按选择器给出其版本文本，例如 0x21=1.05,0x20=1.05\n"
     "  --sim-state FILE     将其版本保存在 FILE 中，供下一次运行沿用\n"},
    {27057,
     "  --record FILE        将与设备的全部通信写入 FILE（JSON Lines），\n"
     "                       报告问题时请附上该文件\n"
     "  --lang en|ja|zh      消息的语言（默认：取自区域设置）\n"
     "  --help, --version\n"
     "\n"
     "信号：在更新向设备发送第一个请求之前，SIGINT（Ctrl+C）、SIGTERM、SIGHUP（终端关闭）\n"
     "和 SIGQUIT 会使程序以退出状态 130 结束，此时不会向设备发送任何会改变它的内容。从该请求\n"
     "起，直到设备应答切换回正常模式为止，这些信号会被推迟：更新会先完成，并用一行说明，\n"
     "然后程序以更新本身的退出状态结束。终端消失也不会停止更新：输出被丢弃，更新继续进行。\n"},
    {27058, "退出状态："},
    {27059, "成功（更新时：已写入，且设备报告的版本与固件包一致）"},
    {27060,
     "更新失败，或更新后设备报告的版本与固件包不一致；设备命令的结果不为 0；'info'：固件包不完整"},
    {27061, "参数错误，或指定的固件包文件无法使用"},
    {27062, "没有设备，或无法打开设备（参见 udev 规则）"},
    {27063, "另一个更新程序正在运行"},
    {27064, "未确认，或没有可供询问的终端且未指定 --yes：未写入任何内容"},
    {27065,
     "在写入任何内容之前收到 SIGINT、SIGTERM、SIGHUP 或 SIGQUIT（未发送任何会改变设备的内容）"},
    {27066, "电池电量几乎耗尽（低于 10 %）且未指定 --ignore-power：未写入任何内容"},
    {27200, "TBR-5400KD 在更新过程中被断开。请重新连接，并再次运行更新以完成更新。"},
    {27201, "写入块 {1}（偏移 {2}）时 TBR-5400KD 被断开。请重新连接，并再次运行更新以完成更新。"},
    {27202, "TBR-5400KD 未在 {1} ms 内接收报告。请重新连接，并再次运行更新以完成更新。"},
    {27203, "写入 TBR-5400KD 失败：{1}（{2}）。请重新连接，并再次运行更新以完成更新。"},
    {27204,
     "写入 TBR-5400KD 被拒绝：{1}（{2}）。此用户无权使用该设备：请安装 udev 规则 "
     "70-tbr5400kd.rules，重新连接设备并再次运行更新。"},
    {27205,
     "写入 TBR-5400KD 失败：{1}（{2}）。另一个程序正占用该设备：请关闭该程序并再次运行更新。"},
    {27206, "从 TBR-5400KD 读取失败：{1}（{2}）。请重新连接，并再次运行更新以完成更新。"},
    {27207, "TBR-5400KD 未在 {2} ms 内应答请求 0x{1}。请再次运行更新以完成更新。"},
    {27208,
     "TBR-5400KD 未在 {3} ms 内应答块 {1}（偏移 {2}），共尝试 {4} 次。请再次运行更新以完成更新。"},
    {27209, "TBR-5400KD 以状态 0x{2}（详细 0x{3}）拒绝了请求 0x{1}。请再次运行更新以完成更新。"},
    {27210,
     "TBR-5400KD 以状态 0x{3} 拒绝了块 {1}（偏移 {2}），共尝试 {4} 次。请再次运行更新以完成更新。"},
    {27211,
     "TBR-5400KD 接收了所有块，但对最后一块（块 {2}）报告了结果 0x{1}。请再次运行更新以完成更新。"},
    {27212, "TBR-5400KD 对请求 0x{1} 的应答不是预期的帧（类型 0x{2}）。请再次运行更新以完成更新。"},
    {27213, "TBR-5400KD 以代码 0x{2} 应答了请求 0x{1}。请再次运行更新以完成更新。"},
    {27214,
     "TBR-5400KD 对请求 0x{1} 的应答含 {2} 字节，而不是 {3} 字节。请再次运行更新以完成更新。"},
    {27215, "TBR-5400KD 未确认步骤 {1}（结果 0x{2}）。请再次运行更新以完成更新。"},
    {27216, "TBR-5400KD 未在 {1} 秒内以更新模式重新出现。请重新连接，并再次运行更新。"},
    {27217, "组件映像 {1}（{2} 字节）未通过校验：固件包已损坏。"},
    {27218, "无法打开与 TBR-5400KD 的连接。请重新连接，并再次运行更新。"},
    {27219, "更新失败，结果为 {1}。"},
    {27400, "无法记录更新历史：{1}。更新照常进行。"},
    {27401, "尚未记录任何更新（{1}）。"},
    {27402, "已跳过 {2} 中 {1} 行无法读取的内容（已损坏或由其他版本写入）；这些行仍保留在文件中。"},
    {27403, "{1} 中的更新记录（从旧到新）："},
    {27404, "{1} UTC：{2} {3}"},
    {27405, "  {1}（结果 {2}：{3}，用时 {4}）"},
    {27406, "  无结果：更新仍在进行，或程序在更新结束前已退出"},
    {27407, "  更新未开始"},
    {27408, "  固件包：{1}，{2} 字节，SHA-256 {3}"},
    {27409, "内置"},
    {27410, "  设备：供应商 ID {1}，产品 ID {2}"},
    {27411, "  {1} {2}：{3} -> {4}（固件包 {5}）"},
    {27412, "  通信记录：{1}"},
    {27413, "无法读取更新历史：{1}"},
    {27414, "  设备：模拟设备（供应商 ID {1}，产品 ID {2}）"},
    {27420, "偏移 {2} 处的映像 {1} 按其位置的魔数为类型 {3}，但按类型 {4} 通过校验"},
    {27421, "本程序不信任任何签名密钥，因此只能使用内置固件包"},
    {27422, "未签名：没有签名文件 {1}"},
    {27423, "由密钥 {1} 签名，本程序不信任该密钥"},
    {27424, "签名不属于此文件：文件在签名后被修改，或签名属于另一个文件"},
    {27425, "签名文件已损坏"},
    {27426, "此处无法验证签名（无法使用加密库）"},
    {27430,
     "电池电量为 {1} %，正在放电：未写入任何内容。请将计算机连接到电源后再次运行更新，或指定 "
     "--ignore-power 仍然开始。"},
    {27431, "本次更新期间未阻止睡眠和关机：{1}"},
    {27440, "更新后 TBR-5400KD 报告组件 {1}（{2}）的版本为 {3}，但固件包为 {4}：更新未生效。"},
    {27441, "更新后 TBR-5400KD 未在 {1} 秒内以正常模式返回：无法检查其版本。"},
    {27442, "程序在 TBR-5400KD 返回之前被关闭：未检查其版本。"},
    {27443,
     "已收到 {1}：TBR-5400KD "
     "已处于更新模式，尚未写入任何内容；现在停止会使设备停留在更新模式，因此更新将先完成。"},
    {27444, "本次更新的设备通信记录保存在 {1}。"},
    {27445, "  未验证：{1}"},
    {27450, "连接了多台设备且未用 --device 选择其一：未写入任何内容"},
    {27451, "连接了 {1} 台 TBR-5400KD；请用 --device ID 选择其中一台。未写入任何内容。"},
    {27452, "没有 ID 或序列号为 {1} 的已连接 TBR-5400KD"},
    {27453, "序列号：{1}"},
    {27454, "未连接 TBR-5400KD。"},
    {27470, "无事可做：设备已有该软件包的版本或更新的版本（仅 --yes 不会重写）：未写入任何内容"},
    {27471, "无事可做：设备已有该软件包的版本。未写入任何内容；--reinstall 会再次写入。"},
    {27472, "无事可做：该软件包比设备上的固件旧。未写入任何内容；--allow-older 会写入它。"},
    {27600, "无法在 $XDG_RUNTIME_DIR 或专用临时目录中创建表示更新程序正在运行的标记"},
    {27601, "无法创建表示更新程序正在运行的标记（本会话的命名互斥体 \"{1}\"）"},
    {27602,
     "TBR-5400KD 已连接，但 Windows 拒绝访问它。\n请关闭可能正在使用它的程序并重新连接设备；"
     "如果仍然无效，请联系管理员。"},
    {27603, "没有设备，或无法打开设备"},
    {27604, "在写入任何内容之前收到 Ctrl+C 或 Ctrl+Break（未发送任何会改变设备的内容）"},
    {27605,
     "  --record FILE        将与设备的全部通信写入 FILE（JSON Lines），\n"
     "                       报告问题时请附上该文件\n"
     "  --lang en|ja|zh      消息的语言（默认：Windows 用户语言）\n"
     "  --help, --version\n"
     "\n"
     "在更新向设备发送第一个请求之前，Ctrl+C 和 Ctrl+Break 会使程序以退出状态 130 结束，\n"
     "此时不会向设备发送任何会改变它的内容。从该请求起，直到设备应答切换回正常模式为止，\n"
     "它们会被推迟：更新会先完成，并用一行说明，然后程序以更新本身的退出状态结束。关闭\n"
     "控制台窗口会使程序立即结束，即使正在更新：更新完成之前请不要关闭它。\n"},
    {27606,
     "写入 TBR-5400KD 被拒绝：{1}（{2}）。Windows "
     "拒绝此用户访问该设备：请关闭可能正在使用它的程序，重新连接设备并再次运行更新；如果仍然无效，"
     "请联系管理员。"},
};

}  // namespace

// Gives a read-only view of the whole table, all three languages together, without copying. The
// array has static storage, so the span and its entries stay valid for the whole run and can be
// read from several threads at once. Choosing a language is a matter of id arithmetic on the
// caller's side: "Updating..." is 4004, its Japanese text 4004 + 10000 = 14004 and its Chinese
// text 4004 + 20000 = 24004.
std::span<const StringTableEntry> StringTable() {
  // The array converts to a span that takes its length from the array type, so adding or removing
  // an entry needs no count changed here.
  return kEntries;
}

}  // namespace tbr
