// Grabs the kit's widgets, a popup, a fade frame and a contact sheet of every
// image of the staged program directory into PNG files for looking at.
// Usage: widgets_gallery <output folder>   (QT_QPA_PLATFORM=offscreen)
#include "widgets/customwidgets.h"
#include "widgets/kitpaths.h"
#include "widgets/stackedwidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace veska;

namespace {

// An unreadable path gives an empty string and no error, so without the style sheet saveKit()
// still draws the kit, just unstyled.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Takes fresh widgets without a parent: adding them to the layout makes the returned widget their
// parent. That widget has no parent itself, so the caller must put it into a layout, or it and its
// contents are never deleted.
QWidget *row(const QList<QWidget *> &widgets, int spacing = 16)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setSpacing(spacing);
    for (QWidget *x : widgets)
        h->addWidget(x);
    // The stretch takes up the spare width, so the widgets stay together at the left instead of
    // spreading across the card.
    h->addStretch();
    return w;
}

void saveKit(const QString &out)
{
    // The window lives on the stack and becomes the ancestor of every widget below through the
    // layouts, so all of them are deleted when the function returns.
    QWidget window;
    // The selector QWidget#gallery matches this name, so the grey background applies to the window
    // alone and not to every widget inside it.
    window.setObjectName(QStringLiteral("gallery"));
    window.setStyleSheet(readFile(programDirectory() + QStringLiteral("/Style/mainwindow.stylesheet"))
                         + QStringLiteral(" QWidget#gallery { background-color: #EEEEEE; }"));
    auto *v = new QVBoxLayout(&window);
    v->setContentsMargins(30, 20, 30, 30);
    v->setSpacing(14);
    v->addWidget(new headerLabel(QStringLiteral("Overview")));

    auto *card = new QGroupBox;
    // The widget takes ownership of its graphics effect, so the shadow is not deleted here.
    card->setGraphicsEffect(new shadow(30, 0, 5));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 15, 24, 20);
    cardLayout->addWidget(new settingsCategoryLabel(QStringLiteral("COMMUNICATION"), QStringLiteral("25px;")));
    cardLayout->addWidget(new settingsSubCategoryLabel(QStringLiteral("Select Measurement Mode")));

    // The grid is filled before it has a widget. Its cells get their parent only when gridHost
    // takes the layout further down, so that setLayout() call must stay.
    auto *grid = new gridLayout;
    auto *edited = new varLabel(QStringLiteral("Node:"));
    edited->setEditing(true);
    grid->addWidget(new varLabel(QStringLiteral("Baudrate:")), 0, 0);
    grid->addWidget(new readingLabel(QStringLiteral("19200")), 0, 1);
    grid->addWidget(new toolButton(QStringLiteral("edit.png"), QStringLiteral("edit"), QStringLiteral("small")), 0, 2);
    grid->addWidget(new toolButton(QStringLiteral("refresh.png"), QStringLiteral("refresh"), QStringLiteral("medium")),
                    0, 3);
    grid->addWidget(edited, 1, 0);
    auto *combo = new MyQComboBox;
    combo->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    grid->addWidget(combo, 1, 1);
    grid->addWidget(new toolButton(QStringLiteral("checkSave.png"), QStringLiteral("save"), QStringLiteral("medium")),
                    1, 2);
    grid->addWidget(new toolButton(QStringLiteral("xClose.png"), QStringLiteral("discard"), QStringLiteral("medium")),
                    1, 3);
    grid->addWidget(new varLabel(QStringLiteral("Data Folder:")), 2, 0);
    auto *path = new QLineEdit(QStringLiteral("/home/user/Veska/Data"));
    grid->addWidget(path, 2, 1);
    grid->addWidget(new toolButton(QStringLiteral("openFolder.png"), QStringLiteral("select"), QStringLiteral("small")),
                    2, 2);
    grid->addWidget(new toolButton(QStringLiteral("infoBtnImg.png"), QString(), QStringLiteral("medium")), 2, 3);
    grid->setColumnMinimumWidth(0, 180);
    auto *gridHost = new QWidget;
    gridHost->setLayout(grid);
    cardLayout->addWidget(gridHost);

    // One button has change() called and its neighbour stays as constructed, so both states appear
    // side by side. The pairs of edited, stopped, disabled and checked widgets work the same way.
    auto *collapsed = new collapseButton;
    collapsed->change();
    cardLayout->addWidget(row({new collapseButton, collapsed, new colorButton(QStringLiteral("ColorSquare1Large.png")),
                               new colorButton(QStringLiteral("ColorSquare7Large.png"))}));

    auto *stop = new greenButton(QStringLiteral("START"), QStringLiteral("STOP"));
    stop->setToStop();
    auto *disabled = new greenButton(QStringLiteral("UPDATE"), QStringLiteral("STOP"));
    disabled->setEnabled(false);
    cardLayout->addWidget(row({new greenButton(QStringLiteral("START"), QStringLiteral("STOP")), stop, disabled}));
    auto *disabledBlue = new button(QStringLiteral("Disabled"), QStringLiteral("blue"));
    disabledBlue->setEnabled(false);
    cardLayout->addWidget(row({new button(QStringLiteral("Connect"), QStringLiteral("blue")),
                               new button(QStringLiteral("Autodetect"), QStringLiteral("green")),
                               new button(QStringLiteral("Reset"), QStringLiteral("red")),
                               new button(QStringLiteral("Close"), QStringLiteral("white")), disabledBlue}));

    auto *checked = new SVcheckbox(QStringLiteral("GHI"));
    checked->setChecked(true);
    // Radio buttons under one parent exclude each other, and row() gives both the same parent.
    // Checking the second one too would therefore clear this one.
    auto *radio = new QRadioButton(QStringLiteral("10 min"));
    radio->setChecked(true);
    cardLayout->addWidget(row({checked, new SVcheckbox(QStringLiteral("pyr1_temp")), radio,
                               new QRadioButton(QStringLiteral("All Day"))}));
    cardLayout->addWidget(new instructionLabel(QStringLiteral("1. Prepare a set up base with fixing holes for the RSB plate.")));
    v->addWidget(card);

    auto *band = new QWidget;
    auto *bandLayout = new gridLayout(band);
    auto *title = new QLabel(QStringLiteral("INSTRUMENT"));
    title->setStyleSheet(QStringLiteral("background-color: #DEDEDE; min-height: 42px; padding-left: 10px;"));
    bandLayout->addWidget(title, 0, 0);
    bandLayout->addWidget(new homeStatusSpacerWgt, 0, 1);
    v->addWidget(band);
    v->addWidget(new popupBodyLabel(QStringLiteral("Are you sure you would like to proceed?")));

    // adjustSize() picks a size from the layout's hint and may change the width as well. The last
    // resize keeps the height it found and puts the width back to 900.
    window.resize(900, 0);
    window.adjustSize();
    window.resize(900, window.height());
    window.show();
    // Pending show, layout and style events are delivered here, so the grab sees the window in its
    // final state.
    QApplication::processEvents();
    window.grab().save(out + QStringLiteral("/kit.png"));
}

