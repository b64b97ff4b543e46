<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Не удалось подготовить файл журнала к сжатию!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Не удалось упаковать файл журнала в zip!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Не удалось показать папку с архивом!</translation>
    </message>
</context>
</TS>
