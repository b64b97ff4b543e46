#include "ResourceFileChecker.h"

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace Talvo {

namespace {

using Fault = ResourceFileChecker::Fault;

// Node flags, and the file-wide flags of version 3, as the resource system reads them.
constexpr quint16 kCompressed = 0x01;
constexpr quint16 kDirectory = 0x02;
constexpr quint16 kCompressedZstd = 0x04;

// Unpacks into a scratch buffer only to count: a damaged size must not become a large allocation here. The
// buffer is large enough that zlib's copy of each call's output into its window stays a small part of the work.
constexpr size_t kScratchSize = 1024 * 1024;
using Scratch = std::vector<uchar>;

// One section of the file: reads are allowed from `begin` up to, not including, `end`.
struct Section {
    const uchar* file = nullptr;
    qint64 begin = 0;
    qint64 end = 0;

    bool holds(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= end - begin && length <= end - begin - offset;
    }
    const uchar* at(qint64 offset) const { return file + begin + offset; }
    quint16 u16(qint64 offset) const { return qFromBigEndian<quint16>(at(offset)); }
    quint32 u32(qint64 offset) const { return qFromBigEndian<quint32>(at(offset)); }
    qint32 s32(qint64 offset) const { return qFromBigEndian<qint32>(at(offset)); }
};

// qCompress's layout, which the resource system unpacks: the unpacked size (4 bytes) and a zlib stream.
// The stated size was checked against the limits: unpacking stops once the stream gives more than it states.
bool zlibUnpacksToItsSize(const uchar* data, qint64 length, Scratch& scratch)
{
    const quint64 stated = qFromBigEndian<quint32>(data);
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data + 4);
    stream.avail_in = static_cast<uInt>(length - 4);
    quint64 unpacked = 0;
    int result = Z_OK;
    while (result == Z_OK && unpacked <= stated) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        result = inflate(&stream, Z_NO_FLUSH);
        unpacked += scratch.size() - stream.avail_out;
    }
    const bool whole = stream.avail_in == 0;
    inflateEnd(&stream);
    return result == Z_STREAM_END && whole && unpacked == stated;
}

bool zstdUnpacksToItsSize(const uchar* data, qint64 length, Scratch& scratch)
{
    const unsigned long long stated = ZSTD_getFrameContentSize(data, static_cast<size_t>(length));
    const std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!stream)
        return false;
    ZSTD_inBuffer in { data, static_cast<size_t>(length), 0 };
    unsigned long long unpacked = 0;
    size_t left = 1;
    // One frame, and nothing after it.
    while (left != 0 && unpacked <= stated) {
        ZSTD_outBuffer out { scratch.data(), scratch.size(), 0 };
        left = ZSTD_decompressStream(stream.get(), &out, &in);
        if (ZSTD_isError(left))
            return false;
        unpacked += out.pos;
        if (left != 0 && in.pos == in.size && out.pos < out.size)
            return false; // the frame is cut short
    }
    return left == 0 && in.pos == in.size && unpacked == stated;
}

