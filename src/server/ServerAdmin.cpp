/*
 * Fills and maintains the server's base tables through single SQL statements with bound values.
 * Operators and holdings get their id from the database and return it, while books, securities and
 * counterparties take the id the caller gives. Rights, account parameters and settings are
 * replaced by deleting the old row and inserting the new one, so repeating a call leaves one row
 * with the last value.
 */
#include "ServerAdmin.h"
#include "PasswordHash.h"
#include "ServerDb.h"
#include <QDateTime>

namespace {
QString now()
{
    // Local time with milliseconds and no zone, such as "2024-03-05T09:07:11.250".
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}
QVariant text(const QString &s)
{
    // Only a null string becomes SQL NULL; an empty one that is not null stays an empty text.
    return s.isNull() ? QVariant() : QVariant(s);
}
// For NOT NULL text columns: a null QString would be bound as SQL NULL.
QString notNull(const QString &s)
{
    // Built from a literal because QString() would be null again.
    return s.isNull() ? QString(QLatin1String("")) : s;
}
}

bool ServerAdmin::isEmpty()
{
    // Both counts are added, so a single book without any operator already makes the database
    // count as not empty.
    ServerDb::Cursor q = m_db.query(QStringLiteral("SELECT (SELECT COUNT(*) FROM t_operator) + (SELECT COUNT(*) FROM t_book)"));
    return q.next() && q.integer(0) == 0;
}

int ServerAdmin::addOperator(const QString &login, const QString &name, const QString &password)
{
    // Only the result of hashPassword reaches the statement, never the password as typed.
    return m_db.insertReturningId(QStringLiteral("INSERT INTO t_operator (vc_login, vc_name, vc_pwhash) VALUES (?, ?, ?)"),
                                  {login, name, hashPassword(password)});
}

void ServerAdmin::setOperatorEnabled(int id, bool enabled)
{
    // The row is kept when an operator is disabled, so the audit log can still join his name. An
    // unknown id matches no row and changes nothing.
    m_db.query(QStringLiteral("UPDATE t_operator SET l_enabled = ? WHERE l_id = ?"), {enabled ? 1 : 0, id});
}

void ServerAdmin::addBook(int id, const QString &name, int kind)
{
    m_db.query(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (?, ?, ?)"), {id, name, kind});
}

void ServerAdmin::grantBook(int operatorId, int book, int rights)
{
    // The new rights take the place of the old ones and are not combined with them. Rights of 0
    // are stored as a row too.
    m_db.query(QStringLiteral("DELETE FROM t_book_right WHERE l_operator = ? AND l_ztbh = ?"), {operatorId, book});
    m_db.query(QStringLiteral("INSERT INTO t_book_right (l_operator, l_ztbh, l_rights) VALUES (?, ?, ?)"),
              {operatorId, book, rights});
}

void ServerAdmin::grantForm(int operatorId, const QString &form, int rights)
{
    m_db.query(QStringLiteral("DELETE FROM t_form_right WHERE l_operator = ? AND vc_form = ?"), {operatorId, form});
    m_db.query(QStringLiteral("INSERT INTO t_form_right (l_operator, vc_form, l_rights) VALUES (?, ?, ?)"),
              {operatorId, form, rights});
}

void ServerAdmin::setAccountParam(int book, const QString &key, const QString &value)
{
    // The key is put in upper case in both statements; otherwise setting "abc" would leave an
    // existing "ABC" in place beside it.
    m_db.query(QStringLiteral("DELETE FROM t_account_param WHERE l_ztbh = ? AND vc_key = ?"), {book, key.toUpper()});
    m_db.query(QStringLiteral("INSERT INTO t_account_param (l_ztbh, vc_key, vc_value) VALUES (?, ?, ?)"),
              {book, key.toUpper(), value});
}

void ServerAdmin::setSetting(const char *key, const QString &value)
{
    // A null value stops after the delete and thus removes the setting, while an empty value is
    // stored as such.
    m_db.query(QStringLiteral("DELETE FROM t_setting WHERE vc_key = ?"), {QString::fromLatin1(key)});
    if (!value.isNull())
        m_db.query(QStringLiteral("INSERT INTO t_setting (vc_key, vc_value) VALUES (?, ?)"), {QString::fromLatin1(key), value});
}

void ServerAdmin::addSecurity(int zqnm, const QString &code, const QString &isin, const QString &name,
                              const QString &category, int market, const QString &marketText)
{
    // ISIN, category and market text may be unknown and are then stored as NULL; code and name are
    // bound as given.
    m_db.query(QStringLiteral("INSERT INTO t_security (l_zqnm, vc_zqdm, vc_isin, vc_zqmc, vc_zclb, l_sclb, vc_scbm)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {zqnm, code, text(isin), name, text(category), market, text(marketText)});
}

void ServerAdmin::addCounterparty(int id, const QString &category, int book, const QString &code, const QString &name)
{
    // vc_ywdm and vc_kmxfbm are the code and name that the record history shows for an asset
    // outside the security list, found by id and category together.
    m_db.query(QStringLiteral("INSERT INTO t_counterparty (l_id, vc_zclb, l_ztbh, vc_ywdm, vc_kmxfbm) VALUES (?, ?, ?, ?, ?)"),
              {id, category, book, code, name});
}

int ServerAdmin::addHolding(int book, const QString &category, int zqnm, const Decimal &quantity, const Decimal &cost,
                            const Decimal &interestAdjustment, const Decimal &lossAllowance,
                            const QString &classification, bool byMarketValue)
{
    // The values are bound by position and must follow the column list. Amounts go through
    // fromDecimal like the other decimals here, and the flag is stored as 1 or 0.
    return m_db.insertReturningId(QStringLiteral(
        "INSERT INTO t_holding (l_ztbh, vc_zclb, l_zqnm, d_sl, d_cb, d_lxtz, d_jzzb, vc_fl, l_by_sz)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {book, category, zqnm, ServerDb::fromDecimal(quantity), ServerDb::fromDecimal(cost),
         ServerDb::fromDecimal(interestAdjustment), ServerDb::fromDecimal(lossAllowance), classification,
         byMarketValue ? 1 : 0});
}

void ServerAdmin::addPrice(const QDate &date, const QString &code, int book, const Decimal &close, const Decimal &average,
                           const Decimal &settlement, const QString &market, const QString &typeName,
                           const Decimal &marketValue, int basis)
{
    // The date is stored twice, once through fromDate and once as ISO text, both from the same
    // argument so that they agree. l_operator is a literal NULL and takes no value from the list:
    // 13 columns, 12 bound values.
    m_db.query(QStringLiteral(
        "INSERT INTO t_price (d_hqrq, vc_zqdm, l_ztbh, vc_hqrq, d_spj, d_pjj, d_jsj, vc_scmc, vc_zqlbmc, d_sz, l_hqjsfs,"
        " l_operator, vc_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?)"),
        {ServerDb::fromDate(date), code, book, date.toString(Qt::ISODate), ServerDb::fromDecimal(close),
         ServerDb::fromDecimal(average), ServerDb::fromDecimal(settlement), notNull(market), notNull(typeName),
         ServerDb::fromDecimal(marketValue), basis, now()});
}
