#include "TranslationFileChecker.h"
#include "CatalogueLayout.h"
#include "TestSupport.h"
#include "TranslationLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTranslator>
#include <QXmlStreamReader>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

using Talvo::TranslationFileChecker;
using Talvo::TranslationLoader;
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

QString builtCatalogue(const QString& name)
{
    return QStringLiteral(SHELL_TEST_CATALOGUES "/") + name + QStringLiteral(".qm");
}

// Compressed catalogues of this test whose table of contexts ends with its last chain of names, no zero
// length after it (as lrelease writes about half of them), and the locale each is for.
const QVector<QPair<QString, QString>> lastChainCatalogues { { QStringLiteral("contexts-1"), QStringLiteral("de_DE") },
    { QStringLiteral("contexts-5"), QStringLiteral("fr_FR") },
    { QStringLiteral("contexts-8"), QStringLiteral("ja_JP") },
    { QStringLiteral("contexts-13"), QStringLiteral("ru_RU") } };

// Catalogues lrelease made when the tests were built: the sample package's, the program's own, two of this
// test's (one compressed, with a table of contexts) holding a comment, numerus forms and an empty text, and
// the ones whose last chain ends with the section.
QVector<QPair<QString, QByteArray>> realCatalogues()
{
    QVector<QPair<QString, QByteArray>> found;
    for (const char* name : { "messages", "messages-compressed" })
        found.append({ QString::fromLatin1(name), readAll(builtCatalogue(QString::fromLatin1(name))) });
    for (const auto& [name, locale] : lastChainCatalogues)
        found.append({ name, readAll(builtCatalogue(name)) });
    for (const char* name : { "de_DE.qm", "en_US.qm" }) {
        found.append({ QStringLiteral("sample ") + name,
            readAll(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample-translations/") + name) });
    }
    for (const QString& name : QDir(QStringLiteral(":/Translations")).entryList({ QStringLiteral("*.qm") }))
        found.append({ QStringLiteral("built-in ") + name, readAll(QStringLiteral(":/Translations/") + name) });
    return found;
}

// The texts of one of this test's catalogues, from its source.
struct Text {
    QByteArray context;
    QByteArray source;
    QString translation;
};

QVector<Text> texts(const QString& name)
{
    QFile file(QStringLiteral(SHELL_TEST_CATALOGUE_SOURCES "/") + name + QStringLiteral(".ts"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qUtf8Printable(file.fileName()));
    QXmlStreamReader xml(&file);
    QVector<Text> found;
    QByteArray context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto tag = xml.name();
        if (tag == QLatin1String("name"))
            context = xml.readElementText().toUtf8();
        else if (tag == QLatin1String("message"))
            found.append({ context, {}, {} });
        else if (tag == QLatin1String("source"))
            found.last().source = xml.readElementText().toUtf8();
        else if (tag == QLatin1String("translation"))
            found.last().translation = xml.readElementText();
    }
    if (xml.hasError() || found.isEmpty())
        qFatal("cannot parse %s", qUtf8Printable(file.fileName()));
    return found;
}

// The chain that ends last in the context table: the one that runs to the section's end.
Chain lastChain(const QByteArray& bytes)
{
    const QVector<Chain> all = chains(bytes);
    return *std::max_element(all.begin(), all.end(), [](const Chain& a, const Chain& b) {
        return a.endAt < b.endAt || (a.endAt == b.endAt && a.bucket < b.bucket);
    });
}

// A context the catalogue does not hold whose lookup walks the chain of the last bucket.
QByteArray absentContext(const QByteArray& bytes, const QVector<Text>& held)
{
    const int buckets = bucketCount(bytes);
    const int last = chains(bytes).last().bucket;
    for (int i = 0;; ++i) {
        const QByteArray name = "Absent" + QByteArray::number(i);
        if (bucketOf(name, buckets) == last
            && std::none_of(held.begin(), held.end(), [&](const Text& text) { return text.context == name; }))
            return name;
    }
}

// A copy of bytes whose end touches a page that cannot be read: a read past them faults.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<uchar>& bytes)
    {
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t readable = (bytes.size() + page - 1) / page * page;
        m_length = readable + page;
        void* map = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            qFatal("cannot map %zu bytes", m_length);
        m_map = static_cast<uchar*>(map);
        if (mprotect(m_map + readable, page, PROT_NONE) != 0)
            qFatal("cannot protect the guard page");
        m_data = m_map + readable - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { munmap(m_map, m_length); }
    Q_DISABLE_COPY(GuardedBytes)

    const uchar* data() const { return m_data; }

private:
    uchar* m_map = nullptr;
    std::size_t m_length = 0;
    uchar* m_data = nullptr;
};

QByteArray with32(QByteArray bytes, int at, quint32 value)
{
    write32(bytes, at, value);
    return bytes;
}

QByteArray with16(QByteArray bytes, int at, int value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value);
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
        const int buckets = bucketCount(bytes);
        QByteArray noBuckets = bytes;
        noBuckets[contexts.dataAt] = noBuckets[contexts.dataAt + 1] = 0;
        row(QStringLiteral("contexts: no buckets"), noBuckets, Fault::Contexts);
        QByteArray tooMany = bytes;
        tooMany[contexts.dataAt] = tooMany[contexts.dataAt + 1] = char(0xff);
        row(QStringLiteral("contexts: more buckets than the section holds"), tooMany, Fault::Contexts);
        const int end = contexts.dataAt + contexts.length;
        const int pool = contexts.dataAt + 2 + 2 * buckets;
        for (int bucket = 0; bucket < buckets; ++bucket) {
            const int offsetAt = contexts.dataAt + 2 + 2 * bucket;
            const int offset = read16(bytes, offsetAt);
            if (offset == 0)
                continue;
            const QString which = QStringLiteral("contexts: bucket %1").arg(bucket);
            QByteArray outside = bytes;
            outside[offsetAt] = outside[offsetAt + 1] = char(0xff);
            row(which + QStringLiteral(" points past the section"), outside, Fault::Contexts);
            if ((end - pool) % 2 == 0)
                row(which + QStringLiteral(" points at the section's end"), with16(bytes, offsetAt, (end - pool) / 2),
                    Fault::Contexts);
        }
        // Each name of each chain (first, in the middle or last), and each zero that ends a chain, made a
        // name one byte longer than the section holds.
        QSet<int> lengthAts, zeroAts;
        for (const Chain& chain : chains(bytes)) {
            for (int at : chain.lengthAts)
                lengthAts.insert(at);
            if (chain.zeroEnded)
                zeroAts.insert(chain.endAt);
        }
        for (const auto& [ats, what] : { qMakePair(lengthAts, QStringLiteral("the name")),
                 qMakePair(zeroAts, QStringLiteral("the zero ending a chain")) }) {
            QList<int> sorted = ats.values();
            std::sort(sorted.begin(), sorted.end());
            for (int at : sorted) {
                if (end - at <= 255)
                    row(QStringLiteral("contexts: %1 at %2 runs one byte past the section").arg(what).arg(at - pool),
                        withByte(bytes, at, uchar(end - at)), Fault::Contexts);
            }
        }
        // The last name loses its last byte to the section's end (and its zero, if it had one).
        const Chain last = lastChain(bytes);
        row(QStringLiteral("contexts: the last name cut short by the section's end"),
            resized(bytes, Contexts, {}, last.zeroEnded ? 2 : 1), Fault::Contexts);
        // Without its zero, the last chain ends with the section, as lrelease writes it half the time.
        if (last.zeroEnded)
            row(QStringLiteral("contexts: the last chain's zero left out"), resized(bytes, Contexts, {}, 1),
                Fault::None);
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
    void lastChainEndsWithTheSection_data();
    void lastChainEndsWithTheSection();
    void loaderInstallsLastChainCatalogues_data();
    void loaderInstallsLastChainCatalogues();
    void translatorReadsOnlyTheLoadersBytes_data();
    void translatorReadsOnlyTheLoadersBytes();
    void cleanup();
};

void TranslationFileCheckerTest::realCataloguesPass_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto catalogues = realCatalogues();
    QCOMPARE(catalogues.size(), 20);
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
    const QByteArray plain = readAll(builtCatalogue(QStringLiteral("messages")));
    // The fixture reached every kind of field the damage below is meant for.
    QCOMPARE(section(plain, Contexts).dataAt, -1);
    QVERIFY(section(plain, NumerusRules).length > 0);
    QSet<uchar> tags;
    for (const Message& message : messages(plain)) {
        for (const Field& field : message.fields)
            tags.insert(field.tag);
    }
    QCOMPARE(tags, (QSet<uchar> { Translation, SourceText, Context, Comment }));
    const QByteArray compressed = readAll(builtCatalogue(QStringLiteral("messages-compressed")));
    QVERIFY(section(compressed, Contexts).length > 0);

    addDamage(QStringLiteral("messages"), plain);
    addDamage(QStringLiteral("compressed"), compressed);
    // One whose numerus rules follow the table of contexts, one whose table ends the catalogue.
    QVERIFY(section(readAll(builtCatalogue(QStringLiteral("contexts-13"))), NumerusRules).length > 0);
    QCOMPARE(section(readAll(builtCatalogue(QStringLiteral("contexts-8"))), NumerusRules).dataAt, -1);
    for (const char* name : { "contexts-13", "contexts-8" })
        addDamage(QString::fromLatin1(name), readAll(builtCatalogue(QString::fromLatin1(name))));
    addDamage(
        QStringLiteral("sample de_DE"), readAll(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample-translations/de_DE.qm")));
    QTest::newRow("naming another catalogue")
        << readAll(builtCatalogue(QStringLiteral("dependent"))) << Fault::Dependencies;
    QTest::newRow("empty") << QByteArray() << Fault::Header;
}

void TranslationFileCheckerTest::damage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Fault, fault);
    QCOMPARE(checked(bytes), fault);
}

namespace {

void addLastChainCatalogues()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("locale");
    for (const auto& [name, locale] : lastChainCatalogues)
        QTest::newRow(qPrintable(name)) << name << locale;
}

} // namespace

