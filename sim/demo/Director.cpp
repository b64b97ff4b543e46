/*
 * Steers the demo's user interface by polling the first Qt Quick window every 100 ms for the page
 * shown in its loaded view. It records each new page. In a walk it photographs the page once it is
 * settled and flags pictures that are blank or taken mid-slide. It then acts as the person would:
 * plugging and unplugging the drive through DemoMachine and clicking named items. Delayed actions
 * run only while their page is still current. A walk that runs past its limit ends the
 * application.
 */
#include "Director.h"

#include "DemoMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QMouseEvent>

#include <cmath>
#include <cstdio>

namespace demo {

namespace {

// When the person in front of the window acts on a page.
constexpr int kSettleMs = 1000;
// How long the person takes to do what a page asks of the hardware.
constexpr int kHandsMs = 3000;
// 150 s for the whole walk, after which the application exits with code 3.
constexpr int kWalkLimitMs = 150000;
// A page in place draws 9,300 pixels and more off its background (65,000 the most); one caught as its
// first words slide in, up to some 750. Between the two, with room on both sides.
constexpr int kDrawnFloor = 4000;

void say(const QString& line)
{
    std::printf("demo: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Depth-first; an invisible item hides its whole subtree, so a hidden item with the name is never
// found.
QQuickItem* findVisible(QQuickItem* item, const QString& name)
{
    if (item == nullptr || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findVisible(child, name))
            return found;
    }
    return nullptr;
}

// Whether the page has ended its move: shown, and in a swipe view no longer sliding in (at the view's
// own place) unless `inPlace` is false. The window must be on the screen for a picture.
bool settled(QQuickWindow* window, QObject* view, QQuickItem* page, bool inPlace)
{
    // An unexposed window cannot be grabbed, so the page counts as unsettled until the window is
    // on screen.
    if (!window->isExposed() || page == nullptr || !page->isVisible())
        return false;
    // page equals view when the view has no current item, so there is no slide to wait for.
    if (page == view || !inPlace)
        return true;
    auto* track = qobject_cast<QQuickItem*>(view->property("contentItem").value<QObject*>());
    // A view without a content item gives no track to measure against, so its page counts as in
    // place.
    if (track == nullptr)
        return true;
    // A page still sliding sits off the track's origin, e.g. 120 px to the right gives x = 120;
    // only an offset under half a pixel on both axes counts as at rest.
    const QPointF offset = page->mapToItem(track, QPointF(0, 0));
    return std::abs(offset.x()) < 0.5 && std::abs(offset.y()) < 0.5;
}

// How many pixels of the area differ from its top-left one, the page's background.
int drawnPixels(const QImage& picture, const QRect& area)
{
    // The area is clipped to the picture; a page entirely off the picture counts as 0 drawn
    // pixels.
    const QRect inside = area.intersected(picture.rect());
    if (inside.isEmpty())
        return 0;
    // Each pixel is compared with this one; a 400×300 area compares 120,000 pixels.
    const QRgb background = picture.pixel(inside.topLeft());
    int other = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            other += picture.pixel(x, y) != background;
    }
    return other;
}

} // namespace

Director::Director(DemoMachine& machine, Settings settings, Record& record, QObject* parent)
    : QObject(parent)
    , m_machine(machine)
    , m_settings(std::move(settings))
    , m_record(record)
{
    // Page changes and settling are seen with up to 100 ms of delay.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
    m_poll.start();
    if (m_settings.walk) {
        // Bound to this, so the limit is dropped if the Director is destroyed first; it records
        // the timeout before exiting.
        QTimer::singleShot(kWalkLimitMs, this, [this] {
            say(QStringLiteral("the walk ran out of time on page %1").arg(m_current));
            m_record.timedOut = true;
            QCoreApplication::exit(3);
        });
    }
}

QQuickWindow* Director::window() const
{
    // The first top-level window that is a QQuickWindow; other windows are passed over.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            return quick;
    }
    return nullptr;
}

QQuickItem* Director::visibleNamed(const QString& name) const
{
    QQuickWindow* shown = window();
    return shown ? findVisible(shown->contentItem(), name) : nullptr;
}

