#pragma once
// Setting up an installation: operators, books, rights, parameters, securities, holdings and
// prices. Used by the demo data set and by tools; not a service operation (no client reaches
// it). Every function throws DbError when the database refuses.
#include "qyappserver_export.h"
#include "Decimal.h"
#include <QDate>
#include <QString>

class ServerDb;

class QYAPPSERVER_EXPORT ServerAdmin
{
public:
    explicit ServerAdmin(ServerDb &db) : m_db(db) {}

    // True when the installation has neither operators nor books.
    bool isEmpty();

    int addOperator(const QString &login, const QString &name, const QString &password);
    void setOperatorEnabled(int id, bool enabled);
    void addBook(int id, const QString &name, int kind);
    void grantBook(int operatorId, int book, int rights);
    void grantForm(int operatorId, const QString &form, int rights);
    void setAccountParam(int book, const QString &key, const QString &value);
    // A server setting (ServerSettings.h); a null value removes it, so the default holds.
    void setSetting(const char *key, const QString &value);
    void addSecurity(int zqnm, const QString &code, const QString &isin, const QString &name,
                     const QString &category, int market, const QString &marketText = QString());
    void addCounterparty(int id, const QString &category, int book, const QString &code, const QString &name);
    int addHolding(int book, const QString &category, int zqnm, const Decimal &quantity, const Decimal &cost,
                   const Decimal &interestAdjustment, const Decimal &lossAllowance,
                   const QString &classification = QStringLiteral("7"), bool byMarketValue = false);
    void addPrice(const QDate &date, const QString &code, int book, const Decimal &close, const Decimal &average,
                  const Decimal &settlement = Decimal(), const QString &market = QString(),
                  const QString &typeName = QString(), const Decimal &marketValue = Decimal(), int basis = 0);

private:
    ServerDb &m_db;
};

class AppServerEngine;

// The demo installation's reference data: two books, the operators maker, checker and viewer
// sharing `password`, about a hundred bonds on the three markets and a few counterparty items
// held at amortised cost, verification on. Its business date (stored as the server's) is the
// last working day, Monday to Friday, on or before `today` (the system date when invalid); it
// has prices on that day and the four working days before it. Refuses (DbError) a database
// that has data.
QYAPPSERVER_EXPORT void createDemoData(ServerDb &db, const QString &password, const QDate &today = QDate());
// The whole demo of `qyappserver init-demo` and of the host's first start: the reference data,
// then the first book's working day made through the service operations (records created by
// the maker, most verified by the checker, a few generated). `today` defaults to the engine's
// clock. Throws DbError on any refusal.
QYAPPSERVER_EXPORT void createDemoInstallation(AppServerEngine &engine, const QString &password,
                                               const QDate &today = QDate());
