<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>Permissão do driver</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>É necessário instalar um driver para macOS enquanto a unidade estiver desconectada do computador.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>Ejete com segurança o volume %1 e desconecte a unidade.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>Ejete com segurança o volume %1 e depois desconecte a unidade e os outros dispositivos. A atualização pode afetar outros dispositivos conectados.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>Preparando o driver</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>Preparando o driver para macOS.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>Permissão necessária</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>Siga as instruções do macOS para conceder a permissão. Se for necessário reiniciar, abra o Quenlow novamente de forma manual.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>Reconecte o cabo</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>O driver foi instalado com sucesso. Reconecte a unidade ao computador.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>Aguardando a desconexão da unidade</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>Aguardando a conexão da unidade</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>Cancelar atualização</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>Sair da atualização? O driver precisa estar instalado para atualizar o firmware.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Atualizar agora</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>Políticas de aplicativo e dados de %1</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>Leia as políticas de %1 sobre o uso do aplicativo e a privacidade. É necessário aceitar as políticas para continuar.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>Aceito os %1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>Termos e Condições</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>Aceito o %1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>Contrato de Licença do Usuário Final</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>Aceito a %1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>Declaração de Privacidade</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Feche o Dravik</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>Aguardando o fechamento do Dravik</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>Feche o Dravik para que a atualização possa ser executada. Antes de fechar o aplicativo, verifique se não há backups ou sincronizações em andamento no Dravik.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>Falha na instalação</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>A atualização do firmware encontrou um problema e precisa ser reiniciada. Se esta mensagem persistir, entre em contato com o &lt;a href=&apos;%1&apos;&gt;Suporte ao Cliente %2.&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>Arquivo JSON inválido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>Arquivo QML inválido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>Arquivo de recursos inválido</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Abra o Dravik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>Pasta Aplicativos</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>Acesse a pasta Aplicativos para abrir o Dravik.</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>Acesse Iniciar &gt; Dravik para abrir o Dravik.</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>Falha ao preparar o arquivo de log para compactação!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>Falha ao compactar o arquivo de log!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>Falha ao mostrar a pasta do zip!</translation>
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
        <translation>Sair</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>License Details</source>
        <translation>Detalhes da licença</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>Atualização de firmware</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>O Quenlow foi desenvolvido com o framework Qt sob a licença LGPL v.3.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>Avisos legais do software</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>Não é possível analisar o arquivo %1. Verifique o conteúdo do arquivo.</translation>
    </message>
</context>
</TS>
