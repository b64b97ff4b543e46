<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>WelcomeView</name>
    <message>
        <source>Welcome</source>
        <translation>Добро пожаловать</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
</context>
<context>
    <name>LicenseView</name>
    <message>
        <source>I accept</source>
        <translation>Я принимаю</translation>
    </message>
</context>
<context>
    <name>DriverInstallView</name>
    <message>
        <source>Install the driver</source>
        <translation>Установить драйвер</translation>
    </message>
</context>
<context>
    <name>DisconnectDriveView</name>
    <message>
        <source>Disconnect the drive</source>
        <translation>Отключите диск</translation>
    </message>
</context>
<context>
    <name>ConnectDriveView</name>
    <message>
        <source>Connect the drive</source>
        <translation>Подключите диск</translation>
    </message>
</context>
<context>
    <name>FirmwareCheckView</name>
    <message>
        <source>Checking the firmware</source>
        <translation>Проверка прошивки</translation>
    </message>
</context>
<context>
    <name>UpdateProgressView</name>
    <message>
        <source>Updating</source>
        <translation>Обновление</translation>
    </message>
</context>
<context>
    <name>UpdateDoneView</name>
    <message>
        <source>The update is complete</source>
        <translation>Обновление завершено</translation>
    </message>
</context>
<context>
    <name>UpdateFailedView</name>
    <message>
        <source>The update failed</source>
        <translation>Не удалось обновить</translation>
    </message>
</context>
<context>
    <name>PackageView</name>
    <message>
        <source>Package</source>
        <translation>Пакет</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Далее</translation>
    </message>
</context>
<context>
    <name>LanguageMenu</name>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Firmware Updater</source>
        <translation>Обновление прошивки</translation>
    </message>
</context>
<context>
    <name>ErrorDialog</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Закрыть</translation>
    </message>
</context>
</TS>
