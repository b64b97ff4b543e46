// The installer's tests run GoogleTest inside a Qt application object: the loaders are QObjects whose
// outcomes arrive as queued signals.

#include "Rig.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    installMessageCapture();
    return RUN_ALL_TESTS();
}
