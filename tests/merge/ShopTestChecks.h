#pragma once

#include "ShopSnapshot.h"

#include <QString>
#include <QStringList>
#include <QtTest>
#include <exception>

// Checks shared by the database tests.

// An error nobody expected fails the test (so that its cleanup still runs) instead of ending the
// test program.
#define GUARDED(...)                                                                               \
    do {                                                                                           \
        try {                                                                                      \
            __VA_ARGS__;                                                                           \
        } catch (const std::exception& e) {                                                        \
            QFAIL(qPrintable(QStringLiteral("unexpected error: ") + QString::fromUtf8(e.what()))); \
        }                                                                                          \
    } while (false)

// Two whole shop-database states are the same; the message lists what differs.
#define VERIFY_SAME(expected, actual)                                                              \
    do {                                                                                           \
        const QStringList diff_ = ShopSnapshot::Differences((expected), (actual));                 \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_.join(QStringLiteral("\n  "))));                 \
    } while (false)