void TranslationFileCheckerTest::lastChainEndsWithTheSection_data()
{
    addLastChainCatalogues();
}

// The catalogues show the case: the chain of the last bucket runs to the section's end without a zero, some of
// their contexts are looked up in that chain, and the check lets them pass.
void TranslationFileCheckerTest::lastChainEndsWithTheSection()
{
    QFETCH(QString, name);
    const QByteArray bytes = readAll(builtCatalogue(name));
    const Section contexts = section(bytes, Contexts);
    QVERIFY(contexts.length > 0);
    const QVector<Chain> all = chains(bytes);
    const Chain last = all.last();
    QVERIFY(!last.zeroEnded);
    QCOMPARE(last.endAt, contexts.dataAt + contexts.length);
    QCOMPARE(lastChain(bytes).bucket, last.bucket);
    // Every context lies on the chain of the bucket the layout's hash gives it, so that hash is the
    // translator's; some lie in the last bucket.
    int inLastBucket = 0;
    for (const Text& text : texts(name)) {
        const int bucket = bucketOf(text.context, bucketCount(bytes));
        const auto chain = std::find_if(all.begin(), all.end(), [&](const Chain& c) { return c.bucket == bucket; });
        QVERIFY2(chain != all.end() && chain->names.contains(text.context), text.context.constData());
        inLastBucket += bucket == last.bucket ? 1 : 0;
    }
    QVERIFY(inLastBucket > 0);
    QCOMPARE(checked(bytes), Fault::None);
}

