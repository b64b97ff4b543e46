// The legal-notices document the licence popup opens: beside the program, in its bundle's resources
// folder, with the licence of every library and font the program ships and the common licences they
// refer to, each once.

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QProcess>
#include <QString>

TEST(LegalNotices, BesideTheProgramWithEveryLicence)
{
    const QString pdf = QStringLiteral(QUENLOW_PROGRAM_DIR "/../Resources/3rdpartylicenses/Software_Legal_Notices.pdf");
    ASSERT_TRUE(QFileInfo(pdf).isFile()) << qPrintable(pdf);

    QProcess pdftotext;
    pdftotext.start(
        QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") });
    ASSERT_TRUE(pdftotext.waitForFinished(60000)) << "pdftotext (poppler-utils) did not run";
    ASSERT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().constData();
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();

    // A line of each component's licence file, as its Debian package installs it.
    const char* const licences[] = {
        "Upstream-Name: qtbase-everywhere-src",
        "Upstream-Name: qtdeclarative-everywhere-src",
        "Upstream-Name: qtquickcontrols2-everywhere-src",
        "Upstream-Name: qtsvg-everywhere-src",
        "Upstream-Name: qtgraphicaleffects-opensource-src",
        "Upstream-Name: sqlite3",
        "Upstream-Name: SQLiteCpp",
        "Upstream-Name: jsoncpp",
        "Upstream-Name: nlohmann-json",
        "Upstream-Name: curl",
        "Upstream-Name: OpenSSL",
        "Upstream-Name: spdlog",
        "Upstream-Name: fmt",
        "Upstream-Name: xxhash",
        "Upstream-Name: concurrentqueue",
        "It was downloaded from http://www.libusb.info",
        "Upstream-Name: Linux-PAM",
        "The goals of the Open Font License (OFL) are to stimulate worldwide development",
    };
    for (const char* licence : licences)
        EXPECT_TRUE(text.contains(QLatin1String(licence))) << licence;

    // The full texts those files only point to, each once (the GPL is the GPL-3).
    const struct {
        const char* heading;
        const char* opening;
    } common[] = {
        { "Common licence: LGPL-3", "GNU LESSER GENERAL PUBLIC LICENSE Version 3, 29 June 2007" },
        { "Common licence: GPL-3", "GNU GENERAL PUBLIC LICENSE Version 3, 29 June 2007" },
        { "Common licence: LGPL-2.1", "GNU LESSER GENERAL PUBLIC LICENSE Version 2.1, February 1999" },
        { "Common licence: Apache-2.0", "Apache License Version 2.0, January 2004" },
    };
    for (const auto& c : common) {
        SCOPED_TRACE(c.heading);
        EXPECT_EQ(text.count(QLatin1String(c.heading)), 1);
        EXPECT_TRUE(text.contains(QLatin1String(c.heading) + QLatin1Char(' ') + QLatin1String(c.opening)));
    }
    EXPECT_FALSE(text.contains(QLatin1String("Common licence: GPL ")));
}
