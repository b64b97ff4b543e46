#include "TranslationFileChecker.h"

// The opcodes of the numerus rules, as the translator reads them.
#include <QtCore/private/qtranslator_p.h>

#include <cstring>

namespace Talvo {

namespace {

using Fault = TranslationFileChecker::Fault;

const uchar kMagic[16]
    = { 0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95, 0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd };

// Section tags.
enum : uchar {
    kContexts = 0x2f,
    kHashes = 0x42,
    kMessages = 0x69,
    kNumerusRules = 0x88,
    kDependencies = 0x96,
    kLanguage = 0xa7,
};

// Field tags inside a message.
enum : uchar {
    kEnd = 1,
    kTranslation = 3,
    kObsolete = 5,
    kSourceText = 6,
    kContext = 7,
    kComment = 8,
};

// A translation of this length is a null text and occupies no bytes.
constexpr quint32 kNullText = 0xffffffff;

quint16 read16(const uchar* p)
{
    return quint16((p[0] << 8) | p[1]);
}

quint32 read32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

struct Section {
    const uchar* data = nullptr;
    quint32 size = 0;
};

// One message from its offset to its end tag, every field inside the message area.
bool messageFits(const Section& messages, quint32 offset)
{
    const quint32 end = messages.size;
    quint32 at = offset;
    for (;;) {
        if (at >= end)
            return false;
        const uchar tag = messages.data[at++];
        if (tag == kEnd)
            return true;
        if (end - at < 4)
            return false;
        const quint32 length = read32(messages.data + at);
        at += 4;
        switch (tag) {
        case kObsolete:
            break;
        case kTranslation:
            if (length == kNullText)
                break;
            // UTF-16 text: an odd length would leave the reader out of step.
            if (length % 2 != 0 || length > end - at)
                return false;
            at += length;
            break;
        case kSourceText:
        case kContext:
        case kComment:
            if (length > end - at)
                return false;
            at += length;
            break;
        default:
            return false;
        }
    }
}

// Entries of a hash and a message offset each, in the order of the hashes (the reader searches them
// by halves).
Fault hashesFault(const Section& hashes, const Section& messages)
{
    if (hashes.size % 8 != 0)
        return Fault::Hashes;
    quint32 previous = 0;
    for (quint32 at = 0; at < hashes.size; at += 8) {
        const quint32 hash = read32(hashes.data + at);
        if (hash < previous)
            return Fault::Hashes;
        previous = hash;
        if (!messageFits(messages, read32(hashes.data + at + 4)))
            return Fault::Message;
    }
    return Fault::None;
}

// A table of buckets (16-bit count, then 16-bit offsets in pairs of bytes into the pool behind the
// table), each non-empty bucket a chain of length-prefixed names, every name inside the section, ended by a
// zero length or by the section's end. lrelease writes a zero only where the next chain's offset must be
// made even, so the last chain ends with the section in about half of its compressed catalogues; the
// translator's walk then reads on past the section (see kZerosAfter).
bool contextsFit(const Section& contexts)
{
    if (contexts.size < 2)
        return false;
    const quint32 buckets = read16(contexts.data);
    // The reader takes a context's hash modulo the count.
    if (buckets == 0 || contexts.size < 2 + 2 * buckets)
        return false;
    const quint32 pool = 2 + 2 * buckets;
    for (quint32 bucket = 0; bucket < buckets; ++bucket) {
        const quint32 offset = read16(contexts.data + 2 + 2 * bucket);
        if (offset == 0)
            continue;
        quint32 at = pool + 2 * offset;
        // A chain starts with a name or a zero inside the section.
        if (at >= contexts.size)
            return false;
        while (at < contexts.size) {
            const quint32 length = contexts.data[at++];
            if (length == 0)
                break;
            if (length > contexts.size - at)
                return false;
            at += length;
        }
    }
    return true;
}

// Rules separated by Q_NEWRULE, each of alternatives separated by Q_OR, each of comparisons separated
// by Q_AND; a comparison is an opcode and its operand, two operands for a range.
bool numerusRulesFit(const Section& rules)
{
    const uchar* r = rules.data;
    const quint32 size = rules.size;
    quint32 at = 0;
    auto separator = [&](uchar which) {
        if (at < size && r[at] == which) {
            ++at;
            return true;
        }
        return false;
    };
    do {
        do {
            do {
                if (size - at < 2)
                    return false;
                const uchar opcode = r[at];
                // Q_AND, Q_OR and Q_NEWRULE are the only bytes with the top bit; none starts a comparison.
                if ((opcode & 0x80) != 0)
                    return false;
                const int op = opcode & Q_OP_MASK;
                if (op != Q_EQ && op != Q_LT && op != Q_LEQ && op != Q_BETWEEN)
                    return false;
                at += 2;
                if (op == Q_BETWEEN) {
                    if (at >= size)
                        return false;
                    ++at;
                }
            } while (separator(Q_AND));
        } while (separator(Q_OR));
    } while (separator(Q_NEWRULE));
    return at == size;
}

} // namespace

TranslationFileChecker::Fault TranslationFileChecker::check(const uchar* bytes, qint64 size)
{
    const qint64 magic = qint64(sizeof kMagic);
    if (bytes == nullptr || size < magic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return Fault::Header;

    Section contexts, hashes, messages, numerusRules;
    bool seen[256] = {};
    qint64 at = magic;
    while (at < size) {
        if (size - at < 5)
            return Fault::Header;
        const uchar tag = bytes[at];
        const quint32 length = read32(bytes + at + 1);
        at += 5;
        // The reader stops at a zero tag or length and skips what follows unread; lrelease writes neither.
        if (tag == 0 || length == 0 || length > size - at || seen[tag])
            return Fault::Header;
        seen[tag] = true;
        const Section section { bytes + at, length };
        switch (tag) {
        case kContexts:
            contexts = section;
            break;
        case kHashes:
            hashes = section;
            break;
        case kMessages:
            messages = section;
            break;
        case kNumerusRules:
            numerusRules = section;
            break;
        case kDependencies:
            return Fault::Dependencies;
        case kLanguage:
            break;
        default:
            return Fault::Header;
        }
        at += length;
    }

    if (const Fault fault = hashesFault(hashes, messages); fault != Fault::None)
        return fault;
    if (contexts.data != nullptr && !contextsFit(contexts))
        return Fault::Contexts;
    if (numerusRules.data != nullptr && !numerusRulesFit(numerusRules))
        return Fault::NumerusRules;
    return Fault::None;
}

} // namespace Talvo
