<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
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
</TS>
