<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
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
</TS>
