<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>驅動程式權限</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>必須在磁碟機與電腦中斷連接時安裝 macOS 驅動程式。</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>請安全退出 %1 卷宗，然後中斷磁碟機的連接。</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>請安全退出 %1 卷宗，然後中斷磁碟機及其他裝置的連接。更新可能會影響其他已連接的裝置。</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>正在準備驅動程式</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>正在準備 macOS 驅動程式。</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>需要權限</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>請依照 macOS 的提示授予權限。如需重新開機，請手動重新啟動 Quenlow。</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>重新連接纜線</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>驅動程式已成功安裝。請將磁碟機重新連接到電腦。</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>正在等待中斷磁碟機的連接</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>正在等待連接磁碟機</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>取消更新</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>要結束更新嗎？必須安裝驅動程式才能更新韌體。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>立即更新</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>%1 應用程式與資料政策</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>請閱讀 %1 有關應用程式使用與隱私權的政策。必須接受這些政策才能繼續。</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>我接受%1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>條款與條件</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>我接受%1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>使用者授權合約</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>我接受%1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>隱私權聲明</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>結束 Dravik</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>正在等待 Dravik 結束</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>請結束 Dravik 以便執行更新。結束前，請確認 Dravik 中沒有正在進行的備份或同步作業。</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>安裝失敗</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>韌體更新發生問題，必須重新開始。如果此訊息持續出現，請聯絡&lt;a href=&apos;%1&apos;&gt;%2 客戶支援&lt;/a&gt;。</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>無效的 JSON 檔案</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>無效的 QML 檔案</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>無效的資源檔案</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>啟動 Dravik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>「應用程式」檔案夾</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>請前往「應用程式」檔案夾開啟 Dravik。</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>請前往「開始」&gt; Dravik 啟動 Dravik。</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>無法準備要壓縮的記錄檔！</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>無法壓縮記錄檔！</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>無法顯示壓縮檔所在資料夾！</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>License Details</source>
        <translation>授權詳細資訊</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>韌體更新</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow 採用 LGPL v.3 授權的 Qt 框架建置。</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>軟體法律聲明</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>無法剖析 %1 檔案。請檢查檔案內容。</translation>
    </message>
</context>
</TS>
