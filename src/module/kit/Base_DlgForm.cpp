/*
 * Builds the common dialog frame, a head band and a foot band with OK and Cancel, and gives
 * descendants tab ordering, read-only switching, required-field checks, loading from a record set
 * and key filtering. The constructor makes the children; completeCreation() then sorts the tab
 * order and applies the skin, so a descendant's controls must exist by then, and showing the
 * dialog fixes its size. Controls of many classes are treated alike through their meta-object
 * properties, with chains of qobject_cast where the kind of value matters. layoutBands() runs at
 * each stage and on every resize, working from the positions and width it stored last time.
 */
#include "Base_DlgForm.h"
#include "Decimal.h"
#include "QyControlProps.h"
#include "TADODataSet.h"
#include "TCurrencyEdit.h"
#include "TDateTimePicker.h"
#include "TField.h"
#include "TQyEdit.h"
#include "TqyComboBoxValue.h"
#include "TqyCustomComboBox.h"
#include "TqyfDateTimePicker.h"
#include "qyComboBoxValueEn.h"
#include "qyDate.h"
#include "qyModal.h"
#include "qyMsgBox.h"
#include "qyPubUtils.h"
#include "qyUtils.h"
#include <QApplication>
#include <QBitmap>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

namespace {

// The button positions in the constructor are stated for this width and m_anchorWidth starts from
// it, so changing it means changing them too.
constexpr int DesignWidth = 429;
constexpr int DesignHeight = 322;
constexpr int FootHeight = 41;
constexpr int HeadHeight = 25;
constexpr int GlyphSize = 18;
const QColor ReadOnlyColor(240, 240, 240);   // 15790320 as a colour value
// The same colour as ReadOnlyColor, for controls whose Color property is an integer; the two have
// to change together.
constexpr int ReadOnlyColorValue = 15790320;
// Set on a date picker that holds no date; LoadControls() and DatePickerChange() switch between
// this and an empty format.
const QString NullDateFormat = QStringLiteral("'");

// A published property: the described name, or Qt's spelling of it ("readOnly", "enabled")
// on the platform's own widgets.
QMetaProperty publishedProperty(const QObject *o, const char *name)
{
    const QMetaObject *mo = o->metaObject();
    int i = mo->indexOfProperty(name);
    // For example, "ReadOnly" is looked up as it stands, then as "readOnly". The name must not be
    // empty, since its first character is replaced. When neither spelling exists the result is an
    // invalid property, so callers test isValid() before using it.
    if (i < 0) {
        QByteArray qtName(name);
        qtName[0] = char(QChar::toLower(char16_t(qtName[0])));
        i = mo->indexOfProperty(qtName.constData());
    }
    return i >= 0 ? mo->property(i) : QMetaProperty();
}

// Labels, tool buttons and bevels get no tab number and are passed over by the form-wide read-only
// walk, the required-field check and loading.
bool isGraphicControl(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QToolButton *>(w)
        || qobject_cast<const TBevel *>(w);
}

bool isWindowedControl(const QObject *o)
{
    // The cast turns null and non-widgets into null, so both give false; a child that is a window
    // of its own, such as a nested dialog, is not counted either.
    const auto *w = qobject_cast<const QWidget *>(o);
    return w && !w->isWindow() && !isGraphicControl(w);
}

bool isPanel(const QWidget *w)
{
    // Compared by exact class name because labels, text editors and many other widgets derive from
    // QFrame or QWidget and would match an inheritance test. TPanel, in contrast, counts with its
    // descendants.
    const char *cls = w->metaObject()->className();
    return qstrcmp(cls, "QFrame") == 0 || qstrcmp(cls, "QWidget") == 0 || w->inherits("TPanel");
}

// The windowed children whose own children are the dialog's controls too.
QList<QWidget *> containedPages(QWidget *w)
{
    // The pages of a tab widget and the content of a scroll area sit below internal widgets, so
    // they are fetched through each class's own accessors rather than as direct children.
    QList<QWidget *> pages;
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            pages << tabs->widget(i);
    } else if (auto *stack = qobject_cast<QStackedWidget *>(w)) {
        for (int i = 0; i < stack->count(); ++i)
            pages << stack->widget(i);
    } else if (auto *area = qobject_cast<QScrollArea *>(w)) {
        if (area->widget())
            pages << area->widget();
    }
    return pages;
}

