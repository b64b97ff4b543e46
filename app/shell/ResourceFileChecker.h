#pragma once

#include <QString>
#include <QtGlobal>

namespace Talvo {

// Checks the structure of a binary resource file (as `rcc --binary` writes it) before it is registered.
// The resource system trusts every offset, count and length in the file: a damaged package would make it
// read outside the file, or walk a directory that contains itself, as soon as the package is listed.
class ResourceFileChecker {
public:
    enum class Fault {
        None,
        Header, // too short, no "qres", unknown version or flags, a section starting outside the file
        Node, // a tree node or a directory's run of children outside the tree, or unknown node flags
        Loop, // a node reached twice from the root: a directory inside itself or shared by two
        Name, // a name outside the names section, a hash or an order that does not match, or an unusable name
        Data, // a file's data outside the data section
        Compression, // compressed data that does not unpack, completely, to the size it states
    };

    static Fault check(const uchar* bytes, qint64 size);
    // Reads the file; a file that cannot be read counts as a damaged header.
    static Fault checkFile(const QString& path);
};

} // namespace Talvo
