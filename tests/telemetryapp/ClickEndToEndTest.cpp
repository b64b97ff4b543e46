/*
 * End-to-end test of usage telemetry. A QML page calls the registered TelemetryClickHandler
 * singleton on a mouse press, and the TelemetryManager stores the click in the Pellor SQLite
 * store. A periodic pass then uploads it with PUT to a loopback server, and the row is removed
 * only after the server answers. The test reads the store directly, holds the server's answer to
 * show the row outlives the in-flight request, and compares the uploaded event with the stored
 * one. main runs Qt offscreen with the software backend, so the view can be shown without a
 * display.
 */
#include "host/Applications.h"
#include "host/MachineFacts.h"
#include "LoopbackServer.h"
#include "TelemetryClickHandler.h"
#include "TelemetryHelpers.h"
#include "TelemetryManager.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"

#include <fstream>
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>
#include <sqlite3.h>

using namespace Talvo::Telemetry;

namespace {

// Opens the store read-only and returns every payload of KinesisTelemetryEvent as text. A missing
// file or table gives an empty list, which is also how the test sees the row removed. Finalize and
// close accept null, so they run even after a failed open or prepare.
std::vector<std::string> storedPayloads(const std::string& path)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT payload FROM KinesisTelemetryEvent", -1, &select, nullptr) == SQLITE_OK)
            while (sqlite3_step(select) == SQLITE_ROW)
                rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return rows;
}

// On a press, the page sends the global coordinates, objectName plus "Area" as the widget name,
// and the button code, so the test expects "okButtonArea".
const char kPage[] = R"(
import QtQuick 2.15
import SDK.Core 1.0

Rectangle {
    width: 200; height: 100
    MouseArea {
        objectName: "okButton"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onPressed: {
            var p = mapToGlobal(mouse.x, mouse.y)
            TelemetryClickHandler.addEvent(p.x, p.y, objectName + "Area", mouse.button)
        }
    }
}
)";

} // namespace

TEST(UsageTelemetryEndToEnd, ClickOnAPageIsStoredUploadedAndRemoved)
{
    telemetrytest::LoopbackServer server;
    server.routeLibraryHere();
    server.setFallback({ 204, "", false, std::chrono::milliseconds(-1) }); // answers once released
    const std::string support = telemetrytest::freshDir("support");
    platform::host::setApplicationSupportFolder(support);
    // The store lies under the support folder at Dravik/Telemetry/Pellor.db.
    const std::string store = support + "/Dravik/Telemetry/Pellor.db";

    TelemetryManager manager;
    manager.setClientID("CID");
    TelemetryClickHandler clicks(&manager);
    // Registration has to come before setSource, so that the page's SDK.Core import finds the
    // singleton.
    qmlRegisterSingletonInstance("SDK.Core", 1, 0, "TelemetryClickHandler", &clicks);
    const std::string page = telemetrytest::freshDir("page") + "/Page.qml";
    std::ofstream(page) << kPage;
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(QString::fromStdString(page)));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    // Moving the window makes global and local coordinates differ, so the coordinate checks really
    // test the mapping.
    view.setPosition(100, 50);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));

    // The store is read straight after the click, so the row must already exist once the press has
    // been handled.
    const std::vector<std::string> rows = storedPayloads(store);
    ASSERT_EQ(rows.size(), 1u);
    const QJsonObject row = QJsonDocument::fromJson(QByteArray::fromStdString(rows[0])).object();
    EXPECT_EQ(row.value("activity_id").toInt(), 3);
    EXPECT_EQ(row.value("event_type").toString(), "left-click");
    EXPECT_EQ(row.value("widget_name").toString(), "okButtonArea");
    const QPoint global = view.mapToGlobal(QPoint(10, 20));
    EXPECT_EQ(row.value("x_coord").toInt(), global.x());
    EXPECT_EQ(row.value("y_coord").toInt(), global.y());
    EXPECT_EQ(row.value("app_version").toString(), "1.4.0.53");

    // The periodic pass puts it; the row stays until the answer has come.
    ASSERT_TRUE(telemetrytest::waitUntil([&] { return server.arrivals() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(storedPayloads(store).size(), 1u);
    server.releaseStalls();
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    // The row disappears only once the released answer has arrived.
    ASSERT_TRUE(telemetrytest::waitUntil([&] { return storedPayloads(store).empty(); }, std::chrono::seconds(10)));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].path, "/rest/v1/pellor/records");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    ASSERT_EQ(body.keys(), QStringList { "payload" });
    QJsonObject uploaded = body.value("payload").toArray().at(0).toObject();
    // client_id and hardware_id must both equal generateClientID's result, and request_ts must be
    // a number. With those three taken out, the uploaded event must match the stored row exactly.
    const QString identity = Talvo::Telemetry::TelemetryHelpers::generateClientID();
    EXPECT_EQ(uploaded.take("client_id").toString(), identity);
    EXPECT_EQ(uploaded.take("hardware_id").toString(), identity);
    EXPECT_TRUE(uploaded.take("request_ts").isDouble());
    EXPECT_EQ(uploaded, row) << requests[0].body;
}

int main(int argc, char** argv)
{
    // These are set before QGuiApplication is created, because the platform plugin and backend are
    // chosen at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