bool isContainer(QWidget *w)
{
    return isPanel(w) || qobject_cast<QGroupBox *>(w);
}

QList<QWidget *> childWidgets(const QWidget *parent)
{
    // Direct children only; callers that need deeper levels recurse themselves.
    QList<QWidget *> out;
    for (QObject *o : parent->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !w->isWindow())
            out << w;
    }
    return out;
}

// CanFocus: the control and its parents up to the form are visible and enabled.
bool canFocus(const QWidget *w)
{
    const QWidget *form = w->window();
    for (const QWidget *c = w; c && c != form; c = c->parentWidget()) {
        // isHidden() stays false for a control that merely waits for its parent to be shown, so
        // the answer does not depend on the dialog being on screen. isEnabledTo() the parent tests
        // one level at a time, and the form's own state is left out.
        if (c->isHidden() || !c->isEnabledTo(c->parentWidget()))
            return false;
    }
    return true;
}

void setTabStop(QWidget *w, bool on)
{
    const QMetaProperty p = publishedProperty(w, "TabStop");
    if (p.isValid() && p.isWritable())
        p.write(w, on);
    else
        qySetTabStop(w, on);
}

int colorValue(const QColor &c)
{
    // Red takes the low byte and blue the third one, the reverse of QRgb: (255, 0, 0) gives 255,
    // and (240, 240, 240) gives 240 + 61440 + 15728640 = 15790320.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Booleans and Decimal do not count as numeric here; the callers that accept a Decimal test for it
// separately.
bool isNumericVariant(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QDateTime variantToDateTime(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QString:
        return qyStrToDateTime(v.toString(), QDateTime());
    default:
        if (isNumericVariant(v))
            return dayValueToDateTime(v.toDouble());
        // Decimal is not one of Qt's built-in types and has no constant id for a case label, so it
        // is tested here. Null and other unconvertible values fall through to an invalid
        // QDateTime.
        if (v.canConvert<Decimal>())
            return dayValueToDateTime(v.value<Decimal>().toDouble());
        return QDateTime();
    }
}

QString variantText(const QVariant &v)
{
    return valueToText(v);
}

// The greyed image of a glyph: its shape in a light grey, as a disabled button shows it.
QImage greyed(const QImage &normal)
{
    // The format without premultiplied alpha lets the colour be replaced and the alpha lowered
    // independently of each other.
    QImage out = normal.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Squeezes the grey into 96 to 223: black becomes 96, and white 96 + 127 = 223. The
            // alpha drops to three quarters, so an opaque 255 becomes 191 and transparent pixels
            // stay transparent.
            const int g = 96 + qGray(line[x]) / 2;
            line[x] = qRgba(g, g, g, qAlpha(line[x]) * 3 / 4);
        }
    }
    return out;
}

// A button glyph from the vector art: the normal and the greyed image, 18 x 18 and at twice
// that for dense screens.
QIcon buttonGlyph(const QString &resource)
{
    QSvgRenderer art(resource);
    QIcon icon;
    // Artwork that cannot be loaded gives an empty icon, and the button shows its text alone.
    if (!art.isValid())
        return icon;
    for (const int side : {GlyphSize, 2 * GlyphSize}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        art.render(&p);
        // The painter has to finish before the image is turned into pixmaps.
        p.end();
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(greyed(image)), QIcon::Disabled);
    }
    return icon;
}

} // namespace

