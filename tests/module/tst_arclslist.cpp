// The reclassification list offscreen over the recording transport: its form, the export that
// embeds it, loading, the batch actions with their host answers and confirmations, and the
// Excel export's title.
#include "ModalScript.h"
#include "TOpenDialog.h"
#include "RecordingTransport.h"
#include "ScriptedMsgBox.h"
#include "SuiteOperations.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TRepExportAction.h"
#include "TqyComboBook.h"
#include "XlsxSheet.h"
#include "qyARCLS.h"
#include "qyARCLS_List.h"

#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "HostParamSource.h"
#include <dlfcn.h>

namespace {

using ParamSource = HostParamSource;

// L_ID runs from 1 to n, so a test can name records by number in select and answer. The row number
// is also the day in November 2011, so n must not go above 30 or the dates become invalid.
RecordSet::Ptr records(int n)
{
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("L_ZTBH", FieldType::Integer),
                                 FieldDef("D_DATE", FieldType::Date), FieldDef("L_ZCLB", FieldType::String),
                                 FieldDef("SCLB", FieldType::Integer), FieldDef("ZQDM", FieldType::String),
                                 FieldDef("ZQJC", FieldType::String), FieldDef("L_ZQNM", FieldType::String),
                                 FieldDef("VC_OLD_FL", FieldType::String), FieldDef("VC_NEW_FL", FieldType::String),
                                 FieldDef("L_CFLZT", FieldType::Integer), FieldDef("state", FieldType::Integer),
                                 FieldDef("VC_LLR", FieldType::String), FieldDef("VC_FHR", FieldType::String)});
    // Row 1 has book 12, SCLB 1, code 010001 and inner code 1001; row 2 has book 15 and SCLB 2.
    // SCLB is i % 4, so row 4 is the first with 0. Asset class 2 and the classes 7 and 6 are keys
    // of the column lookups that columns() checks.
    for (int i = 1; i <= n; ++i)
        rs->appendRow({i, i % 2 ? 12 : 15, QDate(2011, 11, i), QStringLiteral("2"), i % 4,
                       QStringLiteral("01%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("国债%1").arg(i),
                       QString::number(1000 + i), QStringLiteral("7"), QStringLiteral("6"), 1, 0,
                       QStringLiteral("1"), QString()});
    return rs;
}

// The single-record answer of "ARCLS_Item".
RecordSet::Ptr item(int id)
{
    // The market field is called l_sclb here but SCLB in the list's records, and there is no ZQDM
    // field. The two layouts are kept apart on purpose of the tests that answer both operations.
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("L_ZTBH", FieldType::Integer),
                                 FieldDef("D_DATE", FieldType::Date), FieldDef("L_ZCLB", FieldType::String),
                                 FieldDef("l_sclb", FieldType::Integer), FieldDef("ZQJC", FieldType::String),
                                 FieldDef("L_ZQNM", FieldType::String), FieldDef("VC_OLD_FL", FieldType::String),
                                 FieldDef("VC_NEW_FL", FieldType::String)});
    // The name and inner code are built as in records(), so item(3) matches the list's third
    // record: 国债3 and 1003.
    rs->appendRow({id, 12, QDate(2011, 11, 3), QStringLiteral("2"), 1, QStringLiteral("国债%1").arg(id),
                   QString::number(1000 + id), QStringLiteral("7"), QStringLiteral("6")});
    return rs;
}

// Code and text pairs as the dictionary answer carries them; init uses it for books 12 and 15,
// which the list then shows as 12_A and 15_B.
RecordSet::Ptr dictionary(const QList<QPair<QString, QString>> &entries)
{
    auto rs = RecordSet::create({FieldDef("CODE", FieldType::String), FieldDef("TEXT", FieldType::String)});
    for (const auto &e : entries)
        rs->appendRow({e.first, e.second});
    return rs;
}

// A one-row, one-field answer, used for the system parameters the edit dialog asks for.
RecordSet::Ptr oneValue(const QString &value)
{
    auto rs = RecordSet::create({FieldDef("VALUE", FieldType::String)});
    rs->appendRow({value});
    return rs;
}

// Builds the host's reply to a batch action: the number of allowed records first, then their IDs.
// answer({1, 3, 4}) gives the list 3, 1, 3, 4.
QVariantList answer(std::initializer_list<int> ids)
{
    QVariantList a{int(ids.size())};
    for (int id : ids)
        a << id;
    return a;
}

// Flags of each confirmation. With OK and Cancel shown, the second button is Cancel, so pressing
// Enter without reading changes nothing.
const MsgBoxFlags Question = MsgBoxFlag::OKCancel | MsgBoxFlag::IconQuestion | MsgBoxFlag::DefButton2;

} // namespace

// Each test works on a list that init builds on a new form. load fills it, select sets the checked
// records, hostAnswer decides which of them the host allows, and run starts the action; afterwards
// the test compares the calls, boxes and host questions recorded on the way.
class TestArclsList : public QObject
{
    Q_OBJECT
    QWidget *form = nullptr;
    TFramFrmARCLS_List *list = nullptr;
    // Passed by address to the list as callback data. Setting accept to false makes the host
    // decline, and calls counts how often it was asked.
    ParamSource source;
    RecordingTransport *transport = nullptr;
    std::unique_ptr<ScriptedMsgBox> boxes;
    // Copied into the action's variant by the host hook in init. Left null, it means that the host
    // allows nothing.
    QVariant hostAnswer;
    // The action names the host was asked about, in order; load empties it.
    QStringList hostActs;

