/*
 * Tests building and sending uploads. The first tests need no network. They check the address
 * chosen by mode, environment and request type, the request body of each mode, and that splicing
 * stored event text gives byte for byte what parsing it would. The others run in child processes
 * against loopback servers trusted through a test certificate authority. They check that transport
 * failures give 0 and log no body, which request types are accepted, the address length limits,
 * the method and headers on the wire, each time-out on a faster engine clock, and that reaching
 * off the machine fails the test program.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Clock.h"
#include "LoopbackServer.h"
#include "OffMachineGuard.h"
#include "StoredEventText.h"
#include "TelemetryTestSupport.h"
#include "TelemetryUtils.h"
#include "UploadRequest.h"

using namespace Telemetry;
using telemetrytest::LoopbackServer;
using telemetrytest::withoutTimestamps;
using uploadroute::routeUploadsTo;

// Stream mode puts the lower-cased request type into the address. In the data mode, VEMT and
// Test_Data get a lower-cased path of their own, while test_data2 falls to structured. Any
// environment spelled as prod gives the plain host; other names are lower-cased into a
// name.nonprod host.
TEST(TelemetryUploadRequest, UrlFollowsModeEnvironmentAndRequestType)
{
    const struct {
        const char* requestType;
        const char* environment;
        bool stream;
        const char* url;
    } cases[] = {
        { "Pellor", "prod", true, "https://stream.telemetry.mirrane.com/rest/v1/pellor/records" },
        { "Pellor", "PROD", true, "https://stream.telemetry.mirrane.com/rest/v1/pellor/records" },
        { "Pellor", "test", true, "https://stream-test.nonprod.telemetry.mirrane.com/rest/v1/pellor/records" },
        { "Pellor", "Dogfood", false,
            "https://collect-dogfood.nonprod.telemetry.mirrane.com/datacollection/rest/v1/noauth/structured" },
        { "VEMT", "prod", false, "https://collect.telemetry.mirrane.com/datacollection/rest/v1/noauth/vemt" },
        { "Test_Data", "qa", false,
            "https://collect-qa.nonprod.telemetry.mirrane.com/datacollection/rest/v1/noauth/test_data" },
        { "test_data2", "prod", false,
            "https://collect.telemetry.mirrane.com/datacollection/rest/v1/noauth/structured" },
    };
    // An empty endpoint set restores the service's own hosts, which later tests replace with
    // loopback ones.
    setServiceEndpoints({}); // the service's own
    for (const auto& c : cases)
        EXPECT_EQ(getURL(c.requestType, c.environment, c.stream), c.url) << c.requestType << " " << c.environment;
}

TEST(TelemetryUploadRequest, BodyOfEachMode)
{
    const Json::Value events = parseJson("[{\"e\":1},{\"client_id\":\"stored\",\"f\":[2]}]");
    // The two readings bracket the calls, so withoutTimestamps can check that every request_ts
    // lies between them.
    const uint64_t before = MillisecondsNow();
    // Stream body: each event gets client_id and hardware_id, trimmed of blanks, and request_ts.
    // These replace a stored client_id, and the members come out in sorted order.
    const std::string stream
        = buildRequestBody(TelemetryEvent(events, Json::Value()), "  cid \n", "\thid ", "Pellor", true);
    // Data body: the identifiers and request type go into a header, where the optional header's
    // members are added and its number 5 becomes the text "5".
    const std::string data = buildRequestBody(
        TelemetryEvent(events, parseJson("{\"client_id\":\"override\",\"n\":5}")), " cid", "hid", "Pellor", false);
    const uint64_t after = MillisecondsNow();

    EXPECT_EQ(withoutTimestamps(stream, before, after),
        "{\"payload\":[{\"client_id\":\"cid\",\"e\":1,\"hardware_id\":\"hid\",\"request_ts\":TS},"
        "{\"client_id\":\"cid\",\"f\":[2],\"hardware_id\":\"hid\",\"request_ts\":TS}]}");
    // An optional header of the same name replaces the identifier; the events go unchanged.
    EXPECT_EQ(withoutTimestamps(data, before, after),
        "{\"header\":{\"client_id\":\"override\",\"hardware_id\":\"hid\",\"n\":\"5\",\"request_ts\":TS,"
        "\"request_type\":\"Pellor\"},\"payload\":[{\"e\":1},{\"client_id\":\"stored\",\"f\":[2]}]}");
}

// appendStampedEvent splices stored event text into the batch, adding the stamp's members, only
// when the text is in the exact form the JSON writer produces. Otherwise it returns false, appends
// nothing, and the caller parses the text instead. The refused cases differ from that form by
// blanks, key order, duplicate keys, number spelling, escape spelling, raw non-ASCII bytes, a lone
// surrogate, trailing text or a top level that is not an object.
TEST(TelemetryUploadRequest, StoredStreamTextSplicedAsParsingWouldWriteIt)
{
    // Given with blanks and a quote, so the splice must trim and escape them the way the parsing
    // path does.
    const StreamStamp stamp(" cid\t", "h\"id ");
    const struct {
        const char* stored;
        bool spliced; // false: not our writer's form, so the pass parses it instead
    } cases[] = {
        { "{}", true },
        { "{\"e\":1}", true },
        { "{\"client_id\":\"stored\",\"e\":1,\"hardware_id\":7,\"request_ts\":1}", true },
        { "{\"a\":null,\"b\":[],\"c\":{},\"d\":[{\"y\":[true,false]},{\"z\":{\"w\":[1,[2,[3]]]}}]}", true },
        { "{\"c\":1,\"client_ie\":2,\"hardware\":3,\"request_ts_\":4,\"~\":5}", true },
        { "{\"t\":\"caf\\u00e9 \\ud83d\\ude00 \\u4e2d\\uffff\"}", true },
        { "{\"q\":\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001\\u001f/\x7f\"}", true },
        { "{\"i\":-9223372036854775808,\"u\":18446744073709551615,\"z\":0}", true },
        { "{\"r\":[1.5,-0.001,1e+20,2.5e-07,0.1,-0.0,123456789012345.0]}", true },
        { "{\"key with spaces and :,{}[]\":\"value with ,:{}[]\"}", true },
        // Not as our writer writes: each is left to the parsing path.
        { "{ \"a\":1}", false },
        { "{\"a\":1 }", false },
        { "{\"b\":1,\"a\":2}", false },
        { "{\"a\":1,\"a\":2}", false },
        { "{\"a\":-0}", false },
        { "{\"a\":01}", false },
        { "{\"a\":1.0e5}", false },
        { "{\"a\":1E5}", false },
        { "{\"a\":0.10}", false },
        { "{\"a\":18446744073709551616}", false },
        { "{\"a\":-9223372036854775809}", false },
        { "{\"a\":\"\\u00E9\"}", false },
        { "{\"a\":\"\\/\"}", false },
        { "{\"a\":\"\\u0041\"}", false },
        { "{\"a\":\"\\u000a\"}", false },
        { "{\"a\":\"\xc3\xa9\"}", false },
        { "{\"k\\u00e9\":1}", false },
        { "{\"a\":\"\\ud83d\"}", false },
        { "{\"a\":1}x", false },
        { "{\"a\":1}/*c*/", false },
        { "{\"a\":[1,]}", false },
        { "{x\":1}", false },
        { "{\"a\":1,b\":2}", false },
        { "{\"a\":{x\":1}}", false },
        { "{\"a\":tru}", false },
        { "[{\"a\":1}]", false },
        { "7", false },
        { "", false },
        { "not json", false },
    };
    for (const auto& c : cases) {
        // Starts with an open bracket so that wrapping it in a payload object gives a body
        // comparable with the parsed one.
        std::string spliced = "[";
        const uint64_t before = MillisecondsNow();
        ASSERT_EQ(appendStampedEvent(spliced, c.stored, stamp), c.spliced) << c.stored;
        if (!c.spliced) {
            EXPECT_EQ(spliced, "[") << "nothing appended for " << c.stored;
            continue;
        }
        Json::Value batch(Json::arrayValue);
        batch.append(parseJson(c.stored));
        // The parsing path: the stored text parsed into a one-event batch and built into a stream
        // body with the same identifiers.
        const std::string parsed
            = buildRequestBody(TelemetryEvent(batch, Json::Value()), " cid\t", "h\"id ", "Pellor", true);
        const uint64_t after = MillisecondsNow();
        EXPECT_EQ(withoutTimestamps("{\"payload\":" + spliced + "]}", before, after),
            withoutTimestamps(parsed, before, after))
            << c.stored;
    }

    // Worked out by hand: the three members in their sorted places, the identifiers trimmed and escaped.
    std::string one;
    const uint64_t before = MillisecondsNow();
    // cid is trimmed; in h"id the trailing blank is dropped and the quote escaped. client_id and
    // hardware_id sort between b and i, request_ts comes after i, and the escape in b is kept as
    // written.
    ASSERT_TRUE(appendStampedEvent(one, "{\"b\":\"\\u00e9\",\"i\":[1]}", stamp));
    EXPECT_EQ(withoutTimestamps(one, before, MillisecondsNow()),
        "{\"b\":\"\\u00e9\",\"client_id\":\"cid\",\"hardware_id\":\"h\\\"id\",\"i\":[1],\"request_ts\":TS}");
}

