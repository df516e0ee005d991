/*
 * Wires a grid of reclassification records to the dialogs and server calls that act on them. The
 * constructor builds actions and columns and plugs the node methods into the frame's event slots;
 * from then on the frame or an action starts the work. A request takes the host's query parameter
 * through GetParam, the permitted ids through AskHost, or both, then goes to ArclsService or a
 * dialog. ADODataSet1 is shared by LoadList, which replaces its record set, and LocateId, which
 * moves its cursor. Generation, roll-back and price import run behind a wait window and reload the
 * list themselves.
 */
#include "qyARCLS_List.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TRepExportExcel.h"
#include "TXMLOperator.h"
#include "TqyComboBook.h"
#include "qyARCLS_Edit.h"
#include "qyARCLS_Service.h"
#include "qyDate.h"
#include "qyMsgBox.h"
#include "qyPubUtils.h"
#include "TPriceImport.h"
#include "qyIni.h"
#include "TOpenDialog.h"
#include <QFileInfo>
#include "sccflrqSet.h"
#include "WaitForm.h"

#include <memory>

namespace {

// Serves both as the frame's look field and as the column LocateId searches, so the two cannot
// drift apart.
const QString KeyField = QStringLiteral("L_ID");
// The second button, Cancel, is the default, so pressing Enter at a confirmation changes nothing.
constexpr MsgBoxFlags Question = MsgBoxFlag::OKCancel | MsgBoxFlag::IconQuestion | MsgBoxFlag::DefButton2;

// The record set as the list reads it: decimal columns as floating values. The same record
// set when it has none (the list's answer normally has none).
RecordSet::Ptr withFloatDecimals(const RecordSet::Ptr &rs)
{
    if (!rs)
        return rs;
    QVector<FieldDef> fields = rs->fields();
    // Indexes of the columns that were BCD. They are noted here because fields is overwritten with
    // Float definitions and afterwards no longer tells which values need converting.
    QVector<int> decimals;
    for (int c = 0; c < fields.size(); ++c)
        if (fields[c].type == FieldType::BCD) {
            fields[c] = FieldDef(fields[c].name, FieldType::Float);
            decimals << c;
        }
    if (decimals.isEmpty())
        return rs;
    RecordSet::Ptr out = RecordSet::create(fields);
    // The capacity includes deleted slots, hence the test below. The copy comes out packed: of
    // slots 0, 1 and 2 with 1 deleted, the new set has rows 0 and 1, so row numbers of the two
    // sets may differ.
    for (int row = 0; row < rs->rowCapacity(); ++row) {
        if (rs->isDeleted(row))
            continue;
        QVariantList values;
        values.reserve(fields.size());
        for (int c = 0; c < fields.size(); ++c)
            values << rs->value(row, c);
        // Values have to match the Float definitions of the new set. An invalid value is left as
        // it is, so a missing amount does not turn into 0.
        for (int c : decimals)
            if (values[c].isValid())
                values[c] = values[c].value<Decimal>().toDouble();
        out->appendRow(values);
    }
    return out;
}

// The caption doubles as the hint and no shortcut is assigned. The image stays -1 unless the
// caller passes an index, as roll-back and generation do.
TAction *newAction(TActionList *list, const char *name, const QString &caption, int image = -1)
{
    auto *a = new TAction(list, QString::fromLatin1(name), caption, QKeySequence(), image);
    a->setHint(caption);
    return a;
}

} // namespace