    // Loads n records and forgets the calls made so far.
    void load(int n)
    {
        // Goes behind any ARCLS_List answer already queued, so a test has to call load before it
        // queues its own; otherwise load would take that answer instead.
        transport->enqueueFor(QStringLiteral("ARCLS_List"), 1, QString(), QVariant::fromValue(records(n)));
        list->RefreshList();
        QCOMPARE(list->ADODataSet1->RecordCount(), n);
        // From here on a test sees only its own calls, boxes and host questions, so exact
        // comparisons of whole lists are possible.
        transport->clear();
        boxes->clear();
        hostActs.clear();
    }
    void select(std::initializer_list<int> ids)
    {
        // Replaces the selection instead of adding to it. The IDs are not checked against the
        // loaded records.
        list->SelectedIDs()->Clear();
        for (int id : ids)
            list->SelectedIDs()->Add(id);
    }
    // Runs the frame's handler of a batch action.
    void run(const QString &act)
    {
        // act is the same word that the list hands to the host, so tests compare hostActs with it
        // directly. Case matters: the host is asked with "Copy", while the other three names are
        // in lower case.
        if (act == QLatin1String("delete"))
            list->acDelExecute(list->acDel);
        else if (act == QLatin1String("verify"))
            list->acVerifyExecute(list->acVerify);
        else if (act == QLatin1String("undo"))
            list->acUndoExecute(list->acUndo);
        else
            list->actCopy->Execute();
    }

private slots:
    void init()
    {
        transport = RecordingTransport::install();
        boxes = std::make_unique<ScriptedMsgBox>();
        // Queued before the list exists, because construction reads the book dictionary. It is
        // what turns book number 12 into 12_A in the grid and in the export title.
        transport->enqueueFor(QString::fromLatin1(SuiteOps::Dictionary), 2, QString(),
                              QVariant::fromValue(dictionary({{"12", "A"}, {"15", "B"}})));
        // Resets accept, text and calls. This has to come before the list is made, as a test may
        // have left the source declining.
        source = ParamSource();
        hostAnswer = QVariant();
        hostActs.clear();
        form = new QWidget;
        form->resize(800, 400);
        list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(form, 7, &ParamSource::call, &source));
        QVERIFY(list);
        // Stands in for the host. The variant must arrive null, so the list may not pass on an old
        // reply, and the reply of the test is then written into it.
        list->MultiSelectAction = [this](QObject *sender, QVariant &selects, const QString &act) {
            QCOMPARE(sender, list);
            QVERIFY(selects.isNull());
            hostActs << act;
            selects = hostAnswer;
        };
    }
    void cleanup()
    {
        delete form;
        // Both pointers are cleared with the form, since the list was its child and is gone as
        // well.
        form = nullptr;
        list = nullptr;
        boxes.reset();
        // Some tests install a dialog hook that captures their local variables by reference; it
        // must not survive into the next test.
        setFileDialogFunc(nullptr);
        RecordingTransport::uninstall();
    }

    void formOfTheList()
    {
        // Construction read the hidden selector's books (its entry is set) and the book
        // dictionary, and nothing else; the list is not loaded.
        QCOMPARE(transport->operations(),
                 (QStringList{QString::fromLatin1(SuiteOps::BookList), QString::fromLatin1(SuiteOps::Dictionary)}));
        // The second call is the dictionary one, so its parameter is at index 1; the operations
        // and parameters lists run in parallel.
        QCOMPARE(transport->parameters().at(1), QString(R"(<Param Name="用户账套"/>)"));
        // The host is not asked for its parameter until something is loaded.
        QCOMPARE(source.calls, 0);

        QCOMPARE(list->LookField(), QString("L_ID"));
        QVERIFY(list->MultiSelect());
        QVERIFY(!list->VerifyEnabled());
        QCOMPARE(list->dsData->DataSet(), list->ADODataSet1);
        QVERIFY(list->DBGridEh1->SumListActive());
        QVERIFY(list->DBGridEh1->SumListVirtualRecords());
        QVERIFY(list->OnRefresh && list->OnAddNode && list->OnEditNode && list->OnDelNode && list->OnVerifyNode
                && list->OnUndoNode && list->OnOpenNode());
        // The only handler left unset. The popup entry for it, checked below, stays without an
        // action and hidden.
        QVERIFY(!list->OnUnVerifyNode);
        QVERIFY(list->acOpen->Visible());

        QCOMPARE(list->cbbZtbh->objectName(), QString("cbbZtbh"));
        QVERIFY(list->cbbZtbh->isHidden());
        QCOMPARE(list->cbbZtbh->BookType(), QString("基金账套+管理账套+账套组+[公共]"));
        QVERIFY(list->cbbZtbh->MultiSelect());
        QCOMPARE(list->cbbZtbh->EntryID(), 0);

        QCOMPARE(list->acUndo->Caption(), QString("取消复核"));
        QVERIFY(!list->acFind->Enabled());
        QVERIFY(!list->acFind->Visible());
        QVERIFY(list->acFind->ShortCut().isEmpty());

        // handled tells whether OnExecute is expected to be set; an image of -1 means that the
        // action has no picture.
        struct Own
        {
            const char *name;
            const char16_t *caption;
            int image;
            bool handled;
        };
        const Own own[] = {{"actCopy", u"复制", -1, true},       {"actCopyTo", u"复制到", -1, false},
                           {"actExcel", u"导出", -1, true},      {"actImport", u"导入", -1, false},
                           {"actPrint", u"打印", -1, false},     {"actImportInstructe", u"导入说明", -1, false},
                           {"actPLImport", u"批量导入", -1, false}, {"actht", u"回退", 27, true},
                           {"actcfl", u"生成重分类", 25, true}};
        for (const Own &o : own) {
            TAction *a = list->ActionList1->FindAction(QString::fromLatin1(o.name));
            QVERIFY2(a, o.name);
            QCOMPARE(a->Caption(), QString::fromUtf16(o.caption));
            // The hint has to repeat the caption, so a changed caption needs its hint changed too.
            QCOMPARE(a->Hint(), a->Caption());
            QCOMPARE(a->ImageIndex(), o.image);
            // The import handlers come with that feature.
            if (QByteArray(o.name) != "actImport" && QByteArray(o.name) != "actPLImport")
                QCOMPARE(bool(a->OnExecute), o.handled);
        }

        // The published actions, found by name as a host finds them.
        const QList<QPair<const char *, TAction *>> published{
            {"acExcel", list->actExcel},       {"acCopy", list->actCopy},       {"acImportInstructe", list->actImportInstructe},
            {"acImport", list->actImport},     {"acPLImport", list->actPLImport}, {"accfl", list->actcfl},
            {"acht", list->actht}};
        // The property names differ from the object names: acExcel leads to the action called
        // actExcel. A host looks these up as text, so renaming one breaks it without any compile
        // error.
        for (const auto &p : published) {
            QVERIFY2(list->metaObject()->indexOfProperty(p.first) >= 0, p.first);
            QCOMPARE(list->property(p.first).value<QObject *>(), p.second);
        }
        // actPrint exists as an action but is not published.
        QCOMPARE(list->metaObject()->indexOfProperty("acPrint"), -1);

        // The popup menu: copy between edit and delete; cancel verification without its action.
        QVERIFY(!list->PopupMenu1->AutoHotkeys());
        // Compared as one list, so the order of the entries, the separators and the hidden entry
        // all count.
        QStringList entries;
        for (int i = 0; i < list->PopupMenu1->Items()->Count(); ++i)
            entries << list->PopupMenu1->Items()->Items(i)->objectName();
        QCOMPARE(entries, (QStringList{"NacOpen", "NacVerify", "Nac_Sep1", "NacAdd", "NacEdit", "mniCopy", "NacDel",
                                       "NacUndo", "Nac_SepCheck", "NacUnVerify", "Nac_Sep2", "NacRefresh", "NacFind"}));
        QCOMPARE(list->mniCopy->Action(), list->actCopy);
        QVERIFY(!list->NacUnVerify->Action());
        QVERIFY(!list->NacUnVerify->IsShown());
    }

    void columns()
    {
        // One expected grid column. The table below is in display order, with the field, title,
        // width and horizontal alignment of each.
        struct Col
        {
            const char *field;
            const char16_t *title;
            int width;
            Qt::Alignment align;
        };
        const Col cols[] = {{"_Select", u"选择", 30, Qt::AlignHCenter},
                            {"L_ZTBH", u"账套", 200, Qt::AlignLeft},
                            {"D_DATE", u"日期", 120, Qt::AlignHCenter},
                            {"L_ZCLB", u"资产类别", 80, Qt::AlignHCenter},
                            {"SCLB", u"市场类别", 80, Qt::AlignHCenter},
                            {"ZQDM", u"证券代码/业务代码", 130, Qt::AlignLeft},
                            {"ZQJC", u"证券名称/业务名称", 130, Qt::AlignLeft},
                            {"VC_OLD_FL", u"原资产分类", 200, Qt::AlignHCenter},
                            {"VC_NEW_FL", u"新资产分类", 300, Qt::AlignHCenter},
                            {"L_CFLZT", u"重分类状态", 100, Qt::AlignHCenter}};
        const QList<TColumnEh *> grid = list->DBGridEh1->columnList();
        // Checked before the loop, because the loop runs over the grid's columns and indexes cols
        // with the same number.
        QCOMPARE(grid.size(), int(std::size(cols)));
        for (int i = 0; i < grid.size(); ++i) {
            QCOMPARE(grid[i]->FieldName(), QString::fromLatin1(cols[i].field));
            QCOMPARE(grid[i]->Title()->Caption(), QString::fromUtf16(cols[i].title));
            QCOMPARE(grid[i]->Width(), cols[i].width);
            // The check-box column at index 0 is left out of the alignment check. The mask removes
            // the vertical part, which the table does not list.
            if (i > 0)
                QCOMPARE(grid[i]->Alignment() & Qt::AlignHorizontal_Mask, cols[i].align);
        }

        // Joins each key with its text, such as 1=上海. value(i) gives an empty string when the pick
        // list is shorter than the key list, so a missing text reads the same as an empty one.
        const auto lookup = [this](const char *field) {
            TColumnEh *c = list->FindColumn(QString::fromLatin1(field), false);
            QStringList pairs;
            for (int i = 0; i < c->KeyList().size(); ++i)
                pairs << c->KeyList().at(i) + u'=' + c->PickList().value(i);
            return pairs;
        };
        // The texts put the book number before its name, built from the two dictionary entries
        // queued in init.
        QCOMPARE(lookup("L_ZTBH"), (QStringList{"12=12_A", "15=15_B"}));
        QCOMPARE(lookup("L_ZCLB"), QStringList{"2=债券"});
        // Key 0 has an empty text, so a record without a market shows a blank cell instead of a
        // bare 0.
        QCOMPARE(lookup("SCLB"), (QStringList{"0=", "1=上海", "2=深圳", "3=国内银行间"}));
        QCOMPARE(lookup("VC_OLD_FL"), QStringList{"7=以摊余成本计量的金融资产"});
        QCOMPARE(lookup("VC_NEW_FL"), QStringList{"6=以公允价值计量且变动计入当期损益的金融资产"});
        QCOMPARE(lookup("ZQDM"), QStringList());

        // Shown texts of a loaded record.
        load(3);
        // Lets pending events run before the cells are read.
        QTest::qWait(0);
        // Takes the row position from 0 and finds the column by field name, so the check does not
        // depend on the column order.
        const auto shown = [this](int pos, const char *field) {
            return list->DBGridEh1->CellDisplayText(pos, list->FindColumn(QString::fromLatin1(field), false)->Index());
        };
        QCOMPARE(shown(0, "L_ZTBH"), QString("12_A"));
        QCOMPARE(shown(1, "L_ZTBH"), QString("15_B"));
        QCOMPARE(shown(0, "SCLB"), QString("上海"));
        // Position 2 is the record with L_ID 3; its SCLB is 3 % 4 = 3, which the lookup shows as
        // 国内银行间.
        QCOMPARE(shown(3 - 1, "SCLB"), QString("国内银行间"));
        QCOMPARE(shown(0, "L_CFLZT"), QString("未完成"));
    }

    void exportEmbedsIndependentLists()
    {
        QCOMPARE(list->objectName(), QString());
        QCOMPARE(list->parentWidget(), form);
        QCOMPARE(list->ListValue, 7);
        // Function pointers are compared as integers, a type that QCOMPARE can both compare and
        // print.
        QCOMPARE(reinterpret_cast<quintptr>(list->OnGetParam.Code), reinterpret_cast<quintptr>(&ParamSource::call));
        QCOMPARE(list->OnGetParam.Data, static_cast<void *>(&source));
        QCOMPARE(list->geometry(), form->rect());

        // A source of its own: its text and its call count have to stay apart from those of the
        // first list.
        ParamSource other;
        auto *second = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(form, -1, &ParamSource::call, &other));
        QVERIFY(second);
        QVERIFY(second != list);
        QCOMPARE(second->objectName(), QString());
        QCOMPARE(second->ListValue, -1);
        // Only direct children count, so a list nested in another widget would not be mistaken for
        // one made on the form.
        QCOMPARE(form->findChildren<TFramFrmARCLS_List *>(Qt::FindDirectChildrenOnly).size(), 2);
        QVERIFY(second->ADODataSet1 != list->ADODataSet1);

        // Both fill the parent, also after it changes size.
        form->show();
        // Qt holds back the resize events of a hidden widget, so the form has to be on screen
        // before its resize can reach the lists.
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->resize(640, 300);
        QCOMPARE(list->geometry(), QRect(0, 0, 640, 300));
        QCOMPARE(second->geometry(), QRect(0, 0, 640, 300));

        // Moved to another parent, it fills that one; the first parent no longer moves it.
        QWidget *panel = new QWidget(form);
        panel->setGeometry(10, 10, 300, 200);
        // A child added to a form that is already visible stays hidden until it is shown.
        panel->show();
        // Changing the parent hides a widget in Qt, yet the new geometry is expected at once,
        // without a show in between.
        second->setParent(panel);
        QCOMPARE(second->geometry(), QRect(0, 0, 300, 200));
        // Both parents change size. A list still following the form would end up 700 wide instead
        // of 320, and the first list must not take the panel's size.
        panel->resize(320, 210);
        form->resize(700, 320);
        QCOMPARE(second->geometry(), QRect(0, 0, 320, 210));
        QCOMPARE(list->geometry(), QRect(0, 0, 700, 320));

        // Each loads with its own callback and keeps its own records.
        load(4);
        transport->enqueueFor(QStringLiteral("ARCLS_List"), 1, QString(), QVariant::fromValue(records(2)));
        other.text = QStringLiteral(R"(<param FundID="15"/>)");
        second->RefreshList();
        // The request carries the text of the second source, which shows that the callback data of
        // the first list was not used.
        QCOMPARE(transport->parameters(), QStringList{other.text});
        QCOMPARE(list->ADODataSet1->RecordCount(), 4);
        QCOMPARE(second->ADODataSet1->RecordCount(), 2);
        QCOMPARE(other.calls, 1);

        delete second;
        // The first list's records have to survive the deletion of the second, so the two may not
        // share a data set.
        QCOMPARE(list->ADODataSet1->RecordCount(), 4);

        // Nothing is made without a parent or a callback.
        QVERIFY(!SHOW_ARCLS_List(nullptr, 0, &ParamSource::call, &source));
        QVERIFY(!SHOW_ARCLS_List(form, 0, nullptr, &source));
        // The two refused calls must leave no half-made list behind on the form.
        QCOMPARE(form->findChildren<TFramFrmARCLS_List *>(Qt::FindDirectChildrenOnly).size(), 1);
    }

    void exportedByName()
    {
        // Finds the shared library that holds the function, which the test then reads with nm and
        // opens by name.
        Dl_info info{};
        QVERIFY(dladdr(reinterpret_cast<void *>(&SHOW_ARCLS_List), &info) && info.dli_fname);
        const QString library = QString::fromLocal8Bit(info.dli_fname);
        QVERIFY2(QFileInfo(library).fileName().startsWith(QLatin1String("libqyARCLS.so")), qPrintable(library));

        QProcess nm;
        // Reads the dynamic symbol table only, since that is where a lookup by name finds its
        // functions; --defined-only drops the symbols the library merely imports.
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), library});
        QVERIFY(nm.waitForFinished(30000));
        QCOMPARE(nm.exitCode(), 0);
        QStringList lines;
        // The line has the form "address T name". The blank before the name rules out longer names
        // that end the same way. A C++ mangled export has its parameter types after the name and
        // would not match, so this also requires C linkage.
        for (const QByteArray &line : nm.readAllStandardOutput().split('\n'))
            if (line.endsWith(" SHOW_ARCLS_List"))
                lines << QString::fromLatin1(line.mid(line.indexOf(' ') + 1));
        // With the address cut off, T is left: a global symbol in the code section. Exactly one
        // such line is expected.
        QCOMPARE(lines, QStringList{"T SHOW_ARCLS_List"});

        // Loaded by name, it is the same function.
        void *handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads
        // a second copy, which would have a different function address.
        QVERIFY(handle);
        const auto byName = reinterpret_cast<SHOW_ARCLS_ListFunc>(dlsym(handle, "SHOW_ARCLS_List"));
        // Gives back just the reference taken by dlopen. The test program itself uses the library,
        // so byName stays valid afterwards.
        dlclose(handle);
        QCOMPARE(reinterpret_cast<quintptr>(byName), reinterpret_cast<quintptr>(&SHOW_ARCLS_List));
    }

    // Each case starts from a list of 3 records, so an expected count of 3 means that the old
    // records were kept.
    void loadList_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("records");
        // A null string means that no box may appear; an empty but non-null one means a box with
        // empty text. The rows therefore differ between QString() and QString("").
        QTest::addColumn<QString>("box");

        const QVariant five = QVariant::fromValue(records(5));
        QTest::newRow("record set") << true << 1 << QString() << five << 1 << 5 << QString();
        // The same kind of answer as text: an ADO rowset in XML with the rows 41 and 42, which has
        // to load as 2 records.
        QTest::newRow("rowset text") << true << 1 << QString() << QVariant(QStringLiteral(R"(<xml xmlns:s="uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882" xmlns:dt="uuid:C2F41010-65B3-11d1-A29F-00AA00C14882" xmlns:rs="urn:schemas-microsoft-com:rowset" xmlns:z="#RowsetSchema"><s:Schema id="RowsetSchema"><s:ElementType name="row" content="eltOnly"><s:AttributeType name="L_ID"><s:datatype dt:type="int"/></s:AttributeType></s:ElementType></s:Schema><rs:data><z:row L_ID="41"/><z:row L_ID="42"/></rs:data></xml>)"))
                                     << 1 << 2 << QString();
        // The host declines, so no request goes out and the queued answer with 5 records stays
        // unused.
        QTest::newRow("declined callback") << false << 1 << QString() << five << 0 << 3 << QString();
        // Five records come along with the failure. They must be ignored, and the list keeps its
        // 3.
        QTest::newRow("failure") << true << -1 << QStringLiteral("无权查询") << five << 1 << 3 << QStringLiteral("无权查询");
        QTest::newRow("failure without text") << true << -1 << QString() << five << 1 << 3 << QString("");
        // A result of 0 without data is neither a failure nor a reload: no box, and the old
        // records stay.
        QTest::newRow("empty answer") << true << 0 << QString() << QVariant(QString()) << 1 << 3 << QString();
        QTest::newRow("no data") << true << 0 << QString() << QVariant() << 1 << 3 << QString();
    }
    void loadList()
    {
        QFETCH(bool, accept);
        QFETCH(int, result);
        QFETCH(QString, error);
        QFETCH(QVariant, data);
        QFETCH(int, calls);
        QFETCH(int, records);
        QFETCH(QString, box);

        load(3);
        source.accept = accept;
        // Queued after load, which would otherwise have taken this answer for its own 3 records.
        transport->enqueueFor(QStringLiteral("ARCLS_List"), result, error, data);
        list->RefreshList();
        QCOMPARE(transport->calls().size(), calls);
        if (calls) {
            QCOMPARE(transport->operations().first(), QString("ARCLS_List"));
            // The host's text goes to the server unchanged.
            QCOMPARE(transport->parameters().first(), source.text);
            QVERIFY(!transport->calls().first().eightBit);
        }
        QCOMPARE(list->ADODataSet1->RecordCount(), records);
        QCOMPARE(list->dsData->DataSet(), list->ADODataSet1);
        // isNull and not isEmpty: the failure without text still expects a box, and isEmpty would
        // send it to the wrong branch.
        if (box.isNull()) {
            QCOMPARE(boxes->count(), 0);
        } else {
            QCOMPARE(boxes->count(), 1);
            QCOMPARE(boxes->calls().first().text, box);
            QCOMPARE(boxes->calls().first().caption, QString("获取数据错误"));
            QCOMPARE(boxes->calls().first().flags, MsgBoxFlags(MsgBoxFlag::IconError));
        }
    }

    void decimalsAreReadAsFloatingValues()
    {
        // The server sends a BCD field of 18 digits with 6 decimals; the list has to offer it as a
        // floating field with the same value.
        auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("N_SZ", FieldType::BCD, 0, 18, 6)});
        rs->appendRow({1, QVariant::fromValue(*Decimal::parse("12.345678"))});
        transport->enqueueFor(QStringLiteral("ARCLS_List"), 1, QString(), QVariant::fromValue(rs));
        list->RefreshList();
        const TField *f = list->ADODataSet1->FieldByName(u"N_SZ");
        QCOMPARE(f->DataType(), FieldType::Float);
        QCOMPARE(f->Value().toDouble(), 12.345678);
        QVERIFY(!list->RawKeyRead());
    }

    // firstParam is the request for record 1; the test derives the one for record 3 from it. Only
    // delete sends a Verify attribute, and its two rows show that it follows the list's
    // verification switch.
    void batchStopsAtFirstFailure_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<bool>("verifyOn");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("promptCaption");
        QTest::addColumn<QString>("firstParam");
        QTest::addColumn<QString>("failCaption");
        QTest::newRow("delete") << "delete" << false << "ARCLS_Del" << "当前选择的记录有3条可删除，请确认是否批量删除？"
                                << "批量删除" << R"(<Params Verify="0" ItemID="1"/>)" << "删除数据";
        QTest::newRow("delete, verification on") << "delete" << true << "ARCLS_Del"
                                                 << "当前选择的记录有3条可删除，请确认是否批量删除？" << "批量删除"
                                                 << R"(<Params Verify="1" ItemID="1"/>)" << "删除数据";
        QTest::newRow("verify") << "verify" << true << "ARCLS_Check"
                                << "当前选择的记录有3条可复核，请确认是否批量复核通过？" << "批量复核"
                                << R"(<Params ItemID="1"/>)" << "修改复核";
        QTest::newRow("undo") << "undo" << true << "ARCLS_UnCheck"
                              << "当前选择的记录有3条可取消复核，请确认是否批量取消复核？" << "批量取消复核"
                              << R"(<Params ItemID="1"/>)" << "取消复核";
    }
    void batchStopsAtFirstFailure()
    {
        QFETCH(QString, act);
        QFETCH(bool, verifyOn);
        QFETCH(QString, op);
        QFETCH(QString, prompt);
        QFETCH(QString, promptCaption);
        QFETCH(QString, firstParam);
        QFETCH(QString, failCaption);

        list->SetVerifyEnabled(verifyOn);
        load(5);
        select({1, 3, 4});
        hostAnswer = answer({1, 3, 4});   // the host allows all three, the server refuses 3
        // Record 1 succeeds and record 3 fails. Record 4 has no answer queued because it must not
        // be sent.
        transport->enqueueFor(op, 1);
        transport->enqueueFor(op, -1, QStringLiteral("记录3已被他人修改"));
        // Four records instead of five, so the count at the end tells a reloaded list from the old
        // one.
        transport->enqueueFor(QStringLiteral("ARCLS_List"), 1, QString(), QVariant::fromValue(records(4)));
        run(act);

        QCOMPARE(hostActs, QStringList{act});
        // Two requests for three allowed records, then the reload: the change already made to
        // record 1 has to show, even though the batch broke off.
        QCOMPARE(transport->operations(), (QStringList{op, op, "ARCLS_List"}));
        QString second = firstParam;
        // Turns ItemID="1" into ItemID="3"; the rest of the request must be the same for each
        // record.
        second.replace(QStringLiteral("ItemID=\"1\""), QStringLiteral("ItemID=\"3\""));
        QCOMPARE(transport->parameters().mid(0, 2), (QStringList{firstParam, second}));
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(boxes->calls().at(0).text, prompt);
        QCOMPARE(boxes->calls().at(0).caption, promptCaption);
        QCOMPARE(boxes->calls().at(0).flags, Question);
        QCOMPARE(boxes->calls().at(1).text, QString("记录3已被他人修改"));
        QCOMPARE(boxes->calls().at(1).caption, failCaption);
        QCOMPARE(boxes->calls().at(1).flags, MsgBoxFlags(MsgBoxFlag::IconWarning));
        QCOMPARE(list->ADODataSet1->RecordCount(), 4);   // reloaded
    }

    void failureWithoutTextShowsNothingAndKeepsTheList()
    {
        load(3);
        select({2});
        hostAnswer = answer({2});
        transport->enqueueFor(QStringLiteral("ARCLS_Del"), -1, QString());
        run(QStringLiteral("delete"));
        // The only record was refused, so no reload follows; in the batch above one does, after
        // record 1 has gone through.
        QCOMPARE(transport->operations(), QStringList{"ARCLS_Del"});
        QCOMPARE(boxes->count(), 1);   // the confirmation only
        QCOMPARE(list->ADODataSet1->RecordCount(), 3);
    }

    // With one allowed record the question is worded for a single record and has its own caption.
    // Verify has no row here because it opens a dialog instead, which singleVerifyOpensTheDialog
    // covers.
    void singleAllowedRecord_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("param");
        QTest::newRow("delete") << "delete" << "请确认是否删除当前所选的记录？" << "确认删除" << "ARCLS_Del"
                                << R"(<Params Verify="1" ItemID="2"/>)";
        QTest::newRow("undo") << "undo" << "请确认是否取消复核当前所选的记录？" << "取消复核" << "ARCLS_UnCheck"
                              << R"(<Params ItemID="2"/>)";
    }
    void singleAllowedRecord()
    {
        QFETCH(QString, act);
        QFETCH(QString, prompt);
        QFETCH(QString, caption);
        QFETCH(QString, op);
        QFETCH(QString, param);

        list->SetVerifyEnabled(true);
        load(4);
        // Three records are selected but the host allows only record 2. The wording and the
        // request have to follow the host's reply, not the selection.
        select({1, 2, 3});
        hostAnswer = answer({2});
        run(act);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->calls().first().text, prompt);
        QCOMPARE(boxes->calls().first().caption, caption);
        QCOMPARE(boxes->calls().first().flags, Question);
        // No answers are queued for these calls; the default reply of the transport counts as
        // success, so the reload follows.
        QCOMPARE(transport->operations(), (QStringList{op, "ARCLS_List"}));
        QCOMPARE(transport->parameters().first(), param);
    }

    void singleVerifyOpensTheDialog()
    {
        list->SetVerifyEnabled(true);
        load(4);
        select({1, 3, 4});
        hostAnswer = answer({3});
        // Answers for the system parameters that are asked for on the way to the dialog.
        for (int i = 0; i < 4; ++i)
            transport->enqueueFor(QStringLiteral("Get_Account_SysParam"), 1, QString(), QVariant::fromValue(oneValue("1")));
        transport->enqueueFor(QStringLiteral("ARCLS_Item"), 1, QString(), QVariant::fromValue(item(3)));
        // Starts at -1, which is no record ID, so a dialog that never opened cannot pass for one
        // on the right record.
        int shownOn = -1;
        ModalScript modal([&](QDialog *) {
            // Read while the dialog is open, since the current record could differ again once it
            // has closed.
            shownOn = list->GetCurrentNodeID().toInt();
            return 2;   // cancelled: nothing verified
        });
        run(QStringLiteral("verify"));
        QCOMPARE(hostActs, QStringList{"verify"});
        QCOMPARE(modal.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        QCOMPARE(shownOn, 3);   // the list stands on the record it verifies
        QCOMPARE(boxes->count(), 0);
        QVERIFY(!transport->operations().contains(QStringLiteral("ARCLS_Check")));
        QVERIFY(!transport->operations().contains(QStringLiteral("ARCLS_List")));
        // The index is that of the first ARCLS_Item call; the parameter at the same index belongs
        // to it. indexOf gives -1 when there was none, hence the check before it is used.
        const int itemCall = int(transport->operations().indexOf(QStringLiteral("ARCLS_Item")));
        QVERIFY(itemCall >= 0);
        QVERIFY2(transport->parameters().at(itemCall).contains(QStringLiteral("ItemID=\"3\"")),
                 qPrintable(transport->parameters().at(itemCall)));
    }

    void copyOpensTheDialogOnTheAllowedRecord()
    {
        load(4);
        // The reply is 2, 4, 2: two allowed records, of which copy takes the first. Record 4 is
        // not the first in the list, so the current record has to move to it.
        hostAnswer = answer({4, 2});
        transport->enqueueFor(QStringLiteral("ARCLS_Item"), 1, QString(), QVariant::fromValue(item(4)));
        ModalScript modal([](QDialog *) { return 2; });
        run(QStringLiteral("Copy"));
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(hostActs, QStringList{"Copy"});
        QCOMPARE(modal.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        QCOMPARE(list->GetCurrentNodeID().toInt(), 4);
        const int itemCall = int(transport->operations().indexOf(QStringLiteral("ARCLS_Item")));
        QVERIFY(itemCall >= 0);
        QVERIFY(transport->parameters().at(itemCall).contains(QStringLiteral("ItemID=\"4\"")));
        QVERIFY(!transport->operations().contains(QStringLiteral("ARCLS_List")));   // cancelled: no reload
    }

    // Three ways of allowing nothing, for each of the four actions: the host leaves the variant
    // null, no host is connected, or the reply says 0 records.
    void nothingAllowedDoesNothing_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<QVariant>("reply");
        for (const char *act : {"delete", "verify", "undo", "Copy"}) {
            QTest::addRow("%s, null answer", act) << act << true << QVariant();
            QTest::addRow("%s, no host", act) << act << false << QVariant();
            // Zero records with a null in the place of the first ID; the count has to be looked at
            // before the ID is used.
            QTest::addRow("%s, count 0", act) << act << true << QVariant(QVariantList{0, QVariant()});
        }
    }
    void nothingAllowedDoesNothing()
    {
        QFETCH(QString, act);
        QFETCH(bool, withHost);
        QFETCH(QVariant, reply);
        list->SetVerifyEnabled(true);
        load(3);
        select({1, 2});
        hostAnswer = reply;
        // Without a host the actions must do nothing, not fall back to the selected records.
        if (!withHost)
            list->MultiSelectAction = nullptr;
        // Would accept any dialog that opened, so a wrongly opened one would be recorded and could
        // go on to act.
        ModalScript modal([](QDialog *) { return 1; });
        run(act);
        QCOMPARE(hostActs, withHost ? QStringList{act} : QStringList());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(transport->calls().size(), 0);
        QCOMPARE(modal.dialogs(), QStringList());
        // The node functions called directly are refused as well. This comes last, after the
        // recorders have been compared.
        QVERIFY(!list->DeleteNodes(1) && !list->VerifyNodes(1) && !list->UndoNodes(1));
    }

    void declinedConfirmationChangesNothing_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<int>("code");
        // Only OK confirms. Yes and 0 are in the list to catch code that tests for "not Cancel"
        // instead of for OK.
        for (int code : {MsgBoxAnswer::Cancel, MsgBoxAnswer::No, MsgBoxAnswer::Yes, 0}) {
            QTest::addRow("delete batch, %d", code) << "delete" << QVariant(answer({1, 2})) << code;
            // A single record asks a differently worded question, so it gets its own row. A single
            // verify has none, as it opens the dialog without a question.
            QTest::addRow("delete one, %d", code) << "delete" << QVariant(answer({2})) << code;
            QTest::addRow("verify batch, %d", code) << "verify" << QVariant(answer({1, 2})) << code;
            QTest::addRow("undo batch, %d", code) << "undo" << QVariant(answer({1, 2})) << code;
            QTest::addRow("undo one, %d", code) << "undo" << QVariant(answer({1})) << code;
        }
    }
    void declinedConfirmationChangesNothing()
    {
        QFETCH(QString, act);
        QFETCH(QVariant, reply);
        QFETCH(int, code);
        list->SetVerifyEnabled(true);
        load(3);
        select({1, 2});
        hostAnswer = reply;
        boxes->answer(code);
        run(act);
        QCOMPARE(boxes->count(), 1);
        // Not even a reload is allowed after a declined question.
        QCOMPARE(transport->calls().size(), 0);
        QCOMPARE(list->ADODataSet1->RecordCount(), 3);
    }

    void declinedCallbackMakesNoCall_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("refresh") << "refresh";
        QTest::newRow("add") << "add";
        QTest::newRow("open") << "open";
        QTest::newRow("export") << "export";
    }
    void declinedCallbackMakesNoCall()
    {
        QFETCH(QString, action);
        load(3);
        // Set after load, which itself needs the host to accept.
        source.accept = false;
        bool asked = false;
        // Records whether a file dialog opened: the export has to ask the host first and stop
        // there, before the operator picks a file.
        setFileDialogFunc([&](const FileDialogRequest &) {
            asked = true;
            return QStringList();
        });
        ModalScript modal([](QDialog *) { return 1; });
        if (action == QLatin1String("refresh")) {
            list->acRefresh->Execute();
        } else if (action == QLatin1String("add")) {
            QVariant id;
            // The function is called directly for its result and its untouched ID, then the action
            // is run to cover the way the operator takes.
            QVERIFY(!list->AddNode(id));
            QVERIFY(id.isNull());
            list->acAdd->Execute();
        } else if (action == QLatin1String("open")) {
            QVERIFY(!list->OpenNode(2));
        } else {
            list->actExcel->Execute();
        }
        QVERIFY(source.calls > 0);
        QCOMPARE(transport->calls().size(), 0);
        QCOMPARE(modal.dialogs(), QStringList());
        QVERIFY(!asked);
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(list->ADODataSet1->RecordCount(), 3);
    }

    // The title gets a book part only for a single known book, and always a date in brackets. For
    // FundID 12 and 2011-11-03 it is 资产重分类_12_A[2011-11-03]; for 12,15 the book part is left out.
    void exportTitle_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("title");
        QTest::newRow("one book") << R"(<param FundID="12" RQ="2011-11-03"/>)" << "资产重分类_12_A[2011-11-03]";
        QTest::newRow("two books") << R"(<param FundID="12,15" RQ="2011-11-03"/>)" << "资产重分类[2011-11-03]";
        // An empty or absent date appears as 1899-12-30, the zero day of Delphi's TDateTime.
        QTest::newRow("empty date") << R"(<param FundID="15" RQ=""/>)" << "资产重分类_15_B[1899-12-30]";
        QTest::newRow("no date") << R"(<param FundID="12"/>)" << "资产重分类_12_A[1899-12-30]";
        // Covers two things at once: book 99 is not in the dictionary, so no book part appears,
        // and a date without hyphens is read and written out with them.
        QTest::newRow("unknown book") << R"(<param FundID="99" RQ="20111103"/>)" << "资产重分类[2011-11-03]";
        // A text that cannot be parsed still exports, with neither a book nor a date taken from
        // it.
        QTest::newRow("not XML") << "FundID=12" << "资产重分类[1899-12-30]";
    }
    void exportTitle()
    {
        QFETCH(QString, param);
        QFETCH(QString, title);
        load(3);
        // Changed after the records were loaded, so the title has to come from asking the host
        // again at export time.
        source.text = param;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.xlsx"));
        FileDialogRequest asked;
        setFileDialogFunc([&](const FileDialogRequest &r) {
            asked = r;
            return QStringList{path};
        });
        // Taken before the export, so that the last check can tell whether the export left a
        // helper object behind on the list.
        const int exporters = list->findChildren<TRepExportAction *>().size();
        list->actExcel->Execute();
        QVERIFY(asked.save);
        QCOMPARE(asked.fileName, QString("资产重分类.xlsx"));
        QCOMPARE(boxes->count(), 0);
        const XlsxSheet sheet = XlsxSheet::read(path);
        QVERIFY(sheet.opened);
        // Row 1 holds the title, row 2 the column headings and row 3 the first record.
        QCOMPARE(sheet.text.value(QStringLiteral("A1")), title);
        QCOMPARE(sheet.text.value(QStringLiteral("A2")), QString("账套"));   // the check-box column stays out
        // The cell holds the text shown in the grid, 12_A, and not the stored book number 12.
        QCOMPARE(sheet.text.value(QStringLiteral("A3")), QString("12_A"));
        QCOMPARE(list->findChildren<TRepExportAction *>().size(), exporters);   // freed after use
    }
};

QTEST_MAIN(TestArclsList)
#include "tst_arclslist.moc"
