<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Falha ao preparar o arquivo de log para compactação!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Falha ao compactar o arquivo de log!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Falha ao mostrar a pasta do zip!</translation>
    </message>
</context>
</TS>
