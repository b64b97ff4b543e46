<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>Autorizzazione driver</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>È necessario installare un driver per macOS mentre l’unità è scollegata dal computer.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>Espelli in modo sicuro il volume %1 e scollega l’unità.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>Espelli in modo sicuro il volume %1, quindi scollega l’unità e gli altri dispositivi. L’aggiornamento può interessare altri dispositivi collegati.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>Preparazione del driver</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>Preparazione del driver per macOS in corso.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>Autorizzazione necessaria</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>Segui le richieste di macOS per concedere l’autorizzazione. Se è necessario riavviare, riapri Quenlow manualmente.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>Ricollega il cavo</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>Il driver è stato installato correttamente. Ricollega l’unità al computer.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>In attesa che l’unità venga scollegata</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>In attesa che l’unità venga collegata</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Annulla aggiornamento</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>Uscire dall’aggiornamento? Per aggiornare il firmware è necessario installare il driver.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Aggiorna ora</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>Informative di %1 su applicazione e dati</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>Leggi le informative di %1 sull’uso dell’app e sulla privacy. Per continuare è necessario accettarle.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>Accetto i %1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>Termini e condizioni</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>Accetto il %1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>Contratto di licenza con l’utente finale</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>Accetto l’%1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>Informativa sulla privacy</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Chiudi Dravik</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>In attesa della chiusura di Dravik</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>Chiudi Dravik per consentire l’esecuzione dell’aggiornamento. Prima di chiudere l’applicazione, assicurati che in Dravik non siano in corso backup o sincronizzazioni.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>Installazione non riuscita</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>Si è verificato un problema durante l’aggiornamento del firmware, che deve essere riavviato. Se il messaggio persiste, contatta l’&lt;a href=&apos;%1&apos;&gt;assistenza clienti %2.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>File JSON non valido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>File QML non valido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>File di risorse non valido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Avvia Dravik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>Cartella Applicazioni</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fine</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>Apri Dravik dalla cartella Applicazioni.</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>Avvia Dravik da Start &gt; Dravik.</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Impossibile preparare il file di registro per la compressione!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Impossibile comprimere il file di registro!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Impossibile mostrare la cartella dello ZIP!</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>License Details</source>
        <translation>Dettagli licenza</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>Aggiornamento firmware</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow è realizzato con il framework Qt con licenza LGPL v.3.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>Note legali del software</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>Impossibile analizzare il file %1. Controlla il contenuto del file.</translation>
    </message>
</context>
</TS>