void Director::poll()
{
    QQuickWindow* shown = window();
    if (shown == nullptr)
        return;
    // viewLoader and item are read as properties; a missing one at either step skips this tick.
    auto* loader = shown->property("viewLoader").value<QObject*>();
    auto* view = loader ? loader->property("item").value<QObject*>() : nullptr;
    if (view == nullptr)
        return;
    // The pages sit in swipe views: the current one is the page shown.
    const QVariant current = view->property("currentItem");
    // A view without a currentItem property is itself the page.
    auto* page = current.isValid() ? current.value<QObject*>() : view;
    const QString name = page ? page->objectName() : QString();
    // Pages without an object name are neither recorded nor acted on.
    if (name.isEmpty())
        return;
    if (name != m_current) {
        // The first page is exempt because m_current starts empty.
        if (m_settings.walk && !m_pictured && !m_current.isEmpty()) {
            say(QStringLiteral("page %1 went before it had settled: no picture of it").arg(m_current));
            m_record.badPictures << m_current;
        }
        m_current = name;
        m_pictured = false;
        pageShown(name);
    }
    auto* item = qobject_cast<QQuickItem*>(page);
    // With picturesWhileSliding, a page may be photographed mid-slide; the second settled call
    // tells takePicture whether the page was in place, so such a picture is still recorded as bad.
    if (m_settings.walk && !m_pictured && settled(shown, view, item, !m_settings.picturesWhileSliding)) {
        m_pictured = true;
        pageSettled(name, item, settled(shown, view, item, true));
    }
}

void Director::pageShown(const QString& name)
{
    say(QStringLiteral("page %1").arg(name));
    // takePicture completes this last entry, so each page's entry must be appended before it
    // settles.
    m_record.pages.append(QJsonObject { { QStringLiteral("name"), name } });
    // The walk acts once the page's picture is taken.
    if (!m_settings.walk)
        after(kSettleMs, name, [this, name] { personAct(name); });
}

void Director::pageSettled(const QString& name, QQuickItem* page, bool inPlace)
{
    if (name == QLatin1String("SampleUpdating")) {
        // A person who tries to close the window while the update runs is told why it stays; the picture
        // shows what the page says.
        say(QStringLiteral("closing the window while the update runs"));
        closeWindow();
    }
    takePicture(page, inPlace);
    personAct(name);
    walkAct(name);
}

void Director::takePicture(QQuickItem* page, bool inPlace)
{
    // The last entry belongs to the current page: poll appends on each change and photographs only
    // the current page.
    const int index = m_record.pages.size() - 1;
    QJsonObject entry = m_record.pages.at(index).toObject();
    const QString name = entry.value(QStringLiteral("name")).toString();
    // The index is one-based and zero-padded to two digits, e.g. the third page DataPolicies gives
    // 03-DataPolicies.png.
    const QString file = QStringLiteral("%1-%2.png").arg(index + 1, 2, 10, QLatin1Char('0')).arg(name);
    // The grab lays out and draws the scene as it stands.
    const QImage picture = window()->grabWindow();
    // A failed grab or save leaves the entry without a png key and flags the page.
    if (picture.isNull() || !picture.save(QDir(m_settings.screenshots).filePath(file))) {
        say(QStringLiteral("could not take the picture of page %1").arg(name));
        m_record.badPictures << name;
        return;
    }
    entry.insert(QStringLiteral("png"), file);
    m_record.pages.replace(index, entry);
    // Scene coordinates are scaled to image pixels. At ratio 2, a 400×300 page at (10,20) covers
    // (20,40) 800×600 in the picture.
    const qreal scale = picture.devicePixelRatio();
    // A null page gives an empty rectangle, 0 drawn pixels, and is reported as blank.
    const QRectF area = page ? page->mapRectToScene(QRectF(0, 0, page->width(), page->height())) : QRectF();
    const QRect rect = QRectF(area.topLeft() * scale, area.size() * scale).toRect();
    const int drawn = drawnPixels(picture, rect);
    // A picture taken mid-slide is flagged for that alone and not checked for blankness.
    if (!inPlace) {
        say(QStringLiteral("the picture of page %1 was taken while the page slid in (%2 pixels drawn)")
                .arg(name)
                .arg(drawn));
        m_record.badPictures << name;
    } else if (drawn <= kDrawnFloor) {
        say(QStringLiteral("the picture of page %1 is blank (%2 pixels drawn)").arg(name).arg(drawn));
        m_record.badPictures << name;
    }
}

