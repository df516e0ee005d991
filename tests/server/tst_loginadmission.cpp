// Where a log-in comes from and how many wait: the source address of gRPC's peer names (an
// IPv6 address by its /64), the bounds on log-ins in all and per source, and the password
// check's gate, which serves the sources waiting in turn rather than in one line.
#include "LoginAdmission.h"
#include "PasswordHashGate.h"
#include <QScopeGuard>
#include <QStringList>
#include <QTest>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class tst_LoginAdmission : public QObject
{
    Q_OBJECT

private slots:
    void sourceOfAPeer_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("source");
        QTest::newRow("IPv4") << "ipv4:127.0.0.1:50051" << "127.0.0.1";
        QTest::newRow("IPv4, another port") << "ipv4:127.0.0.1:6" << "127.0.0.1";
        QTest::newRow("IPv4, another address") << "ipv4:10.1.2.3:50051" << "10.1.2.3";
        QTest::newRow("IPv6 loopback") << "ipv6:[::1]:50051" << "::/64";
        QTest::newRow("IPv6, brackets escaped") << "ipv6:%5B2001:db8:1:2:3:4:5:6%5D:443" << "2001:db8:1:2::/64";
        QTest::newRow("IPv6, same /64") << "ipv6:[2001:db8:1:2:ffff:ffff:ffff:ffff]:1" << "2001:db8:1:2::/64";
        QTest::newRow("IPv6, next /64") << "ipv6:[2001:db8:1:3::2]:1" << "2001:db8:1:3::/64";
        QTest::newRow("IPv6 with a zone") << "ipv6:%5Bfe80::1%25eth0%5D:80" << "fe80::/64";
        QTest::newRow("IPv4 mapped into IPv6") << "ipv6:[::ffff:192.0.2.7]:80" << "192.0.2.7";
        QTest::newRow("Unix socket") << "unix:/run/qy.sock" << "unix:/run/qy.sock";
        QTest::newRow("not an address") << "ipv4:nonsense:1" << "ipv4:nonsense:1";
    }
    void sourceOfAPeer()
    {
        QFETCH(QString, peer);
        QFETCH(QString, source);
        QCOMPARE(QString::fromLatin1(LoginAdmission::sourceOf(peer.toStdString())), source);
    }

    // Entries held at once: at most `perSource` from one source and `total` in all; one that
    // ends makes room for the next.
    void boundsInAllAndPerSource()
    {
        LoginAdmission a(5, 2);
        std::vector<std::unique_ptr<LoginAdmission::Entry>> held;
        const auto enter = [&](const char *source) {
            auto e = std::make_unique<LoginAdmission::Entry>(a.enter(source));
            const bool in = bool(*e);
            if (in)
                held.push_back(std::move(e));
            return in;
        };
        QVERIFY(enter("10.0.0.1"));
        QVERIFY(enter("10.0.0.1"));
        QVERIFY(!enter("10.0.0.1"));
        QVERIFY(enter("10.0.0.2"));
        QVERIFY(enter("10.0.0.2"));
        QVERIFY(enter("10.0.0.3"));
        // Five in all: a new source is refused too.
        QVERIFY(!enter("10.0.0.4"));
        held.erase(held.begin());   // one of 10.0.0.1 ends
        QVERIFY(enter("10.0.0.4"));
        QVERIFY(!enter("10.0.0.1"));
        held.clear();
        QVERIFY(enter("10.0.0.1"));
        QVERIFY(enter("10.0.0.1"));
        QVERIFY(!enter("10.0.0.1"));
    }

    void perSourceBoundedByTheTotal()
    {
        LoginAdmission a(3, 10);
        QCOMPARE(a.perSource(), 3);
        QCOMPARE(LoginAdmission(0, 0).total(), 1);
        QCOMPARE(LoginAdmission(0, 0).perSource(), 1);
    }

    // One place, taken; waiters arrive from sources in the order given (a letter each), and
    // are served as the places come free: each source in turn, each source's own waiters in
    // the order they came.
    void gateServesTheSourcesInTurn_data()
    {
        QTest::addColumn<QString>("arrivals");
        QTest::addColumn<QStringList>("served");
        QTest::newRow("one source") << "AAA" << QStringList{"A1", "A2", "A3"};
        QTest::newRow("a flood and two others") << "AAABC" << QStringList{"A1", "B1", "C1", "A2", "A3"};
        QTest::newRow("sources taking turns") << "AABBA" << QStringList{"A1", "B1", "A2", "B2", "A3"};
        QTest::newRow("the latecomer after one of the flood") << "AAAAB" << QStringList{"A1", "B1", "A2", "A3", "A4"};
    }
    void gateServesTheSourcesInTurn()
    {
        QFETCH(QString, arrivals);
        QFETCH(QStringList, served);
        const int capacity = PasswordHashGate::capacity();
        PasswordHashGate::setCapacity(1);
        const auto restore = qScopeGuard([capacity] { PasswordHashGate::setCapacity(capacity); });
        QStringList order;
        std::mutex orderMutex;
        std::optional<PasswordHashGate::Slot> taken;
        taken.emplace(QDeadlineTimer(QDeadlineTimer::Forever), "X");
        QVERIFY(taken->acquired());
        {
            std::vector<std::jthread> waiters;
            QHash<QChar, int> count;
            for (int i = 0; i < arrivals.size(); ++i) {
                const QChar source = arrivals.at(i);
                const QString name = source + QString::number(++count[source]);
                waiters.emplace_back([&, source, name] {
                    const PasswordHashGate::Slot slot(QDeadlineTimer(60000), QString(source).toLatin1());
                    const std::lock_guard lock(orderMutex);
                    order << (slot.acquired() ? name : name + QStringLiteral(" gave up"));
                });
                // In line before the next one comes.
                QTRY_COMPARE_WITH_TIMEOUT(PasswordHashGate::waiting(), i + 1, 10000);
            }
            taken.reset();
        }
        QCOMPARE(order, served);
        QCOMPARE(PasswordHashGate::waiting(), 0);
    }

    // A waiter whose deadline comes first leaves the line without a place; the others are
    // served as before. A place given back early is free at once.
    void gateWaiterGivesUpAtItsDeadline()
    {
        const int capacity = PasswordHashGate::capacity();
        PasswordHashGate::setCapacity(1);
        const auto restore = qScopeGuard([capacity] { PasswordHashGate::setCapacity(capacity); });
        PasswordHashGate::Slot taken(QDeadlineTimer(QDeadlineTimer::Forever), "X");
        QVERIFY(taken.acquired());
        {
            const PasswordHashGate::Slot late(QDeadlineTimer(200), "A");
            QVERIFY(!late.acquired());
        }
        QCOMPARE(PasswordHashGate::waiting(), 0);
        taken.release();
        QVERIFY(!taken.acquired());
        const PasswordHashGate::Slot next(QDeadlineTimer(0), "A");
        QVERIFY(next.acquired());
    }
};

QTEST_GUILESS_MAIN(tst_LoginAdmission)
#include "tst_loginadmission.moc"
