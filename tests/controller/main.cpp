/*
 * Runs every controller test object in one process: the QApplication is built first, then
 * runTestObjects gets the command line and the eight factories, each of which builds one test
 * object.
 */
#include "QtTestSupport.h"

#include <QApplication>

QObject* makePackageParserTest();
QObject* makeNativeJsonParserTest();
QObject* makeDravikDetectorTest();
QObject* makeLogCollectorTest();
QObject* makeScriptLauncherTest();
QObject* makeDeviceChangeDetectorTest();
QObject* makeControllerStateTest();
QObject* makeControllerAliasTest();

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return runTestObjects(argc, argv,
        { makePackageParserTest, makeNativeJsonParserTest, makeDravikDetectorTest, makeLogCollectorTest,
            makeScriptLauncherTest, makeDeviceChangeDetectorTest, makeControllerStateTest, makeControllerAliasTest });
}