// The content layout is filled first and then handed to the popupWindow constructor. The popup and
// the backdrop are grabbed separately, each after its own round of events, so neither picture
// contains the other.
void savePopup(const QString &out)
{
    auto *layout = new gridLayout;
    layout->setContentsMargins(60, 40, 60, 40);
    layout->setVerticalSpacing(30);
    auto *banner = new QLabel;
    banner->setPixmap(QPixmap(imagePath(QStringLiteral("/important_Banner.png"))));
    banner->setAlignment(Qt::AlignCenter);
    layout->addWidget(banner, 0, 0);
    layout->addWidget(new popupBodyLabel(QStringLiteral("You are performing a factory reset.\nAre you sure you would like to proceed?")),
                      1, 0);
    auto *buttons = new QWidget;
    buttons->setLayout(new buttonLayout({new button(QStringLiteral("Close"), QStringLiteral("white")),
                                         new button(QStringLiteral("Reset"), QStringLiteral("blue"))}));
    layout->addWidget(buttons, 2, 0);
    popupWindow popup(layout);
    popup.show();
    QApplication::processEvents();
    popup.grab().save(out + QStringLiteral("/popup.png"));

    fadedBackgroundScreen backdrop(640, 400);
    backdrop.show();
    QApplication::processEvents();
    backdrop.grab().save(out + QStringLiteral("/backdrop.png"));
}

