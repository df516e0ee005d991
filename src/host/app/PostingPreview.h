#pragma once
// What a generation of reclassifications would post, asked of the server without posting
// ("CreateData_ARCLS_Preview"): the records in calls of at most PerCall ids, their rows
// gathered into one record set for the screen, one row per record (its journal lines summed
// into debit and credit) and, after them, one row of totals per book (L_KIND 3), summed over
// the calls. A record generate would refuse keeps its row with the refusal text. No widgets.
//
// Not supported: a holding named by two records that fall into different calls is moved in
// both previews (within one call it is moved once, as one generation would).
#include "RecordSet.h"
#include <QDate>
#include <QString>
#include <QVariantList>
#include <functional>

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

    RecordSet::Ptr rows() const { return m_rows; }
    QString error() const { return m_error; }
    // Records generate would post, and refuse.
    int toPost() const { return m_toPost; }
    int refused() const { return m_refused; }

    // The parameter of one call, as generate takes it.
    static QString param(const QStringList &ids, const QDate &date);

private:
    RecordSet::Ptr m_rows;
    QString m_error;
    int m_toPost = 0;
    int m_refused = 0;
};
