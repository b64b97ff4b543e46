<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>Permiso del controlador</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>Es necesario instalar un controlador para macOS mientras la unidad está desconectada del ordenador.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>Expulsa de forma segura el volumen %1 y desconecta la unidad.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>Expulsa de forma segura el volumen %1 y, a continuación, desconecta la unidad y los demás dispositivos. La actualización puede afectar a otros dispositivos conectados.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>Preparando el controlador</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>Preparando el controlador para macOS.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>Permiso necesario</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>Sigue las indicaciones de macOS para conceder el permiso. Si es necesario reiniciar, vuelve a abrir Quenlow manualmente.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>Vuelve a conectar el cable</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>El controlador se ha instalado correctamente. Vuelve a conectar la unidad al ordenador.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>Esperando a que se desconecte la unidad</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>Esperando a que se conecte la unidad</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Cancelar actualización</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>¿Salir de la actualización? El controlador debe estar instalado para actualizar el firmware.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Actualizar ahora</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>Políticas de aplicación y datos de %1</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>Lee las políticas de %1 sobre el uso de la aplicación y la privacidad. Debes aceptarlas para continuar.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>Acepto los %1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>Términos y condiciones</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>Acepto el %1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>Contrato de licencia de usuario final</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>Acepto la %1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>Declaración de privacidad</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Cierra Dravik</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>Esperando a que se cierre Dravik</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>Cierra Dravik para que se pueda realizar la actualización. Antes de cerrar la aplicación, asegúrate de que Dravik no esté realizando copias de seguridad ni sincronizaciones.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>Error de instalación</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>La actualización del firmware ha encontrado un problema y debe volver a empezar. Si este mensaje persiste, ponte en contacto con el &lt;a href=&apos;%1&apos;&gt;servicio de atención al cliente de %2.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>Archivo JSON no válido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>Archivo QML no válido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>Archivo de recursos no válido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Abre Dravik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>Carpeta Aplicaciones</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>Ve a la carpeta Aplicaciones para abrir Dravik.</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>Ve a Inicio &gt; Dravik para abrir Dravik.</translation>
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
    <message>
        <source>License Details</source>
        <translation>Detalles de la licencia</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>Actualización de firmware</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow se ha creado con el framework Qt bajo la licencia LGPL v.3.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>Avisos legales del software</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>No se puede analizar el archivo %1. Comprueba el contenido del archivo.</translation>
    </message>
</context>
</TS>
