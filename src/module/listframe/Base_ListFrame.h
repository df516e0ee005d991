#pragma once
// The generic list frame: one record set shown in a read-only grid, with the standard record
// actions (view, add, edit, delete, verify, undo, cancel verification, refresh, find, close).
// A specialisation supplies the data through OnRefresh, names the key field(s) in LookField
// and answers one node event per action; when an event reports a change the frame reloads and
// puts the cursor back on the record concerned (RefreshAndLocate).
//
// Optional features, each switched by a property whose setter adds or removes its columns,
// menu entries and handlers at once (setting the current value does nothing): title-click
// sorting (SortEnabled), the column-visibility submenu (ColVisibility), multi-selection with a
// "_Select" check-box column (MultiSelect, MultiSelectEx, OnCanSelect), the verification
// workflow columns and actions (VerifyEnabled, then VerifyModes) and the serial-number column
// (bShowSerialNO). Rows are painted in the host's colours, read from the host settings block
// at every paint.
//
// Node ids are null, the single key field's value, or a QVariantList of the key values in
// LookField order; they compare by value. The frame shows no messages of its own; exceptions
// of the events propagate after the reload has resumed display updates and the cursor.
// Not supported: "hidden" record-set columns (the data layer has none), so RawKeyRead only
// reacts to BCD key fields with a scale above 4.
#include "qyarcls_export.h"
#include "ListFrameRules.h"
#include "TAction.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TNodeIdList.h"
#include "TPopupMenu.h"
#include <QFrame>
#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>

class TADODataSet;
class TDataSource;

enum TVerifyMode { vmUndo = 0, vmUnVerify = 1 };

// A set of TVerifyMode stored as one byte: bit 0 vmUndo, bit 1 vmUnVerify.
class TVerifyModes
{
public:
    constexpr TVerifyModes() = default;
    constexpr TVerifyModes(std::initializer_list<TVerifyMode> modes)
    {
        for (TVerifyMode m : modes)
            m_bits = quint8(m_bits | (1u << unsigned(m)));
    }
    static constexpr TVerifyModes fromByte(quint8 bits)
    {
        TVerifyModes s;
        s.m_bits = quint8(bits & 0x03);
        return s;
    }
    constexpr quint8 toByte() const { return m_bits; }
    constexpr bool contains(TVerifyMode m) const { return (m_bits >> unsigned(m)) & 1u; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool operator==(const TVerifyModes &o) const { return m_bits == o.m_bits; }
    constexpr bool operator!=(const TVerifyModes &o) const { return m_bits != o.m_bits; }
private:
    quint8 m_bits = 0;
};
static_assert(sizeof(TVerifyModes) == 1);
Q_DECLARE_METATYPE(TVerifyModes)

// Loads the data; may hand back a different data set.
using TRefreshEvent = std::function<void(TADODataSet *&ADataSet)>;
// Called with a null NodeID; sets it to the new record's id. True = something changed.
using TAddNodeEvent = std::function<bool(QVariant &NodeID)>;
// True = something changed.
using TEditNodeEvent = std::function<bool(const QVariant &NodeID)>;
// CanSelect is true on entry.
using TCanSelectEvent = std::function<void(const QVariant &NodeID, bool &CanSelect)>;
// A specialisation asks its host which ids a batch action may touch: ASelects comes back as
// a QVariantList {count, id1, ..., idN}, or stays null for nothing. Never raised by the frame.
using TMultiSelectAction = std::function<void(QObject *Sender, QVariant &ASelects, const QString &act)>;

class QYARCLS_EXPORT TBaseListFrame : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(bool SortEnabled READ SortEnabled WRITE setSortEnabled)
    Q_PROPERTY(bool FindEnabled READ FindEnabled WRITE setFindEnabled)
    Q_PROPERTY(bool ColVisibility READ ColVisibility WRITE setColVisibility)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
    Q_PROPERTY(bool MultiSelectEx READ MultiSelectEx WRITE setMultiSelectEx)
    Q_PROPERTY(QString LookField READ LookField WRITE setLookField)
    Q_PROPERTY(bool VerifyEnabled READ VerifyEnabled WRITE SetVerifyEnabled)
    Q_PROPERTY(TVerifyModes VerifyModes READ VerifyModes WRITE SetVerifyModes)
    Q_PROPERTY(bool bShowSerialNO READ bShowSerialNO WRITE setbShowSerialNO)
public:
    explicit TBaseListFrame(QWidget *owner = nullptr, const QString &name = QString());
    ~TBaseListFrame() override;

