#pragma once

#include "UpdateManagerEnums.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Talvo {

class IUpdateTask;
class UpdateTask;

// The callback handed to the engine tasks, with the wrapper as user data.
void emitSignal(void* wrapper);

// One engine update task, or two run one after the other, for the package's page: read-only properties,
// a change signal, and starts at once or after a countdown. Owns its tasks.
class UpdateTask : public QObject {
    Q_OBJECT
    Q_PROPERTY(float progress READ progress NOTIFY changed)
    Q_PROPERTY(bool started READ started NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool hasInputDataError READ hasInputDataError NOTIFY changed)
    Q_PROPERTY(bool hasUpdatingError READ hasUpdatingError NOTIFY changed)
    Q_PROPERTY(Talvo::UpdateErrorCodes::ErrorCodes errorCode READ errorCode NOTIFY changed)

public:
    explicit UpdateTask(IUpdateTask* task, QObject* parent = nullptr);
    // Marks the wrapper as closing, then deletes the first task (its worker ends, also one that is
    // switching to the second), then the second. Callbacks that come meanwhile do nothing.
    ~UpdateTask() override;

    float progress() const;
    bool started() const;
    bool finished() const;
    bool hasError() const;
    bool hasInputDataError() const;
    bool hasUpdatingError() const;
    UpdateErrorCodes::ErrorCodes errorCode() const;

    Q_INVOKABLE bool startImmediately();
    Q_INVOKABLE bool startAfterTimeout(int msec);
    Q_INVOKABLE bool stop();

    // Takes a task to run once the first has succeeded; one given before is deleted.
    void addSecondTask(IUpdateTask* task);
    QString errorDescription() const;
    // Starts the second task when the current one has finished with success.
    bool switchToSecondTask();

signals:
    void changed();
    void switchedToAnotherTask();

private:
    friend void emitSignal(void* wrapper);
    struct Data;

    void onTaskChanged();
    void tick();

    std::unique_ptr<Data> m_d;
};

} // namespace Talvo
