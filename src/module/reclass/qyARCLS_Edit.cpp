/*
 * Builds and drives the modal dialog for one reclassification record, from the empty form to the
 * service call. An entry routine sets ItemID, applies the mode with SetMode, fills the controls
 * with LoadRecord and shows the form; a new record skips the load. Category and market changes
 * pass through FieldChanged, which refills the security list, and a chosen security looks up its
 * name there. Mode and Loading together silence the change handlers, except the market's, which
 * LoadRecord relies on. OK runs SaveRecord, which picks the request by Mode, and a result that is
 * not negative closes the dialog.
 */
#include "qyARCLS_Edit.h"
#include "TADODataSet.h"
#include "TField.h"
#include "TQyEdit.h"
#include "TqyComboBook.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "qyModal.h"
#include "qyMsgBox.h"
#include "qyPubUtils.h"
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <stdexcept>

namespace {

// Fixed pixel layout: the right column's controls end at 408 + 200 = 608, which leaves 24 of the
// 632 pixels as margin.
constexpr int ClientWidth = 632;
constexpr int ClientHeight = 227;
constexpr int HeadHeight = 27;
constexpr int LeftColumn = 88;
constexpr int RightColumn = 408;
constexpr int ControlWidth = 200;
constexpr int ControlHeight = 21;
constexpr int LabelWidth = 72;

// Category codes as the category box delivers them. The code decides whether the entry box offers
// securities or counterparties, see isSecurityCategory.
const QString CategoryBond = QStringLiteral("2");
const QString CategoryWealth = QStringLiteral("11");
// Display format LoadRecord gives dtDate when the record has no date; a dated record resets the
// format.
const QString NullDateFormat = QStringLiteral("'");

// What SetMode applies for one dialog mode. The strings are UTF-16 literals, so they are read with
// QString::fromUtf16.
struct ModeRow
{
    const char16_t *title;
    const char16_t *description;
    bool okShown;
    const char16_t *okCaption;
    const char16_t *cancelCaption;
    // Second argument of the book box's SetEntryID: 1 in the modes that edit, 0 in view and
    // verify.
    int bookEntryMode;
    bool dateShown;
    bool readOnly;
};

// Indexed directly by DialogMode, so the rows must stay in the order view, new, edit, verify,
// copy. The verify row's OK caption is also compared in BBtnOKClick; change both together.
const ModeRow ModeRows[] = {
    {u"资产重分类－查看", u"查看资产重分类", false, u"确定", u"关闭", 0, true, true},
    {u"资产重分类－新建", u"维护资产重分类", true, u"确定", u"取消", 1, false, false},
    {u"资产重分类－编辑", u"维护资产重分类", true, u"确定", u"取消", 1, false, false},
    {u"资产重分类－复核", u"复核资产重分类", true, u"复核", u"取消", 0, false, true},
    {u"资产重分类－复制", u"维护资产重分类", true, u"确定", u"取消", 1, false, false},
};

// True for codes "2" and "11", whose entries are securities of a market. Any other value, an empty
// one included, takes the counterparty path through lockMarket.
bool isSecurityCategory(const QString &category)
{
    return category == CategoryBond || category == CategoryWealth;
}

// A label in front of its control, its text ending just before the control.
QLabel *fieldLabel(QWidget *form, const char *name, const QString &text, int controlLeft, int top)
{
    auto *label = new QLabel(text, form);
    label->setObjectName(QString::fromLatin1(name));
    // For a control at 88 the label runs from 12 to 84, four pixels short of it. The offset of 3
    // centres the 15-pixel label on a 21-pixel control.
    label->setGeometry(controlLeft - LabelWidth - 4, top + 3, LabelWidth, 15);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Makes a control of the common size. T needs a constructor taking the parent and the object name;
// the name matters beyond lookup, because FieldChanged recognises the category and market boxes by
// it.
template <class T>
T *fieldControl(QWidget *form, const char *name, int left, int top)
{
    auto *control = new T(form, QString::fromLatin1(name));
    control->setGeometry(left, top, ControlWidth, ControlHeight);
    return control;
}

// A box with a single entry, already selected. The entry is added before SetValue so that the code
// can be found in the list.
TqyComboBoxValue *fixedClassification(QWidget *form, const char *name, int left, int top, const QString &text,
                                      const QString &code)
{
    auto *box = fieldControl<TqyComboBoxValue>(form, name, left, top);
    box->setItemsText(text, code);
    box->SetValue(code);
    // The long name does not fit the box; the hint shows it whole.
    box->setHint(text);
    return box;
}

// A dialog for one call of an entry routine, over the active window.
std::unique_ptr<TFrmFrmARCLS_Edit> makeDialog()
{
    // The unique_ptr frees the dialog on each return path of the entry routines, a failed load
    // included.
    return TBaseDialogForm::Create<TFrmFrmARCLS_Edit>(QApplication::activeWindow());
}

// A null or non-numeric id becomes 0, which LoadRecord takes as nothing to load.
int recordId(const QVariant &id)
{
    return id.toInt();
}

} // namespace

TFrmFrmARCLS_Edit::TFrmFrmARCLS_Edit(Creation creation, QWidget *parent) : TBaseDialogForm(creation, parent)
{
    setObjectName(QStringLiteral("FrmFrmARCLS_Edit"));
    setWindowTitle(QStringLiteral("资产重分类维护"));
    QFont dialogFont = font();
    dialogFont.setPixelSize(13);
    setFont(dialogFont);
    resize(ClientWidth, ClientHeight);
    PanelHead->resize(ClientWidth, HeadHeight);
    Bevel2->resize(ClientWidth, 2);

    lbl1 = fieldLabel(this, "lbl1", QStringLiteral("＊账套"), LeftColumn, 48);
    cbZT = fieldControl<TqyComboBook>(this, "cbZT", LeftColumn, 48);
    cbZT->setBookType(QStringLiteral("用户账套"));
    cbZT->setEntryMode(1);
    cbZT->setMultiSelect(false);
    Label10 = fieldLabel(this, "Label10", QStringLiteral("交易市场"), RightColumn, 48);
    cbSC = fieldControl<TqyComboBoxValue>(this, "cbSC", RightColumn, 48);
    cbSC->setMaxVisibleItems(16);
    cbSC->setHint(QStringLiteral("交易市场"));
    cbSC->setTabStop(false);

    lbl3 = fieldLabel(this, "lbl3", QStringLiteral("＊资产类别"), LeftColumn, 80);
    cbbZclb = fieldControl<TqyComboBoxValue>(this, "cbbZclb", LeftColumn, 80);
    Label3 = fieldLabel(this, "Label3", QStringLiteral("证券名称"), RightColumn, 80);
    edtZqjc = fieldControl<TEdit>(this, "edtZqjc", RightColumn, 80);
    edtZqjc->setReadOnly(true);
    edtZqjc->setHint(QStringLiteral("权证名称"));
    edtZqjc->setTabStop(false);

    lbl4 = fieldLabel(this, "lbl4", QStringLiteral("＊选择证券"), LeftColumn, 112);
    cbbZqdm = fieldControl<TqyComboBoxValue>(this, "cbbZqdm", LeftColumn, 112);
    lbl6 = fieldLabel(this, "lbl6", QStringLiteral("新资产分类"), RightColumn, 112);
    cbbzcfl_new = fixedClassification(this, "cbbzcfl_new", RightColumn, 112,
                                      QStringLiteral("以公允价值计量且变动计入当期损益的金融资产"), QStringLiteral("6"));

    lbl5 = fieldLabel(this, "lbl5", QStringLiteral("原资产分类"), LeftColumn, 146);
    cbbzcfl_old = fixedClassification(this, "cbbzcfl_old", LeftColumn, 146, QStringLiteral("以摊余成本计量的金融资产"),
                                      QStringLiteral("7"));
    lbl2 = fieldLabel(this, "lbl2", QStringLiteral("日期"), RightColumn, 146);
    dtDate = fieldControl<TqyfDateTimePicker>(this, "dtDate", RightColumn, 146);
    dtDate->setKind(dtkDate);

    // The fields start in the window colour, so the read-only ones (light grey) stand apart.
    const QColor window = QApplication::palette().color(QPalette::Base);
    for (QObject *field : std::initializer_list<QObject *>{cbZT, cbSC, cbbZclb, edtZqjc, cbbZqdm, cbbzcfl_new,
                                                           cbbzcfl_old, dtDate})
        field->setProperty("Color", window);

    BBtnOK->move(428, 8);
    BBtnCancel->move(521, 8);
    VerifyPanel = new QFrame(PanelFoot);
    VerifyPanel->setObjectName(QStringLiteral("VerifyPanel"));
    VerifyPanel->setGeometry(8, 8, 265, 25);
    RadioButton1 = new QRadioButton(QStringLiteral("查看原始数据"), VerifyPanel);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(8, 4, 120, 17);
    RadioButton2 = new QRadioButton(QStringLiteral("查看修改数据"), VerifyPanel);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(136, 4, 120, 17);
    RadioButton2->setChecked(true);
    VerifyPanel->hide();

    // Kept for the counterparty search, which has no action yet; out of sight.
    btnSearchJYDS = new TqyEditButton(this, QStringLiteral("btnSearchJYDS"));
    btnSearchJYDS->setGeometry(ClientWidth + 40, 112, 21, ControlHeight);
    btnSearchJYDS->setHint(QStringLiteral("从对话框中选择交易对手"));
    btnSearchJYDS->hide();

    // The handlers are attached after the controls have their starting values, so setting the
    // fixed classifications above cannot reach them.
    connect(BBtnOK, &QPushButton::clicked, this, [this] { BBtnOKClick(BBtnOK); });
    cbbZclb->OnChange = [this](QObject *sender) { cbbZclbChange(sender); };
    cbbZqdm->OnChange = [this](QObject *sender) { cbbZqdmChange(sender); };
    cbZT->OnChange = [this](QObject *sender) { cbZTChange(sender); };
    cbSC->OnChange = [this](QObject *sender) { cbSCChange(sender); };
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton2Click(RadioButton1); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(RadioButton2); });
}

