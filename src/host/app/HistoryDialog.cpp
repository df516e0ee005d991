/*
 * Shows the history of one record: its events in an upper grid, and below it the field changes of
 * the event selected there. The server's answer holds both sorts of row in one set, told apart by
 * L_KIND and tied together by L_EVENT. The constructor copies the events into a set of their own
 * and keeps the whole answer in m_all; when the current event changes, showFieldsOf picks the
 * matching field rows from m_all. showFor is the way in from a list: it finds the selected record,
 * fetches its history and runs the dialog modally.
 */
#include "HistoryDialog.h"
#include "BussinessMethod.h"
#include "ReclassGrid.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TRepExportExcel.h"
#include "TXMLOperator.h"
#include "qyModal.h"
#include "qyMsgBox.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <memory>

namespace {
const QString Caption = QStringLiteral("履历");
// Row kinds of the server's answer.
constexpr int EventRow = 1;
constexpr int FieldRow = 2;

int column(const RecordSet &rs, const char16_t *name)
{
    return rs.fieldIndex(QStringView(name));
}
}

// A null history gives an empty event grid and counts of 0.
HistoryDialog::HistoryDialog(int recordId, const RecordSet::Ptr &history, QWidget *parent)
    : QDialog(parent), m_record(recordId), m_all(history)
{
    setObjectName(QStringLiteral("FrmHistory"));
    m_title = QStringLiteral("履历  记录%1").arg(recordId);
    setWindowTitle(m_title);
    resize(1100, 640);
    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(m_summary);

    // The events apart from the fields they changed: each grid over its own rows.
    RecordSet::Ptr events = RecordSet::create(QVector<FieldDef>{
        {QStringLiteral("L_EVENT"), FieldType::Integer},
        {QStringLiteral("VC_TIME"), FieldType::String, 32},
        {QStringLiteral("VC_OPERATOR"), FieldType::String, 100},
        {QStringLiteral("VC_ACTION"), FieldType::String, 16},
        {QStringLiteral("VC_RESULT"), FieldType::String, 8},
        {QStringLiteral("VC_SUMMARY"), FieldType::String},
        {QStringLiteral("VC_REFUSAL"), FieldType::String},
    });
    int refused = 0;
    if (history) {
        const RecordSet &rs = *history;
        const int kind = column(rs, u"L_KIND"), event = column(rs, u"L_EVENT"), time = column(rs, u"VC_TIME"),
                  who = column(rs, u"VC_OPERATOR"), action = column(rs, u"VC_ACTION"), no = column(rs, u"L_REFUSED"),
                  summary = column(rs, u"VC_SUMMARY");
        // rowCapacity() spans deleted rows too, hence the test for them.
        for (int r = 0; r < rs.rowCapacity(); ++r) {
            if (rs.isDeleted(r) || rs.value(r, kind).toInt() != EventRow)
                continue;
            const bool refusal = rs.value(r, no).toInt() == 1;
            refused += refusal ? 1 : 0;
            const QString text = rs.value(r, summary).toString();
            // The values must follow the order of the field definitions above. L_EVENT is not
            // shown in the grid, but showFieldsOf needs it to find the event's field rows.
            events->appendRow({rs.value(r, event), rs.value(r, time), rs.value(r, who), rs.value(r, action),
                               refusal ? QStringLiteral("拒绝") : QStringLiteral("成功"), text,
                               refusal ? text : QString()});
        }
    }
    // Refused events are part of the first count: 5 events with 2 of them refused read as 5 and 2.
    m_summary->setText(QStringLiteral("记录%1的履历：%2 条，其中被拒绝 %3 条").arg(recordId).arg(events->liveCount()).arg(refused));

    m_eventData = new TADODataSet(this);
    auto *eventSource = new TDataSource(this);
    eventSource->setDataSet(m_eventData);
    m_eventGrid = new ReclassGrid(this, QStringLiteral("DBGridEh1"),
                                  {{"VC_TIME", "时间", 140, -1},
                                   {"VC_OPERATOR", "操作员", 80, -1},
                                   {"VC_ACTION", "操作", 80, -1},
                                   {"VC_RESULT", "结果", 45, -1},
                                   {"VC_SUMMARY", "变更内容", 700, -1}});
    m_eventGrid->setDataSource(eventSource);

    m_fieldData = new TADODataSet(this);
    auto *fieldSource = new TDataSource(this);
    fieldSource->setDataSet(m_fieldData);
    m_fieldGrid = new ReclassGrid(this, QStringLiteral("DBGridEh2"),
                                  {{"VC_FIELDNAME", "字段", 100, -1}, {"VC_BEFORE", "修改前", 360, -1}, {"VC_AFTER", "修改后", 360, -1}});
    m_fieldGrid->setDataSource(fieldSource);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_eventGrid);
    split->addWidget(m_fieldGrid);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    m_audit = new QLabel(this);
    m_audit->setObjectName(QStringLiteral("lblAudit"));
    m_audit->setWordWrap(true);
    m_audit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_audit);

    auto *buttons = new QHBoxLayout;
    m_verify = new QPushButton(QStringLiteral("校验"), this);
    m_verify->setObjectName(QStringLiteral("btnVerify"));
    m_verify->setToolTip(QStringLiteral("校验审计日志是否完整、未被改动"));
    m_export = new QPushButton(QStringLiteral("导出"), this);
    m_export->setObjectName(QStringLiteral("btnExport"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(m_verify);
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_verify, &QPushButton::clicked, this, &HistoryDialog::verifyAudit);
    connect(m_export, &QPushButton::clicked, this, &HistoryDialog::exportWorkbook);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_eventData, &TADODataSet::currentChanged, this, &HistoryDialog::showFieldsOf);

    m_eventData->setRecordset(events);
    // The latest event is the one usually asked about.
    if (m_eventData->RecordCount() > 0)
        m_eventData->setCurrentPosition(m_eventData->RecordCount() - 1);
    // Called directly so that the field grid is set up even if no position change was signalled;
    // without events the position is out of range and the grid gets an empty set.
    showFieldsOf(m_eventData->currentPosition());
}

