#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include <json/json.h>

namespace Telemetry {

// Log lines go to the system log and to standard error; the level functions add no mark of their own.
void TelemLog(const char* format, va_list arguments);
void TelemLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TelemLogWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TelemLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TelemLogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

uint64_t MillisecondsNow();

std::string GetClientUuid();
std::string GetHardwareUuid();

// The two process-wide settings fixed by the client's set-up and read by every thread of the library.
void setDatabaseDirectoryPath(std::string path);
std::string getDatabaseDirectoryPath();
void setUsingKinesis(bool kinesis);
bool isUsingKinesis();

// The event-store file of a request type; creates its folder and, when missing, the file itself (owner only).
// Raises a text exception when the folder cannot be created or the path holds anything but a regular file.
std::string getDatabaseFilePath(std::string name);

// Creates a regular file owner-only, or narrows one to that, without following a link; 0 or the error number.
int createPrivateFile(const std::string& path);

std::string jsonToString(const Json::Value& value);
// Reads `text` by the reader's settings; false for a text it refuses, or one nested deeper than its stack
// limit, which the reader reports by an exception instead.
bool readJson(Json::CharReader& reader, const char* text, Json::Value& out);
// The reader's default settings: comments and text after the value accepted.
bool isJSONValid(const char* text);
// Reads an event text strictly: one JSON value, no comment, nothing after it but white space; false (and
// for parseJson a null value) when the text is anything else.
bool tryParseJson(const char* text, Json::Value& out);
// The same for a stored text, which is refused when it holds a NUL byte: the reader would stop there.
bool tryParseJson(const std::string& text, Json::Value& out);
Json::Value parseJson(const std::string& text);
std::string trim(std::string s);

} // namespace Telemetry
