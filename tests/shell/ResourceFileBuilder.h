#pragma once

// A small binary resource file written by the format's rules, and ways to damage it at named places: the
// package loader must refuse each damaged one before the resource system reads it.

#include "ResourceFileChecker.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <QVector>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <functional>

namespace resourcefile {

using Fault = Talvo::ResourceFileChecker::Fault;

enum class Packing { Stored, Zlib, Zstd };

struct Entry {
    QString name;
    QByteArray content;
    Packing packing;
    QByteArray stored = QByteArray(); // the data as the file stores it, when made by hand instead of from `content`
};

// Version 3: "qres", version, tree, data and names offsets, file flags (24 bytes); then the data, the names
// and the tree. Node 0 is the root, node 1 the folder "inject", nodes 2 and on its files, by name hash.
struct Built {
    QByteArray bytes;
    int dataStart = 0;
    int namesStart = 0;
    int treeStart = 0;
    QVector<int> nameAt; // per node from 1: offset of its name in the names section
    QVector<int> dataAt; // per file node from 2: offset of its data in the data section
    QStringList files; // the files' names, in node order

    static constexpr int nodeSize = 22;
    int node(int index) const { return treeStart + index * nodeSize; }
    int sectionEnd(int start) const
    {
        int end = bytes.size();
        for (int other : { dataStart, namesStart, treeStart }) {
            if (other > start)
                end = qMin(end, other);
        }
        return end;
    }
    void put32(int at, quint32 value) { qToBigEndian(value, bytes.data() + at); }
    void put16(int at, quint16 value) { qToBigEndian(value, bytes.data() + at); }
    void flip(int at, char mask) { bytes.data()[at] ^= mask; }
    quint32 get32(int at) const { return qFromBigEndian<quint32>(bytes.constData() + at); }
};

inline QByteArray packed(const Entry& entry)
{
    if (!entry.stored.isNull())
        return entry.stored;
    switch (entry.packing) {
    case Packing::Zlib:
        return qCompress(entry.content); // the unpacked size (4 bytes) and a zlib stream, as rcc stores it
    case Packing::Zstd: {
        QByteArray out(int(ZSTD_compressBound(size_t(entry.content.size()))), Qt::Uninitialized);
        const size_t n
            = ZSTD_compress(out.data(), size_t(out.size()), entry.content.constData(), size_t(entry.content.size()), 3);
        out.resize(int(n));
        return out;
    }
    case Packing::Stored:
        break;
    }
    return entry.content;
}

inline QVector<Entry> sampleEntries()
{
    QByteArray firmware;
    for (int i = 0; i < 3000; ++i)
        firmware.append(char((i * 7) % 251)).append(char(i / 13));
    return {
        { QStringLiteral("update.json"), QByteArrayLiteral("{\"BrandName\":\"Talvo\"}\n"), Packing::Stored },
        { QStringLiteral("view.qml"), QByteArray("import QtQuick 2.9\nItem {}\n").repeated(40), Packing::Zlib },
        { QStringLiteral("firmware.bin"), firmware, Packing::Zstd },
    };
}

// A name as the names section holds it: its length in UTF-16 units, its hash and the units.
inline QByteArray nameField(const QString& name)
{
    QByteArray field(6 + 2 * name.size(), '\0');
    qToBigEndian(quint16(name.size()), field.data());
    qToBigEndian(quint32(qt_hash(name)), field.data() + 2);
    for (int i = 0; i < name.size(); ++i)
        qToBigEndian(name.at(i).unicode(), field.data() + 6 + 2 * i);
    return field;
}

// A tree node: its name's offset in the names section, its flags, then a folder's child count and first child,
// or a file's territory and language (2 + 2) and data offset. The time of change stays 0.
inline QByteArray nodeField(quint32 name, quint16 flags, quint32 a, quint32 b)
{
    QByteArray field(Built::nodeSize, '\0');
    qToBigEndian(name, field.data());
    qToBigEndian(flags, field.data() + 4);
    qToBigEndian(a, field.data() + 6);
    qToBigEndian(b, field.data() + 10);
    return field;
}

// Appends a file's data as the data section holds it, its length first; returns its offset there.
inline int appendData(QByteArray& data, const QByteArray& payload)
{
    const int at = data.size();
    QByteArray length(4, '\0');
    qToBigEndian(quint32(payload.size()), length.data());
    data.append(length).append(payload);
    return at;
}

// The header (24 bytes) and the sections in the order the builders write them: data, names, tree.
inline QByteArray resourceFile(
    const QByteArray& data, const QByteArray& names, const QByteArray& tree, quint32 fileFlags)
{
    QByteArray header(24, '\0');
    header.replace(0, 4, "qres");
    qToBigEndian(quint32(3), header.data() + 4);
    qToBigEndian(quint32(header.size() + data.size() + names.size()), header.data() + 8);
    qToBigEndian(quint32(header.size()), header.data() + 12);
    qToBigEndian(quint32(header.size() + data.size()), header.data() + 16);
    qToBigEndian(fileFlags, header.data() + 20);
    return header + data + names + tree;
}

inline Built build(QVector<Entry> entries = sampleEntries())
{
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return qt_hash(a.name) < qt_hash(b.name); });
    Built out;
    QByteArray data, names;
    auto appendName = [&names](const QString& name) {
        const int at = names.size();
        names.append(nameField(name));
        return at;
    };
    out.nameAt.append(appendName(QStringLiteral("inject")));
    quint32 fileFlags = 0;
    for (const Entry& entry : qAsConst(entries)) {
        out.nameAt.append(appendName(entry.name));
        out.files.append(entry.name);
        out.dataAt.append(appendData(data, packed(entry)));
        fileFlags |= entry.packing == Packing::Zlib ? 1u : entry.packing == Packing::Zstd ? 4u : 0u;
    }
    QByteArray tree = nodeField(0, 2, 1, 1) + nodeField(quint32(out.nameAt[0]), 2, quint32(entries.size()), 2);
    for (int i = 0; i < entries.size(); ++i) {
        const quint16 flags = entries[i].packing == Packing::Zlib ? 1 : entries[i].packing == Packing::Zstd ? 4 : 0;
        // Any territory (0), the C language (1): the entry every locale finds.
        tree += nodeField(quint32(out.nameAt[i + 1]), flags, 1, quint32(out.dataAt[i]));
    }
    out.dataStart = 24;
    out.namesStart = out.dataStart + data.size();
    out.treeStart = out.namesStart + names.size();
    out.bytes = resourceFile(data, names, tree, fileFlags);
    return out;
}

