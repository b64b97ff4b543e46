/*
 * Helpers for the QML tests: fresh folders under the test's temporary root, QML source written to
 * files and handed back as URLs, a depth-first search of an object tree by name, synthetic mouse
 * clicks, a measure of the room beside a combo box's arrow, and setting the platform's name
 * through a QML singleton. writeQml goes through freshDir, which goes through testTmp, so each
 * write wipes whatever an earlier call left under the same name.
 */
#include "QmlSupport.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

QString testTmp()
{
    // An unset or empty QUENLOW_TEST_TMP falls back to the system's temporary folder.
    const QByteArray tmp = qgetenv("QUENLOW_TEST_TMP");
    return tmp.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(tmp);
}

QString freshDir(const QString& name)
{
    QDir dir(testTmp() + QLatin1Char('/') + name);
    // Wiping first means no file from an earlier run survives; mkpath(".") then creates every
    // missing level of the path.
    dir.removeRecursively();
    dir.mkpath(QStringLiteral("."));
    return dir.absolutePath();
}

QUrl writeQml(const QString& name, const QByteArray& qml)
{
    // For the name "combo" the file is <tmp>/qml/combo/combo.qml, alone in a folder that is
    // emptied on each call.
    const QString path = freshDir(QStringLiteral("qml/") + name) + QStringLiteral("/") + name + QStringLiteral(".qml");
    QFile file(path);
    // A failed open or a short write ends the whole run.
    if (!file.open(QIODevice::WriteOnly) || file.write(qml) != qml.size())
        qFatal("cannot write %s", qUtf8Printable(path));
    return QUrl::fromLocalFile(path);
}

void useBuiltInModules(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qml"));
}

// Pre-order and depth-first: the root is checked before its visual children, then a window's
// content item, then its plain QObject children, and the first match wins.
QObject* findNamed(QObject* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Items of a view hang below their visual parents, popups below the window's overlay.
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = findNamed(child, name))
                return found;
        }
    }
    if (auto* window = qobject_cast<QQuickWindow*>(root)) {
        if (QObject* found = findNamed(window->contentItem(), name))
            return found;
    }
    for (QObject* child : root->children()) {
        if (QObject* found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

void clickItem(QQuickItem* item, Qt::MouseButton button)
{
    // The centre in scene coordinates, truncated to whole pixels: a 100×30 item at scene (10, 20)
    // is clicked at (60, 35).
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(item->window(), button, Qt::NoModifier, centre);
}

qreal comboTextClearance(QQuickItem* box)
{
    auto* shown = box->property("contentItem").value<QQuickItem*>();
    auto* arrow = box->property("indicator").value<QQuickItem*>();
    if (!shown || !arrow)
        qFatal("a combo box without its text or arrow");
    // The text is aligned left: it is painted from its left padding on.
    const qreal end = shown->property("leftPadding").toReal() + shown->property("paintedWidth").toReal();
    // The end is mapped into the box's coordinates before subtracting, so an arrow at x 120 beside
    // that text leaves 62; the result goes negative once the text runs under the arrow.
    return arrow->x() - shown->mapToItem(box, QPointF(end, 0)).x();
}

void usePlatform(QQmlEngine& engine, const QString& os)
{
    QQmlComponent setter(&engine);
    // The component sets Platform.os when it completes, so creating it is what applies `os`.
    setter.setData(QStringLiteral("import QtQml 2.2\nimport QuenlowPrivate 1.0\n"
                                  "QtObject { Component.onCompleted: Platform.os = \"%1\" }")
                       .arg(os)
                       .toUtf8(),
        QUrl());
    // The object is deleted on return, but the value it assigned to the singleton stays.
    std::unique_ptr<QObject> set(setter.create());
    if (!set)
        qFatal("cannot set the platform: %s", qUtf8Printable(setter.errorString()));
}
