#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Receives what the code under test asks the desktop to open (installed as a URL handler).
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};
