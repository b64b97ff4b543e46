// The SDK.UI and AppStyles modules: the usage events their controls and pages send, the spinner's steps,
// the letters of an enumeration, the colours of links and the fonts.

#include "CoreModule.h"
#include "QmlSupport.h"
#include "UrlCatcher.h"

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each test gets a new fixture, so its CoreObjects starts with empty recorders and its view is
// new; SetUp points the SDK.Core singletons at this fixture's objects before any QML is loaded.
class Components : public ::testing::Test {
protected:
    // This must run before show(), because each singleton is read from the registered objects when
    // the engine first asks for it.
    void SetUp() override { registerCoreModule(&m_objects); }

    // Shows `qml` in a view of 600 by 400.
    QQuickItem* show(const QString& name, const QByteArray& qml)
    {
        // The import path of the built-in modules has to be on the engine before setSource, or the
        // SDK.UI and AppStyles imports cannot resolve.
        useBuiltInModules(*m_view.engine());
        m_view.setSource(writeQml(name, qml));
        // On failure this prints the first QML error, so a broken component is named in the
        // output; value(0) yields an empty error when there is none.
        EXPECT_EQ(m_view.status(), QQuickView::Ready) << qPrintable(m_view.errors().value(0).toString());
        m_view.resize(600, 400);
        m_view.show();
        // Waiting until the window is exposed means the items have their on-screen geometry before
        // any press or grab.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        return m_view.rootObject();
    }

    // Finds an item by objectName anywhere below the root. A missing name fails the test without
    // stopping it, and the caller still gets nullptr.
    QQuickItem* item(const QString& name)
    {
        auto* found = qobject_cast<QQuickItem*>(findNamed(m_view.rootObject(), name));
        EXPECT_NE(found, nullptr) << qPrintable(name);
        return found;
    }

    CoreObjects m_objects;
    QQuickView m_view;
};

// Shared QML for the press tests. Three root counters let a case check whether its press reached a
// button's onClicked. "Plain" clears its objectName once it is complete, so it has no name to
// report, and the combo box never has one.
const char kControls[] = R"(
import QtQuick 2.9
import QtQuick.Layouts 1.3
import SDK.UI 1.0 as UI

ColumnLayout {
    property int okClicks: 0
    property int plainClicks: 0
    property int backClicks: 0
    UI.PrimaryActionButton { objectName: "Ok"; text: "Ok"; onClicked: okClicks++ }
    UI.PrimaryActionButton { id: plain; text: "Plain"; onClicked: plainClicks++
                             Component.onCompleted: plain.objectName = "" }
    UI.SecondaryActionButton { objectName: "Back"; text: "Back"; onClicked: backClicks++ }
    UI.PrimaryActionLinkButton { objectName: "More"; text: "More" }
    UI.ComboBox { id: languages; model: ["one", "two"] }
    UI.HeadLabel { objectName: "Title"; text: "Title" }
    UI.CheckBox { objectName: "Terms"; text: "I accept" }
}
)";

} // namespace