// A name is its length in UTF-16 units (2 bytes), the resource system's hash of it (4) and the units.
// It must be one path segment: an empty name, "." , ".." or one with '/' would lead a walk back up the tree.
Fault checkName(const Section& names, qint64 offset, quint32& hash, QString& name)
{
    if (!names.holds(offset, 6))
        return Fault::Name;
    const int length = names.u16(offset);
    if (length == 0 || !names.holds(offset + 6, 2 * qint64(length)))
        return Fault::Name;
    name = QString(length, Qt::Uninitialized);
    qFromBigEndian<ushort>(names.at(offset + 6), length, name.data());
    hash = names.u32(offset + 2);
    if (hash != qt_hash(name) || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')))
        return Fault::Name;
    return Fault::None;
}

// The most a file may unpack to, by its name as the program looks for it (its name filters ignore case).
qint64 unpackedLimitOf(const QString& name)
{
    if (name.compare(QLatin1String("update.json"), Qt::CaseInsensitive) == 0)
        return ResourceFileChecker::descriptionLimit;
    if (name.endsWith(QLatin1String(".qm"), Qt::CaseInsensitive))
        return ResourceFileChecker::catalogueLimit;
    if (name.endsWith(QLatin1String(".qml"), Qt::CaseInsensitive)
        || name.endsWith(QLatin1String(".js"), Qt::CaseInsensitive))
        return ResourceFileChecker::qmlLimit;
    return ResourceFileChecker::unpackedLimit;
}

// A file's data in the data section; entries may share it.
struct Payload {
    qint64 offset = 0; // of its length field in the data section
    quint16 flags = 0; // how it is compressed
    bool operator<(const Payload& other) const
    {
        return offset != other.offset ? offset < other.offset : flags < other.flags;
    }
    bool operator==(const Payload& other) const { return offset == other.offset && flags == other.flags; }
};

// The size a file's data unpacks to as it states it (a stored file's is its length), read without unpacking.
Fault statedSize(const Section& data, const Payload& payload, quint64& size)
{
    if (!data.holds(payload.offset, 4))
        return Fault::Data;
    const qint64 length = data.u32(payload.offset);
    if (!data.holds(payload.offset + 4, length))
        return Fault::Data;
    const uchar* bytes = data.at(payload.offset + 4);
    if (payload.flags & kCompressed) {
        if (length < 4)
            return Fault::Compression;
        size = qFromBigEndian<quint32>(bytes);
    } else if (payload.flags & kCompressedZstd) {
        const unsigned long long stated = ZSTD_getFrameContentSize(bytes, static_cast<size_t>(length));
        if (stated == ZSTD_CONTENTSIZE_ERROR || stated == ZSTD_CONTENTSIZE_UNKNOWN)
            return Fault::Compression;
        size = stated;
    } else {
        size = static_cast<quint64>(length);
    }
    return Fault::None;
}

Fault checkUnpacking(const Section& data, const Payload& payload, Scratch& scratch)
{
    const qint64 length = data.u32(payload.offset);
    const uchar* bytes = data.at(payload.offset + 4);
    if ((payload.flags & kCompressed) && !zlibUnpacksToItsSize(bytes, length, scratch))
        return Fault::Compression;
    if ((payload.flags & kCompressedZstd) && !zstdUnpacksToItsSize(bytes, length, scratch))
        return Fault::Compression;
    return Fault::None;
}

} // namespace