// Reads the verification setting and fills the category list. VerifyOn must be known before
// LoadRecord or a save, since both send it.
void TFrmFrmARCLS_Edit::FormCreate(QObject *Sender)
{
    TBaseDialogForm::FormCreate(Sender);
    QString setting;
    GetAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("3"), setting);
    bool ok = false;
    // Only the value 3 turns verification off: "3" gives off and "1" gives on, while an empty or
    // non-numeric text falls back to 3 and so gives off.
    int value = setting.trimmed().toInt(&ok);
    if (!ok)
        value = 3;
    VerifyOn = value != 3;
    // Mode is still ModeView here, so a change event from refilling the category box is ignored by
    // handlesFieldChanges.
    InitCategoryList();
}

void TFrmFrmARCLS_Edit::FormShow(QObject *Sender)
{
    TBaseDialogForm::FormShow(Sender);
    Bevel2->show();
}

// Offers the bond category with nothing selected, so the operator has to choose it. The name and
// both classifications are locked because the form supplies their values itself.
void TFrmFrmARCLS_Edit::InitCategoryList()
{
    cbbZclb->Clear();
    cbbZclb->setItemsText(QStringLiteral("债券"), CategoryBond);
    cbbZclb->setCurrentIndex(-1);
    SetControlsReadOnly({edtZqjc, cbbzcfl_old, cbbzcfl_new}, true);
}

