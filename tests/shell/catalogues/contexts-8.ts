<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>DriverInstallView</name>
    <message>
        <source>Install the driver</source>
        <translation>ドライバをインストール</translation>
    </message>
</context>
<context>
    <name>DisconnectDriveView</name>
    <message>
        <source>Disconnect the drive</source>
        <translation>ドライブを取り外してください</translation>
    </message>
</context>
<context>
    <name>ConnectDriveView</name>
    <message>
        <source>Connect the drive</source>
        <translation>ドライブを接続してください</translation>
    </message>
</context>
<context>
    <name>FirmwareCheckView</name>
    <message>
        <source>Checking the firmware</source>
        <translation>ファームウェアを確認しています</translation>
    </message>
</context>
<context>
    <name>UpdateProgressView</name>
    <message>
        <source>Updating</source>
        <translation>更新中</translation>
    </message>
</context>
<context>
    <name>UpdateDoneView</name>
    <message>
        <source>The update is complete</source>
        <translation>更新が完了しました</translation>
    </message>
</context>
<context>
    <name>UpdateFailedView</name>
    <message>
        <source>The update failed</source>
        <translation>更新に失敗しました</translation>
    </message>
</context>
<context>
    <name>PackageView</name>
    <message>
        <source>Package</source>
        <translation>パッケージ</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>続行</translation>
    </message>
</context>
</TS>
