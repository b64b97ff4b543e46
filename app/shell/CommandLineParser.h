#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace Talvo {

// Answers one question about an argument list per call; nothing is kept between calls. The first element
// of a list is the program path and is skipped. A list with an option that is not ours, or with a value
// option lacking its value, answers every question with false or an empty text.
class CommandLineParser : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasLaunchedFromOstrelFlag READ hasLaunchedFromOstrelFlag CONSTANT)
    Q_PROPERTY(bool hasTestFlag READ hasTestFlag CONSTANT)

public:
    explicit CommandLineParser(QObject* parent = nullptr);

    static bool hasSupportedDeviceListFlag(const QStringList& arguments);
    static QString parseComputeUUID(const QStringList& arguments);
    static bool hasForceFlag(const QStringList& arguments);
    static bool hasLaunchedFromOstrelFlag(const QStringList& arguments);
    static bool hasTestFlag(const QStringList& arguments);
    static QString parseUserDefinedLocale(const QStringList& arguments);

    // The same questions over the application's own arguments.
    static bool hasLaunchedFromOstrelFlag();
    static bool hasTestFlag();
};

} // namespace Talvo
