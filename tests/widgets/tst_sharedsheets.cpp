// The screens' own style sheets moved into one sheet of their root: the
// same pixels, the same sizes, and a sheet set later styles its widget alone.
#include "widgets/customwidgets.h"
#include "widgets/sharedsheets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace veska;

namespace {

// Set on the window, above the root that takes the shared sheet, so the tests also cover how the
// shared rules combine with an outer sheet: 14px here against 16px in kField.
const QString kWindowSheet = QStringLiteral("QLabel { font-size: 14px; color: #1A1A1A; }"
                                            " QPushButton { font-size: 14px; }"
                                            " QLabel#named { color: blue; }");
const QString kField = QStringLiteral("QLabel { font-size: 16px; color: black; min-height: 42px;"
                                      " border: none; border-bottom: 1px solid #B0B2B2; }");
// The :disabled rule makes the look depend on state, so a shared copy has to keep reacting to
// setEnabled().
const QString kPill = QStringLiteral("QPushButton { color: white; border: none; background-color: #33B278;"
                                     " border-radius: 8px; min-height: 36px; min-width: 90px; }"
                                     " QPushButton:disabled { background-color: #B0B2B2; }");

// A window of fields, pills and the cases that must keep their sheets.
struct Screen {
    QWidget window;
    // Made without a parent; adding it to the window's layout in the constructor hands it to the
    // window, which then deletes it.
    QWidget *root = new QWidget;
    QList<QLabel *> fields;
    QPushButton *enabledPill = nullptr;
    QPushButton *disabledPill = nullptr;
    QLabel *namedField = nullptr;
    QWidget *holder = nullptr;
    QLabel *insideStyledBox = nullptr;
    varLabel *kitLabel = nullptr;

    Screen()
    {
        window.setStyleSheet(kWindowSheet);
        auto *outer = new QGridLayout(&window);
        outer->addWidget(root);
        auto *grid = new QGridLayout(root);
        for (int i = 0; i < 4; ++i) {
            auto *l = new QLabel(QStringLiteral("Field %1").arg(i));
            // The same text on all four labels, so that one shared rule can serve them.
            l->setStyleSheet(kField);
            grid->addWidget(l, i, 0);
            fields << l;
        }
        enabledPill = new QPushButton(QStringLiteral("SAVE"));
        enabledPill->setStyleSheet(kPill);
        disabledPill = new QPushButton(QStringLiteral("EDIT"));
        disabledPill->setStyleSheet(kPill);
        // Shows the :disabled colours from the first picture on, while its twin shows the normal
        // ones.
        disabledPill->setEnabled(false);
        grid->addWidget(enabledPill, 0, 1);
        grid->addWidget(disabledPill, 1, 1);
        // Named: its owner may read its sheet back.
        namedField = new QLabel(QStringLiteral("Named"));
        namedField->setObjectName(QStringLiteral("named"));
        namedField->setStyleSheet(kField);
        grid->addWidget(namedField, 2, 1);
        // Its rule reaches the label inside it too.
        holder = new QWidget;
        // A QLabel rule on a plain QWidget styles the label inside it by inheritance. A keyed
        // selector matches just the widget that carries the property, so moving this sheet to the
        // root would leave the inner label unstyled.
        holder->setStyleSheet(kField);
        auto *inner = new QGridLayout(holder);
        inner->addWidget(new QLabel(QStringLiteral("Inner")));
        grid->addWidget(holder, 3, 1);
        // An ancestor's own sheet would win over the share.
        auto *box = new QWidget;
        // In Qt the sheet of a nearer ancestor beats one set further up. With kField moved to the
        // root, this red would replace the label's black.
        box->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
        auto *boxGrid = new QGridLayout(box);
        insideStyledBox = new QLabel(QStringLiteral("Boxed"));
        insideStyledBox->setStyleSheet(kField);
        boxGrid->addWidget(insideStyledBox);
        grid->addWidget(box, 4, 0);
        kitLabel = new varLabel(QStringLiteral("Kit"));
        // Unlike the plain label "named", this kit label is shared although it has an object name;
        // it is the seventh widget in the count below.
        kitLabel->setObjectName(QStringLiteral("kitField"));
        grid->addWidget(kitLabel, 4, 1);
        // A fixed size makes the pictures of two screens comparable pixel by pixel.
        window.resize(420, 360);
    }

    // Renders the window after pending layout and style events have run. It can be called again
    // after a change, and the tests do so to compare later states.
    QImage shown()
    {
        window.show();
        QCoreApplication::processEvents();
        return window.grab().toImage();
    }
};

} // namespace

