/*
 * Checks that BrowserEngineLoader turns a module path it cannot load into a null result from
 * create() and a single critical log line. The data rows give either no file at all or a file
 * holding plain text, each with the reason the line must end with. The test writes that file into
 * a temporary folder, builds the loader on the path and captures the log around create(). The line
 * must name the path and carry some text after the dash.
 */
#include "client/app/BrowserEngineLoader.h"
#include "tests/client/api/ApiTestKit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A web engine module that cannot be had: the browser shows no page, and the log
// says which file was looked for and why it did not serve.
class tst_BrowserEngineLoader : public QObject
{
    Q_OBJECT
private slots:
    void moduleThatCannotServeIsNamed_data();
    void moduleThatCannotServeIsNamed();
};

void tst_BrowserEngineLoader::moduleThatCannotServeIsNamed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // An empty content means no file is written, so the path does not exist.
    QTest::newRow("missing") << QByteArray() << "The shared library was not found.";
    QTest::newRow("not a module") << QByteArray("not a library\n") << "";
}

void tst_BrowserEngineLoader::moduleThatCannotServeIsNamed()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString module = folder.filePath(QStringLiteral("ozm_browser_engine.so"));
    if (!content.isEmpty()) {
        QFile file(module);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    // The capture starts before the loader is built, so a message logged by the constructor also
    // counts toward the single line.
    const MessageCapture log;
    BrowserEngineLoader loader(module);
    QCOMPARE(loader.create(nullptr), nullptr);
    const QStringList lines = log.messages(QtCriticalMsg);
    QCOMPARE(lines.size(), 1);
    const QString named = QStringLiteral("Browser: no web engine in %1 - ").arg(module);
    QVERIFY2(lines.first().startsWith(named), qPrintable(lines.first()));
    QVERIFY2(lines.first().size() > named.size(), qPrintable(lines.first()));
    if (!reason.isEmpty())
        QVERIFY2(lines.first().endsWith(reason), qPrintable(lines.first()));
}

QTEST_MAIN(tst_BrowserEngineLoader)

#include "tst_BrowserEngineLoader.moc"
