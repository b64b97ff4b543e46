<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Failed to prepare log file for compression!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Failed to zip log file!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Failed to show zip folder!</translation>
    </message>
</context>
</TS>