TEST_F(Components, ControlsReportTheirPressesUnderTheirNames)
{
    QQuickItem* root = show(QStringLiteral("controls"), kControls);
    QQuickItem* plain = nullptr;
    // "Plain" has no objectName by now, so it is found by its text among the root's direct
    // children.
    for (QQuickItem* child : root->childItems()) {
        if (child->property("text").toString() == QStringLiteral("Plain"))
            plain = child;
    }
    ASSERT_NE(plain, nullptr);
    QQuickItem* combo = nullptr;
    // The combo box has no name either, so it is found by its C++ type.
    for (QQuickItem* child : root->childItems()) {
        if (child->inherits("QQuickComboBox"))
            combo = child;
    }
    ASSERT_NE(combo, nullptr);

    // Each row holds the item to press, the mouse button, the widget names the recorder must hold
    // afterwards, and a root counter with its expected total. Counters keep adding up across rows:
    // okClicks is 1 after the first row and must still be 1 after every later row. So the right
    // press on Ok, and the presses on the other controls, never reach Ok's onClicked.
    const struct {
        const char* name;
        QQuickItem* target;
        Qt::MouseButton button;
        QStringList events;
        const char* counter;
        int clicks;
    } cases[] = {
        { "left press on a primary button reaches the button", item("Ok"), Qt::LeftButton, { "OkActionButton" },
            "okClicks", 1 },
        { "right press on a primary button stops at the report", item("Ok"), Qt::RightButton, { "OkActionButton" },
            "okClicks", 1 },
        { "a button without a name sends nothing", plain, Qt::LeftButton, {}, "plainClicks", 1 },
        { "secondary button", item("Back"), Qt::LeftButton, { "BackActionButton" }, "backClicks", 1 },
        { "link button", item("More"), Qt::LeftButton, { "MoreActionLinkButton" }, "okClicks", 1 },
        { "head label", item("Title"), Qt::RightButton, { "TitleHeadLabel" }, "okClicks", 1 },
        { "a combo box without a name still reports", combo, Qt::LeftButton, { "ComboBox" }, "okClicks", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the recorder is cleared between rows; the QML counters are not.
        m_objects.clicks.clicks.clear();
        clickItem(c.target, c.button);
        EXPECT_EQ(m_objects.clicks.widgets(), c.events);
        EXPECT_EQ(root->property(c.counter).toInt(), c.clicks);
        if (!c.events.isEmpty()) {
            const Click& click = m_objects.clicks.clicks.front();
            // The report must carry the item's centre in global screen coordinates, and the
            // pressed button as an int.
            const QPoint global = m_view.mapToGlobal(
                c.target->mapToScene(QPointF(c.target->width() / 2, c.target->height() / 2)).toPoint());
            EXPECT_EQ(QPoint(click.x, click.y), global);
            EXPECT_EQ(click.button, int(c.button));
        }
    }
    // The combo box's list opened by the press; an entry reports its index.
    ASSERT_TRUE(eventually([&] { return combo->property("popup").value<QObject*>()->property("opened").toBool(); }));
    // Cleared so that only the press on the entry is counted.
    m_objects.clicks.clicks.clear();
    QQuickItem* entry = nullptr;
    // The entry may not exist yet when the popup opens, so the lookup is retried. The assignment
    // inside the lambda keeps the item that was found.
    ASSERT_TRUE(eventually([&] {
        return (entry = qobject_cast<QQuickItem*>(
                    findNamed(combo->property("popup").value<QObject*>()->property("contentItem").value<QObject*>(),
                        QStringLiteral("entry1"))));
    }));
    clickItem(entry);
    // An entry reports the combo box's name, empty here, followed by "ComboBoxItem" and its index.
    // The second entry, "two", gives "ComboBoxItem1" and becomes the current index.
    EXPECT_EQ(m_objects.clicks.widgets(), QStringList { QStringLiteral("ComboBoxItem1") });
    EXPECT_EQ(combo->property("currentIndex").toInt(), 1);
}

TEST_F(Components, CheckBoxToggledByItsTextAndReportedWithItsSuffix)
{
    show(QStringLiteral("checkbox"), kControls);
    QQuickItem* box = item(QStringLiteral("Terms"));
    // Three presses: the left press checks the box, the right press leaves it checked, and the
    // next left press unchecks it. All three, the right one included, are reported as
    // "TermsCheckBox1".
    clickItem(box);
    EXPECT_TRUE(box->property("checked").toBool());
    clickItem(box, Qt::RightButton);
    EXPECT_TRUE(box->property("checked").toBool());
    clickItem(box);
    EXPECT_FALSE(box->property("checked").toBool());
    EXPECT_EQ(m_objects.clicks.widgets(), (QStringList { "TermsCheckBox1", "TermsCheckBox1", "TermsCheckBox1" }));
}

TEST_F(Components, LabelOpensTheLinkUnderTheClick)
{
    UrlCatcher catcher;
    // The catcher takes https URLs in place of the system handler, so opening a link is recorded
    // instead of launched. The handler is removed again before the checks.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QQuickItem* root = show(QStringLiteral("label"), R"(
import QtQuick 2.9
import SDK.UI 1.0 as UI
Item {
    UI.Label { objectName: "Link"; width: 300; height: 40; horizontalAlignment: Text.AlignLeft
               text: "<a href='https://example.org/policy'>policy policy policy policy</a>" }
}
)");
    (void)root;
    QQuickItem* label = item(QStringLiteral("Link"));
    // Point (20, 8) lies inside the first line of the left-aligned link text. The left press opens
    // the link and the right press must not, yet both are reported.
    QTest::mouseClick(&m_view, Qt::LeftButton, Qt::NoModifier, label->mapToScene(QPointF(20, 8)).toPoint());
    QTest::mouseClick(&m_view, Qt::RightButton, Qt::NoModifier, label->mapToScene(QPointF(20, 8)).toPoint());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl> { QUrl(QStringLiteral("https://example.org/policy")) });
    EXPECT_EQ(m_objects.clicks.widgets(), (QStringList { "LinkLabel", "LinkLabel" }));
}