    // Components, reached by name by hosts and specialisations.
    TDBGridEh *DBGridEh1;
    TDataSource *dsData;
    TPopupMenu *PopupMenu1;
    TActionList *ActionList1;
    TAction *acAdd;
    TAction *acOpen;
    TAction *acEdit;
    TAction *acDel;
    TAction *acUndo;
    TAction *acVerify;
    TAction *acUnVerify;
    TAction *acRefresh;
    TAction *acFind;
    TAction *acClose;
    TMenuItem *NacOpen;
    TMenuItem *NacVerify;
    TMenuItem *Nac_Sep1;
    TMenuItem *NacAdd;
    TMenuItem *NacEdit;
    TMenuItem *NacDel;
    TMenuItem *NacUndo;
    TMenuItem *Nac_SepCheck;
    TMenuItem *NacUnVerify;
    TMenuItem *Nac_Sep2;
    TMenuItem *NacRefresh;
    TMenuItem *NacFind;

    // Published properties.
    QString ID() const { return m_id; }
    void setID(const QString &id) { m_id = id; }
    bool SortEnabled() const { return m_sortEnabled; }
    void setSortEnabled(bool on);
    bool FindEnabled() const;
    void setFindEnabled(bool on);
    bool ColVisibility() const { return m_colVisibility; }
    void setColVisibility(bool on);
    bool MultiSelect() const { return m_selected != nullptr; }
    bool MultiSelectEx() const { return m_multiSelectEx; }
    void setMultiSelectEx(bool on) { m_multiSelectEx = on; }
    QString LookField() const { return m_lookField; }
    void setLookField(const QString &value);
    bool VerifyEnabled() const { return m_verifyEnabled; }
    TVerifyModes VerifyModes() const { return m_verifyModes; }
    bool bShowSerialNO() const { return m_showSerialNo; }
    void setbShowSerialNO(bool on);

    // Events.
    TCanSelectEvent OnCanSelect;
    TMultiSelectAction MultiSelectAction;
    TRefreshEvent OnRefresh;
    TAddNodeEvent OnAddNode;
    TEditNodeEvent OnEditNode;
    TEditNodeEvent OnDelNode;
    // Assigning a handler also shows acOpen and Nac_Sep1 and makes NacOpen the default entry.
    const TEditNodeEvent &OnOpenNode() const { return m_onOpenNode; }
    void setOnOpenNode(TEditNodeEvent handler);
    TEditNodeEvent OnVerifyNode;
    TEditNodeEvent OnUndoNode;
    TEditNodeEvent OnUnVerifyNode;

    // Virtual setters and the reload, in this order.
    virtual void SetMultiSelect(bool on);
    virtual void SetVerifyEnabled(bool on);
    virtual void SetVerifyModes(TVerifyModes modes);
    // Reloads through OnRefresh and puts the cursor on NodeID (null: the current record).
    virtual void RefreshAndLocate(const QVariant &NodeID);
    // Moves the frame to the top (or bottom) of its siblings; on top it takes the focus and
    // its action lists go first on the form, so its shortcuts win.
    virtual void SetZOrder(bool topMost);

    void RefreshList();
    QVariant GetCurrentNodeID() const;
    TColumnEh *FindColumn(const QString &fieldName, bool autoCreate);
    void ApplyColumnSpec(TColumnEh *column, const QString &spec);

