#include "TestSupport.h"

#include <QApplication>

#include <algorithm>
#include <memory>

QObject* makeCommandLineParserTest();
QObject* makeExternalResourceLoaderTest();
QObject* makeLanguageModelTest();
QObject* makeSingleInstanceTest();

int main(int argc, char** argv)
{
    // Lock files of the single-instance guard go to the temporary folder: this test's own.
    qputenv("TMPDIR", testTmp().toLocal8Bit());
    QApplication app(argc, argv);
    // Test functions named on the command line select the classes that have them.
    QStringList functions;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            functions << QString::fromLocal8Bit(argv[i]).section(QLatin1Char(':'), 0, 0);
    }
    int status = 0;
    for (auto make :
        { makeCommandLineParserTest, makeExternalResourceLoaderTest, makeLanguageModelTest, makeSingleInstanceTest }) {
        std::unique_ptr<QObject> test(make());
        const QMetaObject* meta = test->metaObject();
        const bool selected
            = functions.isEmpty() || std::any_of(functions.begin(), functions.end(), [&](const QString& f) {
                  return meta->indexOfMethod(QMetaObject::normalizedSignature(qPrintable(f + QStringLiteral("()"))))
                      >= 0;
              });
        if (selected)
            status |= QTest::qExec(test.get(), argc, argv);
    }
    return status;
}
