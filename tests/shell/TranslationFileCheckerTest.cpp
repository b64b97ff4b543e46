#include "TranslationFileChecker.h"
#include "CatalogueLayout.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTranslator>

#include <vector>

using Talvo::TranslationFileChecker;
using Fault = TranslationFileChecker::Fault;
using namespace catalogue;

Q_DECLARE_METATYPE(TranslationFileChecker::Fault)

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Checked in a buffer of exactly the catalogue's size, where a sanitizer sees a read past its end.
Fault checked(const QByteArray& bytes)
{
    std::vector<uchar> exact(bytes.begin(), bytes.end());
    return TranslationFileChecker::check(exact.data(), qint64(exact.size()));
}

// Catalogues lrelease made when the tests were built: the sample package's, the program's own and two of
// this test's (one compressed, with a table of contexts) holding a comment, numerus forms and an empty text.
QVector<QPair<QString, QByteArray>> realCatalogues()
{
    QVector<QPair<QString, QByteArray>> found;
    for (const char* name : { "messages.qm", "messages-compressed.qm" })
        found.append({ QString::fromLatin1(name), readAll(QStringLiteral(SHELL_TEST_CATALOGUES "/") + name) });
    for (const char* name : { "de_DE.qm", "en_US.qm" }) {
        found.append({ QStringLiteral("sample ") + name,
            readAll(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample-translations/") + name) });
    }
    for (const QString& name : QDir(QStringLiteral(":/Translations")).entryList({ QStringLiteral("*.qm") }))
        found.append({ QStringLiteral("built-in ") + name, readAll(QStringLiteral(":/Translations/") + name) });
    return found;
}

QByteArray with32(QByteArray bytes, int at, quint32 value)
{
    write32(bytes, at, value);
    return bytes;
}

QByteArray withByte(QByteArray bytes, int at, uchar value)
{
    bytes[at] = char(value);
    return bytes;
}

void addDamage(const QString& name, const QByteArray& bytes)
{
    const Section hashes = section(bytes, Hashes);
    const Section area = section(bytes, Messages);
    const int areaEnd = area.dataAt + area.length;
    auto row = [&name](const QString& what, const QByteArray& damaged, Fault fault) {
        QTest::newRow(qPrintable(name + QStringLiteral(": ") + what)) << damaged << fault;
    };

    QVector<int> boundaries { 16 };
    for (const Section& s : sections(bytes))
        boundaries.append(s.dataAt + s.length);
    for (int size = 0; size < bytes.size(); ++size) {
        // Cut where a section ends, the catalogue only lacks the sections after it.
        if (!boundaries.contains(size))
            row(QStringLiteral("cut to %1 bytes").arg(size), bytes.left(size), Fault::Header);
    }
    row(QStringLiteral("a byte appended"), bytes + '\x01', Fault::Header);
    row(QStringLiteral("other magic"), withByte(bytes, 5, uchar(bytes[5]) ^ 1), Fault::Header);
    for (const Section& s : sections(bytes)) {
        const QString tag = QString::number(s.tag, 16);
        row(QStringLiteral("section %1 one byte longer").arg(tag), with32(bytes, s.lengthAt, quint32(s.length) + 1),
            Fault::Header);
        row(QStringLiteral("section %1 4 GiB long").arg(tag), with32(bytes, s.lengthAt, 0xffffffff), Fault::Header);
        row(QStringLiteral("section %1 empty").arg(tag), with32(bytes, s.lengthAt, 0), Fault::Header);
        row(QStringLiteral("section %1 of an unknown tag").arg(tag), withByte(bytes, s.lengthAt - 1, 0x55),
            Fault::Header);
        row(QStringLiteral("section %1 twice").arg(tag), bytes + bytes.mid(s.lengthAt - 1, 5 + s.length),
            Fault::Header);
    }

    row(QStringLiteral("a partial hash entry"), resized(bytes, Hashes, QByteArray(4, '\0')), Fault::Hashes);
    row(QStringLiteral("hashes out of order"),
        with32(bytes, hashes.dataAt, read32(bytes, hashes.dataAt + hashes.length - 8) + 1), Fault::Hashes);
    row(QStringLiteral("a message section of one byte"), resized(bytes, Messages, {}, area.length - 1), Fault::Message);
    for (const Message& message : messages(bytes)) {
        const QString at = QStringLiteral("message at %1").arg(message.at - area.dataAt);
        row(at + QStringLiteral(": its offset at the end of the messages"),
            with32(bytes, message.entryAt + 4, quint32(area.length)), Fault::Message);
        row(at + QStringLiteral(": its offset 4 GiB on"), with32(bytes, message.entryAt + 4, 0xfffffff0),
            Fault::Message);
        row(at + QStringLiteral(": an unknown field"), withByte(bytes, message.fields.first().lengthAt - 1, 0x0b),
            Fault::Message);
        for (int i = 0; i < message.fields.size(); ++i) {
            const Field& field = message.fields.at(i);
            const QString which = at + QStringLiteral(": field %1 (tag %2)").arg(i).arg(field.tag);
            // One byte more than the message section holds: inside the catalogue, outside the section.
            row(which + QStringLiteral(" runs past the messages"),
                with32(bytes, field.lengthAt, quint32(areaEnd - (field.lengthAt + 4) + 1)), Fault::Message);
            row(which + QStringLiteral(" 2 GiB long"), with32(bytes, field.lengthAt, 0x80000000), Fault::Message);
            if (field.tag == Translation && field.length != 0xffffffff && field.length > 0)
                row(which + QStringLiteral(" of an odd length"), with32(bytes, field.lengthAt, field.length - 1),
                    Fault::Message);
        }
    }
    // The last message's end tag becomes a field whose length lies past the section.
    row(QStringLiteral("the last message has no end"), withByte(bytes, areaEnd - 1, Comment), Fault::Message);

    const Section contexts = section(bytes, Contexts);
    if (contexts.dataAt >= 0) {
        const int buckets = (uchar(bytes[contexts.dataAt]) << 8) | uchar(bytes[contexts.dataAt + 1]);
        QByteArray noBuckets = bytes;
        noBuckets[contexts.dataAt] = noBuckets[contexts.dataAt + 1] = 0;
        row(QStringLiteral("contexts: no buckets"), noBuckets, Fault::Contexts);
        QByteArray tooMany = bytes;
        tooMany[contexts.dataAt] = tooMany[contexts.dataAt + 1] = char(0xff);
        row(QStringLiteral("contexts: more buckets than the section holds"), tooMany, Fault::Contexts);
        const int pool = contexts.dataAt + 2 + 2 * buckets;
        for (int bucket = 0; bucket < buckets; ++bucket) {
            const int offsetAt = contexts.dataAt + 2 + 2 * bucket;
            const int offset = (uchar(bytes[offsetAt]) << 8) | uchar(bytes[offsetAt + 1]);
            if (offset == 0)
                continue;
            const QString which = QStringLiteral("contexts: bucket %1").arg(bucket);
            QByteArray outside = bytes;
            outside[offsetAt] = outside[offsetAt + 1] = char(0xff);
            row(which + QStringLiteral(" points past the section"), outside, Fault::Contexts);
            const int name = pool + 2 * offset;
            row(which + QStringLiteral(": a name runs past the section"),
                withByte(bytes, name, uchar(contexts.dataAt + contexts.length - name)), Fault::Contexts);
        }
        // A chain must end in a zero length before the section does.
        row(QStringLiteral("contexts: the last chain has no end"), resized(bytes, Contexts, {}, 1), Fault::Contexts);
    }

    const Section rules = section(bytes, NumerusRules);
    if (rules.dataAt >= 0) {
        row(QStringLiteral("numerus rules: last byte missing"), resized(bytes, NumerusRules, {}, 1),
            Fault::NumerusRules);
        for (uchar joiner : { 0xfd, 0xfe, 0xff })
            row(QStringLiteral("numerus rules: ending in %1").arg(joiner, 0, 16),
                resized(bytes, NumerusRules, QByteArray(1, char(joiner))), Fault::NumerusRules);
        row(QStringLiteral("numerus rules: a comparison without an operator"), withByte(bytes, rules.dataAt, 0x10),
            Fault::NumerusRules);
        row(QStringLiteral("numerus rules: an unknown operator"), withByte(bytes, rules.dataAt, 0x05),
            Fault::NumerusRules);
        row(QStringLiteral("numerus rules: a joiner where a comparison starts"), withByte(bytes, rules.dataAt, 0xfe),
            Fault::NumerusRules);
    }
}

} // namespace

class TranslationFileCheckerTest : public QObject {
    Q_OBJECT

private slots:
    void realCataloguesPass_data();
    void realCataloguesPass();
    void damage_data();
    void damage();
};

void TranslationFileCheckerTest::realCataloguesPass_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto catalogues = realCatalogues();
    QCOMPARE(catalogues.size(), 16);
    for (const auto& [name, bytes] : catalogues)
        QTest::newRow(qPrintable(name)) << bytes;
}

// What lrelease makes passes, and the translator reads it: the damage below is damage to real catalogues.
void TranslationFileCheckerTest::realCataloguesPass()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(bytes.size() > 16);
    QCOMPARE(checked(bytes), Fault::None);
    QTranslator translator;
    QVERIFY(translator.load(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size()));
    QVERIFY(!translator.isEmpty());
}

