<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>Autorisation du pilote</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>Un pilote pour macOS doit être installé pendant que le disque est déconnecté de l’ordinateur.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>Éjectez le volume %1 en toute sécurité, puis déconnectez le disque.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>Éjectez le volume %1 en toute sécurité, puis déconnectez le disque et les autres appareils. La mise à jour peut affecter d’autres appareils connectés.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>Préparation du pilote</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>Préparation du pilote pour macOS.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>Autorisation requise</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>Suivez les instructions de macOS pour accorder l’autorisation. Si un redémarrage est nécessaire, relancez Quenlow manuellement.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>Reconnectez le câble</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>Le pilote a bien été installé. Reconnectez le disque à l’ordinateur.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>En attente de la déconnexion du disque</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>En attente de la connexion du disque</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Annuler la mise à jour</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>Quitter la mise à jour&#xa0;? Le pilote doit être installé pour mettre à jour le firmware.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Mettre à jour maintenant</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>Politiques relatives à l’application et aux données de %1</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuer</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>Veuillez lire les politiques de %1 relatives à l’utilisation de l’application et à la confidentialité. Vous devez les accepter pour continuer.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>J’accepte les %1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>Conditions générales</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>J’accepte le %1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>Contrat de licence utilisateur final</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>J’accepte la %1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>Déclaration de confidentialité</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Quitter Dravik</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>En attente de la fermeture de Dravik</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>Veuillez quitter Dravik pour permettre la mise à jour. Avant de quitter l’application, assurez-vous qu’aucune sauvegarde ni synchronisation n’est en cours dans Dravik.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>Échec de l’installation</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>La mise à jour du firmware a rencontré un problème et doit être relancée. Si ce message persiste, contactez le &lt;a href=&apos;%1&apos;&gt;service client %2.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>Fichier JSON non valide</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>Fichier QML non valide</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>Fichier de ressources non valide</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Lancer Dravik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>Dossier Applications</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>Ouvrez Dravik depuis le dossier Applications.</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>Lancez Dravik depuis Démarrer &gt; Dravik.</translation>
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
    <message>
        <source>License Details</source>
        <translation>Détails de la licence</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>Mise à jour du firmware</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow est développé avec le framework Qt sous licence LGPL v.3.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>Mentions légales du logiciel</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>Impossible d’analyser le fichier %1. Veuillez vérifier le contenu du fichier.</translation>
    </message>
</context>
</TS>
