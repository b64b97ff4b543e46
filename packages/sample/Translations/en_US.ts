<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>view</name>
    <message>
        <location filename="../view.qml" line="+43"/>
        <source>The bridge chip accepts no writes.</source>
        <translation>The bridge chip accepts no writes.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The update description of this package is invalid.</source>
        <translation>The update description of this package is invalid.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The firmware image of this package is invalid.</source>
        <translation>The firmware image of this package is invalid.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The drive could not be reached.</source>
        <translation>The drive could not be reached.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The bridge chip does not match the firmware.</source>
        <translation>The bridge chip does not match the firmware.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Writing the bridge configuration failed.</source>
        <translation>Writing the bridge configuration failed.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Writing the firmware failed.</source>
        <translation>Writing the firmware failed.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The button on the device was not pressed.</source>
        <translation>The button on the device was not pressed.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The written firmware did not pass its check.</source>
        <translation>The written firmware did not pass its check.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The update failed for an unknown reason.</source>
        <translation>The update failed for an unknown reason.</translation>
    </message>
    <message>
        <location line="+165"/>
        <source>Firmware on the drive</source>
        <translation>Firmware on the drive</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Firmware in this update</source>
        <translation>Firmware in this update</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Connect your %1</source>
        <translation>Connect your %1</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Waiting for the %1 to be connected</source>
        <translation>Waiting for the %1 to be connected</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Connect the drive to this computer with its cable. Connect only one %1 at a time.</source>
        <translation>Connect the drive to this computer with its cable. Connect only one %1 at a time.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Update the firmware of your %1</source>
        <translation>Update the firmware of your %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Your %1 is up to date</source>
        <translation>Your %1 is up to date</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Update Firmware</source>
        <translation>Update Firmware</translation>
    </message>
    <message>
        <location line="+0"/>
        <location line="+102"/>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <location line="-88"/>
        <source>The update takes less than a minute. Keep the drive connected until it has ended.</source>
        <translation>The update takes less than a minute. Keep the drive connected until it has ended.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The drive already runs the firmware of this update.</source>
        <translation>The drive already runs the firmware of this update.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Updating the firmware</source>
        <translation>Updating the firmware</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Do not disconnect the drive</source>
        <translation>Do not disconnect the drive</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Writing firmware %1 to the bridge: %2 %</source>
        <extracomment>%1 is the firmware version, %2 the progress in percent, which reads 0 until the write has ended</extracomment>
        <translation>Writing firmware %1 to the bridge: %2 %</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>The update is running and cannot be stopped. The window can be closed once it has ended.</source>
        <translation>The update is running and cannot be stopped. The window can be closed once it has ended.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Reconnect the drive</source>
        <translation>Reconnect the drive</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Waiting for the drive to be connected</source>
        <translation>Waiting for the drive to be connected</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Waiting for the drive to disconnect</source>
        <translation>Waiting for the drive to disconnect</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>The firmware has been written. Disconnect the drive, then connect it again: the bridge starts the new firmware when it powers up.</source>
        <translation>The firmware has been written. Disconnect the drive, then connect it again: the bridge starts the new firmware when it powers up.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Update complete</source>
        <translation>Update complete</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Your %1 now runs firmware %2.</source>
        <translation>Your %1 now runs firmware %2.</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>The update failed</source>
        <translation>The update failed</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Try Again</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Error code %1: %2</source>
        <translation>Error code %1: %2</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Make sure the drive is connected firmly, disconnect and reconnect it if it does not show up, then try again. If the update keeps failing, contact Talvo Customer Support.</source>
        <translation>Make sure the drive is connected firmly, disconnect and reconnect it if it does not show up, then try again. If the update keeps failing, contact Talvo Customer Support.</translation>
    </message>
</context>
</TS>
