#pragma once

#include <QJsonArray>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace demo {

class DemoMachine;

// Watches the program's window from inside its event loop, as the person in front of it would. When a
// page asks for the drive to be disconnected or connected, it does so on the simulated machine a few
// seconds later and says so. With `walk` it also goes through the pages by itself: one PNG per page
// shown, the clicks a person makes (by object name), and at the end the window closed.
class Director : public QObject {
public:
    struct Settings {
        bool walk = false;
        bool closeByWindowButton = false; // the walk ends with the window's close button, not "Done"
        QString screenshots; // folder of the PNGs
        // A fault: each page's picture is taken as soon as the page shows, while it may still slide in.
        bool picturesWhileSliding = false;
    };

    // What the walk saw: the pages in order (name and PNG), the version the last page showed, the error
    // text of a failure page; whether it ran out of time, and the pages it has no good picture of (none
    // taken, the page not yet in place, or drawn blank). It outlives the program's run.
    struct Record {
        QJsonArray pages;
        QString shownVersion;
        QString shownError;
        bool timedOut = false;
        QStringList badPictures;
    };

    Director(DemoMachine& machine, Settings settings, Record& record, QObject* parent);

private:
    void poll();
    void pageShown(const QString& name);
    // The walk's page has slid into place (unless the fault took its picture early: `inPlace` says where
    // it stood): its picture, then what the person does there.
    void pageSettled(const QString& name, QQuickItem* page, bool inPlace);
    // The picture of the page recorded last, as the window shows now. A good picture shows the page in
    // place and drawn: a page sliding in shows no more than its first words.
    void takePicture(QQuickItem* page, bool inPlace);
    void act(const QString& name);
    void personAct(const QString& name);
    void walkAct(const QString& name);
    void after(int msec, const QString& name, std::function<void()> action);
    QQuickWindow* window() const;
    QQuickItem* visibleNamed(const QString& name) const;
    bool click(const QString& name, QPointF at = QPointF(-1, -1));
    void closeWindow();

    DemoMachine& m_machine;
    Settings m_settings;
    QTimer m_poll;
    QString m_current;
    bool m_pictured = false;
    Record& m_record;
};

} // namespace demo
