#include <QCoreApplication>
#include <gtest/gtest.h>

// Qt finds its SQL drivers and other plug-ins through the application object, so every test
// executable has one, as the programs do.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