void TFrmFrmARCLS_Edit::SetMode(int mode)
{
    // Checked before the cast and the table access: -1 or 5 would index outside the five rows.
    if (mode < ModeView || mode > ModeCopy)
        throw std::invalid_argument("TFrmFrmARCLS_Edit::SetMode: no such mode");
    Mode = quint8(mode);
    const ModeRow &row = ModeRows[mode];
    LabelTitle->setText(QString::fromUtf16(row.title));
    LabelDesc->setText(QString::fromUtf16(row.description));
    LabelDesc->adjustSize();
    BBtnOK->setVisible(row.okShown);
    BBtnOK->setText(QString::fromUtf16(row.okCaption));
    BBtnCancel->setText(QString::fromUtf16(row.cancelCaption));
    // Passes the current entry id back unchanged; just the entry mode is meant to change.
    cbZT->SetEntryID(cbZT->EntryID(), row.bookEntryMode);
    lbl2->setVisible(row.dateShown);
    dtDate->setVisible(row.dateShown);
    // SetMode does not lift this lock again, so a dialog that was in view or verify mode should
    // not be switched to an editing mode; the entry routines make a new dialog for each call.
    if (row.readOnly)
        SetFormReadOnly();
    setWindowTitle(LabelTitle->text());
}

// Fills the controls in dependency order: category, then book and market, then security, then
// everything. Mode and ItemID must be set before the call, because they choose the request. An
// answer without rows counts as success and leaves the controls as they were.
bool TFrmFrmARCLS_Edit::LoadRecord()
{
    // Whatever happens, category and its label end in the normal text colour.
    const auto normalColours = qScopeGuard([this] {
        const QColor text = QApplication::palette().color(QPalette::WindowText);
        for (QWidget *w : {static_cast<QWidget *>(cbbZclb), static_cast<QWidget *>(lbl3)}) {
            QPalette p = w->palette();
            p.setColor(QPalette::WindowText, text);
            p.setColor(QPalette::Text, text);
            p.setColor(QPalette::ButtonText, text);
            w->setPalette(p);
        }
    });
    if (ItemID == 0)
        return true;
    // Copy reads its source record with the Edit action, just as edit does.
    const auto action = Mode == ModeView || Mode == ModeVerify ? ArclsService::ItemAction::View
                                                               : ArclsService::ItemAction::Edit;
    RecordSet::Ptr rs;
    if (ArclsService::ARCLS_Item(ItemID, VerifyOn, action, rs) < 0 || !rs)
        return false;
    TADODataSet ds;
    ds.setRecordset(rs);
    ds.First();
    if (ds.IsEmpty())
        return true;

    // Silences the category, book and security handlers while values go in, so the security's name
    // comes from the record and not from a lookup. The guard resets the flag on leaving.
    Loading = true;
    const auto loaded = qScopeGuard([this] { Loading = false; });
    LoadControls(&ds, {cbbZclb}, {QStringLiteral("L_ZCLB")});
    // Market and security lists for the category first; selecting the market reloads the
    // securities of that market before the security is selected.
    FieldChanged(fcCategory, cbbZclb);
    LoadControls(&ds, {cbZT, cbSC}, {QStringLiteral("l_ztbh"), QStringLiteral("l_sclb")});
    LoadControls(&ds, {cbbZqdm}, {QStringLiteral("L_ZQNM")});
    // The name goes in here for the first time: the category and market steps above empty the name
    // box, so an earlier load would be lost.
    LoadControls(&ds, {cbZT, cbbZclb, cbbzcfl_old, cbbzcfl_new, cbSC, edtZqjc, cbbZqdm},
                 {QStringLiteral("L_ZTBH"), QStringLiteral("L_ZCLB"), QStringLiteral("VC_OLD_FL"),
                  QStringLiteral("VC_NEW_FL"), QStringLiteral("l_sclb"), QStringLiteral("ZQJC"),
                  QStringLiteral("L_ZQNM")});
    // A missing field, a null and a blank text are treated alike: the picker gets the account's
    // default date together with the no-date format.
    const TField *date = ds.FindField(u"D_DATE");
    if (!date || date->IsNull() || date->AsString().trimmed().isEmpty()) {
        dtDate->setValue(DefaultAccountDate());
        dtDate->setFormat(NullDateFormat);
    } else {
        dtDate->setValue(date->Value());
        dtDate->setFormat(QString());
    }
    return true;
}

