#include "Processor.h"

#include "Clock.h"
#include "DBUtils.h"
#include "StoredEventText.h"
#include "TelemetryClient.h"
#include "TelemetryClientDatabase.h"
#include "TelemetryConstants.h"
#include "TelemetryUtils.h"
#include "UploadRequest.h"

namespace Telemetry {

namespace {

long sendUnlessLate(std::string requestType, std::string body, std::string environment, bool stream,
    std::chrono::steady_clock::time_point deadline)
{
    if (Talvo::Clock::steadyNow() > deadline)
        return 0; // as if no answer came: the rows stay waiting
    return sendPostRequestUntil(std::move(requestType), std::move(body), std::move(environment), stream, deadline);
}

// The optional-headers text of a group of data-collection rows becomes the text headers of its requests: it
// must be empty or an object of plain values.
bool sendableHeaders(const std::string& text)
{
    Json::Value headers;
    return text.empty() || (tryParseJson(text, headers) && TelemetryEvent::takesAsHeaders(headers));
}

// Marks rows failed so that the cleanup removes them, each reported by its id and `why`, never by its text.
void setAside(TelemetryClientDatabase& database, std::vector<Event> rows, bool stream, const char* why)
{
    if (rows.empty())
        return;
    for (const Event& row : rows)
        TelemLogError("Processor | processBatchedEvents | row %d %s; marked failed", row.id, why);
    database.update(std::move(rows), stream);
}

// A row that cannot give its events to a request is taken out, reported without its text, and marked failed
// so that the cleanup removes it, instead of being read again by every pass. A stream row must hold an event
// object, or every request of its batch would fail to build; a data-collection row must give at least one
// event, or it would join no request at all (stored by an older program, or edited, or not JSON, or nested
// deeper than the reader goes), and its optional headers must become texts, or its batch would fail to build.
std::vector<Event> withoutUnsendable(
    TelemetryClientDatabase& database, std::vector<Event> rows, bool stream, bool headersSendable = true)
{
    if (!headersSendable) {
        setAside(database, std::move(rows), stream, "holds optional headers that cannot become texts");
        return {};
    }
    std::vector<Event> sendable;
    std::vector<Event> unsendable;
    for (Event& row : rows) {
        const Json::Value payload = parseJson(row.payload);
        if (stream ? payload.isObject() : payload.size() > 0)
            sendable.push_back(std::move(row));
        else
            unsendable.push_back(std::move(row));
    }
    setAside(database, std::move(unsendable), stream, stream ? "holds no event object" : "holds no event");
    return sendable;
}

} // namespace

Processor::Processor()
{
    if (TelemetryClient* client = TelemetryClient::getInstance())
        properties = client->getProperties();
    processorMode = properties[kProcessorMode].asString();
}

std::vector<TelemetryEvent> Processor::batchPayload(
    int batchSize, std::vector<Event> rows, std::map<int, std::vector<Event>>* batches, std::string, bool stream)
{
    std::vector<TelemetryEvent> result;
    Json::Value accumulator;
    const Json::ArrayIndex size = batchSize > 0 ? static_cast<Json::ArrayIndex>(batchSize) : 1;
    Json::Value headers;
    try {
        if (!stream && !rows.empty())
            headers = parseJson(rows.front().optional_headers);
        const auto emit = [&] {
            result.emplace_back(std::move(accumulator), headers);
            accumulator = Json::Value();
        };
        for (const Event& row : rows) {
            Json::Value payload = parseJson(row.payload);
            if (stream) {
                if (accumulator.size() == size)
                    emit();
                accumulator.append(std::move(payload));
            } else {
                // A batch closes only before the row that finds it full: a row's events stay together.
                if (accumulator.size() >= size)
                    emit();
                for (const Json::Value& element : payload)
                    accumulator.append(element);
            }
            (*batches)[static_cast<int>(result.size())].push_back(row);
        }
        if (accumulator.size() > 0)
            emit();
    } catch (const std::exception& e) {
        if (stream)
            TelemLogError(
                "Processor ('%s') | batchPayload | Error occured. Exception - '%s'", processorMode.c_str(), e.what());
        else
            TelemLogError(
                "Processor ('%s') | batchPayload | Error occured. Exception: %s", processorMode.c_str(), e.what());
    }
    return result;
}

void Processor::queueTable(int batchSize, TelemetryClientDatabase& database, SentList* sent, bool stream,
    std::chrono::steady_clock::time_point deadline)
{
    const std::string environment = properties[kEnvironment].asString();
    const std::string clientId = properties[kClientId].asString();
    const std::string hardwareId = properties[kHardwareId].asString();

    const auto queue = [&](const std::string& requestType, std::string body, std::vector<Event> rows) {
        std::future<long> result
            = pool.enqueue(&sendUnlessLate, requestType, std::move(body), environment, stream, deadline);
        sent->emplace_back(std::move(result), std::move(rows));
        // The answers that have come are handled between the requests queued, not all after them.
        handleAnswers(database, *sent, stream, false);
    };
    const auto queueRows = [&](const std::string& requestType, std::vector<Event> rows) {
        if (rows.empty())
            return;
        std::map<int, std::vector<Event>> rowsOfBatch;
        std::vector<TelemetryEvent> batches
            = batchPayload(batchSize, std::move(rows), &rowsOfBatch, requestType, stream);
        for (size_t i = 0; i < batches.size(); ++i)
            queue(requestType, buildRequestBody(std::move(batches[i]), clientId, hardwareId, requestType, stream),
                std::move(rowsOfBatch[static_cast<int>(i)]));
    };
    // Stream rows hold one event each, so a batch is a run of rows, read as such; a body is spliced from the
    // stored texts, and a batch holding a text not in our writer's form takes the parsing path above.
    const StreamStamp stamp(clientId, hardwareId);
    const auto queueStreamRows = [&](const std::string& requestType) {
        std::vector<std::vector<Event>> runs;
        database.fetchByRequestTypeAndStatus(requestType, kStatusNotProcessed,
            batchSize > 0 ? static_cast<size_t>(batchSize) : 1,
            [&runs](std::vector<Event>&& run) { runs.push_back(std::move(run)); });
        for (std::vector<Event>& batch : runs) {
            size_t length = 0;
            for (const Event& row : batch)
                length += row.payload.size() + 160;
            std::string body;
            body.reserve(length + 16);
            body += "{\"payload\":[";
            bool spliced = true;
            for (size_t i = 0; spliced && i < batch.size(); ++i) {
                if (i > 0)
                    body += ',';
                spliced = appendStampedEvent(body, batch[i].payload, stamp);
            }
            if (spliced) {
                body += "]}";
                queue(requestType, std::move(body), std::move(batch));
            } else {
                queueRows(requestType, withoutUnsendable(database, std::move(batch), true));
            }
        }
    };

    // Rows with an empty (NULL) column or a status the library never writes are matched by no group below nor
    // by the cleanup: taken out first, they are neither left behind for good nor read as another group's rows.
    setAside(database, database.fetchWithUnknownStatus(stream), stream, "has a status the library never writes");
    setAside(database, database.fetchWithoutText(stream), stream,
        stream ? "has no text in its request type or status"
               : "has no text in its request type, status or optional headers");
    if (stream) {
        for (const std::string& requestType : database.fetchDistinctRequestType()) {
            if (isAddressSegment(requestType))
                queueStreamRows(requestType);
            else
                setAside(database, database.fetchByRequestTypeAndStatus(requestType, kStatusNotProcessed), true,
                    "has a request type that cannot be one segment of the upload's address");
        }
    } else {
        auto pairs = database.fetchDistinctRequestTypeOptionalHeaderCombo();
        const std::vector<std::string>& types = pairs["key_request_type"];
        const std::vector<std::string>& headers = pairs["optional_headers"];
        for (size_t i = 0; i < types.size() && i < headers.size(); ++i)
            queueRows(types[i],
                withoutUnsendable(database,
                    database.fetchByRequestTypeAndStatusAndOptionalHeaders(types[i], kStatusNotProcessed, headers[i]),
                    false, sendableHeaders(headers[i])));
    }
}

void Processor::processBatchedEvents(int batchSize, std::shared_ptr<TelemetryClientDatabase> database, SentList* sent,
    std::chrono::steady_clock::time_point deadline)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto idle = [this] { return !passRunning; };
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            passEnded.wait(lock, idle);
        } else if (!Talvo::Clock::waitFor(passEnded, lock, deadline - Talvo::Clock::steadyNow(), idle)) {
            TelemLogError("Processor ('%s') | processBatchedEvents | a pass still running outlasted the deadline",
                processorMode.c_str());
            return;
        }
        passRunning = true;
    }
    const auto endPass = [this] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            passRunning = false;
        }
        passEnded.notify_all();
    };
    try {
        sent->clear();
        queueTable(batchSize, *database, sent, false, deadline);
        processedEventsHandler(database, sent, false);
        sent->clear();
        queueTable(batchSize, *database, sent, true, deadline);
        processedEventsHandler(database, sent, true);
    } catch (...) {
        sent->clear();
        endPass();
        throw;
    }
    endPass();
}

