// A program that uses the telemetry client as a C caller does: it sets the library up, sends one event and
// leaves a given time later, while the library's threads may be setting up a TLS connection. It makes no
// call of the transfer or TLS libraries itself, so the library is their first user.
//   telemetry_leaving_client <store folder> <port> <CA file> <milliseconds> exit|return
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Telemetry.h"
#include "UploadRoute.h"

int main(int argc, char** argv)
{
    if (argc != 6 || (std::strcmp(argv[5], "exit") != 0 && std::strcmp(argv[5], "return") != 0)) {
        std::fprintf(stderr, "usage: %s <store folder> <port> <CA file> <milliseconds> exit|return\n", argv[0]);
        return 2;
    }
    uploadroute::routeUploadsTo(std::atoi(argv[2]), argv[3], 0);
    const std::string configuration = std::string("{\"com.mirrane.telemetry.client.database.directory.path\":\"")
        + argv[1]
        + "\",\"com.mirrane.telemetry.client.environment\":\"prod\",\"com.mirrane.telemetry.client.kinesis\":true,"
          "\"com.mirrane.telemetry.client.periodic.interval.milliseconds\":1}";
    TelemetryInit("cid", "hid", "Pellor", configuration.c_str());
    TelemetrySend("Pellor", "{\"payload\":[{\"n\":1}]}");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    if (std::strcmp(argv[5], "exit") == 0)
        std::exit(0);
    return 0;
}
