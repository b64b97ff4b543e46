#pragma once

#include <QObject>
#include <QTimer>

#include <string>

namespace Talvo {

// Whether the drive-management application runs. It talks to the same drives, so no update may run
// beside it: the pages ask the user to quit it and go on when it has gone. Polls once a second.
class DravikDetector : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ getIsRunnig NOTIFY statusChanged)

public:
    explicit DravikDetector(QObject* parent = nullptr);
    ~DravikDetector() override;

    bool getIsRunnig() const;

    // Asks the workspace now; no detector involved.
    static bool getIsRunnigNow();
    // Launches the application again (after an update); whether the launch was accepted.
    static bool restartDravik();

    Q_INVOKABLE void showAppFolder();

signals:
    void statusChanged();

private:
    void poll();

    bool m_isRunning = false;
    QTimer* m_timer = nullptr;
};

// The workspace's answers.
bool isDravikRunning();
bool startDravik();
void showApplicationFoder();
// The application's folder under the user's Application Support folder (not created here).
std::string getDbDirectoryPath();

} // namespace Talvo