void Processor::processedEventsHandler(std::shared_ptr<TelemetryClientDatabase> database, SentList* sent, bool stream)
{
    handleAnswers(*database, *sent, stream, true);
    sent->clear();
}

void Processor::handleAnswers(TelemetryClientDatabase& database, SentList& sent, bool stream, bool wait)
{
    // The answers that have come while one was handled are handled with it, their deletes in one transaction:
    // the store is written once per group, while later requests are still in flight.
    const auto answerCame
        = [&sent](size_t i) { return sent[i].first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    std::vector<std::vector<Event>> answered;
    const auto deleteAnswered = [&] {
        database.deleteEventBatches(answered, stream);
        for (std::vector<Event>& rows : answered)
            DBUtils::deleteEventsInRetryCountMap(std::move(rows), stream);
        answered.clear();
    };
    size_t next = 0;
    try {
        while (next < sent.size() && (wait || answerCame(next))) {
            do {
                auto& [result, rows] = sent[next++];
                const long status = result.get();
                if (status == -1) {
                    TelemLogInfo("Processor | processEventsHandler | Telemetry Message failed to send through CURL");
                } else if (status == 200 || status == 204) {
                    answered.push_back(std::move(rows));
                } else if (status >= 400 && status <= 500) {
                    database.update(rows, stream);
                } else if (status == 503 || status == 504) {
                    DBUtils::eventRetryCountTracker(rows, stream);
                }
                // Anything else (no answer, 1xx, 201, 3xx, 501, 502, above 504): the rows wait for the next pass.
            } while (next < sent.size() && answerCame(next));
            deleteAnswered();
        }
    } catch (...) {
        // Rows whose answer came are not sent again.
        deleteAnswered();
        throw;
    }
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(next));
}