void Director::after(int msec, const QString& name, std::function<void()> action)
{
    // Only the name is compared, so a page that is left and shown again before the delay ends
    // still gets the action.
    QTimer::singleShot(msec, this, [this, name, action = std::move(action)] {
        if (m_current == name)
            action();
    });
}

void Director::personAct(const QString& name)
{
    auto disconnectDrive = [this] {
        say(QStringLiteral("the page asks for the drive to be disconnected: unplugging it"));
        m_machine.unplug();
    };
    auto connectDrive = [this] {
        say(QStringLiteral("the page asks for the drive to be connected: plugging it in"));
        m_machine.plug();
    };
    if (name == QLatin1String("ASMediaDriverSingleDriveFound")
        || name == QLatin1String("ASMediaDriverMultipleDriveFound")) {
        after(kHandsMs, name, disconnectDrive);
    } else if (name == QLatin1String("ASMediaDriverReconnectCable")) {
        after(kHandsMs, name, connectDrive);
    } else if (name == QLatin1String("SampleReconnectDrive")) {
        // Unplugs after 3 s and plugs again 3 s later; each step runs only while this page is
        // still current.
        after(kHandsMs, name, [this, name, disconnectDrive, connectDrive] {
            disconnectDrive();
            after(kHandsMs, name, connectDrive);
        });
    } else if (name == QLatin1String("SampleWaitForDrive") && !m_machine.plugged()) {
        after(kHandsMs, name, connectDrive);
    }
}

void Director::walkAct(const QString& name)
{
    if (name == QLatin1String("DataPolicies")) {
        int delay = 0;
        // Boxes are clicked at 400, 800 and 1,200 ms; Continue follows at 2,000 ms (1,200 + 800).
        for (const char* box : { "TermsAndConditions", "EULA", "PrivacyStatement" }) {
            // On the box itself: the text beside it holds a link.
            after(delay += 400, name, [this, box] {
                QQuickItem* item = visibleNamed(QString::fromLatin1(box));
                if (item)
                    click(QString::fromLatin1(box), QPointF(7, item->height() / 2));
            });
        }
        after(delay + 800, name, [this] { click(QStringLiteral("ContinueLicenseDetails")); });
    } else if (name == QLatin1String("SampleFirmwareCheck")) {
        after(1000, name, [this] { click(QStringLiteral("SampleUpdateFirmware")); });
    } else if (name == QLatin1String("SampleUpdateDone")) {
        // Read when the page settles, 1.5 s before the page is closed.
        if (QQuickItem* version = visibleNamed(QStringLiteral("SampleConnectedVersion")))
            m_record.shownVersion = version->property("text").toString();
        after(1500, name, [this] {
            click(m_settings.closeByWindowButton ? QStringLiteral("CloseWindow")
                                                 : QStringLiteral("SampleUpdateDoneClose"));
        });
    } else if (name == QLatin1String("SampleUpdateFailed")) {
        // Kept in the record before Try Again is clicked 1.5 s later.
        if (QQuickItem* error = visibleNamed(QStringLiteral("SampleErrorCode")))
            m_record.shownError = error->property("text").toString();
        after(1500, name, [this] { click(QStringLiteral("SampleUpdateFailedTryAgain")); });
    }
}

bool Director::click(const QString& name, QPointF at)
{
    QQuickItem* item = visibleNamed(name);
    QQuickWindow* shown = window();
    if (item == nullptr || shown == nullptr) {
        say(QStringLiteral("found no %1 to click").arg(name));
        return false;
    }
    // A negative x asks for the item's centre.
    if (at.x() < 0)
        at = QPointF(item->width() / 2, item->height() / 2);
    const QPointF scene = item->mapToScene(at);
    // The scene point is rounded to whole pixels before it is mapped to the screen.
    const QPointF screen = shown->mapToGlobal(scene.toPoint());
    say(QStringLiteral("clicking %1").arg(name));
    // Press and release go to the window synchronously, one after the other; the release reports
    // no button still held.
    QMouseEvent press(QEvent::MouseButtonPress, scene, scene, screen, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, scene, scene, screen, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown, &release);
    return true;
}

void Director::closeWindow()
{
    // With no Quick window there is nothing to close, and nothing is said.
    if (QQuickWindow* shown = window()) {
        say(QStringLiteral("closing the window"));
        shown->close();
    }
}

} // namespace demo
