<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>ドライバーのアクセス許可</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>macOS 用ドライバーは、ドライブをコンピューターから取り外した状態でインストールする必要があります。</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>%1 ボリュームを安全に取り出してから、ドライブを取り外してください。</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>%1 ボリュームを安全に取り出してから、ドライブとその他のデバイスを取り外してください。アップデートは接続中の他のデバイスに影響する可能性があります。</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>ドライバーを準備しています</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>macOS 用ドライバーを準備しています。</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>アクセス許可が必要です</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>macOS の画面の指示に従ってアクセスを許可してください。再起動が必要な場合は、再起動後に Quenlow を手動で起動し直してください。</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>ケーブルを再接続</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>ドライバーのインストールが完了しました。ドライブをコンピューターに再接続してください。</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>ドライブが取り外されるのを待っています</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>ドライブが接続されるのを待っています</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>アップデートのキャンセル</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>アップデートを終了しますか？ファームウェアをアップデートするには、ドライバーをインストールする必要があります。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>今すぐアップデート</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>%1 アプリケーションおよびデータに関するポリシー</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>アプリの使用とプライバシーに関する %1 のポリシーをお読みください。続行するにはポリシーに同意する必要があります。</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>%1に同意します</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>利用規約</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>%1に同意します</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>エンドユーザー使用許諾契約</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>%1に同意します</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>プライバシーに関する声明</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Dravik を終了</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>Dravik が終了するのを待っています</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>アップデートを実行するには Dravik を終了してください。終了する前に、Dravik でバックアップや同期が実行されていないことを確認してください。</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>インストールに失敗しました</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>ファームウェアのアップデート中に問題が発生したため、最初からやり直す必要があります。このメッセージが繰り返し表示される場合は、&lt;a href=&apos;%1&apos;&gt;%2 カスタマーサポート&lt;/a&gt;にお問い合わせください。</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>無効な JSON ファイル</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>無効な QML ファイル</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>無効なリソースファイル</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Dravik を起動</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>アプリケーションフォルダ</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>アプリケーションフォルダから Dravik を開いてください。</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>スタート &gt; Dravik から Dravik を起動してください。</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>ログファイルを圧縮用に準備できませんでした!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>ログファイルを圧縮できませんでした!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>ZIPフォルダを表示できませんでした!</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>言語</translation>
    </message>
    <message>
        <source>License Details</source>
        <translation>ライセンスの詳細</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>ファームウェアアップデート</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow は LGPL v.3 ライセンスの Qt フレームワークを使用して構築されています。</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>ソフトウェアに関する法的通知</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>%1 ファイルを解析できません。ファイルの内容を確認してください。</translation>
    </message>
</context>
</TS>
