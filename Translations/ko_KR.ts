<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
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
</TS>