TFramFrmARCLS_List::TFramFrmARCLS_List(QWidget *owner) : TBaseListFrame(owner, QStringLiteral("FramFrmARCLS_List"))
{
    // Components of the list's form.
    DBGridEh1->setSumListActive(true);
    DBGridEh1->setSumListVirtualRecords(true);
    ADODataSet1 = new TADODataSet(this);
    ADODataSet1->setObjectName(QStringLiteral("ADODataSet1"));
    dsData->setDataSet(ADODataSet1);
    cbbZtbh = new TqyComboBook(this, QStringLiteral("cbbZtbh"));
    cbbZtbh->setVisible(false);
    cbbZtbh->setBookType(QStringLiteral("基金账套+管理账套+账套组+[公共]"));
    cbbZtbh->setMultiSelect(true);
    cbbZtbh->SetEntryID(0);

    acUndo->setCaption(QStringLiteral("取消复核"));
    acUndo->setHint(QStringLiteral("取消复核"));
    // No filter dialog in this list: the find action stays off, also when the frame's update
    // handler would enable it.
    acFind->setEnabled(false);
    acFind->setVisible(false);
    acFind->setShortCut(QKeySequence());
    acFind->OnUpdate = nullptr;

    actCopy = newAction(ActionList1, "actCopy", QStringLiteral("复制"));
    actCopyTo = newAction(ActionList1, "actCopyTo", QStringLiteral("复制到"));
    actExcel = newAction(ActionList1, "actExcel", QStringLiteral("导出"));
    actImport = newAction(ActionList1, "actImport", QStringLiteral("导入"));
    actPrint = newAction(ActionList1, "actPrint", QStringLiteral("打印"));
    actImportInstructe = newAction(ActionList1, "actImportInstructe", QStringLiteral("导入说明"));
    actPLImport = newAction(ActionList1, "actPLImport", QStringLiteral("批量导入"));
    actht = newAction(ActionList1, "actht", QStringLiteral("回退"), 27);
    actcfl = newAction(ActionList1, "actcfl", QStringLiteral("生成重分类"), 25);
    actCopy->OnExecute = [this](QObject *s) { actCopyExecute(s); };
    actExcel->OnExecute = [this](QObject *s) { actExcelExecute(s); };
    actImport->OnExecute = [this](QObject *s) { actImportExecute(s); };
    actPLImport->OnExecute = [this](QObject *s) { actPLImportExecute(s); };
    actcfl->OnExecute = [this](QObject *s) { actcflExecute(s); };
    actht->OnExecute = [this](QObject *s) { acthtExecute(s); };

    PopupMenu1->setAutoHotkeys(false);
    mniCopy = new TMenuItem(PopupMenu1, QStringLiteral("mniCopy"));
    mniCopy->setAction(actCopy);
    // The position depends on the entries the base frame has already put into the popup menu; a
    // change there moves this entry relative to its neighbours.
    PopupMenu1->Items()->Insert(5, mniCopy);
    // The entry keeps what its action showed at design time: hidden and disabled.
    NacUnVerify->setAction(nullptr);
    NacUnVerify->setVisible(false);
    NacUnVerify->setEnabled(false);

    // Construction proper.
    EnableBCD = false;
    SetupColumns();
    setLookField(KeyField);
    OnRefresh = [this](TADODataSet *&d) { LoadList(d); };
    setOnOpenNode([this](const QVariant &n) { return OpenNode(n); });
    OnAddNode = [this](QVariant &n) { return AddNode(n); };
    OnEditNode = [this](const QVariant &n) { return EditNode(n); };
    OnDelNode = [this](const QVariant &n) { return DeleteNodes(n); };
    OnVerifyNode = [this](const QVariant &n) { return VerifyNodes(n); };
    OnUndoNode = [this](const QVariant &n) { return UndoNodes(n); };
    // With multi-selection on, the delete, verify and undo handlers use their batch question for a
    // number of ids other than 1.
    SetMultiSelect(true);
}

TFramFrmARCLS_List::~TFramFrmARCLS_List() = default;

