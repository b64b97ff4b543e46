<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl_NL">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>Toestemming voor stuurprogramma</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>Een stuurprogramma voor macOS moet worden geïnstalleerd terwijl de schijf niet op de computer is aangesloten.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>Werp het volume %1 veilig uit en koppel de schijf los.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>Werp het volume %1 veilig uit en koppel daarna de schijf en andere apparaten los. De update kan van invloed zijn op andere aangesloten apparaten.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>Stuurprogramma voorbereiden</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>Het stuurprogramma voor macOS wordt voorbereid.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>Toestemming vereist</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>Volg de aanwijzingen van macOS om toestemming te geven. Start Quenlow handmatig opnieuw als de computer opnieuw moet worden opgestart.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>Kabel opnieuw aansluiten</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>Het stuurprogramma is geïnstalleerd. Sluit de schijf opnieuw aan op de computer.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>Wachten tot de schijf is losgekoppeld</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>Wachten tot de schijf is aangesloten</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Update annuleren</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>De update afsluiten? Het stuurprogramma moet zijn geïnstalleerd om de firmware bij te werken.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Afsluiten</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Nu bijwerken</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>Beleid van %1 voor app en gegevens</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Doorgaan</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>Lees het beleid van %1 over app-gebruik en privacy. U moet het beleid accepteren om door te gaan.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>Ik accepteer de %1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>Algemene voorwaarden</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>Ik accepteer de %1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>Licentieovereenkomst voor eindgebruikers</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>Ik accepteer de %1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>Privacyverklaring</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Dravik afsluiten</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>Wachten tot Dravik is afgesloten</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>Sluit Dravik af zodat de update kan worden uitgevoerd. Controleer voordat u de app afsluit of er in Dravik geen back-ups of synchronisaties worden uitgevoerd.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>Installatie mislukt</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Afsluiten</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>Er is een probleem opgetreden bij de firmware-update, die opnieuw moet worden gestart. Als dit bericht blijft verschijnen, neem dan contact op met de &lt;a href=&apos;%1&apos;&gt;klantenondersteuning van %2.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>Ongeldig JSON-bestand</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Sluiten</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>Ongeldig QML-bestand</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Sluiten</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>Ongeldig bronbestand</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Sluiten</translation>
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
        <translation>Sluiten</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>Map Programma&apos;s</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Gereed</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>Open Dravik via de map Programma&apos;s.</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>Start Dravik via Start &gt; Dravik.</translation>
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
    <message>
        <source>License Details</source>
        <translation>Licentiegegevens</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>Firmware-update</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow is gebouwd met het Qt-framework onder de LGPL v.3-licentie.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>Juridische kennisgevingen voor software</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Sluiten</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>Kan het bestand %1 niet verwerken. Controleer de inhoud van het bestand.</translation>
    </message>
</context>
</TS>
