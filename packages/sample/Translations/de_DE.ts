<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>view</name>
    <message>
        <location filename="../view.qml" line="+43"/>
        <source>The bridge chip accepts no writes.</source>
        <translation>Der Brückenchip nimmt keine Schreibvorgänge an.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The update description of this package is invalid.</source>
        <translation>Die Update-Beschreibung dieses Pakets ist ungültig.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The firmware image of this package is invalid.</source>
        <translation>Das Firmware-Image dieses Pakets ist ungültig.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The drive could not be reached.</source>
        <translation>Das Laufwerk war nicht erreichbar.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The bridge chip does not match the firmware.</source>
        <translation>Der Brückenchip passt nicht zur Firmware.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Writing the bridge configuration failed.</source>
        <translation>Das Schreiben der Brückenkonfiguration ist fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Writing the firmware failed.</source>
        <translation>Das Schreiben der Firmware ist fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The button on the device was not pressed.</source>
        <translation>Die Taste am Gerät wurde nicht gedrückt.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The written firmware did not pass its check.</source>
        <translation>Die geschriebene Firmware hat die Prüfung nicht bestanden.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The update failed for an unknown reason.</source>
        <translation>Das Update ist aus unbekanntem Grund fehlgeschlagen.</translation>
    </message>
    <message>
        <location line="+165"/>
        <source>Firmware on the drive</source>
        <translation>Firmware auf dem Laufwerk</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Firmware in this update</source>
        <translation>Firmware in diesem Update</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Connect your %1</source>
        <translation>Schließen Sie Ihr %1 an</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Waiting for the %1 to be connected</source>
        <translation>Warten auf das Anschließen des %1</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Connect the drive to this computer with its cable. Connect only one %1 at a time.</source>
        <translation>Schließen Sie das Laufwerk mit seinem Kabel an diesen Computer an. Schließen Sie jeweils nur ein %1 an.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Update the firmware of your %1</source>
        <translation>Aktualisieren Sie die Firmware Ihres %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Your %1 is up to date</source>
        <translation>Ihr %1 ist auf dem neuesten Stand</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Update Firmware</source>
        <translation>Firmware aktualisieren</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+102"/>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <location line="-88"/>
        <source>The update takes less than a minute. Keep the drive connected until it has ended.</source>
        <translation>Das Update dauert weniger als eine Minute. Lassen Sie das Laufwerk angeschlossen, bis es beendet ist.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The drive already runs the firmware of this update.</source>
        <translation>Das Laufwerk verwendet bereits die Firmware dieses Updates.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Updating the firmware</source>
        <translation>Die Firmware wird aktualisiert</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Do not disconnect the drive</source>
        <translation>Trennen Sie das Laufwerk nicht</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Writing firmware %1 to the bridge: %2 %</source>
        <extracomment>%1 is the firmware version, %2 the progress in percent, which reads 0 until the write has ended</extracomment>
        <translation>Firmware %1 wird in die Brücke geschrieben: %2 %</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>The update is running and cannot be stopped. The window can be closed once it has ended.</source>
        <translation>Das Update läuft und kann nicht angehalten werden. Das Fenster kann geschlossen werden, sobald es beendet ist.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Reconnect the drive</source>
        <translation>Laufwerk neu anschließen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Waiting for the drive to be connected</source>
        <translation>Warten auf das Anschließen des Laufwerks</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Waiting for the drive to disconnect</source>
        <translation>Warten auf das Trennen des Laufwerks</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The firmware has been written. Disconnect the drive, then connect it again: the bridge starts the new firmware when it powers up.</source>
        <translation>Die Firmware wurde geschrieben. Trennen Sie das Laufwerk und schließen Sie es wieder an: Die Brücke startet die neue Firmware beim Einschalten.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Update complete</source>
        <translation>Update abgeschlossen</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Your %1 now runs firmware %2.</source>
        <translation>Ihr %1 verwendet jetzt Firmware %2.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>The update failed</source>
        <translation>Das Update ist fehlgeschlagen</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Error code %1: %2</source>
        <translation>Fehlercode %1: %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Make sure the drive is connected firmly, disconnect and reconnect it if it does not show up, then try again. If the update keeps failing, contact Talvo Customer Support.</source>
        <translation>Achten Sie darauf, dass das Laufwerk fest angeschlossen ist, trennen Sie es und schließen Sie es wieder an, falls es nicht erscheint, und versuchen Sie es dann erneut. Wenn das Update weiterhin fehlschlägt, wenden Sie sich an den Talvo-Kundendienst.</translation>
    </message>
</context>
</TS>
