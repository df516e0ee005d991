#pragma once
// What a generation of reclassifications would post, asked of the server without posting
// ("CreateData_ARCLS_Preview"): the records in calls of at most PerCall ids, their rows
// gathered into one record set for the screen, one row per record (its journal lines summed
// into debit and credit) and, after them, one row of totals per book (L_KIND 3), summed over
// the calls. A record generate would refuse keeps its row with the refusal text. No widgets.
// A caller that keeps its event loop running asks one call at a time (start, then next until
// atEnd); run asks them all in a row.
//
// Not supported: a holding named by two records that fall into different calls is moved in
// both previews (within one call it is moved once, as one generation would).
#include "Decimal.h"
#include "RecordSet.h"
#include <QDate>
#include <QString>
#include <QVariantList>
#include <functional>
#include <map>

class PostingPreview
{
public:
    static constexpr int PerCall = 500;
    // done of total records, after each call.
    using Progress = std::function<void(int done, int total)>;

    // Kinds of the rows of rows(): a record and a book's totals.
    enum Kind { RecordRow = 1, BookTotalRow = 3 };

    // Asks for ids on date; false with error() when a call failed (rows() then holds the
    // calls that answered).
    bool run(const QVariantList &ids, const QDate &date, const Progress &progress = {});

    // Begins a preview of ids on date; nothing is asked yet.
    void start(const QVariantList &ids, const QDate &date);
    // Asks for the next call's records; false with error() when the call failed. After the
    // last call rows() ends with the book totals.
    bool next();
    bool atEnd() const { return m_done >= m_ids.size(); }
    // Records asked for so far, of all.
    int done() const { return int(m_done); }
    int total() const { return int(m_ids.size()); }

    RecordSet::Ptr rows() const { return m_rows; }
    QString error() const { return m_error; }
    // Records generate would post, and refuse.
    int toPost() const { return m_toPost; }
    int refused() const { return m_refused; }

    // The parameter of one call, as generate takes it.
    static QString param(const QStringList &ids, const QDate &date);

private:
    struct BookSums
    {
        int records = 0, refused = 0;
        std::map<QString, Decimal> sums;
    };
    void appendBookTotals();

    QVariantList m_ids;
    QDate m_date;
    qsizetype m_done = 0;
    int m_recordRow = -1;
    std::map<int, BookSums> m_books;
    RecordSet::Ptr m_rows;
    QString m_error;
    int m_toPost = 0;
    int m_refused = 0;
};
