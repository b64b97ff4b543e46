#include "UploadRequest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include "Clock.h"
#include "TelemetryUtils.h"
#include "ThreadPool.h"

namespace Telemetry {

namespace {

constexpr char kDataCollection[] = "datacollection";

// The transfer library refuses an address longer than this (its limit on any text option).
constexpr size_t kLongestAddress = 8000000;
// A request type leaves the rest of the address (scheme, a host name of at most 253 characters, port and path)
// room to spare.
constexpr size_t kLongestRequestType = kLongestAddress - 1000;

constexpr std::chrono::seconds kConnectTimeout { 10 };
constexpr std::chrono::seconds kRequestTimeout { 30 };

// Heap-held and never destroyed: send-pool threads may read it while static objects go away.
struct Endpoints {
    std::mutex mutex;
    ServiceEndpoints endpoints;
};

Endpoints& endpoints()
{
    static Endpoints* e = new Endpoints;
    return *e;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

long realMilliseconds(std::chrono::nanoseconds clockTime)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Talvo::Clock::toReal(clockTime)).count();
    return std::max<long>(1, static_cast<long>(ms));
}

// Connections and TLS sessions are kept per thread: handles made one after another on a send-pool thread
// reuse one connection instead of a new handshake each.
struct ThreadShare {
    ThreadShare()
        : share(curl_share_init())
    {
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~ThreadShare() { curl_share_cleanup(share); }
    CURLSH* share;
};

CURLSH* threadShare()
{
    thread_local ThreadShare s;
    return s.share;
}

// Each thread performs its transfers through one multi handle of its own, which keeps the certificate
// authorities it has read: a new handle per request would otherwise read and parse them for every request.
struct ThreadMulti {
    ThreadMulti()
        : multi(curl_multi_init())
    {
    }
    ~ThreadMulti() { curl_multi_cleanup(multi); }
    CURLM* multi;
};

// A transfer is abandoned when its deadline passes or its pool is stopped (the process is exiting): the
// caller then counts it as unanswered.
CURLcode perform(CURL* easy, std::chrono::steady_clock::time_point deadline)
{
    thread_local ThreadMulti m;
    if (curl_multi_add_handle(m.multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (int running = 1; running;) {
        if (Talvo::Clock::steadyNow() >= deadline || ThreadPool::currentIsStopped()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(m.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                Talvo::Clock::toReal(std::chrono::milliseconds(100)));
            curl_multi_poll(m.multi, nullptr, 0, static_cast<int>(std::max<long>(1, wait.count())), nullptr);
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m.multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    }
    curl_multi_remove_handle(m.multi, easy);
    return result;
}

int eventsInBody(const std::string& body)
{
    return static_cast<int>(parseJson(body)["payload"].size());
}

struct Handle {
    Handle()
        : curl(curl_easy_init())
    {
    }
    ~Handle()
    {
        if (headers)
            curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
    CURL* curl;
    curl_slist* headers = nullptr;
};

size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

void initTransfers()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string buildRequestBody(TelemetryEvent batch, const std::string& clientId, const std::string& hardwareId,
    const std::string& requestType, bool stream)
{
    Json::Value body(Json::objectValue);
    if (stream) {
        for (Json::Value& element : batch.payload) {
            element["client_id"] = trim(clientId);
            element["hardware_id"] = trim(hardwareId);
            element["request_ts"] = Json::UInt64(MillisecondsNow());
        }
        body["payload"] = std::move(batch.payload);
    } else {
        Json::Value header(Json::objectValue);
        header["request_ts"] = Json::UInt64(MillisecondsNow());
        header["request_type"] = requestType;
        header["client_id"] = trim(clientId);
        header["hardware_id"] = trim(hardwareId);
        if (!batch.header.isNull()) {
            for (const std::string& name : batch.header.getMemberNames())
                header[name] = batch.header[name].asString();
        }
        body["header"] = std::move(header);
        body["payload"] = std::move(batch.payload);
    }
    return jsonToString(body);
}

void setServiceEndpoints(ServiceEndpoints e)
{
    std::lock_guard<std::mutex> lock(endpoints().mutex);
    endpoints().endpoints = std::move(e);
}

ServiceEndpoints serviceEndpoints()
{
    std::lock_guard<std::mutex> lock(endpoints().mutex);
    return endpoints().endpoints;
}

std::string getURL(std::string requestType, std::string environment, bool stream)
{
    requestType = lower(requestType);
    environment = lower(environment);
    const bool production = environment == "prod";
    const ServiceEndpoints e = serviceEndpoints();
    std::string host;
    std::string path;
    if (stream) {
        host = production ? e.streamHost : e.streamHostPrefix + environment + e.nonProductionDomain;
        path = "/rest/v1/" + requestType + "/records";
    } else {
        host = production ? e.collectHost : e.collectHostPrefix + environment + e.nonProductionDomain;
        const std::string streamName
            = (requestType == "vemt" || requestType == "test_data") ? requestType : std::string("structured");
        path = std::string("/") + kDataCollection + "/rest/v1/noauth/" + streamName;
    }
    if (e.port > 0)
        host += ":" + std::to_string(e.port);
    return "https://" + host + path;
}

bool isAddressSegment(const std::string& requestType)
{
    if (requestType.empty() || requestType == "." || requestType == ".." || requestType.size() > kLongestRequestType)
        return false;
    // A "%" would be decoded by the service into another character ("/" included); the transfer library
    // removes dot segments and refuses blanks and control characters; "/", "?" and "#" end the segment.
    static constexpr std::string_view kSegmentPunctuation = "-._~!$&'()*+,;=:@";
    return std::all_of(requestType.begin(), requestType.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || kSegmentPunctuation.find(c) != std::string_view::npos;
    });
}

bool isProxyEnabled()
{
    initTransfers();
    const int port = serviceEndpoints().proxyPort;
    Handle h;
    if (!h.curl)
        return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, realMilliseconds(kConnectTimeout));
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, realMilliseconds(kConnectTimeout));
    return curl_easy_perform(h.curl) == CURLE_OK;
}

long sendPostRequest(std::string requestType, std::string body, std::string environment, bool stream)
{
    return sendPostRequestUntil(std::move(requestType), std::move(body), std::move(environment), stream,
        std::chrono::steady_clock::time_point::max());
}

long sendPostRequestUntil(std::string requestType, std::string body, std::string environment, bool stream,
    std::chrono::steady_clock::time_point deadline)
{
    if (stream && !isAddressSegment(requestType)) {
        // Neither the type nor the address goes to the log: either may hold line breaks.
        TelemLogError("TelemetryUtils | sendPostRequest | The request type cannot be one segment of the upload's "
                      "address. Not sent.");
        return -1;
    }
    long result = -1;
    const std::string url = getURL(requestType, environment, stream);
    try {
        initTransfers();
        Handle h;
        if (!h.curl)
            throw std::runtime_error("could not create a transfer handle");
        environment = lower(environment);
        curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
        // An address the transfer library refuses (too long) would be left unset and the transfer fail as if
        // no answer came, to be tried again at every pass.
        if (curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str()) != CURLE_OK) {
            TelemLogError("TelemetryUtils | sendPostRequest | The transfer library refuses the upload's address. "
                          "Not sent.");
            return -1;
        }
        curl_easy_setopt(h.curl, CURLOPT_SHARE, threadShare());
        // The connect time-out bounds the name lookup too. A lookup still running when the transfer ends (timed
        // out, or abandoned at exit) is left to finish on its own instead of being waited for.
        curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, realMilliseconds(kConnectTimeout));
        curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, realMilliseconds(kRequestTimeout));
        curl_easy_setopt(h.curl, CURLOPT_QUICK_EXIT, 1L);
        if (stream)
            curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, "PUT");
        else
            curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        h.headers = curl_slist_append(h.headers, "Content-Type: application/json");
        curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
        curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &discardBody);
        const ServiceEndpoints e = serviceEndpoints();
        if (!e.certificateAuthorities.empty())
            curl_easy_setopt(h.curl, CURLOPT_CAINFO, e.certificateAuthorities.c_str());
        if ((environment == "dogfood" || environment == "test") && isProxyEnabled()) {
            const std::string proxy = "socks5://127.0.0.1:" + std::to_string(e.proxyPort);
            curl_easy_setopt(h.curl, CURLOPT_PROXY, proxy.c_str());
        }
        const CURLcode code = perform(h.curl, deadline);
        if (code != CURLE_OK)
            TelemLogError("%s curl error: %s", stream ? "Kinesis" : "Datacollection", curl_easy_strerror(code));
        long status = 0;
        curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
        result = status;
    } catch (const std::exception& e) {
        // The body holds identifiers and serial numbers: it never goes to the log.
        TelemLogError("TelemetryUtils | sendPostReqeust | Exception occured in sending the message. Batch size: "
                      "%d\nURL: %s\nException:%s",
            eventsInBody(body), url.c_str(), e.what());
    }
    if (result != 200 && result != 204)
        TelemLogInfo("TelemetryUtils| sendPostRequest | Telemetry not sent. Received '%ld' responseCode for URL - %s, "
                     "batch size - %d",
            result, url.c_str(), eventsInBody(body));
    return result;
}

} // namespace Telemetry