void TranslationFileCheckerTest::damage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Fault>("fault");
    const QByteArray plain = readAll(QStringLiteral(SHELL_TEST_CATALOGUES "/messages.qm"));
    // The fixture reached every kind of field the damage below is meant for.
    QCOMPARE(section(plain, Contexts).dataAt, -1);
    QVERIFY(section(plain, NumerusRules).length > 0);
    QSet<uchar> tags;
    for (const Message& message : messages(plain)) {
        for (const Field& field : message.fields)
            tags.insert(field.tag);
    }
    QCOMPARE(tags, (QSet<uchar> { Translation, SourceText, Context, Comment }));
    const QByteArray compressed = readAll(QStringLiteral(SHELL_TEST_CATALOGUES "/messages-compressed.qm"));
    QVERIFY(section(compressed, Contexts).length > 0);

    addDamage(QStringLiteral("messages"), plain);
    addDamage(QStringLiteral("compressed"), compressed);
    addDamage(
        QStringLiteral("sample de_DE"), readAll(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample-translations/de_DE.qm")));
    QTest::newRow("naming another catalogue")
        << readAll(QStringLiteral(SHELL_TEST_CATALOGUES "/dependent.qm")) << Fault::Dependencies;
    QTest::newRow("empty") << QByteArray() << Fault::Header;
}

void TranslationFileCheckerTest::damage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Fault, fault);
    QCOMPARE(checked(bytes), fault);
}

QObject* makeTranslationFileCheckerTest()
{
    return new TranslationFileCheckerTest;
}

#include "TranslationFileCheckerTest.moc"
