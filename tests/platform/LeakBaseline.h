#pragma once

#include "registry/Connection.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

// What a test holds of the platform when it starts; at its end everything must be back to that, so a
// held registry reference, a leaked value or an open connection fails the test that caused it.
class LeakBaseline {
public:
    LeakBaseline()
        : m_refs(platform::registry::heldReferences())
        , m_entries(platform::registry::liveEntries())
        , m_values(platform::Value::liveCount())
        , m_connections(platform::registry::openConnections())
    {
    }

    void expectUnchanged() const
    {
        EXPECT_EQ(platform::registry::heldReferences(), m_refs) << "registry references leaked or over-released";
        EXPECT_EQ(platform::registry::liveEntries(), m_entries) << "registry entries left alive";
        EXPECT_EQ(platform::Value::liveCount(), m_values) << "values leaked";
        EXPECT_EQ(platform::registry::openConnections(), m_connections) << "connections left open";
    }

private:
    std::size_t m_refs, m_entries, m_values, m_connections;
};
