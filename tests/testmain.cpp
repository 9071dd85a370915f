// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the main function that every test program shares: it
// runs each test class registered with QUORVEL_TEST.

#include "testregistry.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

std::vector<QuorvelTestFactory> &quorvelTestRegistry()
{
    static std::vector<QuorvelTestFactory> registry;
    return registry;
}

bool quorvelRegisterTest(QuorvelTestFactory factory)
{
    quorvelTestRegistry().push_back(std::move(factory));
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (const auto &factory : quorvelTestRegistry()) {
        std::unique_ptr<QObject> test(factory());
        failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed == 0 ? 0 : 1;
}
