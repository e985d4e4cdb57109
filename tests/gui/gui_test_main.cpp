#include <gtest/gtest.h>

#include <QApplication>

#include "app/app_style.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // GUI tests draw on the offscreen platform unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    corvane::apply_app_style(app);
    return RUN_ALL_TESTS();
}
