// The CMake files list their sources by name: a .cpp file that no list names is never compiled,
// and a test or a piece of a library that is not built fails nothing. Every .cpp under the
// folders below must be compiled by some target of this build (its compile_commands.json).
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

class tst_SourceLists : public QObject
{
    Q_OBJECT
    QSet<QString> m_compiled;

private slots:
    void initTestCase()
    {
        QFile f(QStringLiteral(QY_BUILD_DIR "/compile_commands.json"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        for (const QJsonValue &entry : doc.array())
            m_compiled.insert(QFileInfo(entry.toObject().value(QLatin1String("file")).toString()).canonicalFilePath());
        QVERIFY(!m_compiled.isEmpty());
    }

    void everySourceIsBuilt_data()
    {
        QTest::addColumn<QString>("folder");
        for (const QString &folder : QStringLiteral(QY_BUILT_FOLDERS).split(u','))
            QTest::newRow(qPrintable(folder)) << folder;
    }
    void everySourceIsBuilt()
    {
        QFETCH(QString, folder);
        const QString root = QStringLiteral(QY_SOURCE_DIR "/") + folder;
        QStringList unbuilt;
        int sources = 0;
        QDirIterator it(root, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = QFileInfo(it.next()).canonicalFilePath();
            ++sources;
            if (!m_compiled.contains(file))
                unbuilt << file;
        }
        QVERIFY2(sources > 0, qPrintable(root));
        QVERIFY2(unbuilt.isEmpty(), qPrintable(QStringLiteral("not in any target's sources: ") + unbuilt.join(u' ')));
    }
};

QTEST_GUILESS_MAIN(tst_SourceLists)
#include "tst_sourcelists.moc"
