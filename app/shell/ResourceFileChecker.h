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
        Size, // an entry larger than the program reads whole, or entries that together unpack past the limit
        Path, // folders nested deeper, or a name or a path longer, than a package needs
    };

    // The program walks a package's folders by their paths, each level looked up again from the root: time and
    // memory grow with the square of a path. A package holds a few folders with names of some dozen characters;
    // these limits are those of the file systems packages are made on, and keep a walk to milliseconds.
    static constexpr int depthLimit = 64; // folders from the root to a file
    static constexpr int nameLimit = 255; // UTF-16 units of one name
    static constexpr int pathLimit = 1024; // UTF-16 units of a path from the root, with its separators

    // What a package may unpack to, every compressed entry counted (entries sharing one payload each unpack
    // it again when read). A package holds a description, pages, catalogues and firmware images of a few
    // MiB; 1 GiB leaves room for images a hundred times that, and refuses, before anything is unpacked, a
    // small file that would take the memory or hold the start for minutes.
    static constexpr qint64 unpackedLimit = qint64(1) << 30;
    // Texts the program reads whole into memory, limited by their unpacked size before they are unpacked.
    // A description of every chip and variant of a product is a few KiB.
    static constexpr qint64 descriptionLimit = qint64(1) << 20;
    // A catalogue of the package's texts is some KiB, a whole application's under 1 MiB.
    static constexpr qint64 catalogueLimit = qint64(4) << 20;
    // A page and the QML documents and scripts it imports, each some KiB.
    static constexpr qint64 qmlLimit = qint64(4) << 20;

    static Fault check(const uchar* bytes, qint64 size);
    // Reads the file; a file that cannot be read counts as a damaged header.
    static Fault checkFile(const QString& path);
};

} // namespace Talvo
