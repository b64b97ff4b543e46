<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>FirmwareCheckView</name>
    <message>
        <source>Checking the firmware</source>
        <translation>Vérification du micrologiciel</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
</context>
<context>
    <name>UpdateProgressView</name>
    <message>
        <source>Updating</source>
        <translation>Mise à jour en cours</translation>
    </message>
</context>
<context>
    <name>UpdateDoneView</name>
    <message>
        <source>The update is complete</source>
        <translation>La mise à jour est terminée</translation>
    </message>
</context>
<context>
    <name>UpdateFailedView</name>
    <message>
        <source>The update failed</source>
        <translation>La mise à jour a échoué</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Réessayer</translation>
    </message>
</context>
<context>
    <name>PackageView</name>
    <message>
        <source>Package</source>
        <translation>Paquet</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Suivant</translation>
    </message>
</context>
</TS>
