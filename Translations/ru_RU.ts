<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>Разрешение для драйвера</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>Драйвер для macOS необходимо устанавливать, когда диск отключен от компьютера.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>Безопасно извлеките том %1 и отключите диск.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>Безопасно извлеките том %1, а затем отключите диск и другие устройства. Обновление может затронуть другие подключенные устройства.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>Подготовка драйвера</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>Подготовка драйвера для macOS.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>Требуется разрешение</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>Следуйте запросам macOS, чтобы предоставить разрешение. Если потребуется перезагрузка, запустите Quenlow повторно вручную.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>Подключите кабель снова</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>Драйвер успешно установлен. Снова подключите диск к компьютеру.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>Ожидание отключения диска</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>Ожидание подключения диска</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Отмена обновления</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>Прервать обновление? Для обновления микропрограммы необходимо установить драйвер.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Обновить сейчас</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>Политики %1 в отношении приложения и данных</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>Ознакомьтесь с политиками %1 в отношении использования приложения и конфиденциальности. Чтобы продолжить, необходимо принять эти политики.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>Я принимаю %1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>Условия использования</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>Я принимаю %1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>Лицензионное соглашение с конечным пользователем</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>Я принимаю %1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>Заявление о конфиденциальности</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Закройте Dravik</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>Ожидание закрытия Dravik</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>Закройте Dravik, чтобы можно было выполнить обновление. Перед закрытием приложения убедитесь, что в Dravik не выполняется резервное копирование или синхронизация.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>Ошибка установки</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>При обновлении микропрограммы возникла проблема, и его необходимо начать заново. Если это сообщение появится снова, обратитесь в &lt;a href=&apos;%1&apos;&gt;службу поддержки %2.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>Недопустимый файл JSON</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>Недопустимый файл QML</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>Недопустимый файл ресурсов</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Запуск Dravik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>Папка «Программы»</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>Откройте Dravik из папки «Программы».</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>Запустите Dravik через меню «Пуск» &gt; Dravik.</translation>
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
    <message>
        <source>License Details</source>
        <translation>Сведения о лицензии</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>Обновление микропрограммы</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow создан с использованием фреймворка Qt по лицензии LGPL v.3.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>Юридическая информация о программном обеспечении</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>Не удается разобрать файл %1. Проверьте содержимое файла.</translation>
    </message>
</context>
</TS>
