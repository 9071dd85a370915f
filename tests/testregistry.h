// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTREGISTRY_H
#define QUORVEL_TESTREGISTRY_H

// This file contains the registry that lets several test classes share one
// test program, and QUORVEL_TEST, with which each test file registers its
// class.

#include <QObject>

#include <functional>
#include <vector>

// Lets several test classes share one test program: each file registers its
// class, and the common main runs them all.
using QuorvelTestFactory = std::function<QObject *()>;
std::vector<QuorvelTestFactory> &quorvelTestRegistry();
bool quorvelRegisterTest(QuorvelTestFactory factory);

#define QUORVEL_TEST(Class)                                                                                            \
    static const bool quorvelRegistered_##Class = quorvelRegisterTest([]() -> QObject * { return new Class; });

#endif