// A resource file of stored files at the paths given ("a/b/file.bin", from the root), with the folders the
// paths name: a tree of any shape. Each folder's children are numbered together, sorted by the hash of their
// names, folder by folder from the root as they are reached.
inline QByteArray buildTree(const QVector<QPair<QString, QByteArray>>& files)
{
    struct Node {
        QString name;
        bool folder = true;
        QByteArray content;
        QVector<int> children;
    };
    QVector<Node> nodes(1); // the root
    for (const auto& [path, content] : files) {
        const QStringList parts = path.split(QLatin1Char('/'));
        int at = 0;
        for (int i = 0; i < parts.size(); ++i) {
            const bool last = i == parts.size() - 1;
            int found = -1;
            for (int child : qAsConst(nodes[at].children)) {
                if (nodes[child].name == parts[i] && nodes[child].folder != last)
                    found = child;
            }
            if (found < 0) {
                found = nodes.size();
                nodes.append({ parts[i], !last, last ? content : QByteArray(), {} });
                nodes[at].children.append(found);
            }
            at = found;
        }
    }
    // The order in which the tree lists the nodes, and the place of each folder's first child in it: a folder's
    // children follow one another, sorted by the hash of their names.
    QVector<int> order { 0 };
    QVector<int> firstChildAt(nodes.size(), 0);
    for (int next = 0; next < order.size(); ++next) {
        QVector<int> children = nodes[order[next]].children;
        std::sort(children.begin(), children.end(),
            [&nodes](int a, int b) { return qt_hash(nodes[a].name) < qt_hash(nodes[b].name); });
        if (!children.isEmpty())
            firstChildAt[order[next]] = order.size();
        order += children;
    }

    QByteArray data, names, tree;
    for (const int index : qAsConst(order)) {
        const Node& node = nodes[index];
        const quint32 name = index == 0 ? 0 : quint32(names.size());
        if (index != 0)
            names.append(nameField(node.name));
        // A file is for any territory (0) and the C language (1).
        tree += node.folder ? nodeField(name, 2, quint32(node.children.size()), quint32(firstChildAt[index]))
                            : nodeField(name, 0, 1, quint32(appendData(data, node.content)));
    }
    return resourceFile(data, names, tree, 0);
}

