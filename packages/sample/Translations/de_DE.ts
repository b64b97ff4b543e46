<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>view</name>
    <message>
        <location filename="../view.qml" line="11"/>
        <source>Update the firmware of your %1</source>
        <translation>Aktualisieren Sie die Firmware Ihres %1</translation>
    </message>
</context>
</TS>
