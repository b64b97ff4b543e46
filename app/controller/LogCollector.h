#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Talvo {

// Hands the user the day's log: copies the current log file into a folder beside it (named by the file's
// base name), zips the copy there, deletes the copy and opens the folder. Failures come as translated
// texts through `error`.
class LogCollector : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentZipPath READ getCurrentZipPath)

public:
    explicit LogCollector(QObject* parent = nullptr);
    ~LogCollector() override;

    // The folder holding the last zip made; null before.
    QString getCurrentZipPath() const;

signals:
    // Asks for the zip; the work runs one event-loop turn later.
    void collectLog();
    void error(QString msg);
    // The work has ended (also after a failed zip or folder).
    void logCollected();

private:
    void collectLogAndZip();

    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Talvo
