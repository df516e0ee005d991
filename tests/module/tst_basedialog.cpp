/*
 * Exercises the base dialog form case by case: frame geometry, creation set-up, tab order,
 * read-only switching, required-field checks, loading controls from a data set, and key handling.
 * Each case builds its own form through Create, which runs the constructor and then FormCreate, so
 * controls a case adds afterwards are not covered by that first set-up. Message boxes go to a
 * scripted box renewed for each case, which lets a case count them and read their text. The
 * loading cases share one two-row record set, a filled row and an all-null row. Small descendants
 * of the form record or state what a derived dialog would.
 */
#include "BaseListFrame_Select.h"
#include "Base_DlgForm.h"
#include "HostSettingsBlock.h"
#include "ScriptedMsgBox.h"
#include "TADODataSet.h"
#include "TCurrencyEdit.h"
#include "TDateTimePicker.h"
#include "TQyEdit.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "qyComboBoxValueEn.h"
#include "qyvaLib.h"
#include "sccflrqSet.h"
#include <QApplication>
#include <QWindow>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

// A panel that publishes a colour, as the suite's panels do.
class TPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
public:
    explicit TPanel(QWidget *parent = nullptr) : QFrame(parent) {}
    QColor Color() const { return m_color; }
    void setColor(const QColor &c) { m_color = c; }
    // The starting colour is the value setControlReadOnlySwitches expects to find again, so a
    // switch that wrote the Color property of a panel would show up as a difference.
    QColor m_color = Qt::cyan;
};

namespace {

// The new control belongs to its parent and is deleted with it, so callers keep plain pointers.
// left and top are in the parent's coordinates, which matters for controls placed inside a panel
// or group box.
template <typename T>
T *place(QWidget *parent, int left, int top, int width = 100, int height = 21)
{
    auto *w = new T(parent);
    w->setGeometry(left, top, width, height);
    return w;
}

// With the default height of 12, a label at top 44 spans 44 to 55 and so lies within the height of
// a 21 pixel control at top 40. The caption tests use that arrangement for a label on the same
// row.
QLabel *label(QWidget *parent, const QString &text, int left, int top, int width = 60, int height = 12)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(left, top, width, height);
    return l;
}

// Of the given widgets, those Tab reaches, in the order it reaches them from start on.
QList<QWidget *> tabChain(QWidget *start, const QList<QWidget *> &of)
{
    // The focus chain is a ring, so the walk ends when it comes back to start. start is put in the
    // result without checking that it is among the given widgets.
    QList<QWidget *> out{start};
    for (QWidget *w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
        if (of.contains(w))
            out << w;
    }
    return out;
}

// Row 1 has a value in every field and row 2 is null throughout; record numbers count from 1, so
// setRecNo(2) selects the null row. TXT holds digits in a text field on purpose, to tell a check
// on the field type from a check on the content.
RecordSet::Ptr recordRows()
{
    auto rs = RecordSet::create({FieldDef("ZQDM", FieldType::String), FieldDef("SL", FieldType::BCD, 0, 18, 2),
                                 FieldDef("N", FieldType::Integer), FieldDef("D_DATE", FieldType::Date),
                                 FieldDef("TXT", FieldType::String), FieldDef("L_ZTBH", FieldType::Integer)});
    rs->appendRow({QStringLiteral("600000"), QVariant::fromValue(Decimal::parse("1234.50").value()), 7,
                   QDate(2024, 3, 10), QStringLiteral("12.5"), 2});
    rs->appendRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    return rs;
}

} // namespace

// Records the order of its construction and creation set-up.
class CreationProbe : public TBaseDialogForm
{
    Q_OBJECT
public:
    CreationProbe(Creation c, const QString &tag) : TBaseDialogForm(c)
    {
        // The edit has to exist before FormCreate runs, because the base's FormCreate gives the
        // tab positions and the test reads the position of this edit.
        edit = new TEdit(this);
        edit->setGeometry(20, 40, 100, 21);
        steps << QStringLiteral("constructed ") + tag;
    }
    // Calls the base first and only then looks at the picture, so the words "base done" appear
    // only if the base's set-up had loaded it by then. Recording before the base call would leave
    // the suffix empty.
    void FormCreate(QObject *sender) override
    {
        TBaseDialogForm::FormCreate(sender);
        steps << QStringLiteral("FormCreate ") + QLatin1String(ImageTool->pixmap().isNull() ? "" : "base done");
    }
    TEdit *edit;
    QStringList steps;
};

// Gives its own picture before the creation set-up.
class OwnPictureDialog : public TBaseDialogForm
{
    Q_OBJECT
public:
    explicit OwnPictureDialog(Creation c) : TBaseDialogForm(c)
    {
        // The size of 8 x 8 differs from the 48 x 47 of the standard picture, so the size alone
        // tells which of the two the form kept after creation.
        QPixmap own(8, 8);
        own.fill(Qt::red);
        ImageTool->setPixmap(own);
    }
};

// A descendant's form description: its size, optionally the buttons' positions and the
// head band's height.
class SizedDialog : public TBaseDialogForm
{
    Q_OBJECT
public:
    // For the buttons a negative left means not stated, while 0 is a real position. The head
    // height is only applied when it is above 0.
    SizedDialog(Creation c, int width, int okLeft, int cancelLeft, int headHeight = -1) : TBaseDialogForm(c)
    {
        // The width is set before the buttons are moved, so the stated lefts are positions in the
        // final width. The height of 200 is fixed, and the expected foot position is calculated
        // from it.
        resize(width, 200);
        if (headHeight > 0)
            PanelHead->resize(PanelHead->width(), headHeight);
        if (okLeft >= 0)
            BBtnOK->move(okLeft, 8);
        if (cancelLeft >= 0)
            BBtnCancel->move(cancelLeft, 8);
    }
};

