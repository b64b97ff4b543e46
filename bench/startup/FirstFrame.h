#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

#include <cstdio>
#include <unistd.h>

// Watches for the first Qt Quick window of the process; at that window's first frame it writes
// "first-frame <width>x<height>" to standard output and ends the process at once: the start-up benchmark
// times each program up to that line.
class FirstFrameReporter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent*) override
    {
        auto* window = qobject_cast<QQuickWindow*>(watched);
        if (!window || m_watching)
            return false;
        m_watching = true;
        // The frame may be swapped on the render thread.
        connect(
            window, &QQuickWindow::frameSwapped, window,
            [window] {
                std::printf("first-frame %dx%d\n", window->width(), window->height());
                std::fflush(stdout);
                _exit(0);
            },
            Qt::DirectConnection);
        return false;
    }

private:
    bool m_watching = false;
};

// Installed on the application object as soon as it exists.
inline void reportFirstFrame()
{
    QCoreApplication::instance()->installEventFilter(new FirstFrameReporter(QCoreApplication::instance()));
}