// Gate for the category, security and book handlers: they act on the operator's changes in new,
// edit and copy mode, and stay quiet during a load and in view or verify mode.
bool TFrmFrmARCLS_Edit::handlesFieldChanges() const
{
    return !Loading && (Mode == ModeNew || Mode == ModeEdit || Mode == ModeCopy);
}

void TFrmFrmARCLS_Edit::cbbZclbChange(QObject *Sender)
{
    if (handlesFieldChanges())
        FieldChanged(fcCategory, Sender);
}

void TFrmFrmARCLS_Edit::cbbZqdmChange(QObject *Sender)
{
    if (handlesFieldChanges())
        FieldChanged(fcSecurity, Sender);
}

void TFrmFrmARCLS_Edit::cbZTChange(QObject *Sender)
{
    if (handlesFieldChanges())
        FieldChanged(fcBook, Sender);
}

void TFrmFrmARCLS_Edit::cbSCChange(QObject *Sender)
{
    // Deliberately without the handlesFieldChanges test: LoadRecord needs the security list
    // refilled when it sets the record's market, while Loading is true.
    FieldChanged(fcMarket, Sender);
}

// Categories without securities have no market; their entries are the book's counterparties.
void TFrmFrmARCLS_Edit::lockMarket()
{
    cbSC->setCurrentIndex(-1);
    SetControlReadOnly(cbSC, true);
    LoadCounterparties();
    edtZqjc->clear();
}