// Runs from the constructor, so the book dictionary is read at that moment and later changes to it
// do not reach this list. Columns with coded values also get a lookup, in which code and text are
// paired by position.
void TFramFrmARCLS_List::SetupColumns()
{
    struct Spec
    {
        const char *field;
        const char16_t *spec;
    };
    // Field names are Latin-1 and the specs UTF-16, because the titles hold Chinese text; the loop
    // converts each with the matching function. A field added here needs a branch below only if
    // its values are codes.
    static const Spec specs[] = {
        {"L_ZTBH", u"width=200;title=账套;align=left"},
        {"D_DATE", u"width=120;title=日期;align=center"},
        {"L_ZCLB", u"width=80;title=资产类别;align=center"},
        {"SCLB", u"width=80;title=市场类别;align=center"},
        {"ZQDM", u"width=130;title=证券代码/业务代码;align=left"},
        {"ZQJC", u"width=130;title=证券名称/业务名称;align=left"},
        {"VC_OLD_FL", u"width=200;title=原资产分类;align=center"},
        {"VC_NEW_FL", u"width=300;title=新资产分类;align=center"},
        {"L_CFLZT", u"width=100;title=重分类状态;align=center"},
    };
    // Both lists must run in step, since entry i of one belongs to entry i of the other.
    // BookCaption relies on the same pairing.
    const auto lookup = [](TColumnEh *c, const QStringList &codes, const QStringList &texts) {
        c->setKeyList(codes);
        c->setPickList(texts);
    };
    // Begin and End bracket the whole loop, so a return added in between would leave the column
    // update open.
    DBGridEh1->BeginColumnsUpdate();
    for (const Spec &s : specs) {
        TColumnEh *c = FindColumn(QString::fromLatin1(s.field), true);
        ApplyColumnSpec(c, QString::fromUtf16(s.spec));
        const QLatin1String field(s.field);
        if (field == QLatin1String("L_ZTBH")) {
            QStringList codes, texts;
            FillDictionary(QStringLiteral("用户账套"), &codes, &texts, true);
            lookup(c, codes, texts);
        } else if (field == QLatin1String("L_ZCLB")) {
            lookup(c, {QStringLiteral("2")}, {QStringLiteral("债券")});
        } else if (field == QLatin1String("SCLB")) {
            // Code 0 is paired with an empty text, so it has no market name, while code 3 stands
            // for 国内银行间.
            lookup(c, {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                   {QString(), QStringLiteral("上海"), QStringLiteral("深圳"), QStringLiteral("国内银行间")});
        } else if (field == QLatin1String("VC_OLD_FL")) {
            lookup(c, {QStringLiteral("7")}, {QStringLiteral("以摊余成本计量的金融资产")});
        } else if (field == QLatin1String("VC_NEW_FL")) {
            lookup(c, {QStringLiteral("6")}, {QStringLiteral("以公允价值计量且变动计入当期损益的金融资产")});
        } else if (field == QLatin1String("L_CFLZT")) {
            lookup(c, {QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("未完成"), QStringLiteral("已完成")});
        }
    }
    DBGridEh1->EndColumnsUpdate();
}

// ---------------------------------------------------------------- parameter and host

bool TFramFrmARCLS_List::GetParam(QString &param) const
{
    // Cleared even when no handler is set, so a caller does not find its own former text after a
    // false.
    param.clear();
    if (!OnGetParam.Code)
        return false;
    // OnGetParam is a pair of function and context; Data has to go back as the first argument of
    // the call.
    return OnGetParam.Code(OnGetParam.Data, &param);
}

// The action's word tells the host what is about to happen, so it can allow different ids for
// deleting and for verifying. An empty list makes the callers stop without a message.
QVariantList TFramFrmARCLS_List::AskHost(RecordAction action)
{
    if (!MultiSelectAction)
        return {};
    QVariant answer;
    // The local copy keeps the callable alive should the host replace MultiSelectAction during the
    // call.
    const TMultiSelectAction h = MultiSelectAction;
    h(this, answer, recordActionWord(action));
    // Only a real list is accepted; a plain text or a single id counts as nothing allowed and is
    // not converted.
    if (answer.isNull() || answer.metaType().id() != QMetaType::QVariantList)
        return {};
    // {K, id1, ..., idK, empty...}; a count beyond the elements given takes what is there.
    const QVariantList a = answer.toList();
    if (a.isEmpty())
        return {};
    // The count is capped by the elements that follow it: {2, a, b, empty} gives min(2, 3) = 2 and
    // so a and b, while {5, a} gives min(5, 1) = 1 and so a. A count of 0 or below yields nothing.
    const int k = qMin(a.first().toInt(), int(a.size()) - 1);
    return k > 0 ? a.mid(1, k) : QVariantList();
}

// Moves the shared cursor to the record with this key. Active is tested first, so no search is
// tried on a data set that is not open, and the result is then false.
bool TFramFrmARCLS_List::LocateId(const QVariant &id)
{
    return ADODataSet1->Active() && ADODataSet1->Locate(KeyField, id);
}

// ---------------------------------------------------------------- node events

void TFramFrmARCLS_List::LoadList(TADODataSet *&D)
{
    // The early exits leave D and ADODataSet1 untouched, so a declined parameter or a failed call
    // does not disturb the records loaded before. ARCLS_List reports its own errors, which is why
    // nothing is shown here.
    QString param;
    if (!GetParam(param))
        return;
    RecordSet::Ptr rs;
    if (ArclsService::ARCLS_List(param, rs) < 0 || !rs)
        return;
    // The constructor switches EnableBCD off, so decimals are converted unless the host sets it
    // again before a reload. A change takes effect with the next load.
    ADODataSet1->setRecordset(EnableBCD ? rs : withFloatDecimals(rs));
    D = ADODataSet1;
}

// The FundID handed to the dialog comes from the host's query parameter; if the host declines to
// give one, no dialog opens.
bool TFramFrmARCLS_List::AddNode(QVariant &N)
{
    QString param;
    if (!GetParam(param))
        return false;
    const TXMLOperator x(param);
    return NewReclassification(x.GetElementAttr(QString(), QStringLiteral("FundID")), N);
}

bool TFramFrmARCLS_List::EditNode(const QVariant &N)
{
    // The result is not needed, because the dialog receives the id itself. The call merely brings
    // the cursor to the record if it is loaded.
    LocateId(N);
    return EditReclassification(N);
}

// The parameter is fetched before the cursor is moved, so a host that declines leaves the cursor
// where it was.
bool TFramFrmARCLS_List::OpenNode(const QVariant &N)
{
    QString param;
    if (!GetParam(param))
        return false;
    const TXMLOperator x(param);
    const QString fundId = x.GetElementAttr(QString(), QStringLiteral("FundID"));
    LocateId(N);
    return ViewReclassification(N, fundId);
}

// The node argument is ignored, since the ids come from the host. If the host allows 3 of 5
// selected records, the question names 3. True means that at least one was deleted, so a batch
// that stops halfway still counts as a change.
bool TFramFrmARCLS_List::DeleteNodes(const QVariant &)
{
    const QVariantList ids = AskHost(RecordAction::Delete);
    if (ids.isEmpty())
        return false;
    const int n = int(ids.size());
    const int answer = MultiSelect() && n != 1
                           ? qyMsgBox(QStringLiteral("当前选择的记录有%1条可删除，请确认是否批量删除？").arg(n),
                                      QStringLiteral("批量删除"), Question)
                           : qyMsgBox(QStringLiteral("请确认是否删除当前所选的记录？"), QStringLiteral("确认删除"), Question);
    if (answer != MsgBoxAnswer::OK)
        return false;
    // Whether verification is in force travels with each deletion as its Verify attribute; the
    // batch calls for verifying and undoing send no such attribute.
    return ArclsService::ARCLS_Del(ids, VerifyEnabled()).succeeded > 0;
}

// Several records are verified directly through the service after one question. A single record,
// or a list without multi-selection, goes through the dialog instead, and there just the first id
// is used.
bool TFramFrmARCLS_List::VerifyNodes(const QVariant &)
{
    const QVariantList ids = AskHost(RecordAction::Verify);
    if (ids.isEmpty())
        return false;
    const int n = int(ids.size());
    if (MultiSelect() && n != 1) {
        if (qyMsgBox(QStringLiteral("当前选择的记录有%1条可复核，请确认是否批量复核通过？").arg(n), QStringLiteral("批量复核"),
                     Question)
            != MsgBoxAnswer::OK)
            return false;
        return ArclsService::ARCLS_Check(ids).succeeded > 0;
    }
    // One record: the dialog in verify mode is the confirmation. Verifying whatever record the
    // cursor happens to stand on instead of the one the host allowed would be wrong, so a record
    // that cannot be found verifies nothing.
    if (!LocateId(ids.first().toString()))
        return false;
    // LocateId has just put the cursor on the allowed record, so the current node is that record.
    return VerifyReclassification(GetCurrentNodeID());
}

// Takes the same course as DeleteNodes. Unlike verification it has no dialog for a single record:
// a count of 1 changes the question, not the call.
bool TFramFrmARCLS_List::UndoNodes(const QVariant &)
{
    const QVariantList ids = AskHost(RecordAction::Undo);
    if (ids.isEmpty())
        return false;
    const int n = int(ids.size());
    const int answer = MultiSelect() && n != 1
                           ? qyMsgBox(QStringLiteral("当前选择的记录有%1条可取消复核，请确认是否批量取消复核？").arg(n),
                                      QStringLiteral("批量取消复核"), Question)
                           : qyMsgBox(QStringLiteral("请确认是否取消复核当前所选的记录？"), QStringLiteral("取消复核"), Question);
    if (answer != MsgBoxAnswer::OK)
        return false;
    return ArclsService::ARCLS_UnCheck(ids).succeeded > 0;
}

// ---------------------------------------------------------------- own actions

void TFramFrmARCLS_List::actCopyExecute(QObject *)
{
    // Copying handles one record: when the host allows several, the first is taken. The list is
    // reloaded only after the copy dialog reports success.
    const QVariantList ids = AskHost(RecordAction::Copy);
    if (ids.isEmpty())
        return;
    // As for verification: copy the record the host allowed or nothing.
    if (!LocateId(ids.first()))
        return;
    if (CopyReclassification(GetCurrentNodeID()))
        RefreshList();
}

// A comma marks a parameter that covers several books: "12" is looked up, "12,15" gives an empty
// text at once. An empty result makes ExportTitle leave the book out.
QString TFramFrmARCLS_List::BookCaption(const QString &fundId) const
{
    if (fundId.isEmpty() || fundId.contains(u','))
        return QString();
    // The lookup filled by SetupColumns serves as the dictionary, so no server call is needed. The
    // const_cast is there because this method is const, and a missing column is handled right
    // below.
    const TColumnEh *c = const_cast<TFramFrmARCLS_List *>(this)->FindColumn(QStringLiteral("L_ZTBH"), false);
    if (!c)
        return QString();
    const int i = c->KeyList().indexOf(fundId);
    return i >= 0 ? c->PickList().value(i) : QString();
}

QString TFramFrmARCLS_List::ExportTitle(const QString &bookCaption, const QString &rq)
{
    // The text is read into a date and written out again, so the title has the format of
    // qyDateToStr whatever form the host used.
    const QString date = qyDateToStr(qyStrToDateTime(rq, 0.0));
    if (!bookCaption.isEmpty())
        return QStringLiteral("资产重分类_") + bookCaption + u'[' + date + u']';
    return QStringLiteral("资产重分类[") + date + u']';
}

void TFramFrmARCLS_List::actExcelExecute(QObject *)
{
    QString param;
    if (!GetParam(param))
        return;
    QString fundId, rq;
    const TXMLOperator x(param);
    // With a parameter that did not load, both texts stay empty and the export still runs, with a
    // title that names no book.
    if (x.Loaded()) {
        fundId = x.GetElementAttr(QString(), QStringLiteral("FundID"));
        rq = x.GetElementAttr(QString(), QStringLiteral("RQ"));
    }
    // The pointer owns the exporter, so it is destroyed when this method ends, also when Execute
    // throws.
    const auto exporter = std::make_unique<TRepExportExcel>(this);
    exporter->setTarget(DBGridEh1);
    exporter->setTitle(ExportTitle(BookCaption(fundId), rq));
    exporter->setFileName(QStringLiteral("资产重分类"));
    exporter->setShowTitle(true);
    exporter->setTypedCells(true);
    exporter->Execute();
}

// ---------------------------------------------------------------- generation and roll-back

void TFramFrmARCLS_List::RunIdCalls(int total, const QString &waitText, const QString &doneText,
                                    const std::function<bool(const std::function<void(int, int)> &)> &calls)
{
    // The wait window lives inside the try block, so it is destroyed before either reload, at a
    // normal end as well as during an exception. Declared outside, it would still be up while
    // RefreshList runs.
    try {
        WaitFormGuard wait(waitText);
        wait.setProgress(0, total);
        // The function returns true when no call failed. After a failure its message has already
        // been shown, and the text of success must not follow it.
        if (calls([&wait](int done, int all) { wait.setProgress(done, all); }))
            wait.setText(doneText);
    } catch (...) {
        // The server may have done part of the work: show what it holds.
        RefreshList();
        throw;
    }
    RefreshList();
}

// Host, parameter and date are asked in this order, so the operator is not troubled for a date
// when no record may be generated.
void TFramFrmARCLS_List::actcflExecute(QObject *)
{
    if (!MultiSelectAction)
        return;
    const QVariantList ids = AskHost(RecordAction::Generate);
    if (ids.isEmpty())
        return;
    QString param;
    if (!GetParam(param))
        return;
    QString rq;
    const TXMLOperator x(param);
    if (x.Loaded())
        rq = x.GetElementAttr(QString(), QStringLiteral("RQ"));
    // RQ, or an empty text when the parameter did not load, goes into the date question. Cancel
    // comes back as a marker value, which has to be compared before the result is used as a date.
    const QDateTime date = AskGenerateDate(rq);
    if (date == GenerateDateCancelMarker())
        return;
    // The lambda captures ids and date by reference. That holds because RunIdCalls runs it before
    // returning; it must not be stored for later.
    RunIdCalls(int(ids.size()), ArclsService::WaitText::Generate, QStringLiteral("资产重分类成功！"),
               [&](const ArclsService::Progress &progress) {
                   return !ArclsService::CreateData_ARCLS(ids, date, progress).failed;
               });
}

// Needs neither date nor query parameter, as the request carries nothing but the ids. No question
// is asked here: the calls start as soon as the host has named the records.
void TFramFrmARCLS_List::acthtExecute(QObject *)
{
    if (!MultiSelectAction)
        return;
    const QVariantList ids = AskHost(RecordAction::RollBack);
    if (ids.isEmpty())
        return;
    RunIdCalls(int(ids.size()), ArclsService::WaitText::Undo, QStringLiteral("资产重分类回退成功！"),
               [&](const ArclsService::Progress &progress) {
                   return !ArclsService::UndoData_ARCLS(ids, progress).failed;
               });
}

// ---------------------------------------------------------------- price import

namespace {
// ImportPrices reads the last file type under this section and key and ImportPriceFile writes it,
// so both must use the same names.
const QString ImportSection = QStringLiteral("MarkerPriceImport");
const QString ImportKey = QStringLiteral("DefaultExt");
const QString ImportCaption = QStringLiteral("导入行情数据");
}

void TFramFrmARCLS_List::actImportExecute(QObject *)
{
    ImportPrices(false);
}

void TFramFrmARCLS_List::actPLImportExecute(QObject *)
{
    ImportPrices(true);
}

// The parameter is asked for before the dialog opens, so no file has to be picked in vain when the
// host declines. Single and multiple import differ in one dialog option and share the loop over
// the files.
void TFramFrmARCLS_List::ImportPrices(bool several)
{
    const auto dialog = std::make_unique<TOpenDialog>(this, QStringLiteral("OpenDialog1"));
    QString param;
    if (!GetParam(param))
        return;
    QString fundId;
    const TXMLOperator x(param);
    if (x.Loaded())
        fundId = x.GetElementAttr(QString(), QStringLiteral("FundID"));

    if (several)
        dialog->Options |= ofAllowMultiSelect;
    // Filter entries count from 1, so Excel is 1 and DBF is 2, the same digits ImportPriceFile
    // stores. Reordering the entries would break that match.
    dialog->Filter = QStringLiteral("Excel文件|*.xls|DBF文件|*.dbf");
    dialog->Title = QStringLiteral("选择导入的行情文件");
    QString last;
    // Any value other than 2, an empty one included, leads to the Excel filter.
    ReadIniValue(IniFilename(), ImportSection, ImportKey, last);
    // The file dialog takes the default extension without "*.".
    if (last == QLatin1String("2")) {
        dialog->DefaultExt = QStringLiteral("dbf");
        dialog->FilterIndex = 2;
    } else {
        dialog->DefaultExt = QStringLiteral("xls");
        dialog->FilterIndex = 1;
    }
    if (!dialog->Execute())
        return;
    for (const QString &path : dialog->Files)
        if (!ImportPriceFile(path, fundId))
            break;
}

bool TFramFrmARCLS_List::ImportPriceFile(const QString &path, const QString &fundId)
{
    // A parameter without FundID ends the import here without a message, before the file is looked
    // at.
    if (fundId.isEmpty() || path.isEmpty())
        return false;
    // The closing step of the file (cursor, wait window) runs however the file ends.
    WaitFormGuard wait(ArclsService::WaitText::ReadPrices);
    const TPriceImport::Kind kind = TPriceImport::kindOf(path);
    if (kind == TPriceImport::Kind::Other) {
        qyMsgBox(QStringLiteral("请选择正确的文件格式"), QStringLiteral("提示"), MsgBoxFlag::IconWarning);
        return false;
    }
    // Stored before the file is read, so the type is remembered even if this import fails later
    // on.
    WriteIniValue(IniFilename(), ImportSection, ImportKey,
                  kind == TPriceImport::Kind::Excel ? QStringLiteral("1") : QStringLiteral("2"));

    TPriceImport::Settings settings;
    settings.fundId = fundId;
    settings.books = TPriceImport::selectorBooks(cbbZtbh, fundId);
    settings.needCheck = VerifyEnabled();
    // The wait guard is captured by reference. It is declared before the import object and
    // therefore outlives it.
    settings.progress = [&wait](int done, int total) { wait.setProgress(done, total); };
    TPriceImport import(settings);
    if (import.readFile(path) != TPriceImport::ReadStatus::Read)
        return false;
    wait.setProgress(0, 0);

    // The question appears only when there are line errors. OK carries on with whatever items were
    // read.
    if (!import.lineErrors().isEmpty()
        && qyMsgBox(import.lineErrorQuestion(QFileInfo(path).fileName()), ImportCaption,
                    MsgBoxFlag::OKCancel | MsgBoxFlag::IconWarning)
               == MsgBoxAnswer::Cancel)
        return false;

    // A file may yield no items. Check and upload are then skipped, but the closing messages still
    // appear and the next file gets its turn.
    if (!import.items().isEmpty()) {
        wait.setText(ArclsService::WaitText::ImportPrices);
        // A negative number stops the import, 0 needs no question, and a positive one is named in
        // the overwrite question.
        const int differing = import.checkExisting();
        if (differing < 0)
            return false;
        // The value 2 stands when nothing differs or the operator answers No; 1 is set only by
        // Yes. With 3 differing prices, Yes leads to upload(1) and No to upload(2). An answer that
        // is neither is treated as Cancel.
        int flag = 2;
        if (differing > 0) {
            const int answer = qyMsgBox(TPriceImport::overwriteQuestion(differing), ImportCaption,
                                        MsgBoxFlag::YesNoCancel | MsgBoxFlag::IconWarning);
            if (answer == MsgBoxAnswer::Yes) {
                flag = 1;
            } else if (answer != MsgBoxAnswer::No) {
                wait.setText(QStringLiteral("取消数据导入"));
                return false;
            }
        }
        if (import.upload(flag) != TPriceImport::UploadStatus::Uploaded)
            return false;
        // Reloading after each upload keeps the list current even if a later file stops the run.
        RefreshList();
    }

    // Price errors do not hold up the upload; they are told afterwards, and the file still counts
    // as done.
    if (!import.priceErrors().isEmpty())
        qyMsgBox(import.priceErrorMessage(), ImportCaption, MsgBoxFlag::IconWarning);
    wait.setText(QStringLiteral("数据导入完成"));
    if (import.identical() > 0)
        qyMsgBox(QStringLiteral("导入成功！导入的数据中存在完全一致的记录,已跳过"), ImportCaption, MsgBoxFlag::IconInformation);
    return true;
}
