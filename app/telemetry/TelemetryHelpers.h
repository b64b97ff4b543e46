#pragma once

#include <QString>

namespace Talvo::Telemetry {

// Identifiers and descriptive texts that usage events carry. Stateless; no operation throws or logs.
class TelemetryHelpers {
public:
    // The machine's platform UUID, or the machine fingerprint when the platform has none.
    static QString generateClientID();
    // MD5 over both files' content, first then second, as an upper-case UUID text; empty when a path is
    // empty or a file cannot be read.
    static QString generatePellorPackageID(const QString& firstFile, const QString& secondFile);
    // MD5 of the text's UTF-8 bytes as an upper-case UUID text; empty for an empty text.
    static QString generateFirmwarePackageID(const QString& text);
    static QString detectOS();
    static QString detectOSVersion();
};

} // namespace Talvo::Telemetry