TBaseDialogForm::TBaseDialogForm(Creation, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BaseDialogForm"));
    setWindowTitle(QStringLiteral("BaseDialogForm"));
    setWindowFlags(FixedDialogFlags());
    setSizeGripEnabled(false);
    QFont dialogFont = font();
    dialogFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    dialogFont.setPointSize(9);
    setFont(dialogFont);
    resize(DesignWidth, DesignHeight);

    PanelFoot = new QFrame(this);
    PanelFoot->setObjectName(QStringLiteral("PanelFoot"));
    PanelFoot->setFrameShape(QFrame::NoFrame);
    PanelFoot->setGeometry(0, DesignHeight - FootHeight, DesignWidth, FootHeight);

    BBtnOK = new QPushButton(QStringLiteral("确定"), PanelFoot);
    BBtnOK->setObjectName(QStringLiteral("BBtnOK"));
    BBtnOK->setGeometry(222, 8, 85, 25);
    BBtnOK->setIcon(buttonGlyph(QStringLiteral(":/kit/BTN_OK")));
    BBtnOK->setIconSize(QSize(GlyphSize, GlyphSize));
    // Push buttons in a QDialog are auto-default, so Enter in a field would click one. Switched
    // off here, because FormKeyPress() uses Enter to move to the next control.
    BBtnOK->setAutoDefault(false);

    BBtnCancel = new QPushButton(QStringLiteral("取消"), PanelFoot);
    BBtnCancel->setObjectName(QStringLiteral("BBtnCancel"));
    BBtnCancel->setGeometry(326, 8, 85, 25);
    BBtnCancel->setIcon(buttonGlyph(QStringLiteral(":/kit/BTN_CANCEL")));
    BBtnCancel->setIconSize(QSize(GlyphSize, GlyphSize));
    BBtnCancel->setAutoDefault(false);
    // OK gets no such connection here; clicking it does nothing until something else connects it.
    connect(BBtnCancel, &QPushButton::clicked, this, &TBaseDialogForm::reject);

    PanelHead = new QFrame(this);
    PanelHead->setObjectName(QStringLiteral("PanelHead"));
    PanelHead->setFrameShape(QFrame::NoFrame);
    PanelHead->setGeometry(0, 0, DesignWidth, HeadHeight);

    ImageTool = new TImage(PanelHead);
    ImageTool->setObjectName(QStringLiteral("ImageTool"));
    ImageTool->resize(32, 40);
    ImageTool->hide();

    LabelTitle = new QLabel(QStringLiteral("LabelTitle"), PanelHead);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    QFont bold = LabelTitle->font();
    bold.setBold(true);
    LabelTitle->setFont(bold);
    LabelTitle->adjustSize();
    LabelTitle->hide();

    LabelDesc = new QLabel(QStringLiteral("LabelDesc"), PanelHead);
    LabelDesc->setObjectName(QStringLiteral("LabelDesc"));
    LabelDesc->move(56, 6);
    LabelDesc->adjustSize();

    imgbg = new TImage(PanelHead);
    imgbg->setObjectName(QStringLiteral("imgbg"));
    imgbg->resize(105, 105);
    // Puts the background picture behind the other children of the head band, which would
    // otherwise be covered by it.
    imgbg->lower();

    Bevel1 = new TBevel(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setGeometry(0, HeadHeight, DesignWidth, 1);
    Bevel1->hide();
    Bevel2 = new TBevel(this);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setGeometry(0, DesignHeight - FootHeight - 1, DesignWidth, 1);
    Bevel2->hide();

    lblSubTitleBottomLine = new QLabel(PanelHead);
    lblSubTitleBottomLine->setObjectName(QStringLiteral("lblSubTitleBottomLine"));
    // The label serves as a one-pixel line; without this its Window colour would not be painted.
    lblSubTitleBottomLine->setAutoFillBackground(true);
    QPalette line = lblSubTitleBottomLine->palette();
    line.setColor(QPalette::Window, QColor(160, 160, 164));   // clMedGray
    lblSubTitleBottomLine->setPalette(line);

    QWidget::setTabOrder(BBtnOK, BBtnCancel);
    // Starting numbers. SortTabOrder() renumbers the form's direct children by position, so the
    // bands get new values, while the two buttons are children of PanelFoot and keep 0 and 1.
    PanelFoot->setProperty("TabOrder", 0);
    PanelHead->setProperty("TabOrder", 1);
    BBtnOK->setProperty("TabOrder", 0);
    BBtnCancel->setProperty("TabOrder", 1);
    // Records where the buttons stand at the design width; layoutBands() needs both values to tell
    // how far to shift them, so they are set before its first call.
    m_anchored = {{BBtnOK, BBtnOK->pos()}, {BBtnCancel, BBtnCancel->pos()}};
    m_anchorWidth = DesignWidth;
    layoutBands();
}

TBaseDialogForm::~TBaseDialogForm()
{
    // The filter sits on the application object, so it is taken off here if it is still on.
    if (m_keyPreview)
        qApp->removeEventFilter(this);
}

void TBaseDialogForm::completeCreation()
{
    FormCreate(this);
    layoutBands();
}

void TBaseDialogForm::FormCreate(QObject *)
{
    // A picture that ImageTool already holds is kept together with its geometry; the default
    // applies only when there is none.
    if (ImageTool->pixmap().isNull()) {
        ImageTool->setGeometry(10, 3, 40, 32);
        QPixmap tools(QStringLiteral(":/kit/MAP_TOOLS"));
        if (!tools.isNull()) {
            // Transparent in the colour of the bottom-left pixel.
            const QColor key = tools.toImage().pixelColor(0, tools.height() - 1);
            tools.setMask(tools.createMaskFromColor(key, Qt::MaskInColor));
        }
        ImageTool->setPixmap(tools);
        ImageTool->setScaledContents(true);
    }
    // Numbers only the controls that exist at this moment; one added later has no place in the
    // order until this is called again.
    SortTabOrder();
    ApplyDialogSkin(this, 0);
}

void TBaseDialogForm::FormShow(QObject *)
{
    LabelTitle->hide();
    ImageTool->hide();
    Bevel1->hide();
    Bevel2->hide();
    // The frame follows the size the descendant gave the dialog; it stays fixed.
    layoutBands();
    // Makes minimum and maximum size equal, which is also how changeEvent() recognises a fixed
    // dialog and finds the size to return to.
    setFixedSize(size());
    // The focus chain is a ring: the dialog starts on its first control, not on whatever
    // follows the form in the ring.
    if (!focusWidget() && m_firstInTabOrder && m_firstInTabOrder->isEnabled())
        m_firstInTabOrder->setFocus(Qt::TabFocusReason);
}

void TBaseDialogForm::showEvent(QShowEvent *e)
{
    // Comes before the base class so that layout, size and first focus are settled when QDialog
    // handles the event. It runs at every show; focus that is already inside the dialog is then
    // left where it is.
    FormShow(this);
    QDialog::showEvent(e);
}

void TBaseDialogForm::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    layoutBands();
}