// rcc's zlib form (the unpacked size, 4 bytes, then a zlib stream) of `mebibytes` MiB of zero bytes, made
// without compressing them all: after a full flush deflate starts afresh, so every further MiB compresses to
// the same bytes; zlib itself combines the parts' Adler-32 into the stream's.
inline QByteArray zlibOfZeros(quint32 mebibytes)
{
    const QByteArray zeros(1 << 20, '\0');
    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    auto deflated = [&stream](const QByteArray& in, int flush) {
        QByteArray out(int(deflateBound(&stream, uLong(in.size()))) + 64, Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        stream.avail_in = uInt(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        out.chop(int(stream.avail_out));
        return out;
    };
    const QByteArray first = deflated(zeros, Z_FULL_FLUSH); // with the stream's header
    const QByteArray next = deflated(zeros, Z_FULL_FLUSH);
    QByteArray end = deflated(QByteArray(), Z_FINISH); // the last, empty block and the Adler-32 of 2 MiB
    deflateEnd(&stream);
    end.chop(4);
    const uLong ofOne
        = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    uLong adler = ofOne;
    QByteArray out(4, '\0');
    qToBigEndian(quint32(quint64(mebibytes) << 20), out.data());
    out += first;
    for (quint32 i = 1; i < mebibytes; ++i) {
        out += next;
        adler = adler32_combine(adler, ofOne, zeros.size());
    }
    out += end;
    QByteArray check(4, '\0');
    qToBigEndian(quint32(adler), check.data());
    return out + check;
}

// Points the files named `sharers` at the data of the file named `owner`: files may share one payload.
inline void shareDataOf(Built& b, const QString& owner, const QStringList& sharers)
{
    for (const QString& sharer : sharers)
        b.put32(b.node(int(b.files.indexOf(sharer)) + 2) + 10, quint32(b.dataAt[b.files.indexOf(owner)]));
}

// The sample's description and page, and `files` files that all share the data of the first, stored as given.
inline QByteArray sharedPayloadPackage(int files, const QByteArray& stored)
{
    QVector<Entry> entries = sampleEntries().mid(0, 2);
    QStringList sharers;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        entries.append({ name, QByteArray("."), Packing::Zlib, i == 0 ? stored : QByteArray() });
        if (i > 0)
            sharers.append(name);
    }
    Built built = build(entries);
    shareDataOf(built, QStringLiteral("f000.bin"), sharers);
    return built.bytes;
}

// The offset and length of the content size in a zstd frame's header: magic (4), descriptor (1), the window
// (1, unless the frame is one segment), the dictionary's identifier (0, 1, 2 or 4), then the size.
inline QPair<int, int> zstdContentSizeField(const QByteArray& frame)
{
    const auto descriptor = quint8(frame.at(4));
    const bool singleSegment = descriptor & 0x20;
    const int dictionary = QVector<int> { 0, 1, 2, 4 }.at(descriptor & 3);
    const int size = QVector<int> { singleSegment ? 1 : 0, 2, 4, 8 }.at(descriptor >> 6);
    return { 5 + (singleSegment ? 0 : 1) + dictionary, size };
}

// Node 2 is the file whose name hashes lowest; which file that is does not matter to the damage below.
struct Damage {
    const char* name;
    std::function<void(Built&)> apply;
    Fault fault;
};

inline QVector<Damage> structuredDamage()
{
    return {
        { "no qres", [](Built& b) { b.bytes[1] = 'R'; }, Fault::Header },
        { "unknown version", [](Built& b) { b.put32(4, 4); }, Fault::Header },
        { "unknown file flags", [](Built& b) { b.put32(20, 0x100); }, Fault::Header },
        { "tree offset past the end", [](Built& b) { b.put32(8, quint32(b.bytes.size())); }, Fault::Header },
        { "names offset past the end", [](Built& b) { b.put32(16, quint32(b.bytes.size() + 100)); }, Fault::Header },
        { "data offset inside the header", [](Built& b) { b.put32(12, 8); }, Fault::Header },
        { "truncated inside the header", [](Built& b) { b.bytes.truncate(18); }, Fault::Header },
        { "truncated after the header", [](Built& b) { b.bytes.truncate(b.dataStart + 5); }, Fault::Header },
        { "truncated inside the tree", [](Built& b) { b.bytes.chop(Built::nodeSize / 2); }, Fault::Node },
        { "root is a file", [](Built& b) { b.put16(b.node(0) + 4, 0); }, Fault::Node },
        { "child count past the tree", [](Built& b) { b.put32(b.node(1) + 6, 1000); }, Fault::Node },
        { "negative child count", [](Built& b) { b.put32(b.node(1) + 6, 0xFFFFFFF0u); }, Fault::Node },
        { "first child past the tree", [](Built& b) { b.put32(b.node(1) + 10, 0x7FFFFFFFu); }, Fault::Node },
        { "unknown node flags", [](Built& b) { b.put16(b.node(2) + 4, 0x10); }, Fault::Node },
        { "folder marked compressed", [](Built& b) { b.put16(b.node(1) + 4, 3); }, Fault::Node },
        { "folder holds itself", [](Built& b) { b.put32(b.node(1) + 10, 1); }, Fault::Loop },
        { "root's child is its own child",
            [](Built& b) {
                b.put32(b.node(1) + 6, 1);
                b.put32(b.node(1) + 10, 1);
            },
            Fault::Loop },
        { "name offset outside the names", [](Built& b) { b.put32(b.node(2), quint32(b.treeStart - b.namesStart)); },
            Fault::Name },
        { "negative name offset", [](Built& b) { b.put32(b.node(2), 0xFFFFFF00u); }, Fault::Name },
        { "name length past the names", [](Built& b) { b.put16(b.namesStart + b.nameAt[1], 0x7FFF); }, Fault::Name },
        { "name hash wrong",
            [](Built& b) {
                const int at = b.namesStart + b.nameAt[1] + 2;
                b.put32(at, b.get32(at) ^ 0x10);
            },
            Fault::Name },
        { "name with a slash",
            [](Built& b) {
                // The hash is made right again: only the slash is wrong.
                const int at = b.namesStart + b.nameAt[0];
                b.put16(at + 6, '/');
                b.put32(at + 2, qt_hash(QStringLiteral("/nject")));
            },
            Fault::Name },
        { "children out of hash order",
            [](Built& b) {
                const QByteArray second = b.bytes.mid(b.node(3), Built::nodeSize);
                b.bytes.replace(b.node(3), Built::nodeSize, b.bytes.mid(b.node(2), Built::nodeSize));
                b.bytes.replace(b.node(2), Built::nodeSize, second);
            },
            Fault::Name },
        { "data offset outside the data",
            [](Built& b) { b.put32(b.node(2) + 10, quint32(b.namesStart - b.dataStart)); }, Fault::Data },
        { "data length past the end", [](Built& b) { b.put32(b.dataStart + b.dataAt[0], 0x7FFFFFF0u); }, Fault::Data },
    };
}

// Damage to the compressed entries, by the file's name.
inline QVector<Damage> compressionDamage()
{
    auto payloadOf = [](const Built& b, int file) { return b.dataStart + b.dataAt[file] + 4; };
    auto fileNamed = [](const Built& b, const char* name) { return b.files.indexOf(QLatin1String(name)); };
    return {
        { "zlib: stated size too large",
            [=](Built& b) {
                const int at = payloadOf(b, fileNamed(b, "view.qml"));
                b.put32(at, b.get32(at) + 1);
            },
            Fault::Compression },
        // Past the limits: refused before it is unpacked.
        { "zlib: stated size of 2 GiB", [=](Built& b) { b.put32(payloadOf(b, fileNamed(b, "view.qml")), 0x7FFFFFFFu); },
            Fault::Size },
        { "zlib: stream damaged", [=](Built& b) { b.flip(payloadOf(b, fileNamed(b, "view.qml")) + 12, 0x5A); },
            Fault::Compression },
        { "zlib: stream cut short",
            [=](Built& b) {
                const int at = b.dataStart + b.dataAt[fileNamed(b, "view.qml")];
                b.put32(at, b.get32(at) - 6);
            },
            Fault::Compression },
        { "zstd: stated size changed",
            [=](Built& b) {
                // Frame header: magic (4), descriptor (1), window (1), then the content size (2 bytes here).
                b.flip(payloadOf(b, fileNamed(b, "firmware.bin")) + 6, 0x01);
            },
            Fault::Compression },
        { "zstd: frame cut short",
            [=](Built& b) {
                const int at = b.dataStart + b.dataAt[fileNamed(b, "firmware.bin")];
                b.put32(at, b.get32(at) - 3);
            },
            Fault::Compression },
        { "zstd: not a frame", [=](Built& b) { b.flip(payloadOf(b, fileNamed(b, "firmware.bin")), 0x01); },
            Fault::Compression },
    };
}

} // namespace resourcefile
