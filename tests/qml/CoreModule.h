#pragma once

#include "BundledUpdateJsonParser.h"
#include "DravikDetector.h"
#include "ExternalResourceLoader.h"
#include "LanguageListModel.h"
#include "SystemDriverManager.h"

#include <memory>
#include <QObject>
#include <QStringList>
#include <QVector>

// What the pages need of the SDK.Core module, registered for the tests: the real package loader, package
// reader, detector, language model and driver manager of the current rig; the application's identity,
// the command-line flags and the two telemetry handlers stand in as recorders.

class TestApplication : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    QString version() const { return QStringLiteral("1.4.0.53"); }
};

class TestCommandLine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasLaunchedFromOstrelFlag MEMBER launchedByOstrel CONSTANT)
    Q_PROPERTY(bool hasTestFlag MEMBER test CONSTANT)
public:
    bool launchedByOstrel = false;
    bool test = false;
};

struct Click {
    int x;
    int y;
    QString widget;
    int button;
};

class ClickRecorder : public QObject {
    Q_OBJECT
public:
    QVector<Click> clicks;
    QStringList widgets() const;
public slots:
    bool addEvent(int x_coord, int y_coord, QString widget_name, int button = 0);
};

class ViewRecorder : public QObject {
    Q_OBJECT
public:
    QStringList views;
public slots:
    bool addEvent(QString view_id);
};

struct CoreObjects {
    TestApplication app;
    TestCommandLine commandLine;
    ClickRecorder clicks;
    ViewRecorder views;
    std::unique_ptr<Talvo::ExternalResourceLoader> resources;
    std::unique_ptr<Talvo::BundledUpdateJsonParser> package;
    std::unique_ptr<Talvo::DravikDetector> dravik;
    std::unique_ptr<Talvo::LanguageListModel> languages;
    std::unique_ptr<Talvo::SystemDriverManager> drivers;
};

// Registers SDK.Core once per process; its singletons are the objects of `objects` at the time an engine
// first asks for them. The import path of the built-in modules goes to every engine the tests make.
void registerCoreModule(CoreObjects* objects);