void TBaseDialogForm::changeEvent(QEvent *e)
{
    QDialog::changeEvent(e);
    // A window manager may maximise on a title-bar double-click whatever the hints say.
    constexpr Qt::WindowStates grown = Qt::WindowMaximized | Qt::WindowFullScreen;
    // Acts only once FormShow() has fixed the size. Resetting the state raises another state
    // change, but the grown bits are gone by then, so this does not repeat itself.
    if (e->type() == QEvent::WindowStateChange && (windowState() & grown) && minimumSize() == maximumSize()) {
        setWindowState(windowState() & ~grown);
        resize(minimumSize());
    }
}

// The bands are aligned to the top and bottom edges at their own heights. An anchored button
// that still stands where the bands put it keeps its distance from the right edge; one that
// was moved since (a descendant's stated position) stays where it was put.
void TBaseDialogForm::layoutBands()
{
    const int w = width();
    const int h = height();
    const int headHeight = PanelHead->height();
    const int footHeight = PanelFoot->height();
    PanelHead->setGeometry(0, 0, w, headHeight);
    Bevel1->setGeometry(0, headHeight, w, Bevel1->height());
    PanelFoot->setGeometry(0, h - footHeight, w, footHeight);
    Bevel2->setGeometry(0, h - footHeight - Bevel2->height(), w, Bevel2->height());
    lblSubTitleBottomLine->setGeometry(0, headHeight - 1, w, 1);
    // The change of width since the last call. Going from 429 to 500 gives 71, so OK moves from x
    // 222 to 293 and Cancel from 326 to 397, still 18 short of the right edge.
    const int shift = w - m_anchorWidth;
    for (Anchored &a : m_anchored) {
        if (a.control->pos() == a.placed)
            a.control->move(a.placed.x() + shift, a.placed.y());
        // Updated for a button that was not moved here too: its stated position becomes the new
        // reference, and it follows later changes of width from there.
        a.placed = a.control->pos();
    }
    m_anchorWidth = w;
}

