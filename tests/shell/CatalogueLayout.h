#pragma once

// Where the fields of a compiled translation catalogue lie, as lrelease lays it out: 16 bytes of magic,
// then sections of a tag byte, a 32-bit big-endian length and the data; the hash section holds pairs of a
// 32-bit hash and the 32-bit offset of a message in the message section; a message is a run of fields, each
// a tag byte and, but for the end tag (1), a 32-bit length followed by that many bytes.
// Tests damage catalogues through it; it trusts the catalogue, so it is only given ones lrelease made.

#include <QByteArray>
#include <QVector>

namespace catalogue {

enum SectionTag : uchar { Contexts = 0x2f, Hashes = 0x42, Messages = 0x69, NumerusRules = 0x88, Language = 0xa7 };
enum FieldTag : uchar { End = 1, Translation = 3, SourceText = 6, Context = 7, Comment = 8 };

inline quint32 read32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

inline void write32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

struct Section {
    uchar tag;
    int lengthAt; // the length field; the data follows it
    int dataAt;
    int length;
};

struct Field {
    uchar tag;
    int lengthAt;
    quint32 length;
};

struct Message {
    int entryAt; // the hash entry that points at it
    int at;
    QVector<Field> fields; // without the end tag
};

inline QVector<Section> sections(const QByteArray& bytes)
{
    QVector<Section> found;
    for (int at = 16; at + 5 <= bytes.size();) {
        const int length = int(read32(bytes, at + 1));
        found.append({ uchar(bytes[at]), at + 1, at + 5, length });
        at += 5 + length;
    }
    return found;
}

inline Section section(const QByteArray& bytes, uchar tag)
{
    for (const Section& s : sections(bytes)) {
        if (s.tag == tag)
            return s;
    }
    return { tag, -1, -1, 0 };
}

inline QVector<Message> messages(const QByteArray& bytes)
{
    const Section hashes = section(bytes, Hashes);
    const Section area = section(bytes, Messages);
    QVector<Message> found;
    for (int entry = hashes.dataAt; entry < hashes.dataAt + hashes.length; entry += 8) {
        Message message { entry, area.dataAt + int(read32(bytes, entry + 4)), {} };
        for (int at = message.at; uchar(bytes[at]) != End;) {
            const quint32 length = read32(bytes, at + 1);
            message.fields.append({ uchar(bytes[at]), at + 1, length });
            at += 5 + (length == 0xffffffff ? 0 : int(length));
        }
        found.append(message);
    }
    return found;
}

// The context table: a 16-bit count of buckets, a 16-bit offset for each (0 for an empty bucket), then a pool
// where a bucket's offset, counted in pairs of bytes from the pool's start, points at the first of the
// length-prefixed context names its lookup walks. The walk goes on through the names after it (those of later
// buckets too) up to a zero length, which lrelease writes only where it makes the next bucket's offset even.
struct Chain {
    int bucket;
    QVector<int> lengthAts; // each name's length byte
    QVector<QByteArray> names;
    int endAt; // the zero length that ends it, or the section's end
    bool zeroEnded;
};

inline quint16 read16(const QByteArray& bytes, int at)
{
    return quint16((uchar(bytes[at]) << 8) | uchar(bytes[at + 1]));
}

inline int bucketCount(const QByteArray& bytes)
{
    return read16(bytes, section(bytes, Contexts).dataAt);
}

inline QVector<Chain> chains(const QByteArray& bytes)
{
    const Section contexts = section(bytes, Contexts);
    const int end = contexts.dataAt + contexts.length;
    const int buckets = bucketCount(bytes);
    const int pool = contexts.dataAt + 2 + 2 * buckets;
    QVector<Chain> found;
    for (int bucket = 0; bucket < buckets; ++bucket) {
        const int offset = read16(bytes, contexts.dataAt + 2 + 2 * bucket);
        if (offset == 0)
            continue;
        Chain chain { bucket, {}, {}, pool + 2 * offset, false };
        while (chain.endAt < end && bytes[chain.endAt] != '\0') {
            const int length = uchar(bytes[chain.endAt]);
            chain.lengthAts.append(chain.endAt);
            chain.names.append(bytes.mid(chain.endAt + 1, length));
            chain.endAt += 1 + length;
        }
        chain.zeroEnded = chain.endAt < end;
        found.append(chain);
    }
    return found;
}

// The bucket whose chain a lookup of the context walks: the translator's hash of the name (an ELF hash, 1 for
// a hash of 0) modulo the count of buckets.
inline int bucketOf(const QByteArray& context, int buckets)
{
    quint32 hash = 0;
    for (const char c : context) {
        hash = (hash << 4) + uchar(c);
        const quint32 high = hash & 0xf0000000;
        if (high != 0)
            hash ^= high >> 24;
        hash &= ~high;
    }
    return int((hash == 0 ? 1 : hash) % quint32(buckets));
}

// Inserts bytes at the end of a section's data (or removes them, for a negative count) and corrects the
// section's length: the other sections stay whole.
inline QByteArray resized(QByteArray bytes, uchar tag, const QByteArray& appended, int removed = 0)
{
    const Section s = section(bytes, tag);
    const int end = s.dataAt + s.length;
    bytes.remove(end - removed, removed);
    bytes.insert(end - removed, appended);
    write32(bytes, s.lengthAt, quint32(s.length - removed + appended.size()));
    return bytes;
}

} // namespace catalogue
