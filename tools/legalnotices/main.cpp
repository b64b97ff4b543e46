// Makes the program's legal-notices PDF from the licence files of the libraries and fonts it ships with:
//   quenlow_legal_notices OUTPUT.pdf TITLE=FILE [TITLE=FILE ...]
// Each TITLE=FILE pair is one section (a component and its licence file, as the system's packages
// install it). The licence texts those files only refer to by their path under the system's
// common-licenses folder follow at the end, once each, so the document stands on its own.

#include <cstdio>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QVector>

namespace {

struct Section {
    QString title;
    QString path;
};

const char kCommonLicenses[] = "/usr/share/common-licenses/";

bool readText(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    text = QString::fromUtf8(file.readAll());
    return true;
}

// The common licences a licence file refers to, in order of first mention; a path that names the same
// file as another (GPL is GPL-3) counts once.
void collectReferences(const QString& text, QVector<Section>& references)
{
    // A reference often ends a sentence: the name ends on a letter, digit or plus sign.
    static const QRegularExpression pattern(
        QStringLiteral("%1([A-Za-z0-9.+-]*[A-Za-z0-9+])").arg(QString::fromLatin1(kCommonLicenses)));
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QString name = matches.next().captured(1);
        const QFileInfo info(QString::fromLatin1(kCommonLicenses) + name);
        if (!info.exists())
            continue;
        const QString canonical = info.canonicalFilePath();
        bool known = false;
        for (const Section& reference : references)
            known = known || reference.path == canonical;
        if (!known)
            references.push_back({ QFileInfo(canonical).fileName(), canonical });
    }
}

// A section starts on a page of its own.
void addHeading(QTextCursor& cursor, const QString& text)
{
    QTextBlockFormat block;
    block.setHeadingLevel(2);
    block.setBottomMargin(8);
    block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCharFormat chars;
    chars.setFontFamily(QStringLiteral("DejaVu Sans"));
    chars.setFontWeight(QFont::Bold);
    chars.setFontPointSize(13);
    cursor.insertBlock(block, chars);
    cursor.insertText(text);
}

void addText(QTextCursor& cursor, const QString& text, const QFont& font)
{
    const QTextBlockFormat block;
    QTextCharFormat chars;
    chars.setFont(font);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        cursor.insertBlock(block, chars);
        cursor.insertText(line);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts come from the system's font configuration; the build runs it on the offscreen platform.
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.pdf TITLE=FILE [TITLE=FILE ...]\n", argv[0]);
        return 2;
    }

    QVector<Section> sections;
    for (int i = 2; i < arguments.size(); ++i) {
        const int split = arguments.at(i).indexOf(QLatin1Char('='));
        if (split <= 0) {
            std::fprintf(stderr, "not TITLE=FILE: %s\n", qPrintable(arguments.at(i)));
            return 2;
        }
        sections.push_back({ arguments.at(i).left(split), arguments.at(i).mid(split + 1) });
    }

    QTextDocument document;
    QFont body(QStringLiteral("DejaVu Sans Mono"));
    body.setStyleHint(QFont::TypeWriter);
    body.setPointSize(8);
    document.setDefaultFont(body);
    QTextCursor cursor(&document);
    QTextBlockFormat first;
    first.setHeadingLevel(1);
    cursor.setBlockFormat(first);
    QTextCharFormat titleChars;
    titleChars.setFontFamily(QStringLiteral("DejaVu Sans"));
    titleChars.setFontWeight(QFont::Bold);
    titleChars.setFontPointSize(18);
    cursor.setCharFormat(titleChars);
    cursor.insertText(QStringLiteral("Software Legal Notices"));
    addText(cursor,
        QStringLiteral("\nQuenlow includes the following third-party software and fonts. Each section gives the "
                       "copyright and licence terms of one component as its distribution states them; the full "
                       "texts of the common licences they refer to follow at the end.\n"),
        body);
    for (const Section& section : sections)
        addText(cursor, QStringLiteral("  - ") + section.title, body);

    QVector<Section> references;
    for (const Section& section : sections) {
        QString text;
        if (!readText(section.path, text))
            return 1;
        collectReferences(text, references);
        addHeading(cursor, section.title);
        addText(cursor, text, body);
    }
    for (const Section& reference : references) {
        QString text;
        if (!readText(reference.path, text))
            return 1;
        addHeading(cursor, QStringLiteral("Common licence: ") + reference.title);
        addText(cursor, text, body);
    }

    QPdfWriter writer(arguments.at(1));
    writer.setTitle(QStringLiteral("Software Legal Notices"));
    writer.setCreator(QStringLiteral("Quenlow"));
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    document.print(&writer);
    if (!QFileInfo(arguments.at(1)).size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    return 0;
}
