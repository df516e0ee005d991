// The record list embedded through SHOW_ARCLS_List in a plain widget, over the real server: the
// in-process transport on a temporary SQLite database with the demo installation. The list
// loads, adds a record through the dialog (and stands on it), edits it, has a second operator
// verify it, deletes another record, and the server holds exactly those changes; the Excel
// export of the list is a workbook with the texts the grid shows.
#include "ScriptedMsgBox.h"
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
// The test class is declared the same whether or not the in-process transport is built; only
// the bodies depend on it.
#if __has_include("EmbeddedTransport.h")
#define QY_HAVE_EMBEDDED_TRANSPORT 1
#include "AppServerEngine.h"
#include "EmbeddedTransport.h"
#include "HostColors.h"
#include "ModalScript.h"
#include "TOpenDialog.h"
#include "ServerAdmin.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TField.h"
#include "TQyEdit.h"
#include "TqyComboBook.h"
#include "TqyComboBoxValue.h"
#include "XlsxSheet.h"
#include "qyARCLS.h"
#include "qyARCLS_Edit.h"
#include "qyARCLS_List.h"
#include "qyARCLS_Service.h"

#include <QPushButton>
#include <functional>

namespace {

const QString Password = QStringLiteral("demo-password");
const QString ListParam = QStringLiteral(R"(<param FundID="1,2" RQ="" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)");
const char *const RecordFields[] = {"L_ZTBH", "D_DATE", "L_ZCLB", "SCLB", "ZQDM", "ZQJC", "L_ZQNM",
                                    "VC_OLD_FL", "VC_NEW_FL", "L_CFLZT", "state", "VC_LLR", "VC_FHR"};

bool hostParam(void *, QString *param)
{
    *param = ListParam;
    return true;
}

// Every record the server lists, id -> its fields as text.
QMap<int, QStringList> serverRecords()
{
    RecordSet::Ptr rs;
    QMap<int, QStringList> out;
    if (ArclsService::ARCLS_List(ListParam, rs) < 0 || !rs)
        return out;
    TADODataSet ds;
    ds.setRecordset(rs);
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList row;
        for (const char *f : RecordFields)
            row << ds.FieldByName(QString::fromLatin1(f))->AsString();
        out.insert(ds.FieldByName(u"L_ID")->Value().toInt(), row);
    }
    return out;
}

QString field(const QStringList &row, const char *name)
{
    for (int i = 0; i < int(std::size(RecordFields)); ++i)
        if (QByteArray(RecordFields[i]) == name)
            return row.value(i);
    return QStringLiteral("<no field>");
}

// The first security code of the dialog's list that no record of the book uses yet.
QString unusedSecurity(TFrmFrmARCLS_Edit *d, const QMap<int, QStringList> &records, const QString &book)
{
    QSet<QString> used;
    for (const QStringList &r : records)
        if (field(r, "L_ZTBH") == book)
            used.insert(field(r, "L_ZQNM"));
    for (const QString &code : d->cbbZqdm->Values())
        if (!code.isEmpty() && !used.contains(code))
            return code;
    return QString();
}

// Runs steps on each dialog shown and ends it: its own result when it closed, else Cancel.
ModalScript scripted(std::function<void(TFrmFrmARCLS_Edit *)> steps)
{
    return ModalScript([steps](QDialog *d) {
        steps(qobject_cast<TFrmFrmARCLS_Edit *>(d));
        if (d->isVisible())
            d->reject();
        return d->result();
    });
}

} // namespace
#endif

class TestArclsListServer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_database;
    std::unique_ptr<ScriptedMsgBox> m_boxes;

#ifdef QY_HAVE_EMBEDDED_TRANSPORT
    int logIn(const QString &login)
    {
        QString error;
        auto t = EmbeddedTransport::connect(m_database, login, Password, &error);
        if (!t)
            qFatal("log-in of %s failed: %s", qPrintable(login), qPrintable(error));
        const int id = t->operatorId();
        setServiceTransport(std::move(t));
        return id;
    }
#endif