TEST(TelemetryUploadRequest, TransportFailuresGiveNoAnswer)
{
    // A child process, so that the routing and the library's singletons do not outlast the test.
    telemetrytest::runIsolated([] {
        LoopbackServer trusted;
        LoopbackServer wrongHost(LoopbackServer::Certificate::WrongHost);
        LoopbackServer untrusted(LoopbackServer::Certificate::Untrusted);
        telemetrytest::RawServer plain(telemetrytest::RawServer::Behaviour::PlainTextAnswer);
        const std::string ca = LoopbackServer::certificateDir() + "/ca.pem";
        // A port with nothing listening, used both as a case and as the third routing argument.
        const int refused = LoopbackServer::refusedPort();
        const struct {
            const char* what;
            int port;
            const char* environment;
            long result;
        } cases[] = {
            { "trusted server", trusted.port(), "prod", 204 },
            { "trusted server, non-production host", trusted.port(), "test", 204 },
            { "host name not in the certificate", trusted.port(), "bad.name", 0 },
            { "certificate for another host", wrongHost.port(), "prod", 0 },
            { "certificate of an unknown authority", untrusted.port(), "prod", 0 },
            { "plain text on the TLS port", plain.port(), "prod", 0 },
            { "nothing listening", refused, "prod", 0 },
        };
        for (const auto& c : cases) {
            // Each case points uploads at its port and trusts the test authority. An environment
            // such as bad.name becomes part of the host name, which the certificate does not
            // cover.
            routeUploadsTo(c.port, ca, refused);
            testing::internal::CaptureStderr();
            EXPECT_EQ(sendPostRequest("Pellor", "{\"payload\":[{\"e\":1}]}", c.environment, true), c.result) << c.what;
            const std::string log = testing::internal::GetCapturedStderr();
            // A failed transfer returns 0 and logs the transfer library's error text.
            if (c.result == 0) {
                EXPECT_NE(log.find("Kinesis curl error: "), std::string::npos) << c.what << "\n" << log;
                // Status, URL and batch size, never the body with its identifiers.
                EXPECT_NE(log.find("TelemetryUtils| sendPostRequest | Telemetry not sent. Received '0' responseCode "
                                   "for URL - https://"),
                    std::string::npos)
                    << c.what << "\n"
                    << log;
                EXPECT_NE(log.find("/rest/v1/pellor/records, batch size - 1\n"), std::string::npos) << log;
                EXPECT_EQ(log.find("\"e\":1"), std::string::npos) << log;
            } else {
                EXPECT_EQ(log, "") << c.what;
            }
        }
        EXPECT_EQ(trusted.requests().size(), 2u) << "only the two verified requests reached the server";
    });
}

