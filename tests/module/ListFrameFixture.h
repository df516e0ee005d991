/*
 * Puts a TBaseListFrame on a plain form and drives it as a user would, with a recording transport
 * and scripted message boxes installed around it. setUp has to run before the other helpers,
 * because they dereference frame or transport, and tearDown ends the round by deleting the form
 * and uninstalling the transport. Data goes from table through the OnRefresh handler into the
 * frame's data set and on to the grid, so a change to table.rows shows after the next refresh. The
 * click helpers turn a display position and a field name into viewport coordinates.
 */
#pragma once
// A list frame on a form over an in-memory "server" table: OnRefresh loads the table's rows
// into the frame's data set, as a specialisation does after its service call.
#include "Base_ListFrame.h"
#include "RecordingTransport.h"
#include "ScriptedMsgBox.h"
#include "SuiteOperations.h"
#include "TADODataSet.h"
#include "TDBGridEhModel.h"
#include <QHeaderView>
#include <QtTest>
#include <memory>

// Values are held by position in the column order below, with no check that a row has the right
// number of them.
struct ListTable
{
    // L_ID, ZQDM, ZQJC, state, VC_LLR, VC_FHR
    QList<QVariantList> rows;
    // This order is the contract for rows: appendRow takes values by position, so a field added or
    // moved here needs the same change in fill(), and indexOf() relies on L_ID staying first.
    static RecordSet::Ptr empty()
    {
        return RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQDM", FieldType::String),
                                  FieldDef("ZQJC", FieldType::String), FieldDef("state", FieldType::Integer),
                                  FieldDef("VC_LLR", FieldType::String), FieldDef("VC_FHR", FieldType::String)});
    }
    // Builds a new record set on each call, so two refreshes do not share one.
    RecordSet::Ptr make() const
    {
        auto rs = empty();
        for (const QVariantList &r : rows)
            rs->appendRow(r);
        return rs;
    }
    // Gives repeatable rows with ids 1 to n. Names and states both repeat after six rows: row 1 is
    // Z0001 with state 0, row 6 has state 5, and row 7 is Z0007 with the first name and state 0
    // again. Odd ids carry "2" in VC_FHR, even ids an empty string. With n = 0 the table is left
    // empty.
    void fill(int n)
    {
        static const QStringList names{QStringLiteral("国债一号"), QStringLiteral("上海银行债"), QStringLiteral("深圳转债"),
                                       QStringLiteral("国开债"), QStringLiteral("浦发金融债"), QStringLiteral("进出口债")};
        rows.clear();
        for (int i = 1; i <= n; ++i)
            rows.append({i, QStringLiteral("Z%1").arg(i, 4, 10, QLatin1Char('0')), names.at((i - 1) % names.size()),
                         (i - 1) % 6, QStringLiteral("1"), i % 2 ? QStringLiteral("2") : QString()});
    }
    // Returns the position in rows, which is not the display position once the grid is sorted. The
    // first match wins, and -1 means the id is absent.
    int indexOf(int id) const
    {
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).at(0).toInt() == id)
                return i;
        return -1;
    }
};

class ListFrameFixture
{
public:
    QWidget *form = nullptr;
    // Not deleted on its own: tearDown deletes the form and only clears this pointer.
    TBaseListFrame *frame = nullptr;
    ListTable table;
    // Runs of the OnRefresh handler since setUp; the difference between two readings shows whether
    // an action reloaded the list.
    int refreshes = 0;
    RecordingTransport *transport = nullptr;
    std::unique_ptr<ScriptedMsgBox> boxes;

    // Pass show = false for tests that need no visible window. A failed QVERIFY in here returns
    // from setUp alone, so the calling test still has to notice the failure.
    void setUp(int rows = 6, bool show = true)
    {
        transport = RecordingTransport::install();
        boxes = std::make_unique<ScriptedMsgBox>();
        table.fill(rows);
        refreshes = 0;
        form = new QWidget;
        form->resize(760, 380);
        frame = new TBaseListFrame(form, QStringLiteral("ListFrame"));
        frame->setGeometry(0, 0, 760, 380);
        // The data set comes in by reference and may be null. It is created once, and later
        // refreshes only swap its record set, so a pointer obtained from ds() stays usable across
        // reloads.
        frame->OnRefresh = [this](TADODataSet *&ds) {
            ++refreshes;
            if (!ds)
                ds = new TADODataSet(form);
            ds->setRecordset(table.make());
        };
        declareColumns(frame);
        if (show) {
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
        }
    }
    // Passes true to FindColumn and uses the result unchecked, so it relies on getting a column
    // even for a field that had none before.
    static void declareColumns(TBaseListFrame *f)
    {
        f->ApplyColumnSpec(f->FindColumn(QStringLiteral("L_ID"), true), QStringLiteral("width=50;title=编号;align=right"));
        f->ApplyColumnSpec(f->FindColumn(QStringLiteral("ZQDM"), true), QStringLiteral("width=80;title=证券代码"));
        f->ApplyColumnSpec(f->FindColumn(QStringLiteral("ZQJC"), true), QStringLiteral("width=120;title=证券简称"));
    }
    void tearDown()
    {
        // The form goes first, while the scripted boxes and the transport are still in place for
        // whatever its destruction triggers.
        delete form;
        form = nullptr;
        frame = nullptr;
        boxes.reset();
        RecordingTransport::uninstall();
    }
    // Users of the "用户列表" dictionary, for the verification columns.
    void scriptUsers()
    {
        // The codes 1 and 2 are the ones fill() writes into VC_LLR and VC_FHR, so both columns can
        // be resolved to names.
        auto rs = RecordSet::create({FieldDef("CODE", FieldType::String), FieldDef("TEXT", FieldType::String)});
        rs->appendRow({QStringLiteral("1"), QStringLiteral("张三")});
        rs->appendRow({QStringLiteral("2"), QStringLiteral("李四")});
        transport->enqueueFor(SuiteOps::Dictionary, 1, QString(), QVariant::fromValue(rs));
    }
    TADODataSet *ds() const { return frame->dsData->DataSet(); }
    TDBGridEh *grid() const { return frame->DBGridEh1; }
    QStringList fieldOrder() const
    {
        QStringList r;
        for (TColumnEh *c : grid()->columnList())
            r << c->FieldName();
        return r;
    }
    // Gives -1 for a field without a column. cellPoint() and clickTitle() do not check for that,
    // so name a field that has one.
    int columnIndex(const QString &field) const
    {
        TColumnEh *c = frame->FindColumn(field, false);
        return c ? c->Index() : -1;
    }
    // Centre of the cell of the record at a display position, in the grid viewport.
    QPoint cellPoint(int position, const QString &field) const
    {
        // The position counts displayed rows, so after sorting it no longer matches the index in
        // table.rows.
        const QModelIndex idx = grid()->gridModel()->index(position, columnIndex(field));
        return grid()->visualRect(idx).center();
    }
    void click(int position, const QString &field, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(grid()->viewport(), b, mods, cellPoint(position, field));
    }
    void clickTitle(const QString &field)
    {
        // Section positions are relative to the header's viewport, which is why the click goes
        // there: a section starting at 50 and 80 wide is hit at x = 90.
        QHeaderView *h = grid()->horizontalHeader();
        const int i = columnIndex(field);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(i) + h->sectionSize(i) / 2, h->height() / 2));
    }
    QVariantList selected() const
    {
        return frame->SelectedIDs() ? frame->SelectedIDs()->items() : QVariantList();
    }
    // An id that does not convert reads as 0, a value fill() does not generate.
    int currentId() const { return frame->GetCurrentNodeID().toInt(); }
};
