#pragma once
// Read-only reader of dBASE III/IV, FoxPro and Visual FoxPro tables (.dbf).
//
// The whole file is read at Open. Records marked deleted ("*") are skipped; the record count
// is the header's, cut to what the file really holds. Field texts: C right-trimmed; N and F
// as written, trimmed; D as yyyy-MM-dd; L "True"/"False" (empty when unknown); I, B (double),
// Y (currency) as numbers; T as yyyy-MM-dd hh:mm:ss; M, G, P and W as the text of their memo
// block number (memo files are not read); Q (binary) empty. Visual FoxPro system fields
// (_NullFlags) are not listed. Text encoding: a .cpg file beside the table, else the header's
// language byte (0x4D, 0x7A: GBK, decoded as GB18030), else UTF-8 when all the table's text is
// valid UTF-8 and looks like UTF-8 Chinese (three-byte characters at least as many as two-byte
// ones, or plain ASCII), GBK otherwise. A character cut at the end of a full text field (a
// writer that cuts at the byte length) decides nothing and, in UTF-8, is not shown. dBASE 7
// tables are refused.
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

    // Reads the table file (and its .cpg, whatever the case of the extension) and goes to the
    // first record. Returns the number of fields (at least 1), or -1 with ErrorText set.
    int Open();
    // The same for a table held in memory; codePage is what a .cpg file would say
    // ("UTF-8", "936", "GBK", ...), empty to go by the header.
    int OpenData(const QByteArray &data, const QString &codePage = QString());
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
    int fail(const QString &error);
    bool chooseEncoding(const QString &codePage, quint8 language, qint64 records);

    QString m_tableName;
    QByteArray m_data;
    std::vector<Field> m_fields;
    std::vector<qsizetype> m_records;   // offsets of live records
    int m_cursor = 0;
    bool m_active = false;
    QString m_error;
    QString m_encoding;
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};