TEST(TelemetryUploadRequest, StreamRequestTypeIsOneSegmentOfTheAddressOrNotSent)
{
    telemetrytest::runIsolated([] {
        LoopbackServer server;
        // Points the library's hosts at this server.
        server.routeLibraryHere();
        // Sent as they are, lower-cased: letters, digits and the characters a segment takes without escapes.
        const struct {
            const char* requestType;
            const char* path;
        } sent[] = {
            { "Pellor", "/rest/v1/pellor/records" },
            { "a-b_c.d~e9", "/rest/v1/a-b_c.d~e9/records" },
            { "X:y@z!$&'()*+,;=", "/rest/v1/x:y@z!$&'()*+,;=/records" },
            { "...", "/rest/v1/.../records" },
        };
        // Each accepted type is sent lower-cased and answered 204; the paths listed beside them
        // are what the server must see.
        for (const auto& c : sent)
            EXPECT_EQ(sendPostRequest(c.requestType, "{\"payload\":[]}", "prod", true), 204) << c.requestType;
        // Empty, dot segments, segment ends, escapes, blanks, control and non-ASCII characters.
        const char* refused[] = { "", ".", "..", "../up", "p/q", "p?q", "p#q", "p%2Fq", "p%", "p q", "p\r\nq", "p\tq",
            "p\x7fq", "p\xc3\xbcq", "p\\q", "p\"q", "<p>", "p[0]", "p{q}", "p|q", "p^q", "p`q" };
        for (const char* requestType : refused) {
            testing::internal::CaptureStderr();
            // A refused type returns -1 with this one log line and never reaches the server, as
            // the request count below confirms.
            EXPECT_EQ(sendPostRequest(requestType, "{\"payload\":[]}", "prod", true), -1) << requestType;
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "TelemetryUtils | sendPostRequest | The request type cannot be one segment of the upload's address. "
                "Not "
                "sent.\n")
                << requestType;
        }
        // Outside the stream mode the request type is no part of the address.
        EXPECT_EQ(sendPostRequest("p q/../#", "{\"header\":{},\"payload\":[]}", "prod", false), 204);
        const auto requests = server.requests();
        // Only the accepted stream requests and the one data request arrived.
        ASSERT_EQ(requests.size(), std::size(sent) + 1);
        for (size_t i = 0; i < std::size(sent); ++i)
            EXPECT_EQ(requests[i].path, sent[i].path);
        EXPECT_EQ(requests.back().path, "/datacollection/rest/v1/noauth/structured");
    });
}

