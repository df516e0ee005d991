/*
 * Checks that SkinDialogForm with value 0 colours a dialog's named head panel and label, while
 * value 1 leaves the style sheet empty and a null form is accepted.
 */
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QTest>

extern "C" void SkinDialogForm(QWidget *form, int value);

class TestSkin : public QObject
{
    Q_OBJECT
private slots:
    void skinsTheDialogBands()
    {
        QDialog form;
        auto *head = new QFrame(&form);
        head->setObjectName("PanelHead");
        auto *desc = new QLabel("LabelDesc", head);
        desc->setObjectName("LabelDesc");
        SkinDialogForm(&form, 0);
        QVERIFY(form.styleSheet().contains("QFrame#PanelHead"));
        form.show();
        // Style sheet colours reach the palette when a widget is polished, so this comes before
        // the palette is read.
        head->ensurePolished();
        QCOMPARE(head->palette().color(head->backgroundRole()), QColor(Qt::white));
        QCOMPARE(desc->palette().color(QPalette::WindowText), QColor(0x1f, 0x4e, 0x8c));
    }

    void otherValuesAndNullFormChangeNothing()
    {
        QDialog form;
        SkinDialogForm(&form, 1);
        QCOMPARE(form.styleSheet(), QString());
        SkinDialogForm(nullptr, 0);
    }
};

QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
