#include "QtLocalPeer.h"
#include "TestSupport.h"

#include <QUuid>

// The one test on the program's own port; ctest keeps every other user of that port away meanwhile.
class DefaultPortTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TMPDIR", testTmp().toLocal8Bit()); }

    void messageTravelsOverTheDefaultPort()
    {
        QCOMPARE(QtLocalPeer::defaultPort, quint16(37378));
        const QString appId = QStringLiteral("Quenlow ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        HelperProcess first(appId, QStringLiteral("default"), { QStringLiteral("serve") });
        QCOMPARE(first.waitForLine(QStringLiteral("ready")), QStringLiteral("ready running=0"));

        // The program's own port, reached without naming it.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 37378);
        QVERIFY(probe.waitForConnected(5000));
        probe.abort();

        HelperProcess second(
            appId, QStringLiteral("default"), { QStringLiteral("send"), QStringLiteral("ActivateInstanceCmd") });
        QCOMPARE(second.waitForLine(QStringLiteral("running")), QStringLiteral("running=1 sent=1"));
        QCOMPARE(first.waitForLine(QStringLiteral("message:")), QStringLiteral("message:ActivateInstanceCmd"));
        QCOMPARE(first.waitForLine(QStringLiteral("visible")), QStringLiteral("visible=1"));
    }
};

QTEST_GUILESS_MAIN(DefaultPortTest)

#include "DefaultPortTest.moc"
