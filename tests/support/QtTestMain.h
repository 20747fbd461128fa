#pragma once
// QTEST_MAIN for the widget suites, with the process set up first as the programs do.

#include <QApplication>
#include <QTest>

#include "platform/ProcessSetUp.h"

// As QTEST_MAIN(TestObject) with a QApplication, after platform::set_up_process().
#define PIXELSIEVE_QTEST_MAIN(TestObject)                                                          \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        pixelsieve::platform::set_up_process();                                                    \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
