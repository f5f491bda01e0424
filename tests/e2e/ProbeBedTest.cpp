/*
 * Sets up, once per test class, a private bus made the system bus, a fake logind on it, and then
 * the shared bed; cleanupTestCase drops them in reverse.
 */
#include "tests/e2e/ProbeBedTest.h"

#include "tests/fakes/FakeLogind.h"
#include "tests/fakes/PrivateBus.h"

#include <QtTest>

ProbeBedTest::ProbeBedTest(TestBed::NameService nameService)
    : ServiceBedTest(nameService, ServicePlace::ClientSide)
{}

ProbeBedTest::~ProbeBedTest() = default;

void ProbeBedTest::initTestCase()
{
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->isRunning());
    bus->becomeSystemBus();
    logind = std::make_unique<FakeLogind>(bus->address());
    QVERIFY(logind->isRunning());
    setUpBed();
}

void ProbeBedTest::cleanupTestCase()
{
    probe.reset();
    tearDownBed();
    logind.reset();
    bus.reset();
}

void ProbeBedTest::cleanup()
{
    // The transcript is printed before the reset, because the reset quits the probe; checkCaseEnd
    // then runs with the probe gone.
    if (QTest::currentTestFailed() && probe)
        qWarning().noquote() << "probe:\n" << probe->transcript();
    probe.reset();
    checkCaseEnd();
}
