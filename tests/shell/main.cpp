#include "TestSupport.h"

#include <QApplication>

QObject* makeCommandLineParserTest();
QObject* makeExternalResourceLoaderTest();
QObject* makeLanguageModelTest();
QObject* makeResourceFileCheckerTest();
QObject* makeSingleInstanceTest();
QObject* makeTranslationFileCheckerTest();

int main(int argc, char** argv)
{
    // Lock files of the single-instance guard go to the temporary folder: this test's own.
    qputenv("TMPDIR", testTmp().toLocal8Bit());
    QApplication app(argc, argv);
    return runTestObjects(argc, argv,
        { makeCommandLineParserTest, makeExternalResourceLoaderTest, makeLanguageModelTest, makeResourceFileCheckerTest,
            makeSingleInstanceTest, makeTranslationFileCheckerTest });
}
