<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Impossible de préparer le fichier journal pour la compression !</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Impossible de compresser le fichier journal !</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Impossible d’afficher le dossier du fichier ZIP !</translation>
    </message>
</context>
</TS>
