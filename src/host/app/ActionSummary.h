#pragma once
// The status line of one finished action, from what the host saw of it: the service calls
// the transport answered, in order, and the report files written. It knows generation
// ("CreateData_ARCLS": records and posting date), roll-back ("UndoData_ARCLS": records, and
// the date of the list reloaded after it), the initial records ("ARCLS_create": new records
// and date), the price import (the "ARCLS_HandworkValuate_" operations: price lines uploaded,
// their dates, the files; lines the server finds identical are skipped there, not here) and exports (records and file). Every other call (list loads,
// look-ups, edits) says nothing by itself. Counts are the ids and lines sent in the calls
// that succeeded; a failed call adds the server's text. No widgets, no event loop.
#include "ServiceTransport.h"
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class ActionSummary
{
public:
    void addCall(const ServiceRequest &request, const ServiceReply &reply);
    void addReport(const QString &path, int records);
    // Whether something of note was added since the last clear.
    bool isEmpty() const { return m_order.isEmpty(); }
    // One line for what was added (parts joined by "；" when one action did several things);
    // empty when nothing of note happened.
    QString line() const;
    void clear();

private:
    enum class Kind { Generate, RollBack, Create, Import, Export, AuditCheck };
    struct IdRun
    {
        int done = 0;
        bool failed = false;
        QString error;
        QDate date;
    };
    struct Create
    {
        int created = -1;
        QString error;
        QString date;
    };
    struct Import
    {
        int uploads = 0;
        int lines = 0;
        QDate first;
        QDate last;
        bool failed = false;
        QString error;
    };
    struct Report
    {
        QString path;
        int records = 0;
    };

    void note(Kind kind);
    QString part(Kind kind) const;

    QList<Kind> m_order;
    IdRun m_generate;
    IdRun m_rollBack;
    Create m_create;
    Import m_import;
    QList<Report> m_reports;
    QString m_listDate;   // "RQ" of the last list load seen
    int m_auditCheck = 0;  // the audit check's result: 1 verifies, 0 broken, below 0 refused
    QString m_auditError;
};
