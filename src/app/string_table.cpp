// The UI string table: every text in English (base id), Japanese (base + 10000)
// and Simplified Chinese (base + 20000). UTF-8; "\r\n" pairs are real CR LF.
#include "app/string_table.h"

namespace tbr {

namespace {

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
    {5000, "TBR-5400KD FW-Updater is already running."},
    {5001, "Cannot find TBR-5400KD.\r\nCheck your connection and try again."},
    {5002, "Failed to format the updating firmware."},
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
    {15000, "TBR-5400KD FW-Updaterは既に起動しています。"},
    {15001, "TBR-5400KDが見つかりません。\r\n接続を確認してから再度実行してください。"},
    {15002, "アップデートするファームウェアの初期化に失敗しました。"},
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
    {25000, "TBR-5400KD FW-Updater 已经运行。"},
    {25001, "找不到 TBR-5400KD。\r\n请检查连接并重试。"},
    {25002, "无法格式化更新固件。"},
};

}  // namespace

std::span<const StringTableEntry> StringTable() {
  return kEntries;
}

}  // namespace tbr
