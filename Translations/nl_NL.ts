<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl_NL">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Doorgaan</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuleren</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Afsluiten</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Taal</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Het logbestand kon niet worden voorbereid voor compressie!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Het logbestand kon niet worden gezipt!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>De zipmap kon niet worden weergegeven!</translation>
    </message>
</context>
</TS>