// Builds a new field set on each call and hands it over even when position is out of range or
// there is no history, so the fields of the event shown before do not linger.
void HistoryDialog::showFieldsOf(int position)
{
    RecordSet::Ptr fields = RecordSet::create(QVector<FieldDef>{
        {QStringLiteral("VC_FIELDNAME"), FieldType::String, 32},
        {QStringLiteral("VC_BEFORE"), FieldType::String},
        {QStringLiteral("VC_AFTER"), FieldType::String},
    });
    if (position >= 0 && position < m_eventData->RecordCount() && m_all) {
        // position is a row of the event set, not of m_all, so the event's id is read first and
        // then used for the match.
        const QVariant event = m_eventData->valueAt(position, m_eventData->Recordset()->fieldIndex(u"L_EVENT"));
        const RecordSet &rs = *m_all;
        const int kind = column(rs, u"L_KIND"), id = column(rs, u"L_EVENT"), name = column(rs, u"VC_FIELDNAME"),
                  before = column(rs, u"VC_BEFORE"), after = column(rs, u"VC_AFTER");
        for (int r = 0; r < rs.rowCapacity(); ++r)
            if (!rs.isDeleted(r) && rs.value(r, kind).toInt() == FieldRow && rs.value(r, id) == event)
                fields->appendRow({rs.value(r, name), rs.value(r, before), rs.value(r, after)});
    }
    m_fieldData->setRecordset(fields);
}

// Exports the event grid alone, without the field changes, under the window's title; for record 12
// the file name is 履历_记录12.
void HistoryDialog::exportWorkbook()
{
    const auto exporter = std::make_unique<TRepExportExcel>(this);
    exporter->setTarget(m_eventGrid);
    exporter->setTitle(m_title);
    exporter->setFileName(QStringLiteral("履历_记录%1").arg(m_record));
    exporter->setShowTitle(true);
    exporter->setTypedCells(true);
    exporter->ExportNow();
}