void TBaseDialogForm::reject()
{
    // Cancel, Esc and closing the window all arrive here, so each ends the dialog with mrCancel
    // instead of QDialog's own Rejected.
    done(ModalResult::mrCancel);
}

// ---------------------------------------------------------------- tab order

void TBaseDialogForm::SortTabOrder()
{
    QList<QWidget *> kids;
    for (QWidget *w : childWidgets(this)) {
        if (isWindowedControl(w))
            kids << w;
    }
    if (kids.size() >= 2) {
        QVariantList list;
        for (QWidget *w : kids)
            list << QVariant::fromValue<QObject *>(w);
        doListSort(list, [](const QVariant &a, const QVariant &b) {
            auto *x = qobject_cast<QWidget *>(a.value<QObject *>());
            auto *y = qobject_cast<QWidget *>(b.value<QObject *>());
            if (!x || !y || x == y)
                return 0;
            // Top to bottom first, then left to right, by exact pixels: a control at y 51 comes
            // after one at y 50 even if it stands further left.
            if (x->y() != y->y())
                return x->y() < y->y() ? -1 : 1;
            if (x->x() != y->x())
                return x->x() < y->x() ? -1 : 1;
            return 0;
        });
        kids.clear();
        for (const QVariant &v : list)
            kids << qobject_cast<QWidget *>(v.value<QObject *>());
    }
    for (int i = 0; i < kids.size(); ++i)
        kids[i]->setProperty("TabOrder", i);

    // Rebuild the window's focus chain: the form's controls in their new order, each followed
    // by its own children in the order they had.
    QHash<const QWidget *, int> chainPos;
    // The present focus order, noted before setTabOrder() below changes it. The chain is a ring,
    // so the walk ends when it comes back to the form.
    int pos = 0;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        chainPos.insert(w, pos++);
    QList<QWidget *> order;
    // Lists a widget before its children, depth first. One that takes no focus, or passes it to a
    // proxy, is left out itself, but its children are still visited; a panel is the usual case.
    std::function<void(QWidget *)> visit = [&](QWidget *w) {
        if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy())
            order << w;
        QList<QWidget *> children = childWidgets(w);
        std::stable_sort(children.begin(), children.end(), [&](const QWidget *a, const QWidget *b) {
            // Children not found in the chain get INT_MAX and go last; the stable sort keeps them
            // in the order they were listed.
            return chainPos.value(a, INT_MAX) < chainPos.value(b, INT_MAX);
        });
        for (QWidget *c : children)
            visit(c);
    };
    QList<QWidget *> rest = childWidgets(this);
    for (QWidget *w : kids)
        visit(w);
    // The graphic controls, which got no number, follow at the end; a tool button among them can
    // still be reached with Tab.
    for (QWidget *w : rest) {
        if (!kids.contains(w))
            visit(w);
    }
    // Links each widget to the one before it, so the pairs have to be set from front to back.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    // Null when nothing in the dialog takes focus; FormShow() tests for that.
    m_firstInTabOrder = order.value(0);
}

int TBaseDialogForm::TabOrderOf(const QWidget *control)
{
    // Null and graphic controls have no place in the order and give -1.
    if (!isWindowedControl(control))
        return -1;
    const QVariant v = control->property("TabOrder");
    if (v.isValid())
        return v.toInt();
    // Never sorted: the order of creation among the parent's windowed children.
    int i = 0;
    // The parent is not null here: a widget without one is a window, and isWindowedControl() has
    // ruled those out.
    for (QWidget *w : childWidgets(control->parentWidget())) {
        if (w == control)
            return i;
        if (isWindowedControl(w))
            ++i;
    }
    return -1;
}

// ---------------------------------------------------------------- read-only