TEST(TelemetryUploadRequest, AddressTooLongForTheTransferLibraryIsNotMade)
{
    telemetrytest::runIsolated([] {
        LoopbackServer server;
        server.routeLibraryHere();
        // The transfer library takes an address of up to 8,000,000 characters; a request type leaves the rest of
        // the address a thousand of them.
        testing::internal::CaptureStderr();
        // 7,999,000 characters of request type is the longest accepted: it is sent rather than
        // refused with -1, whatever the answer.
        const long longest = sendPostRequest(std::string(7999000, 'a'), "{\"payload\":[]}", "prod", true);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(longest, -1);
        EXPECT_EQ(log.find("URL using bad/illegal format"), std::string::npos) << log.substr(0, 2000);
        EXPECT_EQ(log.find("refuses the upload's address"), std::string::npos) << log.substr(0, 2000);

        testing::internal::CaptureStderr();
        // One more character is refused by the library's own check, with the same message as an
        // invalid type.
        EXPECT_EQ(sendPostRequest(std::string(7999001, 'a'), "{\"payload\":[]}", "prod", true), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "TelemetryUtils | sendPostRequest | The request type cannot be one segment of the upload's address. Not "
            "sent.\n");

        // Too long by its host (an environment's name is part of it): refused by the transfer library.
        for (bool stream : { true, false }) {
            testing::internal::CaptureStderr();
            // An environment of 8,000,000 characters makes the host too long in either mode, and
            // the transfer library's refusal returns -1.
            EXPECT_EQ(sendPostRequest("Pellor", "{\"payload\":[]}", std::string(8000000, 'e'), stream), -1);
            log = testing::internal::GetCapturedStderr();
            // The address is not repeated in the log.
            EXPECT_TRUE(log
                == "TelemetryUtils | sendPostRequest | The transfer library refuses the upload's address. Not sent.\n")
                << log.substr(0, 2000);
        }
        // At most the longest request can have reached the server.
        EXPECT_LE(server.requests().size(), 1u);
    });
}

TEST(TelemetryUploadRequest, RequestOnTheWire)
{
    telemetrytest::runIsolated([] {
        LoopbackServer server;
        server.routeLibraryHere();
        // The server answers the first request with a redirect and the second with 500.
        server.script({ { 302, "https://stream.telemetry.mirrane.com/elsewhere" }, { 500 } });
        // The redirect's status is returned as the result.
        EXPECT_EQ(sendPostRequest("Pellor", "{\"payload\":[1]}", "prod", true), 302);
        EXPECT_EQ(sendPostRequest("Other", "{\"header\":{},\"payload\":[]}", "prod", false), 500);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u) << "a redirect is not followed";
        // Stream uploads are sent with PUT, data uploads with POST.
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].path, "/rest/v1/pellor/records");
        EXPECT_EQ(requests[0].body, "{\"payload\":[1]}");
        EXPECT_EQ(requests[1].method, "POST");
        EXPECT_EQ(requests[1].path, "/datacollection/rest/v1/noauth/structured");
        EXPECT_EQ(requests[1].body, "{\"header\":{},\"payload\":[]}");
        for (const auto& r : requests) {
            const auto type = r.headers.find("Content-Type");
            ASSERT_NE(type, r.headers.end());
            EXPECT_EQ(type->second, "application/json");
            EXPECT_EQ(r.headers.count("Expect"), 0u);
            // The Host header names the stream or collect host of the routed loopback server.
            EXPECT_EQ(
                r.headers.find("Host")->second.rfind(r.method == "PUT" ? "stream.localhost:" : "collect.localhost:", 0),
                0u);
        }
    });
}

