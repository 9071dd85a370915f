#ifndef QUORVEL_TESTREGISTRY_H
#define QUORVEL_TESTREGISTRY_H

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