    // Internal state, readable for hosts and tests.
    const QStringList &KeyFields() const { return m_keyFields; }
    // The selected node ids; null exactly while multi-selection is off.
    TNodeIdList *SelectedIDs() const { return m_selected.get(); }
    int AnchorRecNo() const { return m_anchorRecNo; }
    bool RawKeyRead() const { return m_rawKeyRead; }
    // Whether OnCanSelect allows the id (true without a handler).
    bool CanSelect(const QVariant &id) const;
    // Node id of the record at a display position of the bound data set (null outside).
    QVariant NodeIdAt(int position) const;

    // Action handlers.
    void acAddExecute(QObject *Sender);
    void acOpenExecute(QObject *Sender);
    void acEditExecute(QObject *Sender);
    void acDelExecute(QObject *Sender);
    void acVerifyExecute(QObject *Sender);
    void acUndoExecute(QObject *Sender);
    void acUnVerifyExecute(QObject *Sender);
    void acRefreshExecute(QObject *Sender);
    void acFindExecute(QObject *Sender);
    void acCloseExecute(QObject *Sender);
    void acSelectUpdate(QObject *Sender);
    void acFindUpdate(QObject *Sender);

    // Grid handlers.
    void GridListDblClick(QObject *Sender);
    void DBGridEh1KeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
    void DBGridEh1GetCellParams(QObject *Sender, TColumnEh *Column, TColCellParamsEh &Params);
    void DBGridEh1DrawColumnCell(QObject *Sender, TGridCanvas &Canvas, const QRect &Rect, int DataCol,
                                 TColumnEh *Column, TGridDrawState State);
    void GridTitleBtnClick(int ACol, TColumnEh *Column);
    void GridPopupMenuPopup(QObject *Sender);
    void ColVisibilityItemClick(QObject *Sender);
    void SelectColumnGetCellParams(TColumnEh *Column, TColCellParamsEh &Params);
    void GridTitleClick(TColumnEh *Column);
    void GridMouseDown(QObject *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    bool event(QEvent *e) override;

private:
    struct Handlers;
    void runNodeAction(ListFrameRules::NodeAction kind, const TEditNodeEvent &event);
    void bringActionListsToFront();
    void changeFrozenCols(int delta);
    TADODataSet *boundDataSet() const;
    QStringList keyFieldsOrEmpty() const;
    ListFrameRules::CanSelectFn canSelectFn() const;
    int serialColumnIndex() const;
    void applyVerifyVisibility();
    void setVerifyState(bool on);

    QString m_id;
    bool m_sortEnabled = false;
    bool m_colVisibility = false;
    bool m_multiSelectEx = false;
    QString m_lookField;
    QStringList m_keyFields;
    bool m_verifyEnabled = false;
    TVerifyModes m_verifyModes{vmUnVerify};
    bool m_showSerialNo = false;
    TEditNodeEvent m_onOpenNode;
    std::unique_ptr<TNodeIdList> m_selected;
    int m_anchorRecNo = -1;
    bool m_rawKeyRead = false;
    TNotifyEvent m_savedPopupHandler;
    std::unique_ptr<TColCellParamsEh> m_cellParams;
    bool m_inSetZOrder = false;
};

// Sorts the data set shown by a data-aware control (a TDBGridEh, or any object with a
// "DataSource" property holding a TDataSource) by one field; on a grid the direction comes
// from the marked column (the marker of this field's column flipped) and the markers move to
// this field's columns. Nothing happens for an empty name or a closed or missing data set.
QYARCLS_EXPORT void SortByField(QWidget *control, const QString &fieldName);

// The entry at a path "A|B|C" of a popup menu, found by caption (the menu's own search) and,
// with create, appended where missing; the last entry gets onClick (also when empty). Null for
// an empty path, a missing menu, or a missing entry without create.
QYARCLS_EXPORT TMenuItem *FindMenuItemByPath(TPopupMenu *menu, const QString &path, bool create,
                                             const TNotifyEvent &onClick);
