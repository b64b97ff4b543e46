<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>驱动程序权限</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>必须在驱动器与电脑断开连接时安装 macOS 驱动程序。</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>请安全推出 %1 宗卷，然后断开驱动器的连接。</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>请安全推出 %1 宗卷，然后断开驱动器及其他设备的连接。更新可能会影响其他已连接的设备。</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>正在准备驱动程序</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>正在准备 macOS 驱动程序。</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>需要权限</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>请按照 macOS 的提示授予权限。如果需要重新启动，请手动重新打开 Quenlow。</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>重新连接数据线</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>驱动程序已成功安装。请将驱动器重新连接到电脑。</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>正在等待断开驱动器</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>正在等待连接驱动器</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>取消更新</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>要退出更新吗？必须安装驱动程序才能更新固件。</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>立即更新</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>%1 应用程序和数据政策</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>请阅读 %1 关于应用使用和隐私的政策。必须接受这些政策才能继续。</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>我接受%1</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>条款和条件</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>我接受%1</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>最终用户许可协议</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>我接受%1</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>隐私声明</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>退出 Dravik</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>正在等待 Dravik 退出</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>请退出 Dravik 以便运行更新。退出前，请确保 Dravik 中没有正在进行的备份或同步活动。</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>安装失败</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>固件更新遇到问题，必须重新开始。如果此消息持续出现，请联系&lt;a href=&apos;%1&apos;&gt;%2 客户支持&lt;/a&gt;。</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>无效的 JSON 文件</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>无效的 QML 文件</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>无效的资源文件</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>启动 Dravik</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>“应用程序”文件夹</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>请前往“应用程序”文件夹打开 Dravik。</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>请前往“开始”&gt; Dravik 启动 Dravik。</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>无法准备要压缩的日志文件！</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>无法压缩日志文件！</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>无法显示压缩文件所在文件夹！</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>License Details</source>
        <translation>许可证详细信息</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>固件更新</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow 基于 LGPL v.3 许可证下的 Qt 框架构建。</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>软件法律声明</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>无法解析 %1 文件。请检查文件内容。</translation>
    </message>
</context>
</TS>