private slots:
    void initTestCase()
    {
#ifndef QY_HAVE_EMBEDDED_TRANSPORT
        QSKIP("the in-process transport is not built");
#else
        QVERIFY(m_dir.isValid());
        m_database = m_dir.filePath(QStringLiteral("demo.db"));
        AppServerEngine engine;
        QString error;
        QVERIFY2(engine.open(m_database, &error), qPrintable(error));
        createDemoInstallation(engine, Password);
#endif
    }
    void init()
    {
#ifdef QY_HAVE_EMBEDDED_TRANSPORT
        m_boxes = std::make_unique<ScriptedMsgBox>();
#endif
    }
    void cleanup()
    {
#ifdef QY_HAVE_EMBEDDED_TRANSPORT
        m_boxes.reset();
        setFileDialogFunc(nullptr);
        setServiceTransport(nullptr);
#endif
    }

    void embeddedListOverTheServer()
    {
#ifdef QY_HAVE_EMBEDDED_TRANSPORT
        const int maker = logIn(QStringLiteral("maker"));
        const QMap<int, QStringList> before = serverRecords();
        QVERIFY(before.size() > 3);

        const HostColors colors;   // the host publishes its list colours
        QWidget host;
        host.resize(1000, 500);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(&host, 1, &hostParam, nullptr));
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QCOMPARE(list->geometry(), host.rect());
        list->SetVerifyEnabled(true);
        // A host that lets every batch action touch the selected records; the server decides.
        list->MultiSelectAction = [list](QObject *, QVariant &selects, const QString &) {
            const QVariantList ids = list->SelectedIDs()->items();
            if (ids.isEmpty())
                return;
            selects = QVariantList{int(ids.size())} + ids;
        };
        list->RefreshList();
        TADODataSet *ds = list->ADODataSet1;
        QCOMPARE(ds->RecordCount(), int(before.size()));
        QCOMPARE(m_boxes->count(), 0);
        // What the person sees of the embedded list (QY_PICTURE_DIR chooses the folder).
        const QString pictures = qEnvironmentVariable("QY_PICTURE_DIR", QDir::tempPath());
        QVERIFY(host.grab().save(QDir(pictures).filePath(QStringLiteral("embedded-list.png"))));

        // Add through the dialog; the list reloads and stands on the new record.
        ds->setRecNo(1);
        QString book, firstBond;
        {
            auto script = scripted([&](TFrmFrmARCLS_Edit *d) {
                // The first book with a bond of the first market that has no record yet.
                for (int id : d->cbZT->BookIds()) {
                    book = QString::number(id);
                    d->cbZT->SetValue(book);
                    d->cbbZclb->SetValue(QStringLiteral("2"));
                    firstBond = unusedSecurity(d, before, book);
                    if (!firstBond.isEmpty())
                        break;
                }
                QVERIFY(!firstBond.isEmpty());
                d->cbbZqdm->SetValue(firstBond);
                d->show();
                d->BBtnOK->click();
            });
            list->acAdd->Execute();
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        }
        QCOMPARE(m_boxes->count(), 0);
        QMap<int, QStringList> now = serverRecords();
        QCOMPARE(now.size(), before.size() + 1);
        int added = 0;
        for (int id : now.keys())
            if (!before.contains(id))
                added = id;
        QVERIFY(added > 0);
        QCOMPARE(ds->RecordCount(), int(now.size()));
        QCOMPARE(list->GetCurrentNodeID().toInt(), added);
        QVERIFY(ds->RecNo() != 1);   // found by its id, not by the row the cursor stood on
        QCOMPARE(field(now[added], "L_ZQNM"), firstBond);
        QCOMPARE(field(now[added], "state"), QString("0"));

        // Edit it: another market's bond.
        list->SelectedIDs()->Clear();
        list->SelectedIDs()->Add(added);
        QString otherBond;
        {
            auto script = scripted([&](TFrmFrmARCLS_Edit *d) {
                QCOMPARE(d->cbbZqdm->GetValue(), firstBond);
                d->cbSC->SetValue(QStringLiteral("2"));
                otherBond = unusedSecurity(d, now, book);
                QVERIFY(!otherBond.isEmpty());
                d->cbbZqdm->SetValue(otherBond);
                d->show();
                d->BBtnOK->click();
            });
            list->acEdit->Execute();
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        }
        QCOMPARE(m_boxes->count(), 0);
        QVERIFY(otherBond != firstBond);
        QCOMPARE(field(serverRecords()[added], "L_ZQNM"), otherBond);
        QCOMPARE(list->GetCurrentNodeID().toInt(), added);

        // Verify it as the second operator: one record, so the dialog is the confirmation.
        const int checker = logIn(QStringLiteral("checker"));
        list->SelectedIDs()->Clear();
        list->SelectedIDs()->Add(added);
        {
            auto script = scripted([&](TFrmFrmARCLS_Edit *d) {
                QCOMPARE(d->BBtnOK->text(), QString("复核"));
                d->show();
                d->BBtnOK->click();
            });
            list->acVerify->setEnabled(true);   // the host's update handler would
            list->acVerify->Execute();
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        }
        QCOMPARE(m_boxes->count(), 0);

        // Delete another record, one the server lets the maker delete (not verified, not done).
        // With verification on the server keeps it as waiting for deletion (state 4) until a
        // verifier confirms.
        logIn(QStringLiteral("maker"));
        int removed = 0;
        for (auto it = before.cbegin(); it != before.cend() && !removed; ++it)
            if (field(*it, "state") != QLatin1String("1") && field(*it, "L_CFLZT") == QLatin1String("1"))
                removed = it.key();
        QVERIFY(removed > 0);
        QVERIFY(ds->Locate(QStringLiteral("L_ID"), removed));
        list->SelectedIDs()->Clear();
        list->SelectedIDs()->Add(removed);
        list->acDel->Execute();
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().first().text, QString("请确认是否删除当前所选的记录？"));
        QCOMPARE(m_boxes->calls().first().caption, QString("确认删除"));

        // The server holds exactly these changes: the new record, and the deletion request.
        const QMap<int, QStringList> after = serverRecords();
        QList<int> expectedIds = before.keys();
        expectedIds << added;
        std::sort(expectedIds.begin(), expectedIds.end());
        QCOMPARE(after.keys(), expectedIds);
        for (int id : before.keys())
            if (id != removed)
                QCOMPARE(after.value(id), before.value(id));
        QStringList deletion = before.value(removed);
        deletion[10] = QStringLiteral("4");                 // state
        deletion[11] = QString::number(maker);              // VC_LLR
        deletion[12] = QString();                           // VC_FHR
        QCOMPARE(after.value(removed), deletion);
        const QStringList mine = after.value(added);
        QCOMPARE(field(mine, "L_ZTBH"), book);
        QCOMPARE(field(mine, "L_ZQNM"), otherBond);
        QCOMPARE(field(mine, "SCLB"), QString("2"));
        QCOMPARE(field(mine, "L_ZCLB"), QString("2"));
        QCOMPARE(field(mine, "VC_OLD_FL"), QString("7"));
        QCOMPARE(field(mine, "VC_NEW_FL"), QString("6"));
        QCOMPARE(field(mine, "L_CFLZT"), QString("1"));
        QCOMPARE(field(mine, "state"), QString("1"));
        QCOMPARE(field(mine, "VC_LLR"), QString::number(maker));
        QCOMPARE(field(mine, "VC_FHR"), QString::number(checker));
        QCOMPARE(ds->RecordCount(), int(after.size()));
        QVERIFY(ds->Locate(QStringLiteral("L_ID"), removed));
        QCOMPARE(ds->FieldByName(u"state")->Value().toInt(), 4);   // the list reloaded

        // The Excel export: a real workbook with the shown texts.
        const QString path = m_dir.filePath(QStringLiteral("list.xlsx"));
        setFileDialogFunc([&](const FileDialogRequest &) { return QStringList{path}; });
        list->actExcel->Execute();
        QCOMPARE(m_boxes->count(), 1);
        const XlsxSheet sheet = XlsxSheet::read(path);
        QVERIFY(sheet.opened);
        QCOMPARE(sheet.text.value(QStringLiteral("A1")), QString("资产重分类[1899-12-30]"));
        QList<TColumnEh *> exported;
        for (TColumnEh *c : list->DBGridEh1->columnList())
            if (c->Visible() && c->Field())
                exported << c;
        QVERIFY(exported.size() >= 12);
        for (int i = 0; i < exported.size(); ++i)
            QCOMPARE(sheet.text.value(XlsxSheet::ref(1, i)), exported[i]->Title()->Caption());
        int shownTexts = 0;
        for (int pos = 0; pos < ds->RecordCount(); ++pos) {
            for (int i = 0; i < exported.size(); ++i) {
                const QString ref = XlsxSheet::ref(pos + 2, i);
                TColumnEh *c = exported[i];
                if (sheet.number.contains(ref)) {
                    const QVariant v = c->Value(pos);
                    const double expectedNumber = v.typeId() == QMetaType::QDate
                                                      ? double(QDate(1899, 12, 30).daysTo(v.toDate()))
                                                      : v.toDouble();
                    QCOMPARE(sheet.number.value(ref), expectedNumber);
                } else {
                    QCOMPARE(sheet.text.value(ref), list->DBGridEh1->CellDisplayText(pos, c->Index()));
                    ++shownTexts;
                }
            }
        }
        QVERIFY(shownTexts > ds->RecordCount() * 8);
        QVERIFY(ds->Locate(QStringLiteral("L_ID"), added));
        const int row = ds->RecNo() + 1;
        QStringList mineShown;
        for (int i = 0; i < exported.size(); ++i)
            mineShown << sheet.text.value(XlsxSheet::ref(row, i));
        QVERIFY2(mineShown.contains(QStringLiteral("债券")), qPrintable(mineShown.join(u'|')));
        QVERIFY(mineShown.contains(QStringLiteral("深圳")));
        QVERIFY(mineShown.contains(QStringLiteral("复核")));
        QVERIFY(mineShown.contains(QStringLiteral("以公允价值计量且变动计入当期损益的金融资产")));
        QVERIFY(mineShown.contains(QStringLiteral("未完成")));
        QVERIFY(std::any_of(mineShown.cbegin(), mineShown.cend(),
                            [&](const QString &t) { return t.startsWith(book + u'_'); }));
#endif
    }
};

QTEST_MAIN(TestArclsListServer)
#include "tst_arclslistserver.moc"
