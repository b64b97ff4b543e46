// Every built-in page under every built-in language: the language is chosen through the language model,
// which loads the built-in catalogues as the program does; then the start window shows each page in turn
// and no visible text may read as an English source text of that page or of the window. Every character
// a language shows must come out of a font the program resolves, and the language box must show each
// language's name clear of its arrow.

#include "Clock.h"
#include "CoreModule.h"
#include "QmlSupport.h"
#include "Rig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGlyphRun>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QResource>
#include <QRawFont>
#include <QTextDocument>
#include <QTextLayout>
#include <QXmlStreamReader>

#include <functional>
#include <vector>

namespace {

const QString kEnglish = QStringLiteral("en_US");

// The window's own texts (navigation bar, licence popup) translate in the start window's context.
const QString kWindowContext = QStringLiteral("main");

struct Message {
    QString context;
    QString source;
    QString comment;
};

// Every message of the English catalogue: the source texts, context by context.
std::vector<Message> englishMessages()
{
    std::vector<Message> messages;
    QFile file(QStringLiteral(ENGLISH_CATALOGUE));
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("message"))
            messages.push_back({ context, {}, {} });
        else if (xml.name() == QLatin1String("source"))
            messages.back().source = xml.readElementText();
        else if (xml.name() == QLatin1String("comment"))
            messages.back().comment = xml.readElementText();
    }
    return messages;
}

// A text as the reader sees it: rich text reduced to its characters.
QString plain(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text.simplified();
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText().simplified();
}

// Adds to `missing` the characters of `text` that come out of no font having them when a label lays the
// text out in `font`: the fonts the layout resolves, fontconfig's fallbacks included, draw the missing-glyph
// box for those.
void collectUndrawn(const QString& text, const QFont& font, QString& missing)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(100000);
    layout.endLayout();
    for (int at = 0; at < text.size();) {
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        const uint ucs4 = pair ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1)) : text.at(at).unicode();
        const int length = pair ? 2 : 1;
        const QChar::Category category = QChar::category(ucs4);
        // Controls, format characters and line breaks draw nothing of their own.
        const bool drawsNothing = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        if (!drawsNothing) {
            const QList<QGlyphRun> runs = layout.glyphRuns(at, length);
            bool drawn = !runs.isEmpty();
            for (const QGlyphRun& run : runs)
                drawn = drawn && run.rawFont().supportsCharacter(ucs4) && !run.glyphIndexes().contains(0);
            if (!drawn && !missing.contains(text.mid(at, length)))
                missing += text.mid(at, length);
        }
        at += length;
    }
}

// Matches every text a page can make of `source` by filling in its placeholders.
QRegularExpression filledIn(const QString& source)
{
    QString pattern;
    const QStringList pieces = plain(source).split(QRegularExpression(QStringLiteral("%\\d")));
    for (const QString& piece : pieces)
        pattern += (pattern.isEmpty() ? QString() : QStringLiteral(".*")) + QRegularExpression::escape(piece);
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

// The texts of the visible text items below `item`; a link counts as a text of its own.
void collectShownTexts(QQuickItem* item, QStringList& texts)
{
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")) {
        const QString text = item->property("text").toString();
        texts << plain(text);
        const QRegularExpression link(QStringLiteral("<a\\b[^>]*>(.*?)</a>"));
        for (auto match = link.globalMatch(text); match.hasNext();)
            texts << plain(match.next().captured(1));
    }
    for (QQuickItem* child : item->childItems())
        collectShownTexts(child, texts);
}

// One state of a page: how the window comes to show the page, its translation context, and what is done
// on it before its texts are read.
struct PageState {
    const char* name;
    std::function<void(QObject* window)> load;
    const char* context;
    std::function<void(QObject* window, QObject* page)> prepare;
};

QObject* viewLoader(QObject* window)
{
    return window->property("viewLoader").value<QObject*>();
}