TEST(TelemetryUploadRequest, StalledServerEndsAtTheRequestTimeOut)
{
    telemetrytest::runIsolated([] {
        Talvo::ScopedClockFactor fast(5.0); // the thirty-second time-out lasts 6 s
        LoopbackServer server;
        server.routeLibraryHere();
        server.script({ { 204, "", false, std::chrono::milliseconds(-1) } }); // stalls until the server stops
        // A stall gives 0, as a transport failure does.
        EXPECT_EQ(sendPostRequest("Pellor", "{\"payload\":[1]}", "prod", true), 0);
        EXPECT_EQ(server.arrivals(), 1u) << "the request reached the server";
        EXPECT_TRUE(server.requests().empty()) << "the client gave up while the server still stalled";
    });
}

TEST(TelemetryUploadRequest, UnacceptedConnectionEndsAtTheConnectTimeOut)
{
    telemetrytest::runIsolated([] {
        // A listener whose accept queue is full: the kernel drops further connection requests unanswered.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Backlog 0: the four non-blocking connects below fill the queue, so the upload's connect
        // goes unanswered.
        ASSERT_EQ(::listen(listener, 0), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::vector<int> fillers;
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Twice real time: the connect time-out ends after 5 s, the request time-out would after 15 s, and the
        // bound between them leaves a busy machine 5 s of real time.
        Talvo::ScopedClockFactor fast(2.0);
        routeUploadsTo(
            ntohs(address.sin_port), LoopbackServer::certificateDir() + "/ca.pem", LoopbackServer::refusedPort());
        const auto start = Talvo::Clock::steadyNow();
        EXPECT_EQ(sendPostRequest("Pellor", "{\"payload\":[1]}", "prod", true), 0);
        const auto took = Talvo::Clock::steadyNow() - start;
        // Measured on the engine clock. At factor 2 the 10 s connect time-out is 5 s of real time,
        // and the 20 s bound is 10 s of real time, below the 15 s the request time-out would take.
        EXPECT_GE(took, std::chrono::seconds(9));
        EXPECT_LT(took, std::chrono::seconds(20)) << "ended by the request time-out, not the connect time-out";
        for (int fd : fillers)
            ::close(fd);
        ::close(listener);
    });
}

TEST(TelemetryUploadRequest, UnansweredNameLookupEndsAtTheConnectTimeOut)
{
    telemetrytest::runIsolated([] {
        // The name server never answers (within the 60 s real time that the guard holds the lookup, 1200 s on
        // this clock).
        offmachine::holdLookupsOf("stream.unanswered.test", std::chrono::seconds(60));
        ServiceEndpoints endpoints;
        endpoints.streamHost = "stream.unanswered.test";
        // Only the stream host changes, to the held name.
        setServiceEndpoints(endpoints);
        Talvo::ScopedClockFactor fast(20.0); // ten seconds last 0.5 s
        const auto start = Talvo::Clock::steadyNow();
        EXPECT_EQ(sendPostRequest("Pellor", "{\"payload\":[1]}", "prod", true), 0);
        const auto took = Talvo::Clock::steadyNow() - start;
        // Exactly one lookup was held: the upload did try to resolve the name.
        EXPECT_EQ(offmachine::heldLookups(), 1);
        // At least 9 of the 10 s connect time-out on the engine clock, which is half a second of
        // real time at factor 20.
        EXPECT_GE(took, std::chrono::seconds(9));
        // Far below the held lookup: a busy machine stretches the half second of real time many times.
        EXPECT_LT(took, std::chrono::seconds(600)) << "waited for the lookup after the connect time-out";
    });
}

// Forks directly instead of using runIsolated, which expects exit status 0. Here the child must
// end with status 1 even when it exits with 0, because reaching off the machine fails the program.
TEST(TelemetryUploadRequest, ReachingOffTheMachineFailsTheTestProgram)
{
    // The service's own endpoints, as a test that forgot to route its uploads would have them.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setServiceEndpoints({});
        testing::internal::CaptureStderr();
        // An upload to the service's own host, which the guard refuses at the name lookup.
        const long result = sendPostRequest("Pellor", "{\"payload\":[1]}", "prod", true);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(443);
        ::inet_pton(AF_INET, "192.0.2.1", &address.sin_addr);
        // A direct connection to an outside address, which the guard refuses with ENETUNREACH.
        const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int error = errno;
        const std::string log = testing::internal::GetCapturedStderr();
        // Neither left the machine; each was refused and is reported.
        const bool refused = result == 0 && connected == -1 && error == ENETUNREACH
            && log.find("refused lookup of stream.telemetry.mirrane.com") != std::string::npos
            && log.find("refused connection to 192.0.2.1 port 443") != std::string::npos;
        std::exit(refused ? 0 : 7); // 0 here still ends as a failure of the program
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "7: not refused as expected; 0: the program did not fail";
}