class TestSharedSheets : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a sheet and its form for key 3. The property test goes after the type and id
    // but before any state or sub-control. An empty result means the sheet can't be rewritten this
    // way, as for selectors that involve a parent and for malformed text.
    void keyedSelectors_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("keyed");
        QTest::newRow("type") << "QLabel { color: black; }" << "QLabel[veskaSheet=\"3\"] { color: black; }\n";
        // Each rule comes out on a line of its own, and the quoted file name keeps its space.
        QTest::newRow("states and sub-controls")
            << "QPushButton:pressed { padding-top: 1px; } QCheckBox::indicator:checked { image: url(\"a b.png\"); }"
            << "QPushButton[veskaSheet=\"3\"]:pressed { padding-top: 1px; }\n"
               "QCheckBox[veskaSheet=\"3\"]::indicator:checked { image: url(\"a b.png\"); }\n";
        // An id without a type gets an explicit "*" in front, so #line becomes *#line followed by
        // the property test.
        QTest::newRow("id") << "QWidget#card { background: white; } #line { border: none; }"
                            << "QWidget#card[veskaSheet=\"3\"] { background: white; }\n"
                               "*#line[veskaSheet=\"3\"] { border: none; }\n";
        // Every selector of the list needs the key; an unkeyed one would style all widgets of its
        // type below the root.
        QTest::newRow("selector list") << "QLabel, QLineEdit:disabled { color: grey; }"
                                       << "QLabel[veskaSheet=\"3\"], QLineEdit[veskaSheet=\"3\"]:disabled { color: grey; }\n";
        // Bare declarations apply to the widget itself, so they are wrapped in a "*" rule that
        // matches by key alone.
        QTest::newRow("no selector") << "background-color: #DEDEDE; min-height: 42px;"
                                     << "*[veskaSheet=\"3\"] { background-color: #DEDEDE; min-height: 42px; }\n";
        // Keying "QDialog QLabel" would need to know which part of the selector is the widget that
        // owns the sheet, so nothing is produced.
        QTest::newRow("descendant stays") << "QDialog QLabel { color: red; }" << "";
        QTest::newRow("child stays") << "QScrollArea > QWidget { color: red; }" << "";
        QTest::newRow("attribute stays") << "QLabel[x=\"1\"] { color: red; }" << "";
        QTest::newRow("comment stays") << "/* a */ QLabel { color: red; }" << "";
        QTest::newRow("empty state stays") << "QLabel: { color: red; }" << "";
        QTest::newRow("empty id stays") << "QLabel# { color: red; }" << "";
        QTest::newRow("empty selector stays") << "QLabel, { color: red; }" << "";
        // One unclosed rule in a common sheet could spoil the rules after it, so it is refused as
        // a whole.
        QTest::newRow("unclosed stays") << "QLabel { color: red;" << "";
        QTest::newRow("empty") << "" << "";
    }

    void keyedSelectors()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, keyed);
        QCOMPARE(keyedStyleSheet(sheet, QStringLiteral("3")), keyed);
    }

    void theScreenLooksTheSame()
    {
        // Two screens built alike: "own" keeps its separate sheets as the reference, and just
        // "shared" is converted.
        Screen own, shared;
        const QImage before = own.shown();
        // The named label, the holder and the label in the styled box are left out of the seven.
        QCOMPARE(shareStyleSheets(shared.root), 7); // four fields, two pills, the kit's label
        const QImage after = shared.shown();
        QCOMPARE(after, before);
        for (QLabel *l : shared.fields)
            QVERIFY(l->styleSheet().isEmpty());
        QVERIFY(shared.enabledPill->styleSheet().isEmpty());
        QVERIFY(shared.kitLabel->styleSheet().isEmpty());
        // Equal sheet texts get the same key, so the first and last field carry one property
        // value, and so do the two pills.
        QCOMPARE(shared.fields[0]->property(kSharedSheetProperty), shared.fields[3]->property(kSharedSheetProperty));
        QCOMPARE(shared.enabledPill->property(kSharedSheetProperty),
                 shared.disabledPill->property(kSharedSheetProperty));
        // The 42px min-height must still reach the layout through the shared rule, not just the
        // colours the pictures show.
        QCOMPARE(shared.fields[0]->minimumSizeHint(), own.fields[0]->minimumSizeHint());
        // What must keep its own sheet keeps it.
        QCOMPARE(shared.namedField->styleSheet(), kField);
        QCOMPARE(shared.holder->styleSheet(), kField);
        QCOMPARE(shared.insideStyledBox->styleSheet(), kField);
        // The disabled pill follows its state through the share.
        shared.disabledPill->setEnabled(true);
        own.disabledPill->setEnabled(true);
        QCOMPARE(shared.shown(), own.shown());
    }

    // A widget that gets its own sheet after sharing must drop the shared look completely.
    // Otherwise declarations the new sheet doesn't mention would still come from the root's rule.
    void aSheetSetLaterStylesItsWidgetAlone()
    {
        Screen own, shared;
        shareStyleSheets(shared.root);
        // Names a colour and nothing else, so any leftover border, font size or min-height of
        // kField would show up in the comparison.
        const QString later = QStringLiteral("QLabel { color: #F05461; }");
        own.fields[1]->setStyleSheet(later);
        shared.fields[1]->setStyleSheet(later);
        // The kit label changes its look through its own method, which must work the same after
        // its sheet has moved to the root.
        shared.kitLabel->setEditing(true);
        own.kitLabel->setEditing(true);
        QCOMPARE(shared.shown(), own.shown());
        // While the property is set, the keyed rule in the root's sheet still matches; clearing it
        // is what detaches the widget.
        QVERIFY(!shared.fields[1]->property(kSharedSheetProperty).isValid());
        // Without the share's min-height.
        QCOMPARE(shared.fields[1]->minimumSizeHint(), own.fields[1]->minimumSizeHint());
        // An absolute bound besides the comparison: below 42 proves that kField's min-height is
        // really gone.
        QVERIFY(shared.fields[1]->minimumSizeHint().height() < 42);
        // The others keep theirs.
        QVERIFY(shared.fields[2]->property(kSharedSheetProperty).isValid());
        shared.kitLabel->setEditing(false);
        own.kitLabel->setEditing(false);
        QCOMPARE(shared.shown(), own.shown());
    }

    void aScreenBuiltInAScopeLooksTheSame()
    {
        // Keeps the making of the widgets in build(), apart from the window's set-up, so that the
        // same code can run once inside a KitSheetScope and once without.
        struct Built {
            QWidget window;
            QWidget *root = new QWidget;
            varLabel *label = nullptr;
            readingLabel *reading = nullptr;
            greenButton *start = nullptr;
            toolButton *tool = nullptr;
            // Never put in a layout, so it has no parent, stays outside the root and is deleted by
            // the test itself.
            varLabel *elsewhere = nullptr;
            void build()
            {
                label = new varLabel(QStringLiteral("Baudrate:"));
                reading = new readingLabel(QStringLiteral("19200"));
                start = new greenButton(QStringLiteral("START"), QStringLiteral("STOP"));
                tool = new toolButton(QStringLiteral("blank.png"), QString(), QStringLiteral("small"));
                elsewhere = new varLabel(QStringLiteral("Shown elsewhere"));
                auto *grid = new QGridLayout(root);
                grid->addWidget(label, 0, 0);
                grid->addWidget(reading, 0, 1);
                grid->addWidget(start, 1, 0);
                grid->addWidget(tool, 1, 1);
            }
            QImage shown()
            {
                window.show();
                QCoreApplication::processEvents();
                return window.grab().toImage();
            }
        };
        Built own, scoped;
        // The root joins its window before build() runs, so both variants start from the same
        // styled window and size.
        for (Built *b : {&own, &scoped}) {
            b->window.setStyleSheet(kWindowSheet);
            (new QGridLayout(&b->window))->addWidget(b->root);
            b->window.resize(420, 200);
        }
        own.build();
        {
            // Lives just for the block: widgets made by build() fall under it, and its end comes
            // before the first picture is taken.
            const KitSheetScope scope(scoped.root, kitLooks());
            scoped.build();
        }
        QCOMPARE(scoped.shown(), own.shown());
        QVERIFY(scoped.label->styleSheet().isEmpty());
        // styleSheet() is empty for a shared label, so kitStyleSheet() is the way to ask for its
        // look; it gives the same text whether the sheet is shared or the label's own.
        QCOMPARE(kitStyleSheet(scoped.label), varLabel::normalStyle());
        QCOMPARE(kitStyleSheet(own.label), varLabel::normalStyle());
        // Made in the scope, shown in another window: a sheet of its own.
        QCOMPARE(scoped.elsewhere->styleSheet(), varLabel::normalStyle());
        // Neither window owns these two labels.
        delete scoped.elsewhere;
        delete own.elsewhere;
        // A look set later replaces the kit's.
        own.start->setToStop();
        scoped.start->setToStop();
        own.label->setEditing(true);
        scoped.label->setEditing(true);
        QCOMPARE(scoped.shown(), own.shown());
    }

    void nothingToShare()
    {
        QWidget root;
        // Owned by the root, which deletes it. With no sheet below the root there is nothing to
        // move, and the root must not gain a sheet either.
        new QLabel(QStringLiteral("plain"), &root);
        QCOMPARE(shareStyleSheets(&root), 0);
        QVERIFY(root.styleSheet().isEmpty());
        // A null root is allowed and counts as nothing shared.
        QCOMPARE(shareStyleSheets(nullptr), 0);
    }
};

QTEST_MAIN(TestSharedSheets)
#include "tst_sharedsheets.moc"
