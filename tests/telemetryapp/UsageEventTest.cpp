/*
 * Checks the JSON each kind of usage event serializes to, that restamping moves an event's
 * timestamp forward, and the package identifiers the helpers derive from a text or from two files.
 * Each event case builds its event between two clock reads. textOf then checks that the serialized
 * timestamp falls inside that window, removes it, and compares the rest as compact text. Unset
 * fields and values outside an enumeration are expected to be left out. Each expected text still
 * carries activity_id, and that number differs from kind to kind.
 */
#include "TelemetryActionEvent.h"
#include "TelemetryClickEvent.h"
#include "TelemetryClientInfo.h"
#include "TelemetryHelpers.h"
#include "TelemetryInstallingFirmwareComplete.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUserActionEvent.h"
#include "TelemetryViewEvent.h"

#include <functional>
#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

using namespace Talvo::Telemetry;

namespace {

// The event's compact text with its timestamp, checked to be the time it was made, taken out.
std::string textOf(const TelemetryEvent& event, qint64 from, qint64 to)
{
    // The object is held by value so that the timestamp can be removed before the comparison.
    QJsonObject object = event.serialize();
    EXPECT_TRUE(object.value("timestamp").isDouble());
    // The stamp arrives as a JSON double and is cast to whole milliseconds, so it can be compared
    // with currentMSecsSinceEpoch bounds.
    const qint64 stamp = static_cast<qint64>(object.value("timestamp").toDouble());
    // EXPECT rather than ASSERT because gtest's ASSERT needs a void function; a stamp outside the
    // window is reported and the text is still compared.
    EXPECT_LE(from, stamp);
    EXPECT_LE(stamp, to);
    object.remove("timestamp");
    // Compact output has no spaces, and QJsonObject keeps keys sorted, which is why every expected
    // text lists its keys alphabetically.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The ASSERT here returns from this void helper only, so the calling test goes on and its later
// expectations show what is missing.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// Each case holds a label for failure messages, a factory and the exact expected text without its
// timestamp.
TEST(UsageEvents, EachKindWritesItsKeys)
{
    const struct {
        const char* what;
        // A factory rather than a ready event, so that construction, which stamps the event,
        // happens between the loop's two clock reads.
        std::function<TelemetryEvent::Ptr()> make;
        const char* text;
    } cases[] = {
        { "default action", [] { return std::make_shared<TelemetryActionEvent>(); }, R"({"activity_id":1})" },
        { "full action",
            [] {
                auto e = std::make_shared<TelemetryActionEvent>();
                e->serialNumber = "S1";
                e->packageId = "P";
                e->firmwareUpdateId = "F";
                e->currentFirmwareManufacturer = "M";
                e->currentFirmwareVersion = "1.2";
                e->action = TelemetryActionEvent::Install;
                e->status = TelemetryActionEvent::Fail;
                e->launchSource = TelemetryActionEvent::Standalone;
                return e;
            },
            R"({"action":"install","activity_id":1,"current_firmware_manufacturer":"M","current_firmware_version":"1.2",)"
            R"("firmware_update_id":"F","launch_source":"Standalone","pellor_package_id":"P","serial_number":"S1",)"
            R"("status":"Fail"})" },
        { "launch from the companion, partial",
            [] {
                auto e = std::make_shared<TelemetryActionEvent>();
                e->failureReason = "why";
                e->action = TelemetryActionEvent::Launch;
                e->status = TelemetryActionEvent::Partial;
                e->launchSource = TelemetryActionEvent::Ostrel;
                return e;
            },
            R"({"action":"launch","activity_id":1,"failure_reason":"why","launch_source":"Ostrel","status":"Partial"})" },
        { "values outside the enumerations",
            [] {
                auto e = std::make_shared<TelemetryActionEvent>();
                // Numbers beyond the named enumerators show that unknown action, status and
                // launch-source values are dropped rather than written, leaving only activity_id.
                e->action = TelemetryActionEvent::ActionType(4);
                e->status = TelemetryActionEvent::StatusType(-1);
                e->launchSource = TelemetryActionEvent::LaunchSource(2);
                return e;
            },
            R"({"activity_id":1})" },
        { "empty client information", [] { return std::make_shared<TelemetryClientInfo>(); }, R"({"activity_id":2})" },
        { "client information",
            [] {
                auto e = std::make_shared<TelemetryClientInfo>();
                e->osName = "mac";
                e->osVersion = "14.2";
                e->country = "DE";
                e->language = "DE";
                e->manufacturer = "Brand";
                e->model = "Dock";
                return e;
            },
            R"({"activity_id":2,"manufacturer":"Brand","model":"Dock","os_country":"DE","os_language":"DE",)"
            R"("os_name":"mac","os_version":"14.2"})" },
        { "left click",
            [] {
                auto e = std::make_shared<TelemetryClickEvent>();
                e->x = 10;
                e->y = 20;
                e->widgetName = "okButton";
                e->eventType = "left-click";
                return e;
            },
            R"({"activity_id":3,"event_type":"left-click","widget_name":"okButton","x_coord":10,"y_coord":20})" },
        { "click without names",
            [] {
                auto e = std::make_shared<TelemetryClickEvent>();
                e->x = -5;
                e->y = 7;
                return e;
            },
            R"({"activity_id":3,"x_coord":-5,"y_coord":7})" },
        { "view",
            [] {
                auto e = std::make_shared<TelemetryViewEvent>();
                e->viewId = "UpdatePage";
                e->viewState = "enter";
                return e;
            },
            R"({"activity_id":4,"view_id":"UpdatePage","view_state":"enter"})" },
        { "user action",
            [] {
                auto e = std::make_shared<TelemetryUserActionEvent>();
                e->viewId = "V";
                e->packageId = "P";
                e->serialNumber = "S";
                e->userActionName = "retry";
                return e;
            },
            R"({"activity_id":5,"pellor_package_id":"P","serial_number":"S","user_action_name":"retry","view_id":"V"})" },
        { "default installation end", [] { return std::make_shared<TelemetryInstallingFirmwareComplete>(); },
            R"({"activity_id":6,"status":"Cancelled"})" },
        { "installation end",
            [] {
                // The default case above serializes status as Cancelled; here Success replaces it.
                auto e = std::make_shared<TelemetryInstallingFirmwareComplete>();
                e->completeTimeSec = 42;
                e->packageId = "P";
                e->serialNumber = "S";
                // Expected as "0x123": vid and pid are written as hex text without leading zeros
                // and with upper-case digits, as "0xABCD" shows.
                e->vid = 0x0123;
                e->pid = 0xABCD;
                e->status = TelemetryInstallingFirmwareComplete::Success;
                return e;
            },
            R"({"activity_id":6,"complete_time_sec":42,"pellor_package_id":"P","pid":"0xABCD","serial_number":"S",)"
            R"("status":"Success","vid":"0x123"})" },
        { "installation end without product identifier or status",
            [] {
                auto e = std::make_shared<TelemetryInstallingFirmwareComplete>();
                e->vid = 0x1234;
                // With a status of 7 and no pid, the expected text holds neither status, vid nor
                // pid.
                e->status = TelemetryInstallingFirmwareComplete::StatusType(7);
                return e;
            },
            R"({"activity_id":6})" },
    };
    for (const auto& c : cases) {
        // before and after bracket the construction, giving textOf the window the stamp must fall
        // in.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const TelemetryEvent::Ptr event = c.make();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // c.what names the failing case in the message.
        EXPECT_EQ(textOf(*event, before, after), c.text) << c.what;
    }
}

TEST(UsageEvents, UpdateTimestampRestamps)
{
    TelemetryViewEvent event;
    const qint64 first = event.timestamp();
    // Busy-waits until the millisecond clock has left the first stamp, so a restamp taken now must
    // be strictly greater.
    while (QDateTime::currentMSecsSinceEpoch() == first) { }
    event.updateTimestamp();
    EXPECT_GT(event.timestamp(), first);
}

TEST(TelemetryIdentifiers, DigestTexts)
{
    // A text's identifier is its digest in upper-case hex, split into groups of 8, 4, 4, 4 and 12
    // digits.
    EXPECT_EQ(TelemetryHelpers::generateFirmwarePackageID("abc").toStdString(), "90015098-3CD2-4FB0-D696-3F7D28E17F72");
    // An empty text gives an empty QString, not an identifier.
    EXPECT_EQ(TelemetryHelpers::generateFirmwarePackageID(""), QString());

    // A directory of the test's own, so the files written below cannot clash with other tests.
    const QString dir = QString::fromStdString(telemetrytest::freshDir("package-id"));
    writeFile(dir + "/ab", "ab");
    writeFile(dir + "/c", "c");
    writeFile(dir + "/abc", "abc");
    writeFile(dir + "/empty1", "");
    writeFile(dir + "/empty2", "");
    const struct {
        QString first;
        QString second;
        const char* id;
    } cases[] = {
        { dir + "/ab", dir + "/c", "90015098-3CD2-4FB0-D696-3F7D28E17F72" }, // the first file, then the second
        { dir + "/abc", dir + "/abc", "440AC858-92CA-43AD-26D4-4C7AD9D47D3E" }, // MD5 of abcabc
        { dir + "/empty1", dir + "/empty2", "D41D8CD9-8F00-B204-E980-0998ECF8427E" }, // MD5 of nothing
        { dir + "/abc", dir + "/missing", "" }, { dir + "/missing", dir + "/abc", "" }, { "", dir + "/abc", "" },
        { dir + "/abc", dir, "" }, // a folder cannot be read
    };
    // The two files' contents are joined before hashing, so "ab" then "c" gives the same
    // identifier as the text "abc" above. A missing file, an empty path or a directory in either
    // place gives an empty result.
    for (const auto& c : cases)
        EXPECT_EQ(TelemetryHelpers::generatePellorPackageID(c.first, c.second).toStdString(), c.id)
            << c.first.toStdString() << " + " << c.second.toStdString();
}
