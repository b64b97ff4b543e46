#pragma once

#include <ostream>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QTest>
#include <QVariant>

class QQmlEngine;

// The test's own temporary folder and a fresh folder below it.
QString testTmp();
QString freshDir(const QString& name);

// Writes `qml` into a file of its own and returns the file's URL.
QUrl writeQml(const QString& name, const QByteArray& qml);

// Makes the built-in modules importable by `engine`, as the program does.
void useBuiltInModules(QQmlEngine& engine);

// The first object below `root` named `name` (null when none).
QObject* findNamed(QObject* root, const QString& name);

// Presses and releases a button of the mouse over the centre of `item`, in its window.
void clickItem(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);

// Runs the event loop until `done` answers true or `ms` milliseconds pass; answers whether it did. For
// GoogleTest's assertions: Qt Test's QTRY_ and QVERIFY macros report to a log that only a Qt Test run reads,
// so in these binaries a failing one would just end the test, green.
template <typename Done> bool eventually(Done done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

// The least room, in pixels, between the text a closed combo box shows and its arrow.
constexpr qreal kComboArrowGap = 6;

// The room between the end of the text the closed combo box `box` shows and the left of its arrow.
qreal comboTextClearance(QQuickItem* box);

// Makes the built-in windows and pages of `engine` take `os` for the platform's name.
void usePlatform(QQmlEngine& engine, const QString& os);

// Readable strings in the test framework's messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
