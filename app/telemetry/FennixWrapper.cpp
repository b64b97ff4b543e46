#include "FennixWrapper.h"

#include "Clock.h"
#include "DravikDetector.h"
#include "host/MachineFacts.h"
#include "Telemetry.h"
#include "TelemetryHelpers.h"
#include "TelemetryUtils.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <sqlite3.h>
#include <string>

namespace {

const char kRequestType[] = "Pellor";
const char kAppVersion[] = "1.4.0.53";
const QString kPrefix = QStringLiteral("com.mirrane.telemetry.client.");

// Whether some TelemetryInit has set the library up in this process.
std::atomic<bool> g_initialised { false };

// Runs one call into the library; an exception becomes one line on standard error.
bool guarded(const char* what, const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const char* text) {
        std::fprintf(stderr, "FennixWrapper | %s | %s\n", what, text);
    } catch (const std::string& text) {
        std::fprintf(stderr, "FennixWrapper | %s | %s\n", what, text.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FennixWrapper | %s | %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "FennixWrapper | %s | unknown error\n", what);
    }
    return false;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

FennixWrapper::FennixWrapper()
{
    QJsonObject configuration;
    configuration.insert(kPrefix + "module_version", kAppVersion);
    configuration.insert(kPrefix + "database.directory.path", QString::fromStdString(Talvo::getDbDirectoryPath()));
    configuration.insert(kPrefix + "processorMode", "periodic_batched");
    configuration.insert(kPrefix + "periodic.interval.milliseconds", 1000);
    configuration.insert(kPrefix + "environment", "prod");
    configuration.insert(kPrefix + "kinesis", true);
    const QByteArray text = compact(configuration);
    // The machine's one identity, as the usage events carry it: the platform UUID, or on a machine without
    // one the machine fingerprint, which tells machines apart where a fixed stand-in would not.
    const QByteArray identity = Talvo::Telemetry::TelemetryHelpers::generateClientID().toUtf8();
    const bool done = guarded("TelemetryInit",
        [&] { TelemetryInit(identity.constData(), identity.constData(), kRequestType, text.constData()); });
    if (done)
        g_initialised = true;
}

void FennixWrapper::send(const QJsonObject& envelope) const
{
    const QJsonValue header = envelope.value("header");
    QJsonValue payload = envelope.value("payload");
    QJsonValue optionalHeaders = envelope.value("optional_headers");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (Telemetry::isUsingKinesis()) {
        if (payload.isArray()) {
            QJsonArray reshaped;
            for (const QJsonValue& element : payload.toArray()) {
                QJsonObject object = element.toObject();
                object.insert("app_version", kAppVersion);
                object.insert("activity_ts", now);
                reshaped.append(object);
            }
            payload = reshaped;
        }
    } else {
        QJsonObject headers = optionalHeaders.toObject();
        headers.insert("app_version", kAppVersion);
        optionalHeaders = headers;
    }
    QJsonObject out;
    if (!header.isUndefined())
        out.insert("header", header);
    if (!payload.isUndefined())
        out.insert("payload", payload);
    if (!optionalHeaders.isUndefined())
        out.insert("optional_headers", optionalHeaders);
    const QByteArray text = compact(out);
    guarded("TelemetrySend", [&] { TelemetrySend(kRequestType, text.constData()); });
}

void FennixWrapper::flush()
{
    // Without a set-up library there is nothing to flush, and asking for its store would make one in the
    // working directory.
    if (!g_initialised)
        return;
    // The ten seconds count from before the library's own pass, which it bounds the same way: exit waits
    // about ten seconds in all, however slow the network or the name server.
    const auto start = Talvo::Clock::steadyNow();
    guarded("TelemetryFlush", [] { TelemetryFlush(); });
    for (;;) {
        std::string path;
        if (!guarded("getDatabaseFilePath", [&] { path = Telemetry::getDatabaseFilePath(kRequestType); }))
            return;
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
            std::cout << "Can't open database : " << path << std::endl;
            sqlite3_close(db);
            return;
        }
        bool empty = false;
        char* message = nullptr;
        const auto onRow = [](void* context, int columns, char** values, char**) -> int {
            if (columns >= 1) {
                const char* text = values[0] ? values[0] : "";
                const long long count = std::atoll(text);
                std::cerr << "Count of telemetry records is " << count << " ( " << text << " )" << std::endl;
                *static_cast<bool*>(context) = count == 0;
            }
            return 0;
        };
        if (sqlite3_exec(db, "SELECT COUNT (1) FROM KinesisTelemetryEvent;", onRow, &empty, &message) != SQLITE_OK) {
            std::cout << "sqlite rrequest process error: " << (message ? message : "") << std::endl;
            sqlite3_free(message);
        }
        sqlite3_close(db);
        if (empty)
            return;
        const auto elapsed = Talvo::Clock::steadyNow() - start;
        if (elapsed >= std::chrono::seconds(10) || elapsed < std::chrono::seconds(0))
            return;
        Talvo::Clock::sleepFor(std::chrono::milliseconds(500));
    }
}