// A page under "qrc:///qml/", loaded with the given properties as the window's error functions do.
std::function<void(QObject*)> builtIn(const char* file, const QVariantMap& properties = {})
{
    return [file, properties](QObject* window) {
        QMetaObject::invokeMethod(window, "loadView",
            Q_ARG(QVariant, QStringLiteral("qrc:///qml/") + QLatin1String(file)), Q_ARG(QVariant, properties));
    };
}

// The driver pages, as the page flow's driver step brings them up while the driver is missing.
void driverPages(QObject* window)
{
    QVariant ready;
    QMetaObject::invokeMethod(window, "validateDriver", Q_RETURN_ARG(QVariant, ready));
}

// The page the window shows already (the driver step asks the system at length: its pages are brought up
// once and then stepped through).
void shownAlready(QObject*) { }

void showDriverPage(QObject* page, int number)
{
    QMetaObject::invokeMethod(page, "setPageNumber", Q_ARG(QVariant, number));
}

void openPopup(QObject* root, const char* name)
{
    QObject* popup = findNamed(root, QString::fromLatin1(name));
    ASSERT_NE(popup, nullptr) << name;
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(popup->property("visible").toBool()) << name;
}

std::vector<PageState> pageStates()
{
    const QVariantMap errorText { { QStringLiteral("text"), QStringLiteral("Cannot parse the file") } };
    auto nothing = [](QObject*, QObject*) {};
    auto driverPage = [](int number) { return [number](QObject*, QObject* page) { showDriverPage(page, number); }; };
    return {
        { "invalid resource", builtIn("InvalidResourceView.qml"), "InvalidResourceView", nothing },
        { "invalid description", builtIn("InvalidJSONView.qml", errorText), "InvalidJSONView", nothing },
        { "invalid page", builtIn("InvalidQMLView.qml", errorText), "InvalidQMLView", nothing },
        { "driver failure", builtIn("InvalidDriverView.qml"), "InvalidDriverView", nothing },
        { "drive-management application", builtIn("DravikDetectorView.qml"), "DravikDetectorView", nothing },
        { "data policies", builtIn("DataPoliciesView.qml"), "DataPoliciesView", nothing },
        { "manual restart", builtIn("ManualRestartDravikView.qml"), "ManualRestartDravikView", nothing },
        { "single drive", driverPages, "ASMediaDriverLoadingView", driverPage(1) },
        { "several drives", shownAlready, "ASMediaDriverLoadingView", driverPage(2) },
        { "driver installation", shownAlready, "ASMediaDriverLoadingView", driverPage(3) },
        { "driver permission", shownAlready, "ASMediaDriverLoadingView", driverPage(4) },
        { "reconnect cable", shownAlready, "ASMediaDriverLoadingView", driverPage(5) },
        { "cancel update", shownAlready, "ASMediaDriverLoadingView",
            [](QObject*, QObject* page) { openPopup(page, "CancelUpdatePopup"); } },
        // Last: the window's own popup stays open over every page that follows.
        { "licence popup", builtIn("DataPoliciesView.qml"), "DataPoliciesView",
            [](QObject* window, QObject*) { openPopup(window, "LicenseDetails"); } },
    };
}

