#pragma once

#include "Logging.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Sends the engine's log into a file of its own for the lifetime of the object; text() ends the
// capture and returns what was written.
class LogCapture {
public:
    explicit LogCapture(const std::string& name)
    {
        static int captures = 0;
        const char* root = std::getenv("QUENLOW_TEST_TMP");
        Talvo::Logging::disableLogging();
        Talvo::Logging::enableLogging(Talvo::Logging::DebugLevel,
            std::string(root != nullptr ? root : "/tmp") + "/" + name + "-" + std::to_string(++captures) + ".log");
        m_path = Talvo::Logging::logFilePath();
    }
    ~LogCapture() { Talvo::Logging::disableLogging(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text()
    {
        Talvo::Logging::disableLogging();
        std::ifstream file(m_path);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

private:
    std::string m_path;
};
