#pragma once

#include <QJsonObject>

// The application's only caller of the telemetry client library: configures it, adapts the manager's
// envelopes to its mode and flushes it at exit. The library's exceptions never pass through: each is
// written as one line to standard error and the application goes on without telemetry.
class FennixWrapper {
public:
    FennixWrapper();

    void send(const QJsonObject& envelope) const;
    // The library's flush, then a wait until its stream table is empty, at most about 10 s (clock time) for
    // both together. Returns at once when the library was never set up.
    static void flush();
};
