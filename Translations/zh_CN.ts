<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>无法准备要压缩的日志文件！</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>无法压缩日志文件！</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>无法显示压缩文件所在文件夹！</translation>
    </message>
</context>
</TS>
