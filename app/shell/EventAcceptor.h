#pragma once

#include <QEvent>
#include <QObject>

namespace Talvo {

// Takes every event of one type away from its target and hands it to whoever listens to eventFound.
class EventAcceptor : public QObject {
    Q_OBJECT

public:
    EventAcceptor(QEvent::Type type, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void eventFound(QEvent* event);

private:
    QEvent::Type m_type;
};

} // namespace Talvo