void TBaseDialogForm::SetControlReadOnly(QObject *control, bool readOnly)
{
    auto *w = qobject_cast<QWidget *>(control);
    if (!w)
        return;
    // A read-only control drops out of the Tab order and returns to it when it is made writable.
    if (isWindowedControl(w))
        setTabStop(w, !readOnly);
    const QMetaProperty ro = publishedProperty(w, "ReadOnly");
    if (ro.isValid() && ro.isWritable())
        ro.write(w, readOnly);
    if (!isPanel(w)) {
        const QMetaProperty color = publishedProperty(w, "Color");
        if (color.isValid() && color.isWritable()) {
            // Making a control writable gives it the palette's Base colour, not the colour it had
            // before it was locked. Panels skip this step and keep theirs.
            const QColor c = readOnly ? ReadOnlyColor : QApplication::palette().color(QPalette::Base);
            if (color.metaType().id() == QMetaType::QColor)
                color.write(w, c);
            else
                color.write(w, readOnly ? ReadOnlyColorValue : colorValue(c));
        }
    }
    // Buttons have no read-only state to set, so they are disabled instead.
    if (qobject_cast<QPushButton *>(w) || qobject_cast<QToolButton *>(w))
        w->setEnabled(!readOnly);
}

void TBaseDialogForm::SetControlsReadOnly(const QList<QObject *> &controls, bool readOnly)
{
    for (QObject *o : controls) {
        if (qobject_cast<QWidget *>(o))
            SetControlReadOnly(o, readOnly);
    }
}

void TBaseDialogForm::SetFormReadOnly()
{
    // Works in one direction only; to undo it, controls are passed to SetControlReadOnly() or
    // SetControlsReadOnly() with false.
    setReadOnlyRecursive(this);
}

void TBaseDialogForm::setReadOnlyRecursive(QWidget *parent)
{
    // A group box is not switched itself, but the walk below still goes into it and switches its
    // contents.
    const auto apply = [this](QWidget *w) {
        if (!qobject_cast<QGroupBox *>(w))
            SetControlReadOnly(w, true);
    };
    for (QWidget *w : childWidgets(parent)) {
        if (!isWindowedControl(w))
            continue;
        apply(w);
        // The bands themselves are switched, their contents are not.
        if (w == PanelHead || w == PanelFoot)
            continue;
        if (isContainer(w)) {
            setReadOnlyRecursive(w);
        } else {
            // A page is switched like any other control and then searched in turn, so nested tabs
            // and scroll areas are covered, including pages not currently showing.
            for (QWidget *page : containedPages(w)) {
                apply(page);
                setReadOnlyRecursive(page);
            }
        }
    }
}

// ---------------------------------------------------------------- required fields

