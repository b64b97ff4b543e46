#pragma once

#include <QtGlobal>

namespace Talvo {

// Checks the structure of a compiled translation catalogue (as lrelease writes it) before a translator is
// given it. The translator trusts every offset and length in the catalogue and walks them on each lookup
// without a bound: a damaged catalogue in a package would make a lookup read outside it. A catalogue that
// passes is safe to give a translator in a buffer that holds kZerosAfter zero bytes after it.
class TranslationFileChecker {
public:
    // The last chain of names in a context table may end with the section instead of a zero length
    // (lrelease -compress writes about half its catalogues so). The translator walks a chain by reading a
    // length byte and, unless it is zero, that many name bytes and then the next length byte. The check keeps
    // every name inside the section, so the walk can only go on from the section's end, over the
    // catalogue's later bytes. Say the last length byte it reads inside the catalogue is at p <= size - 1,
    // of value L <= 255: its name bytes end at p + L <= size + 254, and the next length byte, at p + 1 + L,
    // lies between size and size + 255. With those 256 bytes zero, the walk reads only zeros the program owns
    // past the catalogue and ends on the first length it reads there. The translator is still told the
    // catalogue's own size: it bounds no chain walk by it.
    static constexpr int kZerosAfter = 256;

    enum class Fault {
        None,
        Header, // no magic, a section outside the catalogue, an unknown, empty or repeated section
        Hashes, // a hash table of partial entries, out of order, or pointing outside the messages
        Message, // a message with an unknown field, a field outside the messages, or no end
        Contexts, // a context table without buckets, or a bucket or chain outside the table
        NumerusRules, // numerus rules that do not parse to the end
        Dependencies, // other catalogues named: the translator would load them unchecked
    };

    static Fault check(const uchar* bytes, qint64 size);
};

} // namespace Talvo
