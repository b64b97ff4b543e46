#pragma once

#include <QByteArray>
#include <QDir>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <initializer_list>
#include <memory>

// The test's own temporary folder (ctest gives every test binary one).
inline QString testTmp()
{
    const QByteArray tmp = qgetenv("QUENLOW_TEST_TMP");
    return tmp.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(tmp);
}

// A fresh folder below the test's temporary folder.
inline QString freshDir(const QString& name)
{
    QDir dir(testTmp() + QLatin1Char('/') + name);
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

// Runs the Qt Test classes of one test binary in turn. Test functions named on the command line select
// the classes that have them.
inline int runTestObjects(int argc, char** argv, std::initializer_list<QObject* (*)()> makers)
{
    QStringList functions;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            functions << QString::fromLocal8Bit(argv[i]).section(QLatin1Char(':'), 0, 0);
    }
    int status = 0;
    for (auto make : makers) {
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