// Replaces the security list with the entries for the category and the market now in cbSC, so the
// market must be set first. List refreshing is off during the fill and comes back on when the
// guard runs, after setAllLists. The callers clear the old selection's text and name.
void TFrmFrmARCLS_Edit::refillSecurities(const QString &category)
{
    cbbZqdm->setListRefresh(false);
    const auto offer = qScopeGuard([this] { cbbZqdm->setListRefresh(true); });
    QStringList codes;
    QStringList texts;
    FillStockList(category, cbSC->GetValue(), &codes, &texts);
    cbbZqdm->setAllLists(codes, texts);
}

// Carries out the effects of a changed field; flags are bits of ChangedField. The category and
// market branches also require the matching sender name, so a call with the flag but another
// sender does nothing there. The security branch ignores the sender.
void TFrmFrmARCLS_Edit::FieldChanged(int flags, QObject *sender)
{
    const QString category = cbbZclb->GetValue();
    const QString senderName = sender ? sender->objectName() : QString();
    if ((flags & fcCategory) && senderName == QLatin1String("cbbZclb")) {
        if (!isSecurityCategory(category)) {
            lockMarket();
        } else {
            cbSC->Clear();
            // Texts and codes pair up by position, so the second market has code "2".
            cbSC->setItemsText(QStringLiteral("上海,深圳,国内银行间"), QStringLiteral("1,2,3"));
            SetControlReadOnly(cbSC, false);
            if (category == CategoryBond) {
                // Bonds start on market "1" and the operator may change it. The value is set
                // before refillSecurities, which filters by it.
                cbSC->SetValue(QStringLiteral("1"));
            } else {
                cbSC->SetValue(QStringLiteral("3"));
                // The lock comes after SetValue, because the market branch below unlocks the box
                // and would undo an earlier lock if the new value raises a change event.
                SetControlReadOnly(cbSC, true);
            }
            refillSecurities(category);
            cbbZqdm->setText(QString());
            edtZqjc->clear();
        }
    }
    if ((flags & fcMarket) && senderName == QLatin1String("cbSC")) {
        if (!isSecurityCategory(category)) {
            lockMarket();
        } else {
            SetControlReadOnly(cbSC, false);
            refillSecurities(category);
            cbbZqdm->setText(QString());
            edtZqjc->clear();
        }
    }
    // An empty code skips the request and leaves the name as it is.
    if (flags & fcSecurity) {
        const QString code = cbbZqdm->GetValue();
        if (!code.isEmpty()) {
            // The name changes only when the server knows the security.
            RecordSet::Ptr rs;
            if (ArclsService::Stock_CflzqInfo_Item(category, code, rs) >= 0 && rs && rs->liveCount() > 0)
                edtZqjc->setText(valueToText(ArclsService::firstRecordValue(rs, QStringLiteral("ZQJC"))));
        }
    }
}