// The scripted box is the only member the cases share. Forms are locals held by smart pointers, so
// they are gone before cleanup runs.
class TestBaseDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScriptedMsgBox> m_boxes;

private slots:
    // Qt Test runs this before each test function and again for each data row, so the box counts
    // in the checks start from 0.
    void init() { m_boxes = std::make_unique<ScriptedMsgBox>(); }
    void cleanup()
    {
        m_boxes.reset();
        // Undoes what skinAppliedAtCreationWhenBlockMapped sets up. It is done here because a
        // failed check returns from the test function at once, and the attached block would
        // otherwise carry over into later cases, whose forms expect no skin.
        DetachHostSettings();
        setApplicationHandle(0);
    }

    // What a person relies on in the frame, at the designed width and resized: the head band
    // across the top with LabelDesc inside it, the foot band across the bottom with OK
    // then Cancel inside it, and the buttons kept at their distance from the right edge.
    void frameComponents_data()
    {
        QTest::addColumn<int>("width");   // 0: as designed
        QTest::newRow("as designed") << 0;
        QTest::newRow("wider") << 500;
        QTest::newRow("much wider") << 900;
        QTest::newRow("narrower") << 330;
    }
    void frameComponents()
    {
        QFETCH(int, width);
        auto form = TBaseDialogForm::Create();
        // The lookup goes by object name, so the names have to stay set on the widgets even where
        // code reaches them through the member pointers.
        for (const char *name : {"PanelFoot", "BBtnOK", "BBtnCancel", "PanelHead", "ImageTool", "LabelTitle",
                                 "LabelDesc", "imgbg", "Bevel1", "Bevel2", "lblSubTitleBottomLine"})
            QVERIFY2(form->findChild<QWidget *>(QLatin1String(name)), name);
        QCOMPARE(form->BBtnOK->text(), QString("确定"));
        QCOMPARE(form->BBtnCancel->text(), QString("取消"));
        QVERIFY(!form->BBtnOK->icon().isNull());
        QVERIFY(form->LabelTitle->font().bold());
        // QRect::right() is left + width - 1, hence the extra 1. In a foot 397 wide with Cancel at
        // left 294 and 85 wide, right() is 378 and the gap is 397 - 1 - 378 = 18.
        const auto rightGap = [&] { return form->PanelFoot->width() - 1 - form->BBtnCancel->geometry().right(); };
        // Measured before the resize, so that it is the gap of the designed width that the last
        // check compares with.
        const int designedGap = rightGap();
        QVERIFY(designedGap > 0);
        // The resize has to come before show, because showing fixes the minimum and maximum size
        // to the current one.
        if (width > 0)
            form->resize(width, form->height());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        const QRect client = form->rect();
        const QRect foot = form->PanelFoot->geometry();
        QCOMPARE(foot.left(), client.left());
        QCOMPARE(foot.right(), client.right());
        QCOMPARE(foot.bottom(), client.bottom());
        const QRect head = form->PanelHead->geometry();
        QCOMPARE(head.top(), client.top());
        QCOMPARE(head.width(), client.width());
        QVERIFY(head.bottom() < foot.top());
        QVERIFY(form->PanelHead->rect().contains(form->LabelDesc->geometry()));

        const QRect ok = form->BBtnOK->geometry();
        const QRect cancel = form->BBtnCancel->geometry();
        for (QPushButton *button : {form->BBtnOK, form->BBtnCancel}) {
            QVERIFY2(button->isVisibleTo(form.get()), qPrintable(button->objectName()));
            QVERIFY2(form->PanelFoot->rect().contains(button->geometry()), qPrintable(button->objectName()));
        }
        QVERIFY(ok.right() < cancel.left());
        QCOMPARE(ok.top(), cancel.top());
        QCOMPARE(rightGap(), designedGap);
    }

    void creationLoadsToolPicture()
    {
        auto form = TBaseDialogForm::Create();
        // The picture keeps its own size of 48 x 47 while the label is 40 x 32, so it depends on
        // scaled contents to be seen whole.
        QCOMPARE(form->ImageTool->pixmap().size(), QSize(48, 47));
        QCOMPARE(form->ImageTool->geometry(), QRect(10, 3, 40, 32));
        QVERIFY(form->ImageTool->hasScaledContents());
        QCOMPARE(QPixmap(":/kit/MAP_TOOLBG").size(), QSize(537, 130));
        // A picture the dialog's own construction gave stays.
        auto other = TBaseDialogForm::Create<OwnPictureDialog>();
        QCOMPARE(other->ImageTool->pixmap().size(), QSize(8, 8));
    }

    // A descendant's creation set-up has run when Create hands the dialog out, before any
    // show: its own FormCreate after the base's (tab order, skin, picture).
    void creationCompleteBeforeFirstUse()
    {
        // The tag also shows that Create passes its further arguments on to the constructor,
        // behind the creation token.
        auto form = TBaseDialogForm::Create<CreationProbe>(QStringLiteral("甲"));
        QCOMPARE(form->steps, (QStringList{"constructed 甲", "FormCreate base done"}));
        QVERIFY(!form->isVisible());
        QCOMPARE(TBaseDialogForm::TabOrderOf(form->edit), 1);   // sorted by the base's FormCreate
        form->show();
        QCOMPARE(form->steps.size(), 2);   // showing does not create again
    }

    // The buttons keep the positions a descendant states; unstated ones follow the right edge.
    void buttonPositions_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("okLeft");      // -1: not stated
        QTest::addColumn<int>("cancelLeft");
        QTest::addColumn<int>("okAfter");
        QTest::addColumn<int>("cancelAfter");
        QTest::newRow("stated, wider") << 632 << 428 << 521 << 428 << 521;
        QTest::newRow("stated, narrower") << 336 << 145 << 241 << 145 << 241;
        // Unstated buttons keep their designed distance of 18 from the right edge: Cancel at 397 -
        // 18 - 85 = 294, and OK 104 further left at 190.
        QTest::newRow("unstated, narrower") << 397 << -1 << -1 << 190 << 294;
        // Each button is judged by itself: OK stays at the stated 100, while Cancel follows the
        // edge to 500 - 18 - 85 = 397.
        QTest::newRow("one stated") << 500 << 100 << -1 << 100 << 397;
    }
    void buttonPositions()
    {
        QFETCH(int, width);
        QFETCH(int, okLeft);
        QFETCH(int, cancelLeft);
        QFETCH(int, okAfter);
        QFETCH(int, cancelAfter);
        auto form = TBaseDialogForm::Create<SizedDialog>(width, okLeft, cancelLeft);
        form->show();
        QCOMPARE(form->BBtnOK->geometry(), QRect(okAfter, 8, 85, 25));
        QCOMPARE(form->BBtnCancel->geometry(), QRect(cancelAfter, 8, 85, 25));
        QCOMPARE(form->PanelFoot->geometry(), QRect(0, 200 - 41, width, 41));
        // Shown again, and widened afterwards: the stated positions move with the right edge.
        form->hide();
        form->show();
        // A second show must not apply the right-edge adjustment again, or the buttons would drift
        // each time a dialog is reused.
        QCOMPARE(form->BBtnOK->x(), okAfter);
        // Showing has fixed the size, so both limits are lifted first; otherwise the resize below
        // would be held at the old width and the buttons would have no reason to move.
        form->setMinimumSize(0, 0);
        form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        form->resize(width + 20, 200);
        QCOMPARE(form->BBtnOK->x(), okAfter + 20);
        QCOMPARE(form->BBtnCancel->x(), cancelAfter + 20);
    }

    // The head band and the rule under it follow a descendant's head height.
    void headBandHeightOfDescendant()
    {
        auto form = TBaseDialogForm::Create<SizedDialog>(632, 428, 521, 27);
        form->show();
        QCOMPARE(form->PanelHead->geometry(), QRect(0, 0, 632, 27));
        // The rule takes the last pixel row of the band: 27 - 1 = 26, with a height of 1 and the
        // full width.
        QCOMPARE(form->lblSubTitleBottomLine->geometry(), QRect(0, 26, 632, 1));
    }

    // The glyphs are drawn from the vector art: a normal and a greyed image at 18 x 18.
    void buttonGlyphs()
    {
        auto form = TBaseDialogForm::Create();
        for (QPushButton *b : {form->BBtnOK, form->BBtnCancel}) {
            QCOMPARE(b->iconSize(), QSize(18, 18));
            // The device pixel ratio is given as 1.0 so that the image is 18 x 18 pixels on a
            // scaled screen too; the pixel loop and the counts below rely on that.
            const QImage normal = b->icon().pixmap(QSize(18, 18), 1.0, QIcon::Normal).toImage();
            const QImage grey = b->icon().pixmap(QSize(18, 18), 1.0, QIcon::Disabled).toImage();
            QCOMPARE(normal.size(), QSize(18, 18));
            QCOMPARE(grey.size(), QSize(18, 18));
            int inked = 0, coloured = 0, greyColoured = 0;
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 18; ++x) {
                    const QColor c = normal.pixelColor(x, y);
                    const QColor g = grey.pixelColor(x, y);
                    // Half-transparent edge pixels from smoothing are left out of the ink count,
                    // so the limits below apply to the body of the mark.
                    if (c.alpha() > 128) {
                        ++inked;
                        coloured += c.hsvSaturation() > 100;
                    }
                    // Here each pixel that is not fully transparent counts, edges included. The
                    // allowance of 10 out of 255 lets slight rounding in the greys pass.
                    greyColoured += g.alpha() > 0 && g.hsvSaturation() > 10;
                }
            QCOMPARE(normal.pixelColor(0, 0).alpha(), 0);   // transparent around the mark
            // The image has 18 x 18 = 324 pixels, so a filled square would exceed the upper limit
            // of 200, and an empty or nearly empty image would miss the lower one.
            QVERIFY2(inked > 30 && inked < 200, qPrintable(QString::number(inked)));   // a mark, not a square
            QVERIFY(coloured > 20);
            QCOMPARE(greyColoured, 0);
        }
        // The check is green, the cross red.
        const QImage ok = form->BBtnOK->icon().pixmap(QSize(18, 18)).toImage();
        const QImage cancel = form->BBtnCancel->icon().pixmap(QSize(18, 18)).toImage();
        // The sampled points have to lie on the marks. (9, 9) is at the centre, where the strokes
        // of the cross meet, and (7, 13) is on the check; if the art is redrawn these points may
        // have to move with it.
        QVERIFY(ok.pixelColor(7, 13).green() > ok.pixelColor(7, 13).red());
        QVERIFY(cancel.pixelColor(9, 9).red() > cancel.pixelColor(9, 9).green());
    }

    void showHidesTitleAndFixesFrame()
    {
        auto form = TBaseDialogForm::Create();
        // The title and a bevel are shown explicitly first, so finding them hidden afterwards
        // proves that showing the form hides them, and not that they merely started hidden.
        form->LabelTitle->show();
        form->Bevel1->show();
        form->resize(380, 200);
        form->show();
        // isHidden() reports the widget's own hidden state, whereas isVisible() would also be
        // false because of a parent that is not shown.
        QVERIFY(form->LabelTitle->isHidden());
        QVERIFY(form->ImageTool->isHidden());
        QVERIFY(form->Bevel1->isHidden());
        QVERIFY(form->Bevel2->isHidden());
        QVERIFY(!form->LabelDesc->isHidden());
        QCOMPARE(form->minimumSize(), QSize(380, 200));
        QCOMPARE(form->maximumSize(), QSize(380, 200));
        QVERIFY(!form->ImageTool->pixmap().isNull());   // created before the first show
    }

    // Dialogs of a fixed size offer nothing to maximise (or minimise) them with, in the
    // widget's flags and in what the window system is given.
    void fixedFrameWithoutMaximise_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("base dialog") << "TBaseDialogForm";
        QTest::newRow("filter dialog") << "TSelectForm";
        QTest::newRow("generate-date dialog") << "TLrjsrSetForm";
    }
    void fixedFrameWithoutMaximise()
    {
        QFETCH(QString, kind);
        // Held through the base type, so that the same checks run on each kind. A kind that
        // matches neither name below gives the plain base dialog.
        std::unique_ptr<TBaseDialogForm> form;
        if (kind == QLatin1String("TSelectForm"))
            form = TBaseDialogForm::Create<TSelectForm>();
        else if (kind == QLatin1String("TLrjsrSetForm"))
            form = TBaseDialogForm::Create<TLrjsrSetForm>();
        else
            form = TBaseDialogForm::Create();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // windowHandle() is null until the native window exists, so the flags the window system
        // gets can only be read after show.
        for (const Qt::WindowFlags flags : {form->windowFlags(), form->windowHandle()->flags()}) {
            QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
            QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
            // Without this hint Qt fills in a default set of title bar buttons for a dialog, which
            // could bring back the ones refused above.
            QVERIFY(flags & Qt::CustomizeWindowHint);   // no defaults added behind our back
            QVERIFY(flags & Qt::WindowCloseButtonHint);
            QVERIFY(flags & Qt::WindowTitleHint);
            QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        }
        QCOMPARE(form->minimumSize(), form->size());
        QCOMPARE(form->maximumSize(), form->size());
        // Asking the window to maximise leaves its size.
        const QSize before = form->size();
        form->showMaximized();
        // Gives the window system time to answer the request, since a size change would arrive as
        // a later event and not inside showMaximized().
        QTest::qWait(20);
        QCOMPARE(form->size(), before);
    }

    void cancelAndEscapeGiveCancel()
    {
        auto form = TBaseDialogForm::Create();
        form->show();
        form->BBtnCancel->click();
        QCOMPARE(form->result(), ModalResult::mrCancel);
        form->show();
        // Cleared so that the mrCancel left by the button click cannot satisfy the check on
        // Escape.
        form->setResult(0);
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QCOMPARE(form->result(), ModalResult::mrCancel);
        // OK has no result of its own.
        form->show();
        form->setResult(0);
        form->BBtnOK->click();
        QVERIFY(form->isVisible());
        QCOMPARE(form->result(), 0);
    }

    void skinAppliedAtCreationWhenBlockMapped()
    {
        // Created before anything is attached, as the counterpart: without a settings block the
        // form has no style sheet.
        auto plain = TBaseDialogForm::Create();
        QCOMPARE(plain->styleSheet(), QString());
        // The handle is built from the process id, so two test processes running at once use
        // different values; process 1000 gives 16009. It is set before attaching, and the block is
        // attached before the second Create because the skin is applied during creation.
        setApplicationHandle(QCoreApplication::applicationPid() * 16 + 9);
        AttachHostSettings();
        auto skinned = TBaseDialogForm::Create();
        QVERIFY(skinned->styleSheet().contains("PanelHead"));
    }

    void tabOrderByPosition()
    {
        // The controls are created in an order unlike their layout, so creation order cannot pass
        // for the sorted one.
        auto form = TBaseDialogForm::Create();
        auto *right = place<TEdit>(form.get(), 200, 40);
        auto *left = place<TEdit>(form.get(), 20, 40);
        auto *lower = place<TEdit>(form.get(), 20, 80);
        auto *panel = place<QFrame>(form.get(), 20, 60, 300, 10);
        auto *inner2 = place<TEdit>(panel, 150, 0, 40, 10);
        auto *inner1 = place<TEdit>(panel, 10, 0, 40, 10);
        auto *top = place<TEdit>(form.get(), 300, 30);
        auto *caption = label(form.get(), "x", 0, 0);
        // Create sorted the form before these controls existed, so it has to be sorted again. The
        // order is by top and then left: top at 30, left and right at 40, panel at 60, lower at
        // 80, between the head band and the foot band.
        form->SortTabOrder();
        // Two controls at the same Top: left to right.
        QCOMPARE(TBaseDialogForm::TabOrderOf(form->PanelHead), 0);
        QCOMPARE(TBaseDialogForm::TabOrderOf(top), 1);
        QCOMPARE(TBaseDialogForm::TabOrderOf(left), 2);
        QCOMPARE(TBaseDialogForm::TabOrderOf(right), 3);
        QCOMPARE(TBaseDialogForm::TabOrderOf(panel), 4);
        QCOMPARE(TBaseDialogForm::TabOrderOf(lower), 5);
        QCOMPARE(TBaseDialogForm::TabOrderOf(form->PanelFoot), 6);
        QCOMPARE(TBaseDialogForm::TabOrderOf(caption), -1);
        // Tab moves through them in that order; the panel's controls keep their own order.
        QCOMPARE(tabChain(top, {right, left, lower, inner1, inner2, form->BBtnOK, form->BBtnCancel}),
                 (QList<QWidget *>{top, left, right, inner2, inner1, lower, form->BBtnOK, form->BBtnCancel}));
        // Positions are counted separately within each parent, so this 0 does not clash with the 0
        // of PanelHead.
        QCOMPARE(TBaseDialogForm::TabOrderOf(inner2), 0);
        // The dialog opens on the first control in tab order.
        form->show();
        // PanelHead holds position 0, yet focus goes to the first input control after it.
        QCOMPARE(form->focusWidget(), top);
    }

    // A combo or date picker may be made up of several inner widgets. The sort must keep such
    // parts together at the control's place, so Tab does not leave a control and come back to it
    // later.
    void tabOrderKeepsCompositeControlsWhole()
    {
        auto form = TBaseDialogForm::Create();
        auto *combo = place<TqyComboBoxValueEn>(form.get(), 20, 80);
        auto *picker = new TDateTimePicker(form.get());
        picker->setGeometry(20, 40, 120, 21);
        auto *edit = place<TEdit>(form.get(), 20, 120);
        form->SortTabOrder();
        QList<QWidget *> focusable;
        // Widgets with a focus proxy are left out because they hand the focus on to another widget
        // and would not be a stop of their own.
        for (QWidget *w : form->findChildren<QWidget *>())
            if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy())
                focusable << w;
        // The picker may take focus itself or through a child, so the first focusable widget that
        // is the picker or lies inside it stands for it.
        QWidget *pickerPart = nullptr;
        for (QWidget *w : focusable)
            if (!pickerPart && (picker->isAncestorOf(w) || w == picker))
                pickerPart = w;
        QVERIFY(pickerPart);
        const QList<QWidget *> chain = tabChain(pickerPart, focusable);
        // The chain starts at the picker part, which makes its index 0. A control missing from the
        // chain gives -1, so the comparisons below fail for an absent control as well as for a
        // misplaced one.
        const auto at = [&](QWidget *w) { return chain.indexOf(w); };
        QVERIFY(at(pickerPart) < at(combo));
        QVERIFY(at(combo) < at(edit));
        QVERIFY(at(edit) < at(form->BBtnOK));
    }

    // Read-only means something different for each kind: an edit is locked, greyed and taken out
    // of the tab order, buttons are disabled, and a panel or tick box only loses its tab stop.
    void setControlReadOnlySwitches()
    {
        auto form = TBaseDialogForm::Create();
        auto *edit = place<TQyEdit>(form.get(), 10, 40);
        auto *panel = place<TPanel>(form.get(), 10, 70);
        auto *button = place<QPushButton>(form.get(), 10, 100);
        auto *speed = place<QToolButton>(form.get(), 10, 130);
        auto *tick = place<QCheckBox>(form.get(), 10, 160);
        for (QObject *o : QList<QObject *>{edit, panel, button, speed, tick})
            form->SetControlReadOnly(o, true);
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->Color(), QColor(240, 240, 240));
        QCOMPARE(edit->TabStop(), false);
        QCOMPARE(panel->Color(), QColor(Qt::cyan));   // panels keep their colour
        QCOMPARE(qyTabStop(panel), false);
        QVERIFY(!button->isEnabled());
        QVERIFY(!speed->isEnabled());
        QVERIFY(tick->isEnabled());
        QCOMPARE(qyTabStop(tick), false);
        // Null entries in the list are passed over, and controls after them are still switched.
        // Passing false also puts the edit's colour back to the palette's base colour and restores
        // its tab stop.
        form->SetControlsReadOnly({edit, nullptr, form->BBtnOK, speed}, false);
        QVERIFY(!edit->isReadOnly());
        QCOMPARE(edit->Color(), QApplication::palette().color(QPalette::Base));
        QCOMPARE(edit->TabStop(), true);
        QVERIFY(speed->isEnabled());
        QVERIFY(form->BBtnOK->isEnabled());
    }

    void setFormReadOnlyWalksTheForm()
    {
        auto form = TBaseDialogForm::Create();
        auto *edit = place<TQyEdit>(form.get(), 10, 40);
        auto *group = place<QGroupBox>(form.get(), 10, 70, 200, 60);
        auto *inGroup = place<TQyEdit>(group, 10, 20);
        auto *panel = place<QFrame>(form.get(), 10, 140, 200, 40);
        auto *inPanel = new TqyComboBoxValue(panel);
        auto *caption = label(form.get(), "账套", 0, 40);
        auto *headEdit = place<TQyEdit>(form->PanelHead, 200, 2);
        // Given a tab stop first, since the check below is that the walk leaves it alone while
        // still switching the edit inside the group.
        group->setFocusPolicy(Qt::StrongFocus);
        form->SetFormReadOnly();
        QVERIFY(edit->isReadOnly());
        QVERIFY(inGroup->isReadOnly());
        QCOMPARE(inGroup->Color(), QColor(240, 240, 240));
        QCOMPARE(qyTabStop(group), true);   // the group box itself is not switched
        QVERIFY(inPanel->ReadOnly());
        // The foot band itself loses its tab stop, but its buttons stay usable, so a read-only
        // dialog can still be closed with them.
        QCOMPARE(qyTabStop(form->PanelFoot), false);
        QVERIFY(form->BBtnOK->isEnabled());   // the bands' contents are not switched
        QVERIFY(form->BBtnCancel->isEnabled());
        QVERIFY(!headEdit->isReadOnly());
        QVERIFY(caption->isEnabled());
    }

    void requiredSkipsLockedControls_data()
    {
        QTest::addColumn<int>("lock");   // 0 read-only, 1 disabled, 2 hidden
        QTest::newRow("read-only combo") << 0;
        QTest::newRow("disabled combo") << 1;
        QTest::newRow("hidden combo") << 2;
    }
    void requiredSkipsLockedControls()
    {
        QFETCH(int, lock);
        auto form = TBaseDialogForm::Create();
        auto *combo = new TqyComboBoxValue(form.get());
        combo->setGeometry(100, 40, 100, 21);
        combo->setItems({"A"});
        combo->setValues({"1"});
        // With no entry chosen the combo counts as empty and would be refused if it were not
        // locked, so a passing check can only come from the lock.
        combo->setCurrentIndex(-1);
        if (lock == 0)
            combo->setReadOnly(true);
        else if (lock == 1)
            combo->setEnabled(false);
        else
            combo->hide();
        // The form is not shown here or in requiredCaption, where an edit is refused all the same.
        // Hidden therefore has to mean hidden explicitly, not merely on a form that is not visible
        // yet.
        QVERIFY(form->CheckRequired({combo}));
        QCOMPARE(m_boxes->count(), 0);
    }

    void requiredCaption_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QList<QRect>>("labels");   // captions "L0", "L1", ...; L0 may be starred
        QTest::addColumn<bool>("starred");
        QTest::addColumn<QString>("message");
        // The control lies at left 100, top 40, 100 x 21.
        QTest::newRow("label to the left") << "" << QList<QRect>{{20, 44, 60, 12}} << false << "请输入『L0』";
        // The marker and the blanks around it are stripped: " ＊账套 " appears in the message as 账套.
        QTest::newRow("required marker removed") << "" << QList<QRect>{{20, 44, 60, 12}} << true << "请输入『账套』";
        QTest::newRow("no label: the hint") << "证券代码" << QList<QRect>{} << false << "请输入『证券代码』";
        QTest::newRow("neither") << "" << QList<QRect>{} << false << "请输入『』";
        // This label spans 10 to 22 and ends well above the control's top at 40, so the hint is
        // used instead.
        QTest::newRow("label above is not used") << "提示文字" << QList<QRect>{{20, 10, 60, 12}} << false
                                                 << "请输入『提示文字』";
        // The label's lower edge is 28 + 12 = 40, exactly the control's top, and that still counts
        // as the same row.
        QTest::newRow("label touching the top is used") << "" << QList<QRect>{{20, 28, 60, 12}} << false
                                                        << "请输入『L0』";
        // The control ends at 40 + 21 = 61, so a label starting at 61 is already below it.
        QTest::newRow("label below is not used") << "h" << QList<QRect>{{20, 61, 60, 12}} << false << "请输入『h』";
        QTest::newRow("label to the right is not used") << "h" << QList<QRect>{{210, 44, 60, 12}} << false
                                                        << "请输入『h』";
        // Of the labels on the row the one with the greatest left wins: 50 beats 5, as it is the
        // closest to the control.
        QTest::newRow("nearer of two on the row") << "" << QList<QRect>{{5, 44, 30, 12}, {50, 44, 40, 12}} << false
                                                  << "请输入『L1』";
        // A later label replaces the current choice only if it lies further right, so at equal
        // lefts the first one created stays, even though its top differs.
        QTest::newRow("first of two at the same left") << "" << QList<QRect>{{50, 44, 40, 12}, {50, 40, 40, 12}}
                                                       << false << "请输入『L0』";
    }
    void requiredCaption()
    {
        QFETCH(QString, hint);
        QFETCH(QList<QRect>, labels);
        QFETCH(bool, starred);
        QFETCH(QString, message);
        auto form = TBaseDialogForm::Create();
        for (int i = 0; i < labels.size(); ++i) {
            const QString text = i == 0 && starred ? QStringLiteral(" ＊账套 ") : QStringLiteral("L%1").arg(i);
            label(form.get(), text, labels[i].x(), labels[i].y(), labels[i].width(), labels[i].height());
        }
        auto *edit = place<TEdit>(form.get(), 100, 40);
        edit->setHint(hint);
        QVERIFY(!form->CheckRequired({edit}));
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().at(0).text, message);
        QCOMPARE(m_boxes->calls().at(0).caption, QString("提示"));
        QCOMPARE(m_boxes->calls().at(0).flags, MsgBoxFlag::IconWarning);
        // The refused control also receives the focus, so the person can type the missing value
        // straight away.
        QCOMPARE(form->focusWidget(), edit);
    }

    void requiredEmptyByKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("empty");
        // An amount of 0 is treated as not entered; a required currency field therefore cannot
        // accept a real zero.
        QTest::newRow("currency 0") << "currency0" << true;
        QTest::newRow("currency 5") << "currency5" << false;
        QTest::newRow("edit empty") << "edit" << true;
        QTest::newRow("edit with text") << "editText" << false;
        QTest::newRow("memo empty") << "memo" << true;
        // Without a tick box a picker has no way to say that no date is given, so it passes even
        // when nobody has touched it.
        QTest::newRow("picker without tick box") << "picker" << false;
        QTest::newRow("picker unticked") << "pickerUnticked" << true;
        QTest::newRow("picker ticked") << "pickerTicked" << false;
        QTest::newRow("suite picker null") << "qyfNull" << true;
        QTest::newRow("suite picker with date") << "qyfDate" << false;
        QTest::newRow("value combo without value") << "combo" << true;
        QTest::newRow("value combo with value") << "comboValue" << false;
        QTest::newRow("searching combo without value") << "en" << true;
        QTest::newRow("searching combo with value") << "enValue" << false;
        QTest::newRow("tick box is never empty") << "checkbox" << false;
    }
    void requiredEmptyByKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, empty);
        auto form = TBaseDialogForm::Create();
        QWidget *w = nullptr;
        // Kinds are told apart by their beginning and the state by the full name, so a new kind
        // must not begin like an earlier branch or it will build the wrong control.
        if (kind.startsWith("currency")) {
            auto *c = new TCurrencyEdit(form.get());
            c->setValue(kind == "currency5" ? 5 : 0);
            w = c;
        } else if (kind.startsWith("edit")) {
            auto *c = new TQyEdit(form.get());
            c->setText(QLatin1String(kind == "editText" ? "x" : ""));
            w = c;
        } else if (kind == "memo") {
            w = new QPlainTextEdit(form.get());
        } else if (kind.startsWith("picker")) {
            auto *c = new TDateTimePicker(form.get());
            c->setDate(QDate(2024, 3, 10));
            if (kind != "picker") {
                c->setShowCheckbox(true);
                c->setChecked(kind == "pickerTicked");
            }
            w = c;
        } else if (kind.startsWith("qyf")) {
            auto *c = new TqyfDateTimePicker(form.get());
            c->setValue(kind == "qyfDate" ? QVariant(QDate(2024, 3, 10)) : QVariant());
            w = c;
        } else if (kind.startsWith("combo")) {
            auto *c = new TqyComboBoxValue(form.get());
            c->setItems({"A", "B"});
            c->setValues({"1", "2"});
            c->SetValue(QLatin1String(kind == "comboValue" ? "2" : ""));
            w = c;
        } else if (kind.startsWith("en")) {
            auto *c = new TqyComboBoxValueEn(form.get());
            // The entry is set directly, without a query handler, because only the presence of a
            // value matters here.
            if (kind == "enValue") {
                c->setItems({"600000 浦发银行"});
                c->setValues({"600000"});
                c->setCurrentIndex(0);
            }
            w = c;
        } else {
            w = new QCheckBox(form.get());
        }
        w->setGeometry(100, 40, 100, 21);
        // Run together, the two checks tie the result to the message: an empty control gives false
        // and exactly one box, a filled one gives true and none.
        QCOMPARE(form->CheckRequired({w}), !empty);
        QCOMPARE(m_boxes->count(), empty ? 1 : 0);
    }

    void requiredStopsAtFirstEmpty()
    {
        auto form = TBaseDialogForm::Create();
        auto *a = place<TQyEdit>(form.get(), 100, 40);
        auto *b = place<TQyEdit>(form.get(), 100, 70);
        auto *c = place<TQyEdit>(form.get(), 100, 100);
        label(form.get(), "＊甲", 20, 44);
        label(form.get(), "＊乙", 20, 74);
        a->setText("filled");
        // b and c are both empty, but only b is reported. The check ends at the first empty
        // control, so the person sees one message at a time.
        QVERIFY(!form->CheckRequired({a, b, c, nullptr}));
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().at(0).text, QString("请输入『乙』"));
        QCOMPARE(form->focusWidget(), b);
        b->setText("x");
        c->setText("y");
        QVERIFY(form->CheckRequired({a, b, c}));
    }

    void loadControlsPairsUpToShorterList()
    {
        auto form = TBaseDialogForm::Create();
        auto *a = new TQyEdit(form.get());
        auto *b = new TQyEdit(form.get());
        auto *c = new TQyEdit(form.get());
        c->setText("untouched");
        TADODataSet ds;
        ds.setRecordset(recordRows());
        // Three controls against two field names: the third control has no partner and keeps its
        // text.
        form->LoadControls(&ds, {a, b, c}, {"ZQDM", "N"});
        QCOMPARE(a->text(), QString("600000"));
        QCOMPARE(b->text(), QString("7"));
        QCOMPARE(c->text(), QString("untouched"));
        QCOMPARE(m_boxes->count(), 0);
    }

    void loadControlsMissingField()
    {
        auto form = TBaseDialogForm::Create();
        auto *a = new TQyEdit(form.get());
        auto *b = new TQyEdit(form.get());
        a->setText("old");
        TADODataSet ds;
        ds.setRecordset(recordRows());
        // A field that is not found is reported and its control is emptied, so no value from an
        // earlier record stays in view. The pairs after it are still loaded.
        form->LoadControls(&ds, {a, b}, {"NOPE", "ZQDM"});
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().at(0).text, QString("未找到字段『NOPE』"));
        QCOMPARE(m_boxes->calls().at(0).caption, QString("错误"));
        QCOMPARE(m_boxes->calls().at(0).flags, MsgBoxFlag::IconError);
        QCOMPARE(a->text(), QString());
        QCOMPARE(b->text(), QString("600000"));
    }

    void loadControlsCurrency_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("row");
        QTest::addColumn<double>("value");
        QTest::newRow("decimal") << "SL" << 1 << 1234.5;
        QTest::newRow("integer") << "N" << 1 << 7.0;
        QTest::newRow("null") << "SL" << 2 << 0.0;
        // The row holds "12.5", but in a text field. The currency edit takes its value from
        // numeric field types only, so the result is 0 and not 12.5.
        QTest::newRow("text that reads as a number") << "TXT" << 1 << 0.0;
    }
    void loadControlsCurrency()
    {
        QFETCH(QString, field);
        QFETCH(int, row);
        QFETCH(double, value);
        auto form = TBaseDialogForm::Create();
        auto *c = new TCurrencyEdit(form.get());
        // Starts at 99 so that an expected 0 must have been written by the load.
        c->setValue(99);
        TADODataSet ds;
        ds.setRecordset(recordRows());
        ds.setRecNo(row);
        form->LoadControls(&ds, {c}, {field});
        QCOMPARE(c->Value(), value);
    }

    void loadControlsComboBoxes()
    {
        auto form = TBaseDialogForm::Create();
        auto *book = new TqyComboBoxValue(form.get());
        book->setItems({"一号", "二号"});
        book->setValues({"1", "2"});
        auto *en = new TqyComboBoxValueEn(form.get());
        en->setKeyField("code");
        en->setDisplayFields({"code", "name"});
        // The searching combo starts without entries and obtains them through this handler, so
        // loading a code is enough to find its row. The text shown joins the display fields with a
        // blank.
        en->OnQuery = [](const QString &, bool, RecordSet::Ptr &rows) {
            rows = RecordSet::create({FieldDef("code", FieldType::String), FieldDef("name", FieldType::String)});
            rows->appendRow({"600000", "浦发银行"});
        };
        TADODataSet ds;
        ds.setRecordset(recordRows());
        // The book number is an integer in the record and text in the combo's value list; the load
        // matches it as text, so 2 selects the entry with value "2".
        form->LoadControls(&ds, {book, en}, {"L_ZTBH", "ZQDM"});
        QCOMPARE(book->GetValue(), QString("2"));
        QCOMPARE(en->GetValue(), QString("600000"));
        QCOMPARE(en->currentText(), QString("600000 浦发银行"));
    }

    void loadControlsNullDateInTickedPicker()
    {
        auto form = TBaseDialogForm::Create();
        auto *picker = new TDateTimePicker(form.get());
        picker->setShowCheckbox(true);
        picker->setDate(QDate(2020, 1, 1));
        form->show();
        TADODataSet ds;
        ds.setRecordset(recordRows());
        ds.setRecNo(2);
        form->LoadControls(&ds, {picker}, {"D_DATE"});
        QCOMPARE(picker->Checked(), false);
        // The picker still holds some date internally. A format of a single quote makes its text
        // empty, which is how a null is displayed.
        QCOMPARE(picker->Format(), QString("'"));
        QCOMPARE(picker->Text(), QString());
        // The load installs a change handler that goes with the blank format: once the box is
        // ticked it clears the format, and the date can be seen again.
        QVERIFY(picker->OnChange);
        // Ticking shows the date again.
        picker->box()->checkBox()->click();
        QCOMPARE(picker->Checked(), true);
        QCOMPARE(picker->Format(), QString());
        QVERIFY(!picker->Text().isEmpty());
        // A date ticks it and keeps the default format.
        ds.setRecNo(1);
        form->LoadControls(&ds, {picker}, {"D_DATE"});
        QCOMPARE(picker->Date(), QDate(2024, 3, 10));
        QCOMPARE(picker->Checked(), true);
        QCOMPARE(picker->Format(), QString());
    }

    // The dialog installs its change handler only where none is set. A picker with its own handler
    // still gets the blank format for a null date, but that handler then has to restore the format
    // itself.
    void loadControlsKeepsOwnChangeHandler()
    {
        auto form = TBaseDialogForm::Create();
        auto *picker = new TDateTimePicker(form.get());
        int own = 0;
        picker->OnChange = [&](QObject *) { ++own; };
        TADODataSet ds;
        ds.setRecordset(recordRows());
        ds.setRecNo(2);
        form->LoadControls(&ds, {picker}, {"D_DATE"});
        QCOMPARE(picker->Format(), QString("'"));
        picker->OnChange(picker);
        // Exactly 1 also shows that loading the null date did not call the handler on its own.
        QCOMPARE(own, 1);
        QCOMPARE(picker->Format(), QString("'"));   // still its own handler, not the dialog's
    }

    void loadControlsSuitePicker()
    {
        auto form = TBaseDialogForm::Create();
        auto *picker = new TqyfDateTimePicker(form.get());
        TADODataSet ds;
        ds.setRecordset(recordRows());
        form->LoadControls(&ds, {picker}, {"D_DATE"});
        QCOMPARE(picker->Date(), QDate(2024, 3, 10));
        ds.setRecNo(2);
        form->LoadControls(&ds, {picker}, {"D_DATE"});
        // This picker can hold a null value itself, so no blank format is involved.
        QVERIFY(picker->Value().isNull());
    }

    void enterMovesToNextControl()
    {
        auto form = TBaseDialogForm::Create();
        auto *a = place<TQyEdit>(form.get(), 100, 40);
        auto *memo = place<QPlainTextEdit>(form.get(), 100, 70, 100, 40);
        auto *b = place<TQyEdit>(form.get(), 100, 120);
        form->BindFormKeyPress();
        form->show();
        QApplication::setActiveWindow(form.get());
        // QApplication::focusWidget() only reports a widget in the active window, so the checks
        // below have to wait for activation.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        a->setFocus();
        QTest::keyClick(a, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), memo);
        // A memo needs Enter for its own line breaks, so the key is not turned into a focus move
        // there.
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), memo);
        QCOMPARE(memo->toPlainText(), QString("\n"));
        b->setFocus();
        // Uses the keypad's Enter, which is a different key code from Return. b is the last input,
        // so the focus moves on to OK, which is focused but not pressed.
        QTest::keyClick(b, Qt::Key_Enter);
        QCOMPARE(QApplication::focusWidget(), form->BBtnOK);
        QVERIFY(form->isVisible());   // Enter did not end the dialog
    }

    void refusedCharacters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        for (const QString &c : QStringList{"\"", "&", "'", "<", ">"}) {
            QTest::addRow("TEdit %s", qPrintable(c)) << "TEdit" << c << "";
            QTest::addRow("TQyEdit %s", qPrintable(c)) << "TQyEdit" << c << "";
            // A plain line edit keeps the character: the refusal applies to the suite's own edits
            // and not to each text field on the form.
            QTest::addRow("plain edit %s", qPrintable(c)) << "QLineEdit" << c << c;
        }
        QTest::newRow("TEdit other") << "TEdit" << "a" << "a";
    }
    void refusedCharacters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        auto form = TBaseDialogForm::Create();
        QLineEdit *edit = kind == "TEdit" ? new TEdit(form.get()) : kind == "TQyEdit" ? new TQyEdit(form.get()) : new QLineEdit(form.get());
        form->BindFormKeyPress();
        form->show();
        edit->setFocus();
        // The key code is 0 and only the text is filled in, so the character has to be recognised
        // by its text, whatever key or keyboard layout produced it.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(edit, &press);
        QCOMPARE(edit->text(), text);
    }

    // The counterpart to refusedCharacters: a TEdit accepts "<" until BindFormKeyPress is called,
    // so a dialog that needs the filter has to bind it.
    void keysPassWithoutBinding()
    {
        auto form = TBaseDialogForm::Create();
        auto *edit = new TEdit(form.get());
        form->show();
        edit->setFocus();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, "<");
        QApplication::sendEvent(edit, &press);
        QCOMPARE(edit->text(), QString("<"));
    }
};

// The macro creates the QApplication that the widgets need. The moc output is included after it
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestBaseDialog)
#include "tst_basedialog.moc"
