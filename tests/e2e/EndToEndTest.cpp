/*
 * Each test function gets a fresh BackendSession, brought as far as m_start says in init and
 * dropped in cleanup.
 */
#include "tests/e2e/EndToEndTest.h"

#include <QtTest>

void EndToEndTest::init()
{
    session = std::make_unique<BackendSession>(m_nameService, m_processView);
    // BedOnly only sets up the bed; Session and Activated begin a session.
    const QString error = m_start == Start::BedOnly ? session->setUp() : session->begin();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (m_start == Start::Activated) {
        QVERIFY(session->activateAndWait());
        // Events left over from the activation are skipped.
        session->link().skipPendingEvents();
    }
}

void EndToEndTest::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << session->report();
    session.reset();
}
