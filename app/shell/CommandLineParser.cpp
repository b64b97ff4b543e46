/*
 * Answers each question by building a fresh QCommandLineParser with the six options and parsing
 * the given list, so no call depends on another. Single-dash words are read as long options, so
 * -list means --list. A failed parse, such as one with an unknown option, makes every flag false
 * and every value empty.
 */
#include "CommandLineParser.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace Talvo {

namespace {

const QString localeOption = QStringLiteral("locale");
const QString launchedByOstrelOption = QStringLiteral("launchedByOstrel");
const QString listOption = QStringLiteral("list");
const QString testOption = QStringLiteral("test");
const QString computeUUIDOption = QStringLiteral("computeUUID");
const QString forceASMOption = QStringLiteral("forceASM");

// Parses the list afresh with the program's six options; false when the list does not parse.
bool parse(QCommandLineParser& parser, const QStringList& arguments)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The en_US default is never returned: valueOf asks isSet first, so a list without locale
    // gives an empty text.
    parser.addOption(QCommandLineOption(
        localeOption, QStringLiteral("Force using locale"), QStringLiteral("value"), QStringLiteral("en_US")));
    parser.addOption(QCommandLineOption(launchedByOstrelOption,
        QStringLiteral("We need to distinguish between two cases: when Quenlow was launched as a standalone "
                       "application, and when it was launched from Ostrel as a continuation of Dravik flow. For "
                       "this purpose, we need to add a specific flag for Pellor executable. Ostrel will run Pellor "
                       "with this flag.")));
    parser.addOption(QCommandLineOption(listOption,
        QStringLiteral("We need to add a specific parameter for Quenlow launch, which "
                       "will allow to print the list of supported devices in command "
                       "line.")));
    parser.addOption(QCommandLineOption(testOption, QStringLiteral("Interactive page view")));
    // Takes a value and has no default, so it gives an empty text unless the option is given.
    parser.addOption(QCommandLineOption(computeUUIDOption, QStringLiteral("Compute UUID"), QStringLiteral("value")));
    parser.addOption(QCommandLineOption(
        forceASMOption, QStringLiteral("Force restore from brick for Tamsel/Tamsel2 based devices")));
    // parse rather than process: an error neither prints nor exits the program, it only returns
    // false.
    return parser.parse(arguments);
}

bool isSet(const QStringList& arguments, const QString& option)
{
    QCommandLineParser parser;
    return parse(parser, arguments) && parser.isSet(option);
}

QString valueOf(const QStringList& arguments, const QString& option)
{
    QCommandLineParser parser;
    if (!parse(parser, arguments) || !parser.isSet(option))
        return QString();
    return parser.value(option);
}

} // namespace

CommandLineParser::CommandLineParser(QObject* parent)
    : QObject(parent)
{
}

bool CommandLineParser::hasSupportedDeviceListFlag(const QStringList& arguments)
{
    return isSet(arguments, listOption);
}

QString CommandLineParser::parseComputeUUID(const QStringList& arguments)
{
    return valueOf(arguments, computeUUIDOption);
}

bool CommandLineParser::hasForceFlag(const QStringList& arguments)
{
    return isSet(arguments, forceASMOption);
}

bool CommandLineParser::hasLaunchedFromOstrelFlag(const QStringList& arguments)
{
    return isSet(arguments, launchedByOstrelOption);
}

bool CommandLineParser::hasTestFlag(const QStringList& arguments)
{
    return isSet(arguments, testOption);
}

QString CommandLineParser::parseUserDefinedLocale(const QStringList& arguments)
{
    return valueOf(arguments, localeOption);
}

// Reads QCoreApplication::arguments, so the application object must already exist.
bool CommandLineParser::hasLaunchedFromOstrelFlag()
{
    return hasLaunchedFromOstrelFlag(QCoreApplication::arguments());
}

bool CommandLineParser::hasTestFlag()
{
    return hasTestFlag(QCoreApplication::arguments());
}

} // namespace Talvo