// Fills the entry box with the counterparties for the current category and book. The old list is
// cleared before the request, so a failed call leaves an empty list instead of entries of another
// category.
void TFrmFrmARCLS_Edit::LoadCounterparties()
{
    cbbZqdm->ClearAll();
    cbbZqdm->setListRefresh(false);
    const auto offer = qScopeGuard([this] { cbbZqdm->setListRefresh(true); });
    RecordSet::Ptr rs;
    if (ArclsService::GetXmtzYwdm_List(cbbZclb->GetValue(), cbZT->GetValue(), rs) < 0 || !rs)
        return;
    TADODataSet ds;
    ds.setRecordset(rs);
    const TField *id = ds.FindField(u"l_id");
    const TField *name = ds.FindField(u"vc_kmxfbm");
    // AddAllItem takes the text first and the id second, the reverse of setAllLists in
    // refillSecurities. A field missing from the answer gives empty strings, not a failure.
    for (ds.First(); !ds.Eof(); ds.Next())
        cbbZqdm->AddAllItem(name ? name->AsString() : QString(), id ? id->AsString() : QString());
}

// Verify mode is recognised by the button's caption and skips the required fields, since it sends
// none of them. The other modes need book, category and security. A negative result keeps the
// dialog open with its values, so the operator can correct them and try again.
void TFrmFrmARCLS_Edit::BBtnOKClick(QObject *)
{
    if (BBtnOK->text() != QStringLiteral("复核") && !CheckRequired({cbZT, cbbZclb, cbbZqdm}))
        return;
    if (SaveRecord() >= 0)
        done(ModalResult::mrOk);
}

// Collects the request from the controls; market and date are not part of it. For categories
// without securities, zqnm holds the counterparty's id. In copy mode itemId is still the source
// record's id, in new mode 0.
bool TFrmFrmARCLS_Edit::BuildSaveParams(ArclsService::RecordParam &params) const
{
    params.itemId = ItemID;
    params.verify = VerifyOn;
    params.fundId = cbZT->GetValue();
    params.zqnm = cbbZqdm->GetValue();
    params.zclb = cbbZclb->GetValue();
    params.oldFl = cbbzcfl_old->GetValue();
    params.newFl = cbbzcfl_new->GetValue();
    return true;
}

int TFrmFrmARCLS_Edit::SaveRecord()
{
    ArclsService::RecordParam params;
    switch (Mode) {
    case ModeNew:
    case ModeCopy: {
        BuildSaveParams(params);
        const int result = ArclsService::ARCLS_Add(params);
        // The new id replaces ItemID on success, which is how NewReclassification gets it; after a
        // failure ItemID keeps its old value.
        if (result >= 0)
            ItemID = result;
        return result;
    }
    case ModeEdit:
        BuildSaveParams(params);
        return ArclsService::ARCLS_Edit(params);
    case ModeVerify:
        // Sends just the id, flag and date, never the values in the controls.
        return ArclsService::ARCLS_CheckItem(ItemID, ModifyFlag, CheckDate);
    default:
        return -1;
    }
}

