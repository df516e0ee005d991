#pragma once
// Writes BIFF8 workbook streams record by record, and wraps them in an OLE2 container with
// libgsf, so tests can make the files no spreadsheet program writes: split strings,
// lying counts, truncated records, encrypted or old-version workbooks.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>
#include <cstring>

#pragma push_macro("signals")
#pragma push_macro("slots")
#undef signals
#undef slots
#include <gsf/gsf.h>
#pragma pop_macro("slots")
#pragma pop_macro("signals")

namespace biff {

inline QByteArray u8(quint8 v) { return QByteArray(1, char(v)); }
inline QByteArray u16(quint16 v) { char b[2]; qToLittleEndian(v, b); return QByteArray(b, 2); }
inline QByteArray u32(quint32 v) { char b[4]; qToLittleEndian(v, b); return QByteArray(b, 4); }
inline QByteArray f64(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return QByteArray(b, 8);
}

inline QByteArray rec(quint16 type, const QByteArray &body)
{
    return u16(type) + u16(quint16(body.size())) + body;
}

inline bool fitsLatin1(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

inline QByteArray chars(const QString &s, bool high)
{
    QByteArray b;
    for (QChar c : s)
        b += high ? u16(c.unicode()) : u8(quint8(c.unicode()));
    return b;
}

// Unicode string with a 1- or 2-byte character count.
inline QByteArray str(const QString &s, int countBytes = 2)
{
    const bool high = !fitsLatin1(s);
    return (countBytes == 1 ? u8(quint8(s.size())) : u16(quint16(s.size()))) + u8(high ? 1 : 0) + chars(s, high);
}

inline QByteArray bof(quint16 type, quint16 version = 0x0600)
{
    return rec(0x0809, u16(version) + u16(type) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6));
}
inline QByteArray eof() { return rec(0x000A, {}); }
inline QByteArray xf(quint16 format) { return rec(0x00E0, u16(0) + u16(format) + QByteArray(16, '\0')); }
inline QByteArray format(quint16 id, const QString &code) { return rec(0x041E, u16(id) + str(code)); }
inline QByteArray codePage(quint16 cp) { return rec(0x0042, u16(cp)); }
inline QByteArray dateMode(bool y1904) { return rec(0x0022, u16(y1904 ? 1 : 0)); }

inline QByteArray cellHead(int row, int col, int xfIndex) { return u16(quint16(row)) + u16(quint16(col)) + u16(quint16(xfIndex)); }
inline QByteArray number(int row, int col, double v, int xfIndex = 0) { return rec(0x0203, cellHead(row, col, xfIndex) + f64(v)); }
inline QByteArray rk(int row, int col, quint32 raw, int xfIndex = 0) { return rec(0x027E, cellHead(row, col, xfIndex) + u32(raw)); }
inline QByteArray label(int row, int col, const QString &s, int xfIndex = 0) { return rec(0x0204, cellHead(row, col, xfIndex) + str(s)); }
// An 8-bit label in whatever code page the bytes are in.
inline QByteArray label8(int row, int col, const QByteArray &bytes)
{
    return rec(0x0204, cellHead(row, col, 0) + u16(quint16(bytes.size())) + u8(0) + bytes);
}
inline QByteArray labelSst(int row, int col, quint32 index, int xfIndex = 0) { return rec(0x00FD, cellHead(row, col, xfIndex) + u32(index)); }
inline QByteArray boolErr(int row, int col, quint8 value, bool error) { return rec(0x0205, cellHead(row, col, 0) + u8(value) + u8(error ? 1 : 0)); }
inline QByteArray blank(int row, int col) { return rec(0x0201, cellHead(row, col, 0)); }
inline QByteArray mulRk(int row, int col, const QList<quint32> &raws, int xfIndex = 0)
{
    QByteArray b = u16(quint16(row)) + u16(quint16(col));
    for (quint32 r : raws)
        b += u16(quint16(xfIndex)) + u32(r);
    return rec(0x00BD, b + u16(quint16(col + raws.size() - 1)));
}
// Formula with a cached result of 8 bytes; the token array is a constant 1 (tInt).
inline QByteArray formulaRaw(int row, int col, const QByteArray &result8, int xfIndex = 0)
{
    return rec(0x0006, cellHead(row, col, xfIndex) + result8 + u16(0) + u32(0) + u16(3) + u8(0x1E) + u16(1));
}
inline QByteArray formulaNumber(int row, int col, double v, int xfIndex = 0) { return formulaRaw(row, col, f64(v), xfIndex); }
inline QByteArray formulaSpecial(int row, int col, quint8 kind, quint8 value)
{
    return formulaRaw(row, col, u8(kind) + u8(0) + u8(value) + u8(0) + u16(0) + u16(0xFFFF));
}
// A string result: FORMULA, then STRING, its characters split over CONTINUE records of
// at most `split` characters (each CONTINUE starts with the flags byte).
inline QByteArray formulaString(int row, int col, const QString &s, int split = 0)
{
    QByteArray out = formulaSpecial(row, col, 0, 0);
    const bool high = !fitsLatin1(s);
    if (split <= 0 || split >= s.size())
        return out + rec(0x0207, str(s));
    out += rec(0x0207, u16(quint16(s.size())) + u8(high ? 1 : 0) + chars(s.left(split), high));
    for (qsizetype i = split; i < s.size(); i += split) {
        const QString part = s.mid(i, split);
        const bool h = !fitsLatin1(part);   // a continuation may switch to 8-bit
        out += rec(0x003C, u8(h ? 1 : 0) + chars(part, h));
    }
    return out;
}

// SST and CONTINUE records holding strings, records cut after at most maxRecord bytes;
// a cut inside characters starts the CONTINUE with a flags byte, as Excel does.
inline QByteArray sst(const QList<QString> &strings, int maxRecord = 8224, quint32 claimedCount = 0)
{
    QList<QByteArray> recs{u32(quint32(strings.size())) + u32(claimedCount ? claimedCount : quint32(strings.size()))};
    for (const QString &s : strings) {
        if (recs.last().size() + 3 > maxRecord)
            recs.append(QByteArray());
        bool high = !fitsLatin1(s);
        recs.last() += u16(quint16(s.size())) + u8(high ? 1 : 0);
        qsizetype i = 0;
        while (i < s.size()) {
            const int width = high ? 2 : 1;
            const qsizetype room = (maxRecord - recs.last().size()) / width;
            if (room <= 0) {
                const QString rest = s.mid(i);
                high = !fitsLatin1(rest);
                recs.append(u8(high ? 1 : 0));
                continue;
            }
            const qsizetype n = qMin(room, s.size() - i);
            recs.last() += chars(s.mid(i, n), high);
            i += n;
        }
    }
    QByteArray out = rec(0x00FC, recs.first());
    for (qsizetype i = 1; i < recs.size(); ++i)
        out += rec(0x003C, recs[i]);
    return out;
}

struct Sheet
{
    QString name;
    QByteArray cells;   // records between the sheet's BOF and EOF
    quint8 type = 0;    // BOUNDSHEET sheet type: 0 worksheet, 2 chart
};

// A workbook stream: BOF, the given global records (CODEPAGE, FORMAT, XF, SST ...), one
// BOUNDSHEET per sheet, EOF, then the sheets. 16 default XF records come first, so XF
// records among the globals are numbered from 16.
inline QByteArray workbook(const QByteArray &globals, const QList<Sheet> &sheets)
{
    QByteArray head = bof(0x0005);
    for (int i = 0; i < 16; ++i)
        head += xf(0);
    head += globals;
    qsizetype boundSize = 0;
    for (const Sheet &s : sheets)
        boundSize += 4 + 6 + str(s.name, 1).size();
    qsizetype offset = head.size() + boundSize + 4;
    QByteArray bounds, bodies;
    for (const Sheet &s : sheets) {
        bounds += rec(0x0085, u32(quint32(offset)) + u8(0) + u8(s.type) + str(s.name, 1));
        const QByteArray body = bof(s.type == 2 ? 0x0020 : 0x0010) + s.cells + eof();
        bodies += body;
        offset += body.size();
    }
    return head + bounds + eof() + bodies;
}

// An OLE2 compound file with one stream.
inline QByteArray ole(const QByteArray &stream, const char *name = "Workbook")
{
    gsf_init();
    GsfOutput *mem = gsf_output_memory_new();
    GsfOutfile *outfile = gsf_outfile_msole_new(mem);
    GsfOutput *child = gsf_outfile_new_child(outfile, name, FALSE);
    gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData()));
    gsf_output_close(child);
    g_object_unref(child);
    gsf_output_close(GSF_OUTPUT(outfile));
    g_object_unref(outfile);
    const QByteArray out(reinterpret_cast<const char *>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
                         qsizetype(gsf_output_size(mem)));
    g_object_unref(mem);
    return out;
}

} // namespace biff