void Processor::flushWithDeadline(int batchSize, std::shared_ptr<TelemetryClientDatabase> database, SentList* sent)
{
    processBatchedEvents(batchSize, std::move(database), sent, Talvo::Clock::steadyNow() + kFlushDeadline);
}

bool Processor::openStore(std::shared_ptr<TelemetryClientDatabase>& database)
{
    database = std::make_shared<TelemetryClientDatabase>();
    try {
        return database->Open(getDatabaseFilePath(properties[kRequestType].asString()));
    } catch (const std::string& error) {
        TelemLogError("Processor ('%s') | openStore | %s", processorMode.c_str(), error.c_str());
        return false;
    }
}

void Processor::storeEvent(
    TelemetryClientDatabase& database, const std::string& requestType, const TelemetryEvent& event)
{
    const std::string payload = jsonToString(event.payload);
    if (isUsingKinesis())
        database.insert(requestType, payload, "");
    else
        database.insert(requestType, payload, event.header.isNull() ? std::string() : jsonToString(event.header));
}

void Processor::runGuarded(const char* what, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        TelemLogError("Processor ('%s') | %s | Error occured. Exception: %s", processorMode.c_str(), what, e.what());
    } catch (...) {
        TelemLogError("Processor ('%s') | %s | Error occured.", processorMode.c_str(), what);
    }
}

} // namespace Telemetry
