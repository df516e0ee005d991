/*
 * Takes an .xls file from disk to a table of cell texts in two stages. readSheet checks the path
 * and size, loads the whole file into memory and hands the bytes to workbookStream, which opens
 * the compound file through libgsf and copies out its workbook stream. Biff8Reader then decodes
 * that copy for the requested area. A failing stage returns false with its error text, to which
 * readSheet adds the file name.
 */
#include "XlsFile.h"

#include <QFile>
#include <QFileInfo>

// glib headers use the names Qt takes as keywords.
#pragma push_macro("signals")
#pragma push_macro("slots")
#undef signals
#undef slots
#include <gsf/gsf.h>
#pragma pop_macro("slots")
#pragma pop_macro("signals")

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Drops one reference rather than deleting, so a GObject that libgsf still references elsewhere
// outlives its GPtr.
struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The literal's closing NUL makes the array 9 bytes long, hence the explicit 8 in the comparison.
const char oleMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

void initGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

} // namespace

bool XlsFile::workbookStream(QByteArrayView file, QByteArray &stream, QString &error)
{
    stream.clear();
    // The size test comes first because memcmp would read past the end of a shorter file.
    if (file.size() < 8 || std::memcmp(file.data(), oleMagic, 8) != 0) {
        if (file.startsWith(QByteArrayView("PK\x03\x04", 4)))
            error = QStringLiteral("该文件是Excel 2007及以后版本的格式（.xlsx），不是Excel 97-2003工作簿，请另存为.xls格式后再导入");
        else if (file.isEmpty())
            error = QStringLiteral("Excel文件是空的");
        else
            error = QStringLiteral("不是Excel 97-2003工作簿文件");
        return false;
    }
    initGsf();
    // FALSE leaves the buffer with the caller: libgsf neither copies nor frees it, so the bytes
    // behind file must stay alive until mem, ole and child are gone.
    GPtr<GsfInput> mem(gsf_input_memory_new(reinterpret_cast<const guint8 *>(file.data()), file.size(), FALSE));
    if (!mem) {
        error = QStringLiteral("内存不足，无法读取Excel文件");
        return false;
    }
    GError *gerr = nullptr;
    GPtr<GsfInfile> ole(gsf_infile_msole_new(mem.get(), &gerr));
    // Success is judged by ole alone; the GError is only freed, as its text is not shown.
    if (gerr)
        g_error_free(gerr);
    if (!ole) {
        error = QStringLiteral("Excel文件已损坏或不完整（文件结构无法识别）");
        return false;
    }
    // Stream names are compared without case: writers differ.
    GPtr<GsfInput> child;
    bool biff5 = false, encryptedPackage = false;
    const int childCount = gsf_infile_num_children(ole.get());
    for (int i = 0; i < childCount; ++i) {
        const char *name = gsf_infile_name_by_index(ole.get(), i);
        if (!name)
            continue;
        const QByteArrayView nm(name);
        // Stops at the first match, so a file holding both "Book" and "Workbook" is read as BIFF8;
        // the two flags only choose the error text when no child was obtained.
        if (nm.compare("Workbook", Qt::CaseInsensitive) == 0) {
            child.reset(gsf_infile_child_by_index(ole.get(), i));
            break;
        }
        if (nm.compare("Book", Qt::CaseInsensitive) == 0)
            biff5 = true;
        if (nm.compare("EncryptedPackage", Qt::CaseInsensitive) == 0)
            encryptedPackage = true;
    }
    if (!child) {
        if (encryptedPackage)
            error = QStringLiteral("Excel文件已加密，请先去掉打开密码并另存为Excel 97-2003工作簿后再导入");
        else if (biff5)
            error = QStringLiteral("不支持的Excel版本：这是Excel 5.0/95工作簿，请另存为Excel 97-2003工作簿后再导入");
        else
            error = QStringLiteral("不是Excel工作簿文件（文件中没有工作簿数据）");
        return false;
    }
    const gsf_off_t size = gsf_input_size(child.get());
    // A stream cannot be larger than the file that holds it; a directory entry that says so lies.
    if (size < 0 || size > file.size()) {
        error = QStringLiteral("Excel文件已损坏或不完整");
        return false;
    }
    stream.resize(qsizetype(size));
    // An empty stream skips the read and still counts as success, leaving Biff8Reader to judge it.
    if (size > 0 && !gsf_input_read(child.get(), size_t(size), reinterpret_cast<guint8 *>(stream.data()))) {
        stream.clear();
        error = QStringLiteral("Excel文件已损坏或不完整");
        return false;
    }
    return true;
}

bool XlsFile::readSheet(const QString &fileName, const ExcelArea &area, Biff8Reader::Table &table, QString &error)
{
    table = Biff8Reader::Table();
    const QFileInfo fi(fileName);
    if (!fi.exists()) {
        error = QStringLiteral("文件不存在：") + fileName;
        return false;
    }
    if (fi.isDir()) {
        error = QStringLiteral("不是文件：") + fileName;
        return false;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("无法打开文件（文件被占用或没有读取权限）：") + fileName;
        return false;
    }
    // Checked before readAll so an oversized file is never loaded; exactly 536870912 bytes still
    // passes.
    if (f.size() > maxFileSize) {
        error = QStringLiteral("Excel文件太大：") + fileName;
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll reports no failure itself and may return partial data, so the device's error state
    // is checked.
    if (f.error() != QFileDevice::NoError) {
        error = QStringLiteral("读取文件失败：") + fileName;
        return false;
    }
    QByteArray stream;
    if (!workbookStream(bytes, stream, error) || !Biff8Reader::read(stream, area, table, error)) {
        error += QStringLiteral("：") + fileName;
        return false;
    }
    return true;
}