TEST_F(Components, PageReportsEachTimeItBecomesCurrent)
{
    QQuickItem* root = show(QStringLiteral("pages"), R"(
import QtQuick 2.9
import QtQuick.Controls 2.2
import SDK.UI 1.0 as UI
SwipeView {
    id: view
    UI.Page { objectName: "Summary" }
    UI.Page { objectName: "DetailsPage" }
    UI.Page { }
}
)");
    // Only the first page is current at load, so only it reports. A name gets a "Page" suffix
    // unless it already ends in "Page": "Summary" gives "SummaryPage", while "DetailsPage" stays
    // as it is.
    EXPECT_EQ(m_objects.views.views, QStringList { QStringLiteral("SummaryPage") });
    // Moving to 1, 2, 0 and 1 adds three reports, not four: the unnamed page at index 2 sends
    // nothing.
    for (int index : { 1, 2, 0, 1 })
        root->setProperty("currentIndex", index);
    EXPECT_EQ(m_objects.views.views, (QStringList { "SummaryPage", "DetailsPage", "SummaryPage", "DetailsPage" }));
}

TEST_F(Components, SpinnerOfThreeDotsPausesAfterTheLast)
{
    QQuickItem* spinner = show(QStringLiteral("spinner"), R"(
import QtQuick 2.9
import SDK.UI 1.0 as UI
UI.WaitingSpinner { barCount: 3 }
)");
    // The step timer is found by its objectName inside the spinner; its interval is the length of
    // one step.
    auto* timer = findNamed(spinner, QStringLiteral("stepTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->property("interval").toInt(), 226);
    QList<int> steps;
    QObject::connect(spinner, SIGNAL(activeIndexChanged()), &m_view, SLOT(update()));
    while (steps.size() < 5) {
        // A new spy on each pass, so each wait returns only on the next change.
        QSignalSpy step(spinner, SIGNAL(activeIndexChanged()));
        ASSERT_TRUE(step.wait(10000)); // a step every 226 ms: only a guard against a spinner that stopped
        steps << spinner->property("activeIndex").toInt();
    }
    // Three dots give four steps, the fourth being the pause after the last dot, so the indices
    // cycle modulo 4 from wherever the first recorded step fell. If the first is 2, the expected
    // list is 2, 3, 0, 1, 2.
    const int first = steps.front();
    QList<int> expected;
    for (int i = 0; i < 5; ++i)
        expected << (first + i) % 4;
    EXPECT_EQ(steps, expected);
}

TEST_F(Components, EnumerationLettersCountLikeColumns)
{
    QQuickItem* list = show(QStringLiteral("enumeration"), R"(
import QtQuick 2.9
import SDK.UI 1.0 as UI
UI.EnumeratedText {
    width: 400
    Component.onCompleted: {
        for (var i = 0; i < 28; ++i)
            model.append({ "text": "step " + i })
    }
}
)");
    QStringList letters;
    // A depth-first walk in child order collects the text of every item named "letter", so the
    // list follows the order of the delegates.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("letter"))
            letters << item->property("text").toString();
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(list);
    ASSERT_EQ(letters.size(), 28);
    EXPECT_EQ(letters.mid(0, 3), (QStringList { "A", "B", "C" }));
    // Letters count like spreadsheet columns: index 25 is Z, 26 wraps to AA and 27 is AB. mid(24)
    // takes indices 24 to 27.
    EXPECT_EQ(letters.mid(24), (QStringList { "Y", "Z", "AA", "AB" }));
}

TEST_F(Components, StepIndicatorCentresOneStepAndSpansSeveral)
{
    QQuickItem* indicator = show(QStringLiteral("steps"), R"(
import QtQuick 2.9
import "qrc:/qml"
StepIndicator { width: 400; count: 1 }
)");
    QQuickItem* steps = item(QStringLiteral("steps"));
    ASSERT_NE(steps, nullptr);
    // With one step the row must be centred, which puts a row 28 wide at x = (400 - 28) / 2 = 186.
    EXPECT_EQ(steps->x(), (400 - 28) / 2);
    // A page that sets its steps after the start: the row spans the whole width from its left edge.
    for (int count : { 3, 5 }) {
        indicator->setProperty("count", count);
        // The layout may settle after the property change, so the width is polled. Wider than 390
        // of the 400 means the row spans the indicator.
        EXPECT_TRUE(eventually([&] { return steps->width() > 390; })) << count << " steps: " << steps->width();
        EXPECT_EQ(steps->x(), 0) << count << " steps";
    }
    indicator->setProperty("count", 1);
    // Going back to one step, the row must return to the centre instead of staying at the left
    // edge.
    EXPECT_TRUE(eventually([&] { return steps->x() == (400 - 28) / 2; })) << steps->x();
}

// A name longer than the box's room ends clear of the arrow: whole in a box of its own width, elided in a
// narrower one.
TEST_F(Components, ComboBoxShowsALongNameClearOfItsArrow)
{
    show(QStringLiteral("comboWidths"), R"(
import QtQuick 2.9
import SDK.UI 1.0 as UI
Column {
    UI.ComboBox { objectName: "Natural"; model: ["中华人民共和国中华人民共和国"] }
    UI.ComboBox { objectName: "Narrow"; width: 100; model: ["中华人民共和国"] }
}
)");
    const struct {
        const char* box;
        bool elided;
    } cases[] = { { "Natural", false }, { "Narrow", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        QQuickItem* box = item(QLatin1String(c.box));
        ASSERT_NE(box, nullptr);
        // truncated on the combo box's content item tells whether the name was elided. The
        // clearance that comboTextClearance measures must reach kComboArrowGap in both boxes.
        EXPECT_EQ(box->property("contentItem").value<QQuickItem*>()->property("truncated").toBool(), c.elided);
        EXPECT_GE(comboTextClearance(box), kComboArrowGap);
    }
}

TEST_F(Components, FontResourcesAreTheSixWeightsOfInter)
{
    // The weight as the font names it.
    const struct {
        const char* file;
        const char* style;
    } cases[] = {
        { "SF-Pro-Text-Light.otf", "Light" },
        { "SF-Pro-Text-Regular.otf", "Regular" },
        { "SF-Pro-Text-Medium.otf", "Medium" },
        { "SF-Pro-Text-Semibold.otf", "Semi Bold" },
        { "SF-Pro-Text-Bold.otf", "Bold" },
        { "SF-Pro-Text-Heavy.otf", "Extra Bold" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each file is read from the compiled-in resources and parsed as raw font data at 16
        // pixels. The family and style compared are the names stored inside the file, and two of
        // the styles, "Semi Bold" and "Extra Bold", differ from the words in the file names.
        QFile file(QStringLiteral(":/resources/fonts/") + QLatin1String(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QRawFont font(file.readAll(), 16);
        ASSERT_TRUE(font.isValid());
        EXPECT_EQ(font.familyName(), QStringLiteral("Inter"));
        EXPECT_EQ(font.styleName(), QLatin1String(c.style));
    }

    // The pages name the family that the regular weight's file holds.
    QQuickItem* text = show(QStringLiteral("typography"), R"(
import QtQuick 2.9
import AppStyles 1.0
Text { text: Typography.family }
)");
    // Polled, since the text may update only after the component loads.
    EXPECT_TRUE(eventually([&] { return text->property("text").toString() == QStringLiteral("Inter"); }))
        << qPrintable(text->property("text").toString());
}

namespace {

// How many pixels of `image` have exactly the colour `rgb`.
int pixelsOf(const QImage& image, QRgb rgb)
{
    // Only red, green and blue are compared, so alpha is ignored: a pixel counts whatever its
    // transparency.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qRed(image.pixel(x, y)) == qRed(rgb) && qGreen(image.pixel(x, y)) == qGreen(rgb)
                && qBlue(image.pixel(x, y)) == qBlue(rgb);
    }
    return count;
}

} // namespace

TEST_F(Components, RichTextLinksTakeTheLabelsLinkColours)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The URL is in single quotes, so arg() can place the link inside each label's double-quoted
    // QML string.
    const QString link = QStringLiteral("contact <a href='https://example.org/support'>Support Support</a>");
    show(QStringLiteral("links"),
        QStringLiteral(R"(
import QtQuick 2.9
import QtQuick.Layouts 1.3
import SDK.UI 1.0 as UI
ColumnLayout {
    UI.Label { objectName: "Label"; Layout.preferredWidth: 400; text: "%1" }
    UI.Label { objectName: "Disabled"; Layout.preferredWidth: 400; enabled: false; text: "%1" }
    UI.SmallLabel { objectName: "Small"; Layout.preferredWidth: 400; textFormat: Text.RichText; text: "%1" }
}
)")
            .arg(link)
            .toUtf8());

    // Away puts the pointer on another label, Over puts it on this label's link, and Pressing also
    // holds the left button down on the link.
    enum class Pointer { Away, Over, Pressing };
    const struct {
        const char* name;
        const char* label;
        Pointer pointer;
        QRgb colour;
    } cases[] = {
        { "label", "Label", Pointer::Away, qRgb(0x00, 0x78, 0xD6) },
        { "pointer over the link", "Label", Pointer::Over, qRgb(0x1A, 0x99, 0xFD) },
        { "link pressed", "Label", Pointer::Pressing, qRgb(0x00, 0x58, 0x9C) },
        { "disabled label", "Disabled", Pointer::Away, qRgb(0x80, 0xD0, 0xEE) },
        { "small label set to rich text", "Small", Pointer::Away, qRgb(0x00, 0x78, 0xD6) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* label = item(QLatin1String(c.label));
        EXPECT_EQ(label->property("text").toString(), link);
        // The away point lies on the other label: Small for every row except the Small one, which
        // uses Label.
        QQuickItem* away = item(QLatin1String(c.label == QLatin1String("Small") ? "Label" : "Small"));
        // Half the width plus 30, at y 8, lands on the link's text in the first line.
        const QPoint onLink = label->mapToScene(QPointF(label->width() / 2 + 30, 8)).toPoint();
        // A label follows the pointer as it moves within it, as a pointer does, not as it enters.
        const QPoint target = c.pointer == Pointer::Away ? away->mapToScene(QPointF(2, 2)).toPoint() : onLink;
        QTest::mouseMove(&m_view, target - QPoint(1, 0));
        QTest::mouseMove(&m_view, target);
        if (c.pointer == Pointer::Pressing)
            QTest::mousePress(&m_view, Qt::LeftButton, Qt::NoModifier, onLink);
        QSharedPointer<QQuickItemGrabResult> grab;
        QImage image;
        // grabToImage is asynchronous. The inner wait, up to 1000 ms, waits for the image; the
        // outer loop retries with a new grab until more than 10 pixels have the expected colour,
        // since a hover or press colour may appear only after a repaint.
        const bool drawn = eventually([&] {
            grab = label->grabToImage();
            if (!eventually([&] { return !grab->image().isNull(); }, 1000))
                return false;
            image = grab->image();
            return pixelsOf(image, c.colour) > 10;
        });
        EXPECT_TRUE(drawn) << "no link drawn in the label's link colour";
        // No pixel may be pure blue, so the link is not drawn in that colour beside the label's
        // own.
        EXPECT_EQ(pixelsOf(image, qRgb(0, 0, 0xFF)), 0);
        // Releasing on the link completes a click, which opens it. This row is the only click in
        // the loop, so exactly one URL is expected at the end.
        if (c.pointer == Pointer::Pressing)
            QTest::mouseRelease(&m_view, Qt::LeftButton, Qt::NoModifier, onLink);
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl> { QUrl(QStringLiteral("https://example.org/support")) });
}
