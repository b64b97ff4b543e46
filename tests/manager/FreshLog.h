#pragma once

#include <unistd.h>

#include <string>

// Log files stay in the test's folder between runs: each run writes its own.
inline std::string freshLogName(const std::string& name)
{
    return name + "-" + std::to_string(::getpid());
}
