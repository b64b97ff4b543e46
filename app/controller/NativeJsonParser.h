#pragma once

#include "NativeDeviceRecord.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace Talvo {

// Turns the engine's device report (a JSON array of chip objects) into records. A malformed report, or
// malformed elements, give fewer records or none; nothing is reported.
class NativeJsonParser {
public:
    explicit NativeJsonParser(const QByteArray& text);
    // A null pointer is an empty report.
    explicit NativeJsonParser(const char* text);
    ~NativeJsonParser();
    NativeJsonParser(NativeJsonParser&&) noexcept;
    NativeJsonParser& operator=(NativeJsonParser&&) noexcept;
    NativeJsonParser(const NativeJsonParser&) = delete;
    NativeJsonParser& operator=(const NativeJsonParser&) = delete;

    void fillJson(const QByteArray& text);
    std::vector<NativeDeviceRecord> parse() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace Talvo