void TranslationFileCheckerTest::loaderInstallsLastChainCatalogues_data()
{
    addLastChainCatalogues();
}

// The program's loader installs such a catalogue from a folder: every context's texts translate, and a context
// the catalogue does not hold, looked up in the last bucket, walks past the section and gets no translation.
void TranslationFileCheckerTest::loaderInstallsLastChainCatalogues()
{
    QFETCH(QString, name);
    QFETCH(QString, locale);
    const QString folder = freshDir(QStringLiteral("last-chain/") + name);
    QVERIFY(QFile::copy(builtCatalogue(name), folder + QLatin1Char('/') + locale + QStringLiteral(".qm")));
    const QVector<Text> all = texts(name);
    const QByteArray absent = absentContext(readAll(builtCatalogue(name)), all);
    {
        TranslationLoader loader(folder);
        QVERIFY(loader.init(locale));
        for (const Text& text : all)
            QCOMPARE(QCoreApplication::translate(text.context.constData(), text.source.constData()), text.translation);
        const QByteArray source = all.last().source;
        QCOMPARE(QCoreApplication::translate(absent.constData(), source.constData()), QString::fromUtf8(source));
    }
    const Text& first = all.first();
    QCOMPARE(QCoreApplication::translate(first.context.constData(), first.source.constData()),
        QString::fromUtf8(first.source));
}

void TranslationFileCheckerTest::translatorReadsOnlyTheLoadersBytes_data()
{
    addLastChainCatalogues();
}

// The loader's buffer for such a catalogue, placed so that the page after it cannot be read, holds every byte a
// lookup reads: a lookup that walks the last chain past the section ends on the loader's zeros.
void TranslationFileCheckerTest::translatorReadsOnlyTheLoadersBytes()
{
    QFETCH(QString, name);
    const QByteArray bytes = readAll(builtCatalogue(name));
    const TranslationLoader::Catalogue catalogue = TranslationLoader::readCatalogue(builtCatalogue(name));
    QCOMPARE(catalogue.size, bytes.size());
    QVERIFY(catalogue.buffer.size() >= std::size_t(bytes.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(catalogue.buffer.data()), bytes.size()), bytes);
    // The walk reads on from the section's end: that is the catalogue's end, or the length it reads there (the
    // next section's tag) reaches past the catalogue's end. Only the loader's bytes after the catalogue's stand
    // between it and the guard page.
    const int end = section(bytes, Contexts).dataAt + section(bytes, Contexts).length;
    QVERIFY(end == bytes.size() || end + uchar(bytes[end]) >= bytes.size());

    const GuardedBytes guarded(catalogue.buffer);
    QTranslator translator;
    QVERIFY(translator.load(guarded.data(), catalogue.size));
    const QVector<Text> all = texts(name);
    const QByteArray absent = absentContext(bytes, all);
    for (const Text& text : all) {
        QCOMPARE(translator.translate(absent.constData(), text.source.constData()), QString());
        QCOMPARE(translator.translate(text.context.constData(), text.source.constData()), text.translation);
    }
}

void TranslationFileCheckerTest::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

QObject* makeTranslationFileCheckerTest()
{
    return new TranslationFileCheckerTest;
}

#include "TranslationFileCheckerTest.moc"