void TFrmFrmARCLS_Edit::RadioButton2Click(QObject *)
{
    if (!CompareData)
        return;
    TADODataSet ds;
    ds.setRecordset(CompareData);
    ds.First();
    if (ds.IsEmpty())
        return;
    Loading = true;
    const auto loaded = qScopeGuard([this] { Loading = false; });
    LoadControls(&ds, {cbZT, dtDate, cbbZclb, cbbZqdm, cbbzcfl_old, cbbzcfl_new},
                 {QStringLiteral("L_ZTBH"), QStringLiteral("D_DATE"), QStringLiteral("L_ZCLB"),
                  QStringLiteral("L_ZQNM"), QStringLiteral("VC_OLD_FL"), QStringLiteral("VC_NEW_FL")});
}

// ---------------------------------------------------------------- entry routines

bool NewReclassification(const QString &book, QVariant &result)
{
    auto dialog = makeDialog();
    dialog->SetMode(TFrmFrmARCLS_Edit::ModeNew);
    dialog->cbZT->SetValue(book);
    if (ShowModal(dialog.get()) != ModalResult::mrOk)
        return false;
    // An existing non-empty list keeps its other elements. Otherwise a seven-element list is made:
    // with new id 57, element 0 is 57 and the other six stay invalid.
    QVariantList values = result.typeId() == QMetaType::QVariantList ? result.toList() : QVariantList();
    if (values.isEmpty())
        values = QVariantList(7);
    values[0] = dialog->ItemID;
    result = values;
    // An id of 0 closes the dialog with OK, because SaveRecord accepts it, and is written to
    // result, yet the routine returns false.
    return dialog->ItemID > 0;
}

bool EditReclassification(const QVariant &id)
{
    auto dialog = makeDialog();
    dialog->ItemID = recordId(id);
    dialog->SetMode(TFrmFrmARCLS_Edit::ModeEdit);
    // Set before the load and still in force after it: FieldChanged switches the lock of the
    // market box, not of these two.
    dialog->SetControlsReadOnly({dialog->cbZT, dialog->dtDate}, true);
    if (!dialog->LoadRecord())
        return false;
    return ShowModal(dialog.get()) == ModalResult::mrOk;
}

bool ViewReclassification(const QVariant &id, const QString &book)
{
    auto dialog = makeDialog();
    dialog->ItemID = recordId(id);
    dialog->SetMode(TFrmFrmARCLS_Edit::ModeView);
    if (!dialog->LoadRecord())
        return false;
    // Locks the form a second time, because loading a security category makes the market box
    // editable again.
    dialog->SetFormReadOnly();
    // Without a record the form is empty, so the caller's book is shown instead.
    if (dialog->ItemID == 0)
        dialog->cbZT->SetValue(book);
    return ShowModal(dialog.get()) == ModalResult::mrOk;
}

bool VerifyReclassification(const QVariant &id)
{
    auto dialog = makeDialog();
    dialog->ItemID = recordId(id);
    // Tested before the mode is applied and the record requested, so nothing is sent for the
    // record when verification is off.
    if (!dialog->VerifyOn) {
        qyMsgBox(QStringLiteral("复核模式错误，未获取到复核模式！"), QStringLiteral("复核模式"), MsgBoxFlag::IconError);
        return false;
    }
    dialog->SetMode(TFrmFrmARCLS_Edit::ModeVerify);
    if (!dialog->LoadRecord())
        return false;
    // Repeats the lock from SetMode, which the load lifted for the market box.
    dialog->SetFormReadOnly();
    return ShowModal(dialog.get()) == ModalResult::mrOk;
}

bool CopyReclassification(const QVariant &id)
{
    auto dialog = makeDialog();
    dialog->ItemID = recordId(id);
    dialog->SetMode(TFrmFrmARCLS_Edit::ModeCopy);
    // The lock stops the operator's input, while LoadRecord still puts the source's category and
    // security into these boxes.
    dialog->SetControlsReadOnly({dialog->cbbZclb, dialog->cbbZqdm}, true);
    if (!dialog->LoadRecord())
        return false;
    return ShowModal(dialog.get()) == ModalResult::mrOk;
}