class PageTranslations : public InstallerRig {
protected:
    void SetUp() override
    {
        InstallerRig::SetUp();
        const QString bundle = freshDir(QStringLiteral("bundle"));
        QDir(bundle).mkpath(QStringLiteral("MacOS"));
        QDir(bundle).mkpath(QStringLiteral("Resources"));
        m_rcc = bundle + QStringLiteral("/Resources/data.rcc");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUENLOW_PACKAGES_DIR "/sample/data.rcc"), m_rcc));
        // A drive the driver pages count, so that they wait for it instead of starting an installation.
        plugDrive(true);
        m_objects = std::make_unique<CoreObjects>();
        m_objects->resources = std::make_unique<Talvo::ExternalResourceLoader>(bundle + QStringLiteral("/MacOS"));
        m_objects->package = std::make_unique<Talvo::BundledUpdateJsonParser>(m_objects->resources->updateJsonUrl());
        m_objects->dravik = std::make_unique<Talvo::DravikDetector>();
        m_objects->languages
            = std::make_unique<Talvo::LanguageListModel>(QStringList { QStringLiteral(":/Translations") });
        registerCoreModule(m_objects.get());
    }

    void TearDown() override
    {
        m_engine.reset();
        m_objects.reset();
        QResource::unregisterResource(m_rcc);
        InstallerRig::TearDown();
    }

    // Chooses a language as the language selector does; answers its locale name.
    QString choose(int row)
    {
        EXPECT_TRUE(m_objects->languages->setCurrentIndex(row));
        return QLocale().name();
    }

    // The locale names of the built-in catalogues.
    const QStringList m_locales { QStringLiteral("de_DE"), QStringLiteral("en_US"), QStringLiteral("es_ES"),
        QStringLiteral("fr_FR"), QStringLiteral("it_IT"), QStringLiteral("ja_JP"), QStringLiteral("ko_KR"),
        QStringLiteral("nl_NL"), QStringLiteral("pt_BR"), QStringLiteral("ru_RU"), QStringLiteral("zh_CN"),
        QStringLiteral("zh_TW") };

    // A window of a run of its own, with the run's own driver manager.
    QObject* startWindow()
    {
        m_engine.reset();
        m_objects->drivers = std::make_unique<Talvo::SystemDriverManager>(m_bundle, false);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        useBuiltInModules(*m_engine);
        m_objects->languages->setupEngine(m_engine.get());
        m_engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        return m_engine->rootObjects().value(0);
    }

    // The language box of the data-policies page, shown in `window`.
    QQuickItem* languageBox(QObject* window)
    {
        builtIn("DataPoliciesView.qml")(window);
        return qobject_cast<QQuickItem*>(findNamed(window, QStringLiteral("DataPoliciesTranslationSelector")));
    }

    // A language's name as the language box lists it.
    QString languageName(int row) const
    {
        return m_objects->languages->get(row, QStringLiteral("languageName")).toString();
    }

    QString m_rcc;
    std::unique_ptr<CoreObjects> m_objects;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace

TEST_F(PageTranslations, NoPageShowsAnEnglishSourceTextOutsideEnglish)
{
    // The driver pages count the drives anew at every step, each count a wait on the clock.
    Talvo::ScopedClockFactor fast(50.0);
    const std::vector<Message> messages = englishMessages();
    ASSERT_FALSE(messages.empty());
    ASSERT_EQ(m_objects->languages->rowCount(), m_locales.size());
    QStringList chosen;
    for (int row = 0; row < m_locales.size(); ++row) {
        const QString language = choose(row);
        chosen << language;
        QObject* window = startWindow();
        ASSERT_NE(window, nullptr) << qPrintable(language);
        for (const PageState& state : pageStates()) {
            SCOPED_TRACE(qPrintable(language + QStringLiteral(", ") + QLatin1String(state.name)));
            state.load(window);
            QObject* page = viewLoader(window)->property("item").value<QObject*>();
            ASSERT_NE(page, nullptr);
            ASSERT_NO_FATAL_FAILURE(state.prepare(window, page));
            QStringList shown;
            collectShownTexts(qobject_cast<QQuickWindow*>(window)->contentItem(), shown);
            auto englishShown = [&](const QString& context) {
                QStringList english;
                for (const Message& message : messages) {
                    for (const QString& text : shown) {
                        if (message.context == context && filledIn(message.source).match(text).hasMatch())
                            english << text;
                    }
                }
                return english;
            };
            const QStringList english = englishShown(QLatin1String(state.context)) + englishShown(kWindowContext);
            // In English the same walk must find the page's own texts, or it proves nothing elsewhere.
            if (language == kEnglish)
                EXPECT_FALSE(englishShown(QLatin1String(state.context)).isEmpty()) << qPrintable(shown.join(" | "));
            else
                EXPECT_TRUE(english.isEmpty()) << qPrintable(english.join(" | "));
        }
    }
    EXPECT_EQ(chosen, m_locales);
}

