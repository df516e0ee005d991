#pragma once
// The module window: tool bar, query panel, a hidden navigation tree whose one business node
// brings up the reclassification list (through SHOW_ARCLS_List), a legend, and the record
// action gate that decides which records each list action may touch. The window answers the
// list's parameter callback with the query panel's values, binds its tool-bar buttons to the
// list's actions at every node change and replaces those actions' enabling by its own rules.
//
// The list fills the window's client area: what the bars leave free, kept as the window's
// contents margins, so a control that fills its parent's contents stays clear of them. On the
// right of the hint bar the window counts the front list's records and ticked records, after
// every reload and every click on the list.
// Reference counting of IModuleWindow does not free the window; its owner does.
#include "IModuleWindow.h"
#include "RecordAction.h"
#include "qyARCLSApi.h"
#include "qyarcls_export.h"
#include <QPointer>
#include <QTreeWidgetItem>
#include <QVariant>
#include <QWidget>
#include <atomic>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class TAction;
class TBaseListFrame;
class TImageList;
class TMenuItem;
class TPopupMenu;
class TQyEdit;
class TRepExportExcel;
class TRepPrintAction;
class TToolBar;
class TToolButton;
class TqyComboBook;
class TqyComboBoxValue;
class TqyfDateTimePicker;

// One navigation node: a folder (no creator) or a business node that makes its list the
// first time it is selected. Nodes do not own their frames (the window does).
class QYARCLS_EXPORT TYwlbNode : public QTreeWidgetItem
{
public:
    TYwlbNode() = default;
    qint32 ListValue = 0;
    SHOW_ARCLS_ListFunc CreateList = nullptr;
    QPointer<TBaseListFrame> Frame;
};

class QYARCLS_EXPORT TFrmARCLS : public QWidget, public IModuleWindow
{
    Q_OBJECT
    Q_INTERFACES(IModuleWindow)
    Q_PROPERTY(bool IsVerifyEnabled READ IsVerifyEnabled)
    Q_PROPERTY(int VerifySetting READ VerifySetting)
public:
    explicit TFrmARCLS(QWidget *owner = nullptr);
    ~TFrmARCLS() override;

    // IModuleWindow.
    long QueryInterface(const QUuid &id, void **object) override;
    unsigned long AddRef() override;
    unsigned long Release() override;
    qint32 GetModuleValue(const QVariant &value) override;
    void RefreshNavigation() override;
    unsigned long RefCount() const { return m_refs; }

    // Components.
    TToolBar *ToolBar1;
    TToolButton *BtnOpen, *btnAddGroup, *btnAdd, *btnEdit, *btnsccfl, *btnrollback, *btnDel, *btnVerifyGroup,
        *btnVerify, *btnUndo, *btnOtherGroup, *btnRefresh, *btn1, *btnExcel, *btnPrint, *btnClose;
    QFrame *Panel2;
    QLabel *lblZTBH;
    TqyComboBook *cbZtbh;
    QLabel *lbl1;
    TqyfDateTimePicker *dtBeginDate;
    QLabel *Label2;
    TQyEdit *edtFilter;
    QLabel *lbl2;
    TqyComboBoxValue *cbbType;
    QLabel *lblwczt;
    TqyComboBoxValue *cbbwczt;
    QPushButton *BtnSC;
    QPushButton *btnQuery;
    QFrame *Panel1;
    QFrame *Panel3;
    QLabel *Label1;
    QTreeWidget *tvYwlb;
    QFrame *tbHint;
    QLabel *Label12;
    // Right of the legend: "共 N 条记录，已勾选 M 条".
    QLabel *lblCount;
    TImageList *ImageList;
    TImageList *ilTreeView;
    TPopupMenu *pmImport;
    TMenuItem *mniNacPLImport;

    // State.
    int VerifySetting() const { return m_verifySetting; }
    bool IsVerifyEnabled() const { return m_verifySetting != 3; }
    TRepPrintAction *PrintAction = nullptr;
    TRepExportExcel *ExportAction = nullptr;

    // Handlers.
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);
    void FormDestroy(QObject *Sender);
    void FormKeyPress(QObject *Sender, QChar &Key);
    void tvYwlbChange(QObject *Sender, QTreeWidgetItem *Node);
    void tvYwlbChanging(QObject *Sender, QTreeWidgetItem *Node, bool &AllowChange);
    void tvYwlbCollapsing(QObject *Sender, QTreeWidgetItem *Node, bool &AllowCollapse);
    void ParamEdtChange(QObject *Sender);
    void edtFilterChange(QObject *Sender);
    void edtFilterKeyPress(QObject *Sender, QChar &Key);
    void edtEdthqszKeyPress(QObject *Sender, QChar &Key);
    void lblImportInstructionClick(QObject *Sender);
    void btnQueryClick(QObject *Sender);
    void BtnSCClick(QObject *Sender);

    // Methods.
    void BuildNavigation();
    TYwlbNode *AddBusinessNode(const QString &path, const QString &caption, qint32 value, SHOW_ARCLS_ListFunc creator);
    TYwlbNode *FindOrAddFolder(const QString &caption, TYwlbNode *parent);
    bool BuildListParam(QString &Param);
    void ApplyVerifyLayout();
    void GenerateInitialData(int mode);
    // The frame of the selected node (null without one).
    TBaseListFrame *CurrentFrame() const;
    // The first business node added to this window's tree since it was last rebuilt.
    TYwlbNode *FirstLeaf() const;

    // Record action gate and the update handlers. The gate answers the list's request by its
    // word (case ignored; an unknown word is never allowed).
    void ActionGate(QObject *Sender, QVariant &ASelects, const QString &act);
    void ActionGate(QObject *Sender, QVariant &ASelects, RecordAction action);
    void OpenUpdate(QObject *Sender);
    void AddUpdate(QObject *Sender);
    void EditUpdate(QObject *Sender);
    void DelUpdate(QObject *Sender);
    void CflUpdate(QObject *Sender);
    void HtUpdate(QObject *Sender);
    void VerifyUpdate(QObject *Sender);
    void UndoUpdate(QObject *Sender);
    void ExcelUpdate(QObject *Sender);
    // All nine handlers, as the idle round runs them, on the selected node's frame.
    void UpdateListActions();
    // The count of the hint bar, from the selected node's frame now.
    void UpdateListCount();

    // The window rights (GetFormGrantFunc of this window); replaceable for a host that keeps
    // them elsewhere.
    std::function<int()> WindowRights;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void createComponents();
    void createToolBar();
    void createQueryPanel();
    void createNavigation();
    void createLegend();
    void configureFrame(TBaseListFrame *frame);
    // Counts again after the frame's data set changes or a click on its grid, once the event
    // under way is done.
    void watchForCount(TBaseListFrame *frame);
    void countLater();
    void bindButtons(TYwlbNode *node);
    void realign();
    void runQuery();
    bool gateAllows(QObject *action, RecordAction act, int *count);
    QString bookValue() const;

    int m_verifySetting = 3;
    std::atomic<unsigned long> m_refs{0};
    bool m_destroying = false;
    bool m_guardChange = false;
    bool m_countPending = false;
    QTreeWidgetItem *m_lastNode = nullptr;
    // Each window its own: another window's rebuild must not pick this one's start node.
    TYwlbNode *m_firstLeaf = nullptr;
};

// The export: a new module window owned by the application object, not shown; *cleared is
// set to 0 first when not null. Nothing throws across it (null after a logged failure).
extern "C" QYARCLS_EXPORT QWidget *ARCLS(const QString *text, qint32 value, qint32 *cleared);
