#pragma once
// One column of a TDBGridEh: the field it shows (or none), its title, width limits, cell
// alignment, word wrap, check-box display, automatic width fitting, visibility, position,
// a code list and a parallel text list (a cell then shows the text at the position of the
// field's value in the code list, or nothing when the value is not listed), and the sort
// marker of its title.
#include "qylib_export.h"
#include <QColor>
#include <QFlags>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class TDBGridEh;
class TADODataSet;
class RecordSet;
class TField;
class TColumnEh;

enum TSortMarkerEh { smNoneEh, smDownEh, smUpEh };

// How a cell is drawn: selected (its row is the current one), focused (the current cell of the
// grid with focus), fixed (a title or indicator cell), current (the current row).
enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4, gdCurrent = 8 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// What a cell is drawn with; the grid fills the defaults, the cell-parameter events change them.
struct QYLIB_EXPORT TColCellParamsEh
{
    int Row = -1;                 // position of the record in the displayed order
    TGridDrawState State;
    QString Text;                 // display text (lookups resolved)
    QColor Background;
    QColor FontColor;
    bool Bold = false;
    Qt::CheckState CheckState = Qt::Unchecked;   // check-box columns
    bool CheckEnabled = true;                    // check-box columns: drawn enabled
    Qt::Alignment Alignment = Qt::AlignLeft;
};

using TGetColCellParamsEvent = std::function<void(TColumnEh *column, TColCellParamsEh &params)>;

class QYLIB_EXPORT TColumnTitleEh : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int SortMarker READ sortMarkerInt WRITE setSortMarkerInt)
public:
    explicit TColumnTitleEh(TColumnEh *column);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &c);
    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment a);
    TSortMarkerEh SortMarker() const { return m_sortMarker; }
    void setSortMarker(TSortMarkerEh m);
private:
    int sortMarkerInt() const { return m_sortMarker; }
    void setSortMarkerInt(int m) { setSortMarker(TSortMarkerEh(m)); }
    TColumnEh *m_column;
    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    TSortMarkerEh m_sortMarker = smNoneEh;
};

class QYLIB_EXPORT TColumnEh : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE setFieldName)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int MinWidth READ MinWidth WRITE setMinWidth)
    Q_PROPERTY(int MaxWidth READ MaxWidth WRITE setMaxWidth)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE setWordWrap)
    Q_PROPERTY(bool Checkboxes READ Checkboxes WRITE setCheckboxes)
    Q_PROPERTY(bool AutoFitColWidth READ AutoFitColWidth WRITE setAutoFitColWidth)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(int Index READ Index WRITE setIndex)
    Q_PROPERTY(int Tag READ Tag WRITE setTag)
public:
    explicit TColumnEh(TDBGridEh *grid);
    // Leaves its grid (as RemoveColumn does).
    ~TColumnEh() override;

    TDBGridEh *Grid() const { return m_grid; }
    QString FieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    // The data set field shown, null for a field-less column or when the data set lacks it.
    TField *Field() const;
    TColumnTitleEh *Title() const { return m_title; }

    int Width() const { return m_width; }
    void setWidth(int w);            // kept within MinWidth/MaxWidth (a limit of 0 is none)
    int MinWidth() const { return m_minWidth; }
    void setMinWidth(int w);
    int MaxWidth() const { return m_maxWidth; }
    void setMaxWidth(int w);
    Qt::Alignment Alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment a);
    bool WordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);
    bool Checkboxes() const { return m_checkboxes; }
    void setCheckboxes(bool on);
    bool AutoFitColWidth() const { return m_autoFit; }
    void setAutoFitColWidth(bool on);
    bool Visible() const { return m_visible; }
    void setVisible(bool on);
    // Position among the grid's columns; moving shifts the others.
    int Index() const;
    void setIndex(int i);
    int Tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

    // Lookup lists.
    const QStringList &KeyList() const { return m_keyList; }
    const QStringList &PickList() const { return m_pickList; }
    void setKeyList(const QStringList &codes);
    void setPickList(const QStringList &texts);
    bool HasLookup() const { return !m_keyList.isEmpty() && !m_pickList.isEmpty(); }
    // The text shown for a code ("" when the code is not listed); the code itself when the
    // column has no lookup.
    QString LookupText(const QString &code) const;

    // Cell contents of the record at a position of the bound data set.
    QVariant Value(int position) const;
    QString DisplayText(int position) const;
    Qt::CheckState CheckState(int position) const;
    // Defaults, then OnGetCellParams.
    void GetColCellParams(int position, TColCellParamsEh &params);
    TGetColCellParamsEvent OnGetCellParams;

    // Column of the bound record set behind FieldName, -1 when none (cached).
    int fieldColumn() const;

private:
    friend class TDBGridEh;
    friend class TColumnTitleEh;
    friend class TDBGridEhModel;
    void changed(bool layout);
    TDBGridEh *m_grid;
    QString m_fieldName;
    TColumnTitleEh *m_title;
    int m_width = 64;
    int m_minWidth = 0;
    int m_maxWidth = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_wordWrap = false;
    bool m_checkboxes = false;
    bool m_autoFit = false;
    bool m_visible = true;
    int m_tag = 0;
    QStringList m_keyList;
    QStringList m_pickList;
    QHash<QString, int> m_keyIndex;
    mutable int m_fieldCol = -2;     // -2 = not resolved yet
    mutable std::weak_ptr<RecordSet> m_fieldRs;   // the record set m_fieldCol was resolved in
};
