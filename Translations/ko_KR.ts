<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>ASMediaDriverLoadingView</name>
    <message>
        <source>Driver Permission</source>
        <translation>드라이버 권한</translation>
    </message>
    <message>
        <source>A driver for macOS must be installed while the drive is disconnected from the computer.</source>
        <translation>macOS용 드라이버는 드라이브가 컴퓨터에서 분리된 상태에서 설치해야 합니다.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and disconnect the drive.</source>
        <translation>%1 볼륨을 안전하게 꺼낸 후 드라이브를 분리하십시오.</translation>
    </message>
    <message>
        <source>Please safely eject the %1 volume and then disconnect the drive and other devices. The update can affect other connected devices.</source>
        <translation>%1 볼륨을 안전하게 꺼낸 후 드라이브와 다른 장치를 분리하십시오. 업데이트가 연결된 다른 장치에 영향을 줄 수 있습니다.</translation>
    </message>
    <message>
        <source>Preparing Driver</source>
        <translation>드라이버 준비 중</translation>
    </message>
    <message>
        <source>Preparing the driver for macOS.</source>
        <translation>macOS용 드라이버를 준비하고 있습니다.</translation>
    </message>
    <message>
        <source>Permission Required</source>
        <translation>권한 필요</translation>
    </message>
    <message>
        <source>Please follow the macOS prompts for permission. If reboot is required, please relaunch the Quenlow manually.</source>
        <translation>macOS의 안내에 따라 권한을 허용하십시오. 재시동이 필요한 경우 Quenlow를 직접 다시 실행하십시오.</translation>
    </message>
    <message>
        <source>Reconnect cable</source>
        <translation>케이블 다시 연결</translation>
    </message>
    <message>
        <source>The driver has been successfully installed. Reconnect the drive to the computer.</source>
        <translation>드라이버가 설치되었습니다. 드라이브를 컴퓨터에 다시 연결하십시오.</translation>
    </message>
    <message>
        <source>Waiting for drive to disconnect</source>
        <translation>드라이브 분리를 기다리는 중</translation>
    </message>
    <message>
        <source>Waiting for drive to be connected</source>
        <translation>드라이브 연결을 기다리는 중</translation>
    </message>
    <message>
        <source>Cancel Update</source>
        <translation>업데이트 취소</translation>
    </message>
    <message>
        <source>Exit the update? The driver must be installed to update the firmware.</source>
        <translation>업데이트를 종료하시겠습니까? 펌웨어를 업데이트하려면 드라이버를 설치해야 합니다.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>지금 업데이트</translation>
    </message>
</context>
<context>
    <name>DataPoliciesView</name>
    <message>
        <source>%1 application and data policies</source>
        <translation>%1 애플리케이션 및 데이터 정책</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>계속</translation>
    </message>
    <message>
        <source>Please read %1’s policies regarding app use and privacy. Policies must be accepted to continue.</source>
        <translation>앱 사용 및 개인정보 보호에 관한 %1의 정책을 읽어 주십시오. 계속하려면 정책에 동의해야 합니다.</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Terms and Conditions&quot; link</comment>
        <translation>%1에 동의합니다</translation>
    </message>
    <message>
        <source>Terms and Conditions</source>
        <translation>이용 약관</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;End User License Agreement&quot; link</comment>
        <translation>%1에 동의합니다</translation>
    </message>
    <message>
        <source>End User License Agreement</source>
        <translation>최종 사용자 사용권 계약</translation>
    </message>
    <message>
        <source>I accept the %1</source>
        <comment>Placeholder is &quot;Privacy Statement&quot; link</comment>
        <translation>%1에 동의합니다</translation>
    </message>
    <message>
        <source>Privacy Statement</source>
        <translation>개인정보 처리방침</translation>
    </message>
</context>
<context>
    <name>DravikDetectorView</name>
    <message>
        <source>Quit Dravik</source>
        <translation>Dravik 종료</translation>
    </message>
    <message>
        <source>Waiting for Dravik to quit</source>
        <translation>Dravik이 종료되기를 기다리는 중</translation>
    </message>
    <message>
        <source>Please quit Dravik to allow the update to run. Make certain that no backups or sync activities are running in Dravik before quitting the application.</source>
        <translation>업데이트를 실행하려면 Dravik을 종료하십시오. 종료하기 전에 Dravik에서 백업이나 동기화 작업이 실행 중이지 않은지 확인하십시오.</translation>
    </message>
</context>
<context>
    <name>InvalidDriverView</name>
    <message>
        <source>Install Failed</source>
        <translation>설치 실패</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>The firmware update encountered a problem and must start again. If this message persists, contact &lt;a href=&apos;%1&apos;&gt;%2 Customer Support.&lt;/a&gt;</source>
        <translation>펌웨어 업데이트 중 문제가 발생하여 처음부터 다시 시작해야 합니다. 이 메시지가 계속 표시되면 &lt;a href=&apos;%1&apos;&gt;%2 고객 지원&lt;/a&gt;에 문의하십시오.</translation>
    </message>
</context>
<context>
    <name>InvalidJSONView</name>
    <message>
        <source>Invalid JSON file</source>
        <translation>잘못된 JSON 파일</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
</context>
<context>
    <name>InvalidQMLView</name>
    <message>
        <source>Invalid QML file</source>
        <translation>잘못된 QML 파일</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
</context>
<context>
    <name>InvalidResourceView</name>
    <message>
        <source>Invalid resource file</source>
        <translation>잘못된 리소스 파일</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
</context>
<context>
    <name>ManualRestartDravikView</name>
    <message>
        <source>Launch Dravik</source>
        <translation>Dravik 실행</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>ApplicationFolder</source>
        <translation>응용 프로그램 폴더</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>완료</translation>
    </message>
    <message>
        <source>Go to the Applications folder to open Dravik.</source>
        <translation>응용 프로그램 폴더에서 Dravik을 여십시오.</translation>
    </message>
    <message>
        <source>Go to the Start &gt; Dravik to launch Dravik.</source>
        <translation>시작 &gt; Dravik에서 Dravik을 실행하십시오.</translation>
    </message>
</context>
<context>
    <name>Talvo::LogCollector</name>
    <message>
        <source>Failed to prepare log file for compression!</source>
        <translation>압축할 로그 파일을 준비하지 못했습니다!</translation>
    </message>
    <message>
        <source>Failed to zip log file!</source>
        <translation>로그 파일을 압축하지 못했습니다!</translation>
    </message>
    <message>
        <source>Failed to show zip folder!</source>
        <translation>ZIP 폴더를 표시하지 못했습니다!</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Continue</source>
        <translation>계속</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>언어</translation>
    </message>
    <message>
        <source>License Details</source>
        <translation>라이선스 세부 정보</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <extracomment>Default application title</extracomment>
        <translation>펌웨어 업데이트</translation>
    </message>
    <message>
        <source>Quenlow is built with Qt framework under LGPL v.3 license.</source>
        <translation>Quenlow는 LGPL v.3 라이선스에 따라 Qt 프레임워크로 제작되었습니다.</translation>
    </message>
    <message>
        <source>Software Legal Notices</source>
        <translation>소프트웨어 법적 고지</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>Cannot parse %1 file. Please, check the contents of the file.</source>
        <extracomment>Placeholder is source file</extracomment>
        <translation>%1 파일을 구문 분석할 수 없습니다. 파일 내용을 확인하십시오.</translation>
    </message>
</context>
</TS>