bool TBaseDialogForm::CheckRequired(const QList<QObject *> &controls)
{
    for (QObject *o : controls) {
        if (!isWindowedControl(o))
            continue;
        auto *w = static_cast<QWidget *>(o);
        // Decides whether the user could fill the control in. A ReadOnly property settles it when
        // there is one, otherwise Enabled does; a locked control is passed over even if empty.
        // Visibility is checked again before the message.
        bool locked = !canFocus(w);
        const QMetaProperty ro = publishedProperty(w, "ReadOnly");
        if (ro.isValid()) {
            locked = ro.read(w).toBool();
        } else {
            const QMetaProperty en = publishedProperty(w, "Enabled");
            if (en.isValid())
                locked = !en.read(w).toBool();
        }
        if (locked)
            continue;

        // The first cast that matches decides, so a class has to be tested before any of its base
        // classes in the chain. An amount of 0 counts as empty, and a date picker counts as empty
        // only with its check box shown and unticked. A class without a branch counts as filled.
        bool empty = false;
        if (auto *valueBox = qobject_cast<TqyComboBoxValue *>(w))
            empty = valueBox->GetValue().isEmpty();
        else if (auto *customBox = qobject_cast<TqyCustomComboBox *>(w))
            empty = customBox->GetValue().isEmpty();
        else if (auto *valueBoxEn = qobject_cast<TqyComboBoxValueEn *>(w))
            empty = valueBoxEn->GetValue().isEmpty();
        else if (auto *currency = qobject_cast<TCurrencyEdit *>(w))
            empty = currency->Value() == 0;
        else if (auto *line = qobject_cast<QLineEdit *>(w))
            empty = line->text().isEmpty();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            empty = plain->toPlainText().isEmpty();
        else if (auto *rich = qobject_cast<QTextEdit *>(w))
            empty = rich->toPlainText().isEmpty();
        else if (auto *picker = qobject_cast<TDateTimePicker *>(w))
            empty = picker->ShowCheckbox() && !picker->Checked();
        else if (auto *fpicker = qobject_cast<TqyfDateTimePicker *>(w))
            empty = fpicker->Value().isNull();

        if (!empty || !canFocus(w))
            continue;
        // Focus goes to the control before the message, so the user is back in it once the message
        // is closed.
        w->setFocus(Qt::OtherFocusReason);

        const QMetaProperty hint = publishedProperty(w, "Hint");
        QString caption = hint.isValid() ? hint.read(w).toString() : w->toolTip();
        // Of the labels that start left of the control and overlap it vertically, the one furthest
        // right wins, and its text replaces the hint. With a control at y 40 and 20 high, a label
        // at y 42 and 12 high matches, since 54 >= 40 and 60 > 42; between labels at x 10 and x 60
        // the second is taken.
        const QLabel *nearest = nullptr;
        for (QWidget *sibling : childWidgets(w->parentWidget())) {
            auto *label = qobject_cast<QLabel *>(sibling);
            // TImage is also a QLabel but holds a picture, so it cannot supply a caption.
            if (!label || qobject_cast<TImage *>(label))
                continue;
            const bool left = label->x() < w->x();
            const bool overlaps = label->y() + label->height() >= w->y() && w->y() + w->height() > label->y();
            if (left && overlaps && (!nearest || label->x() > nearest->x()))
                nearest = label;
        }
        if (nearest)
            caption = nearest->text();
        // Takes off the mark of a required field, so that "名称＊" is reported as "名称".
        caption = caption.trimmed().remove(QStringLiteral("＊"));
        qyMsgBox(QStringLiteral("请输入『") + caption + QStringLiteral("』"), QStringLiteral("提示"), MsgBoxFlag::IconWarning);
        // Stops at the first empty control, so the order of the list decides which one is
        // reported.
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- loading

void TBaseDialogForm::LoadControls(TADODataSet *recordSet, const QList<QObject *> &controls, const QStringList &fields)
{
    // Controls and field names pair up by position; what the longer list has beyond the shorter is
    // ignored.
    const int pairs = int(std::min(controls.size(), fields.size()));
    for (int i = 0; i < pairs; ++i) {
        QObject *o = controls.at(i);
        if (!isWindowedControl(o))
            continue;
        const QString name = fields.at(i);
        // Without a record set each field counts as missing, and a message appears for each
        // windowed control. Loading goes on with the next pair either way.
        const TField *field = recordSet ? recordSet->FindField(name) : nullptr;
        if (!field)
            qyMsgBox(QStringLiteral("未找到字段『") + name + QStringLiteral("』"), QStringLiteral("错误"), MsgBoxFlag::IconError);
        // A missing field reads as null, which clears the control.
        const QVariant value = field ? field->Value() : QVariant();

        if (auto *valueBox = qobject_cast<TqyComboBoxValue *>(o)) {
            valueBox->SetValue(variantText(value));
        } else if (auto *customBox = qobject_cast<TqyCustomComboBox *>(o)) {
            customBox->SetValue(variantText(value));
        } else if (auto *valueBoxEn = qobject_cast<TqyComboBoxValueEn *>(o)) {
            valueBoxEn->SetValue(variantText(value));
        } else if (auto *currency = qobject_cast<TCurrencyEdit *>(o)) {
            // Stays 0 for null, text and any other value that is not a number.
            double number = 0;
            if (isNumericVariant(value))
                number = value.toDouble();
            else if (value.metaType() == QMetaType::fromType<Decimal>())
                number = value.value<Decimal>().toDouble();
            currency->setValue(number);
        } else if (auto *line = qobject_cast<QLineEdit *>(o)) {
            line->setText(variantText(value));
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(o)) {
            plain->setPlainText(variantText(value));
        } else if (auto *rich = qobject_cast<QTextEdit *>(o)) {
            rich->setPlainText(variantText(value));
        } else if (auto *calendar = qobject_cast<TCommonCalendar *>(o)) {
            // A null value leaves the calendar's date as it was; for a picker, the unticked check
            // box and the null format below stand for the missing date.
            if (!value.isNull())
                calendar->setDateTime(variantToDateTime(value));
            if (auto *picker = qobject_cast<TDateTimePicker *>(calendar)) {
                if (picker->ShowCheckbox())
                    picker->setChecked(!value.isNull());
                picker->setFormat(value.isNull() ? NullDateFormat : QString());
                // A handler that is already set is kept, and switching the format when the box is
                // ticked or unticked is then up to that handler.
                if (!picker->OnChange)
                    picker->OnChange = [this](QObject *sender) { DatePickerChange(sender); };
            }
        } else if (auto *fcalendar = qobject_cast<TqyfCommonCalendar *>(o)) {
            // The value is passed on as it is, null included, with no check box or format to keep
            // in step.
            fcalendar->setValue(value);
        }
    }
}

void TBaseDialogForm::DatePickerChange(QObject *Sender)
{
    // Keeps the display in step with the check box: unticking brings the null format and ticking
    // removes it. Any other sender is ignored.
    if (auto *picker = qobject_cast<TDateTimePicker *>(Sender))
        picker->setFormat(picker->Checked() ? QString() : NullDateFormat);
}

// ---------------------------------------------------------------- keys

void TBaseDialogForm::FormKeyPress(QObject *, QChar &Key)
{
    QWidget *focused = focusWidget();
    // Setting Key to a null character tells eventFilter() to swallow the key; leaving it alone
    // lets the control receive it.
    if (Key == u'\r') {
        // Only ordinary dialog-style forms move on with Enter; all of the module's are.
        if (!isWindow())
            return;
        // In a multi-line editor Enter stays a line break, unless the editor has a WantReturns
        // property that is false.
        if (qobject_cast<QPlainTextEdit *>(focused) || qobject_cast<QTextEdit *>(focused)) {
            const QMetaProperty wants = publishedProperty(focused, "WantReturns");
            if (!wants.isValid() || wants.read(focused).toBool())
                return;
        }
        Key = QChar();
        // Follows the focus chain that SortTabOrder() built.
        focusNextChild();
        return;
    }
    // The five characters that XML reserves for markup. They are dropped when typed into a TEdit;
    // other controls are not affected.
    static const QString refused = QStringLiteral("\"&'<>");
    if (refused.contains(Key) && qobject_cast<TEdit *>(focused))
        Key = QChar();
}

void TBaseDialogForm::setKeyPreview(bool on)
{
    // Keeps m_keyPreview in step with the installed filter, which the destructor relies on. On the
    // application object the filter sees key presses before the controls do, and those of other
    // windows too, so eventFilter() has to pick out its own.
    if (on == m_keyPreview)
        return;
    m_keyPreview = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void TBaseDialogForm::BindFormKeyPress()
{
    // Replaces a handler set earlier. Both steps are needed: eventFilter() passes keys through
    // untouched without a handler or without the preview.
    OnKeyPress = [this](QObject *sender, QChar &key) { FormKeyPress(sender, key); };
    setKeyPreview(true);
}

bool TBaseDialogForm::eventFilter(QObject *watched, QEvent *event)
{
    if (m_keyPreview && event->type() == QEvent::KeyPress && OnKeyPress) {
        auto *w = qobject_cast<QWidget *>(watched);
        auto *e = static_cast<QKeyEvent *>(event);
        // Typed characters of this form's controls, as the form's key-press handler sees them.
        // Taken where it starts, at the focused control (a key passed on to the parents
        // reaches this filter again).
        if (w && w->window() == this && w == focusWidget() && !e->text().isEmpty()
            && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Return and the keypad's Enter both become '\r', the one value FormKeyPress() tests
            // for; otherwise the first character of the text stands for the whole event.
            QChar key = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ? QChar(u'\r') : e->text().at(0);
            OnKeyPress(this, key);
            // A nulled key ends the event here, before the control or QDialog's own Enter handling
            // gets it. Changing the key to another character has no effect, because the event
            // itself goes on unchanged.
            if (key.isNull())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
