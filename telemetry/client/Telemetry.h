#pragma once

// The library's entry points for the application.
//
// TelemetryInit raises configuration errors to its caller (see TelemetryClient.h for the exact types and
// texts): a C string for an empty identifier or an empty database directory, std::out_of_range for a
// configuration key that has no rule, and a std::string when the database folder cannot be created; a
// configuration text the reader cannot take (not JSON, or nested deeper than it goes) counts as an empty one.
// TelemetrySend and TelemetryFlush report only through log lines: no exception leaves them.

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) void TelemetryInit(
    const char* clientId, const char* hardwareId, const char* requestType, const char* configuration);
__attribute__((visibility("default"))) void TelemetrySend(const char* requestType, const char* json);
__attribute__((visibility("default"))) void TelemetryFlush(void);

#ifdef __cplusplus
}
#endif