// Texts no page shows on this platform (the macOS variants, the log collector's errors) are covered by
// the catalogues themselves: every message reads differently from its source outside English.
TEST_F(PageTranslations, EveryMessageIsTranslatedOutsideEnglish)
{
    const std::vector<Message> messages = englishMessages();
    ASSERT_FALSE(messages.empty());
    QStringList chosen;
    for (int row = 0; row < m_objects->languages->rowCount(); ++row) {
        const QString language = choose(row);
        chosen << language;
        if (language == kEnglish)
            continue;
        for (const Message& message : messages) {
            const QByteArray comment = message.comment.toUtf8();
            const QString translated = QCoreApplication::translate(message.context.toUtf8().constData(),
                message.source.toUtf8().constData(), comment.isEmpty() ? nullptr : comment.constData());
            EXPECT_NE(translated, message.source) << qPrintable(language + QStringLiteral(" ") + message.context);
        }
    }
    EXPECT_EQ(chosen, m_locales);
}

// Every character of every built-in catalogue and of each language's name in the language box, laid out in
// the program's own font at the weights of its texts and headings, comes out of a font that has it.
TEST_F(PageTranslations, EveryCharacterIsDrawnByAFontThatHasIt)
{
    const std::vector<Message> messages = englishMessages();
    ASSERT_FALSE(messages.empty());
    QObject* window = startWindow();
    ASSERT_NE(window, nullptr);
    QQuickItem* box = languageBox(window);
    ASSERT_NE(box, nullptr);
    // The box's font is the program's: the family its font loaders registered.
    const QFont regular = box->property("font").value<QFont>();
    ASSERT_EQ(regular.family(), QStringLiteral("Inter"));
    QFont bold = regular;
    bold.setWeight(QFont::Bold);
    QStringList chosen;
    for (int row = 0; row < m_objects->languages->rowCount(); ++row) {
        const QString language = choose(row);
        chosen << language;
        QStringList texts { languageName(row) };
        for (const Message& message : messages) {
            const QByteArray comment = message.comment.toUtf8();
            texts << plain(QCoreApplication::translate(message.context.toUtf8().constData(),
                message.source.toUtf8().constData(), comment.isEmpty() ? nullptr : comment.constData()));
        }
        for (const QFont& font : { regular, bold }) {
            QString missing;
            for (const QString& text : texts)
                collectUndrawn(text, font, missing);
            EXPECT_TRUE(missing.isEmpty()) << qPrintable(language) << " at weight " << font.weight() << ": "
                                           << missing.size() << " characters drawn as boxes: "
                                           << qPrintable(missing.left(40));
        }
    }
    EXPECT_EQ(chosen, m_locales);
}

// The closed language box shows the chosen language's whole name, ending clear of the box's arrow.
TEST_F(PageTranslations, LanguageBoxShowsEachNameWholeBesideItsArrow)
{
    QObject* window = startWindow();
    ASSERT_NE(window, nullptr);
    QStringList chosen;
    for (int row = 0; row < m_objects->languages->rowCount(); ++row) {
        const QString language = choose(row);
        chosen << language;
        SCOPED_TRACE(qPrintable(language));
        QQuickItem* box = languageBox(window);
        ASSERT_NE(box, nullptr);
        auto* shown = box->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->property("text").toString(), languageName(row));
        EXPECT_FALSE(shown->property("truncated").toBool());
        EXPECT_GE(comboTextClearance(box), kComboArrowGap);
    }
    EXPECT_EQ(chosen, m_locales);
}
