<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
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
        <translation>Salir</translation>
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
        <translation>¡No se pudo preparar el archivo de registro para la compresión!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>¡No se pudo comprimir el archivo de registro!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>¡No se pudo mostrar la carpeta del archivo ZIP!</translation>
    </message>
</context>
</TS>
