<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>Treiberberechtigung</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>Ein Treiber für macOS muss installiert werden, während das Laufwerk vom Computer getrennt ist.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>Werfen Sie das Volume „%1“ sicher aus und trennen Sie das Laufwerk.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>Werfen Sie das Volume „%1“ sicher aus und trennen Sie anschließend das Laufwerk und andere Geräte. Das Update kann sich auf weitere angeschlossene Geräte auswirken.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>Treiber wird vorbereitet</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>Der Treiber für macOS wird vorbereitet.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>Berechtigung erforderlich</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>Bitte folgen Sie den Aufforderungen von macOS, um die Berechtigung zu erteilen. Falls ein Neustart erforderlich ist, starten Sie Quenlow danach bitte manuell erneut.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>Kabel wieder anschließen</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>Der Treiber wurde erfolgreich installiert. Schließen Sie das Laufwerk wieder an den Computer an.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>Warten, bis das Laufwerk getrennt wird</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>Warten, bis das Laufwerk angeschlossen wird</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Update abbrechen</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>Update beenden? Der Treiber muss installiert sein, damit die Firmware aktualisiert werden kann.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Jetzt aktualisieren</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>Anwendungs- und Datenrichtlinien von %1</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>Bitte lesen Sie die Richtlinien von %1 zur App-Nutzung und zum Datenschutz. Um fortzufahren, müssen Sie die Richtlinien akzeptieren.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>Ich akzeptiere die %1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>Allgemeinen Geschäftsbedingungen</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>Ich akzeptiere den %1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>Endbenutzer-Lizenzvertrag</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>Ich akzeptiere die %1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>Datenschutzerklärung</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Dravik beenden</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>Warten, bis Dravik beendet wird</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>Bitte beenden Sie Dravik, damit das Update ausgeführt werden kann. Vergewissern Sie sich vor dem Beenden, dass in Dravik keine Backups oder Synchronisierungen laufen.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>Installation fehlgeschlagen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>Beim Firmware-Update ist ein Problem aufgetreten; es muss neu gestartet werden. Wenn diese Meldung weiterhin erscheint, wenden Sie sich an den &lt;a href=&apos;%1&apos;&gt;Kundensupport von %2.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>Ungültige JSON-Datei</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>Ungültige QML-Datei</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>Ungültige Ressourcendatei</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Dravik starten</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>Ordner „Programme“</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>Öffnen Sie Dravik über den Ordner „Programme“.</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>Starten Sie Dravik über Start &gt; Dravik.</translation>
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
    <message>
        <source>License Details</source>
        <translation>Lizenzdetails</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>Firmware-Update</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow wurde mit dem Qt-Framework unter der Lizenz LGPL v.3 erstellt.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>Rechtliche Hinweise zur Software</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>Die Datei %1 kann nicht gelesen werden. Bitte überprüfen Sie den Inhalt der Datei.</translation>
    </message>
</context>
</TS>
