#pragma once
// Read-only reader of dBASE III/IV, FoxPro and Visual FoxPro tables (.dbf).
//
// The whole file is read at Open. Records marked deleted ("*") are skipped. A table that holds
// fewer records than its header counts (a file cut short, or an end-of-file mark in place of a
// record) is refused, naming both counts; more bytes than the header counts are not read.
// Field texts: C right-trimmed; N and F as written, trimmed (a field of asterisks, the mark
// of a value too wide for it, reads empty); D as yyyy-MM-dd; L "True"/"False" (empty when
// unknown); I, B (double), Y (currency) as numbers; T as yyyy-MM-dd hh:mm:ss; M the text of its
// memo, read from the memo file beside the table (.dbt of dBASE III with 512-byte blocks ended
// by 0x1A, .dbt of dBASE IV with its block size and length-prefixed blocks, .fpt of FoxPro),
// the block number stored as digits or, in a 4-byte field, as a binary number; without the
// memo file, or when its reference leads nowhere, M reads empty and the library's log says
// why. G, P and W (binary memos) as their block number; Q (binary) empty. Visual FoxPro system
// fields (_NullFlags) are not listed. Text encoding: a .cpg file beside the table, else the
// header's language byte (0x4D, 0x7A: GBK, decoded as GB18030), else UTF-8 when all the
// table's text (memos included) is valid UTF-8 and looks like UTF-8 Chinese (three-byte
// characters at least as many as two-byte ones, or plain ASCII), GBK otherwise. A character
// cut at the end of a full text field (a writer that cuts at the byte length) decides nothing
// and, in UTF-8, is not shown. dBASE 7 tables are refused.
#include "qyvalib_export.h"
#include <QByteArray>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

class QYVALIB_EXPORT TQyDBF
{
public:
    explicit TQyDBF(const QString &tableName = QString());
    ~TQyDBF();
    TQyDBF(const TQyDBF &) = delete;
    TQyDBF &operator=(const TQyDBF &) = delete;

    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &path) { m_tableName = path; }

    // The layout of a memo file.
    enum class MemoFormat { None, Dbt, Fpt };

    // Reads the table file (and its .cpg, .dbt or .fpt, whatever the case of the extension)
    // and goes to the first record. Returns the number of fields (at least 1), or -1 with
    // ErrorText set (also written to the log).
    int Open();
    // The same for a table held in memory; codePage is what a .cpg file would say
    // ("UTF-8", "936", "GBK", ...), empty to go by the header; memo is the memo file's bytes.
    int OpenData(const QByteArray &data, const QString &codePage = QString(), const QByteArray &memo = QByteArray(),
                 MemoFormat memoFormat = MemoFormat::None);
    void Close();
    bool Active() const { return m_active; }
    QString ErrorText() const { return m_error; }
    // The decoder the table's text is read with ("UTF-8", "GB18030", ...).
    QString Encoding() const { return m_encoding; }

    int FieldCount() const { return int(m_fields.size()); }
    QString FieldName(int index) const;
    char FieldType(int index) const;
    // Case-insensitive; -1 when absent.
    int FieldIndex(const QString &name) const;
    // Records not marked deleted.
    int RecordCount() const { return int(m_records.size()); }
    int RecNo() const { return m_cursor; }   // 0-based position among the live records

    void First();
    void Next();
    bool Eof() const;

    // Text of the field at the current record; empty at the end of the table. Throws
    // std::runtime_error naming the field when the table has no such field.
    QString FieldByName(const QString &name) const;
    QString FieldText(int index) const;

private:
    struct Field
    {
        QString name;
        char type;
        int offset;
        int length;
        int decimals;
    };
    // Where a memo's text lies in m_memo.
    struct MemoSpan
    {
        qsizetype offset = 0;
        qsizetype length = 0;
    };
    enum class MemoRef { None, Text, Broken };
    int openFile();
    int fail(const QString &error);
    bool chooseEncoding(const QString &codePage, quint8 language, qint64 records);
    bool hasMemoFields() const;
    // The memo a field's cell refers to: none (blank or block 0), its text, or a reference
    // that leads nowhere in the memo file (or there is no memo file).
    MemoRef memoAt(const char *cell, const Field &f, MemoSpan &span) const;
    void logMemoProblems() const;

    QString m_tableName;
    QByteArray m_data;
    QByteArray m_memo;
    MemoFormat m_memoFormat = MemoFormat::None;
    qint64 m_memoBlockSize = 0;   // 0: the memo file cannot be read
    qint64 m_memoFirstOffset = 0; // where the first block after the memo file's header starts
    bool m_memoDbase3 = false;    // .dbt blocks of text ended by 0x1A rather than length-prefixed
    std::vector<Field> m_fields;
    std::vector<qsizetype> m_records;   // offsets of live records
    int m_cursor = 0;
    bool m_active = false;
    QString m_error;
    QString m_encoding;
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};
