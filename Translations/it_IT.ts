<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Impossibile preparare il file di registro per la compressione!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Impossibile comprimere il file di registro!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Impossibile mostrare la cartella dello ZIP!</translation>
    </message>
</context>
</TS>