// True means that the check was carried out and its verdict shown, not that the log passed. False
// means a failed call or an unreadable answer, reported in a message box, with the label left as
// it was.
bool HistoryDialog::verifyAudit()
{
    QVariant answer;
    QString error;
    const int result = BussinessMethod(QStringLiteral("ARCLS_AuditVerify"), QStringLiteral("<Params/>"), answer, error);
    RecordSet::Ptr rs;
    // The order matters: the answer is decoded only after a successful call, and rs is tested
    // before it is used.
    if (result < 0 || DataToRecordSet(answer, rs) < 0 || !rs || rs->liveCount() < 1) {
        qyMsgBox(result < 0 ? error : QStringLiteral("校验的应答不可读"), QStringLiteral("校验"), MsgBoxFlag::IconError);
        return false;
    }
    // The verdict is read from row 0: L_OK of 1 is a pass, and any other value shows VC_WHY as the
    // reason.
    const auto value = [&rs](const char16_t *field) { return rs->value(0, rs->fieldIndex(QStringView(field))); };
    const bool ok = value(u"L_OK").toInt() == 1;
    QString text = ok ? QStringLiteral("审计日志校验通过：共 %1 行，未发现改动、插入或删除。").arg(value(u"L_ROWS").toLongLong())
                      : QStringLiteral("审计日志校验未通过：%1").arg(value(u"VC_WHY").toString());
    const QString checkpoint = value(u"VC_CHECKPOINT").toString();
    // The checkpoint is reported for a pass and a failure alike.
    if (!checkpoint.isEmpty())
        text += QStringLiteral(" 最近的签名检查点：%1（%2 行）。").arg(checkpoint).arg(value(u"L_CHECKPOINT_ROWS").toLongLong());
    else
        text += QStringLiteral(" 服务器没有可用的签名检查点。");
    m_audit->setText(text);
    m_audit->setStyleSheet(ok ? QStringLiteral("color: #006000") : QStringLiteral("color: #c00000"));
    return true;
}

// The request text for ARCLS_History, with the record's id as ItemID.
QString HistoryDialog::param(int recordId)
{
    TXMLOperator x(QStringLiteral("<Params/>"));
    x.SetElement(QString(), {QStringLiteral("ItemID")}, {recordId});
    return x.XML();
}

// 0 stands for no usable record: no list or grid, no open data set, no rows, no current row, or no
// L_ID column. The checks run in this order because the later ones rely on the earlier.
int HistoryDialog::currentId(const QObject *list)
{
    const auto *grid = list ? list->findChild<TDBGridEh *>(QStringLiteral("DBGridEh1")) : nullptr;
    const TADODataSet *d = grid ? grid->DataSet() : nullptr;
    if (!d || !d->Active() || d->IsEmpty() || d->currentPosition() < 0)
        return 0;
    const int idColumn = d->Recordset()->fieldIndex(u"L_ID");
    return idColumn < 0 ? 0 : d->valueAt(d->currentPosition(), idColumn).toInt();
}

// Returns true once the dialog has been shown, false after a message when nothing is selected or
// the history cannot be fetched or read.
bool HistoryDialog::showFor(const QObject *list, QWidget *parent)
{
    const int id = currentId(list);
    if (id <= 0) {
        qyMsgBox(QStringLiteral("请先选择要查看履历的记录。"), Caption, MsgBoxFlag::IconInformation);
        return false;
    }
    QVariant answer;
    QString error;
    const int result = BussinessMethod(QStringLiteral("ARCLS_History"), param(id), answer, error);
    RecordSet::Ptr rs;
    if (result < 0 || DataToRecordSet(answer, rs) < 0 || !rs) {
        qyMsgBox(result < 0 ? error : QStringLiteral("履历的应答不可读"), Caption, MsgBoxFlag::IconError);
        return false;
    }
    // The dialog is a local object, so it must be finished by the time ShowModal returns.
    HistoryDialog dialog(id, rs, parent);
    ShowModal(&dialog);
    return true;
}