ResourceFileChecker::Fault ResourceFileChecker::check(const uchar* bytes, qint64 size)
{
    // "qres", version, offsets of the tree, the data and the names, and from version 3 the file's flags.
    if (bytes == nullptr || size < 20 || std::memcmp(bytes, "qres", 4) != 0)
        return Fault::Header;
    const quint32 version = qFromBigEndian<quint32>(bytes + 4);
    if (version < 1 || version > 3)
        return Fault::Header;
    const qint64 headerSize = version >= 3 ? 24 : 20;
    if (size < headerSize)
        return Fault::Header;
    if (version >= 3 && (qFromBigEndian<quint32>(bytes + 20) & ~quint32(kCompressed | kCompressedZstd)) != 0)
        return Fault::Header;
    const std::array<qint64, 3> starts { qFromBigEndian<quint32>(bytes + 8), qFromBigEndian<quint32>(bytes + 12),
        qFromBigEndian<quint32>(bytes + 16) };
    for (qint64 start : starts) {
        if (start < headerSize || start >= size)
            return Fault::Header;
    }
    // A section ends where the next one starts, the last one at the end of the file.
    std::array<Section, 3> sections;
    for (size_t i = 0; i < sections.size(); ++i) {
        qint64 end = size;
        for (qint64 other : starts) {
            if (other > starts[i])
                end = std::min(end, other);
        }
        sections[i] = Section { bytes, starts[i], end };
    }
    const Section& tree = sections[0];
    const Section& data = sections[1];
    const Section& names = sections[2];

    // Node: name offset (4), flags (2), then a directory's child count (4) and first child (4), or a
    // file's territory (2), language (2) and data offset (4); from version 2 the time of change (8).
    const qint64 nodeSize = version >= 2 ? 22 : 14;
    const qint64 nodeCount = (tree.end - tree.begin) / nodeSize;
    if (nodeCount < 1 || !(tree.u16(4) & kDirectory))
        return Fault::Node;

    // The sizes are added up while the tree is walked, so a package past the limits is refused before anything
    // is unpacked; the compressed data is unpacked afterwards, each payload once however many files share it.
    quint64 unpackedTotal = 0;
    std::vector<Payload> compressed;
    std::vector<bool> reached(static_cast<size_t>(nodeCount), false);
    reached[0] = true;
    // A folder to walk, how many folders lead to it from the root (itself included) and its path's length.
    struct Directory {
        qint64 node = 0;
        int depth = 0;
        int pathLength = 0;
    };
    std::vector<Directory> directories { Directory {} };
    while (!directories.empty()) {
        const Directory parent = directories.back();
        const qint64 directory = parent.node * nodeSize;
        directories.pop_back();
        const qint64 count = tree.s32(directory + 6);
        const qint64 first = tree.s32(directory + 10);
        if (count < 0 || (count > 0 && (first < 1 || first > nodeCount - count)))
            return Fault::Node;
        quint32 previousHash = 0;
        for (qint64 child = first; child < first + count; ++child) {
            if (reached[static_cast<size_t>(child)])
                return Fault::Loop;
            reached[static_cast<size_t>(child)] = true;
            const qint64 node = child * nodeSize;
            // Children are sorted by the hash of their names: the resource system searches them by halves.
            quint32 hash = 0;
            QString name;
            if (checkName(names, tree.u32(node), hash, name) != Fault::None || hash < previousHash)
                return Fault::Name;
            previousHash = hash;
            // The root's children start the path; every further name follows a separator.
            const int pathLength = parent.pathLength + (parent.depth > 0 ? 1 : 0) + int(name.size());
            if (name.size() > nameLimit || pathLength > pathLimit)
                return Fault::Path;
            const quint16 flags = tree.u16(node + 4);
            if ((flags & ~(kCompressed | kDirectory | kCompressedZstd)) != 0
                || (flags & (kCompressed | kCompressedZstd)) == (kCompressed | kCompressedZstd))
                return Fault::Node;
            if (flags & kDirectory) {
                if (flags != kDirectory)
                    return Fault::Node;
                if (parent.depth + 1 > depthLimit)
                    return Fault::Path;
                directories.push_back(Directory { child, parent.depth + 1, pathLength });
                continue;
            }
            const Payload payload { tree.s32(node + 10), flags };
            quint64 size = 0;
            const Fault fault = statedSize(data, payload, size);
            if (fault != Fault::None)
                return fault;
            if (size > quint64(unpackedLimitOf(name)))
                return Fault::Size;
            if (flags & (kCompressed | kCompressedZstd)) {
                unpackedTotal += size;
                if (unpackedTotal > quint64(unpackedLimit))
                    return Fault::Size;
                compressed.push_back(payload);
            }
        }
    }
    std::sort(compressed.begin(), compressed.end());
    compressed.erase(std::unique(compressed.begin(), compressed.end()), compressed.end());
    Scratch scratch(compressed.empty() ? 0 : kScratchSize);
    for (const Payload& payload : compressed) {
        const Fault fault = checkUnpacking(data, payload, scratch);
        if (fault != Fault::None)
            return fault;
    }
    return Fault::None;
}

ResourceFileChecker::Fault ResourceFileChecker::checkFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fault::Header;
    const qint64 size = file.size();
    if (uchar* mapped = size > 0 ? file.map(0, size) : nullptr) {
        const Fault fault = check(mapped, size);
        file.unmap(mapped);
        return fault;
    }
    const QByteArray bytes = file.readAll();
    return check(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
}

} // namespace Talvo
