#pragma once

#include <QtGlobal>

namespace Talvo {

// Checks the structure of a compiled translation catalogue (as lrelease writes it) before a translator is
// given it. The translator trusts every offset and length in the catalogue and walks them on each lookup
// without a bound: a damaged catalogue in a package would make a lookup read outside it.
class TranslationFileChecker {
public:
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
