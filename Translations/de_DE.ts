<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Die Protokolldatei konnte nicht zum Komprimieren vorbereitet werden!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Die Protokolldatei konnte nicht gezippt werden!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Der ZIP-Ordner konnte nicht angezeigt werden!</translation>
    </message>
</context>
</TS>