// Catches a page change halfway: two pages are added, the switch is started, and its timeline is
// stopped at a fixed point before the grab.
void saveFade(const QString &out)
{
    mainStackedWidget stack;
    for (const char *name : {"welcomePic.png", "DHI_mode_info.png"}) {
        auto *page = new QLabel;
        page->setAlignment(Qt::AlignCenter);
        page->setStyleSheet(QStringLiteral("background-color: #EEEEEE;"));
        // Scaling a null pixmap gives a null pixmap again, so an image that fails to load leaves a
        // plain grey page rather than stopping the run.
        page->setPixmap(QPixmap(imagePath(QString::fromLatin1(name))).scaledToHeight(220, Qt::SmoothTransformation));
        stack.addWidget(page);
    }
    stack.resize(480, 260);
    stack.show();
    QApplication::processEvents();
    // The switch has to come before the next lines, which work on the fader of the running change.
    // The stack is already shown and laid out by then, so there is a drawn page to fade from.
    stack.setInst1Page();
    // Pausing comes first so that the clock cannot move on between setting the time and grabbing.
    // The picture then shows the same moment of the fade on a slow machine as on a fast one.
    stack.fader_widget->timeline->setPaused(true);
    stack.fader_widget->timeline->setCurrentTime(166);
    stack.grab().save(out + QStringLiteral("/fade-midway.png"));
}

// Reads the image names from the manifest and draws one tile for each, in manifest order. An image
// that cannot be loaded keeps its tile and is labelled MISSING, so gaps are easy to spot.
void saveContactSheet(const QString &out)
{
    QStringList names;
    QList<QSize> sizes;
    QFile manifest(QStringLiteral(VESKA_IMAGE_MANIFEST));
    if (manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!manifest.atEnd()) {
            const QString line = QString::fromUtf8(manifest.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // Only the first word of a line is the file name; further columns are ignored. The
            // line is trimmed and not empty here, so first() has an element to return.
            names << line.split(QRegularExpression(QStringLiteral("\\s+"))).first();
        }
    }
    const int cols = 8, tileW = 190, tileH = 150;
    // Rounds up to whole rows: 8 names give (8 + 7) / 8 = 1 row, 9 names give 16 / 8 = 2.
    const int rows = (names.size() + cols - 1) / cols;
    QImage sheet(cols * tileW, rows * tileH, QImage::Format_ARGB32);
    sheet.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter p(&sheet);
    QFont f(QStringLiteral("Open Sans"));
    f.setPixelSize(11);
    p.setFont(f);
    for (int i = 0; i < names.size(); ++i) {
        // The 4 pixel inset leaves a gap of 8 between neighbours. For i = 10 the column is 2 and
        // the row 1, so the tile starts at (384, 154) and measures 182 x 142.
        const QRect tile((i % cols) * tileW + 4, (i / cols) * tileH + 4, tileW - 8, tileH - 8);
        const QImage img(imagePath(names[i]));
        // Light images would disappear on a white tile, so these names get a blue tile and a white
        // caption. A new light image that fits none of the patterns has to be added here.
        const bool white = names[i].contains(QLatin1String("white"), Qt::CaseInsensitive) || names[i].startsWith(QLatin1String("sharp-"))
            || names[i].startsWith(QLatin1String("baseline-")) || names[i] == QLatin1String("menuLines.png")
            || names[i] == QLatin1String("branch_down.png");
        p.fillRect(tile, white ? QColor(0x00, 0x55, 0xA3) : QColor(Qt::white));
        // Leaves 170 x 108 for the image; the 28 pixels at the bottom are kept for the two caption
        // lines.
        const QRect area = tile.adjusted(6, 6, -6, -28);
        QImage shown = img;
        // Images are only ever shrunk, so small icons show at their real size. One of 340 x 108
        // becomes 170 x 54, as the width is the tighter limit.
        if (shown.width() > area.width() || shown.height() > area.height())
            shown = shown.scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage(area.center() - QPoint(shown.width() / 2, shown.height() / 2), shown);
        p.setPen(white ? Qt::white : Qt::black);
        p.drawText(tile.adjusted(4, 0, -4, -14), Qt::AlignHCenter | Qt::AlignBottom, names[i]);
        p.setPen(QColor(0x70, 0x70, 0x70));
        // The size comes from img and not from shown, so the caption gives the file's own
        // dimensions even when the picture was shrunk.
        p.drawText(tile.adjusted(4, 0, -4, -2), Qt::AlignHCenter | Qt::AlignBottom,
                   img.isNull() ? QStringLiteral("MISSING")
                                : QStringLiteral("%1 x %2").arg(img.width()).arg(img.height()));
    }
    // Painting is finished before the sheet is saved.
    p.end();
    sheet.save(out + QStringLiteral("/images.png"));
}

} // namespace

// The application object must exist before any widget or pixmap is made. The program directory is
// set before the savers run, because saveKit() builds the style sheet path from it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/widgets-shots");
    // Saving an image does not create folders, so the output path is made first, parents included.
    QDir().mkpath(out);
    setProgramDirectory(QStringLiteral(VESKA_STAGED_DIR));
    saveKit(out);
    savePopup(out);
    saveFade(out);
    saveContactSheet(out);
    return 0;
}
