// The staged program directory holds every image the screens name, each in
// the format its name says, the two style sheets, the fallback preferences
// and an empty Data folder.
#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// One line of the image manifest: the file name below Images and the pixel size the decoded image
// must have.
struct ImageEntry {
    QString name;
    QSize size;
};

// Parses the manifest, skipping blank lines and those starting with '#'. A manifest that can't be
// opened gives an empty list, which both callers turn into a failure: one by its count, the other
// by its missing names.
QList<ImageEntry> manifest()
{
    QList<ImageEntry> entries;
    QFile file(QStringLiteral(VESKA_IMAGE_MANIFEST));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
        // A line "a.png x 24 16" gives the name a.png and QSize(24, 16); the second field is not
        // read. Each entry needs at least four fields, because at() requires a valid index.
        entries.append({f.at(0), QSize(f.at(2).toInt(), f.at(3).toInt())});
    }
    return entries;
}

QString staged(const QString &relative)
{
    return QStringLiteral(VESKA_STAGED_DIR) + QLatin1Char('/') + relative;
}

} // namespace

class tst_programdirectory : public QObject {
    Q_OBJECT

private slots:
    void everyImageIsStagedInItsFormat();
    void kitImagesAreInTheManifest();
    void styleSheets();
    void fallbackPreferences();
    void dataFolder();
};

void tst_programdirectory::everyImageIsStagedInItsFormat()
{
    const QList<ImageEntry> entries = manifest();
    // The exact count must change together with the manifest. It also stops an unopened manifest
    // from passing as an empty loop.
    QCOMPARE(entries.size(), 84);
    QSet<QString> seen;
    for (const ImageEntry &e : entries) {
        // A repeated name would keep the count at 84 while one image fewer is checked.
        QVERIFY2(!seen.contains(e.name), qPrintable(e.name + QStringLiteral(" listed twice")));
        seen.insert(e.name);
        QImageReader reader(staged(QStringLiteral("Images/") + e.name));
        // The bytes decide, not the suffix, so a PNG renamed to .jpg reports "png" and fails the
        // format comparison.
        reader.setDecideFormatFromContent(true);
        QVERIFY2(reader.canRead(), qPrintable(e.name + QStringLiteral(": ") + reader.errorString()));
        const QByteArray expected = e.name.endsWith(QLatin1String(".jpg")) ? "jpeg" : "png";
        QCOMPARE(reader.format(), expected);
        // canRead() does not decode the whole image; the full read also finds damage further in.
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(e.name));
        QCOMPARE(img.size(), e.size);
    }
    for (int i = 1; i <= 12; ++i) {
        QVERIFY(seen.contains(QStringLiteral("ColorSquare%1.png").arg(i)));
        QVERIFY(seen.contains(QStringLiteral("ColorSquare%1Large.png").arg(i)));
    }
}

void tst_programdirectory::kitImagesAreInTheManifest()
{
    QSet<QString> names;
    for (const ImageEntry &e : manifest())
        names.insert(e.name);
    // A missing name is printed as the failure message.
    for (const char *kitImage : {"downArrow.png", "rightArrow.png", "SVCB_Unchecked.png", "SVCB_Checked.png",
                                 "blank.png", "Error_Symbol.png", "veskaToolbarIcon.png", "TX7Arvo.jpg"})
        QVERIFY2(names.contains(QString::fromLatin1(kitImage)), kitImage);
}

void tst_programdirectory::styleSheets()
{
    for (const char *sheet : {"Style/mainwindow.stylesheet", "Style/popup.stylesheet"}) {
        QFile file(staged(QString::fromLatin1(sheet)));
        QVERIFY2(file.open(QIODevice::ReadOnly), sheet);
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("'Open Sans', sans-serif")));
        // Unequal counts reveal a sheet cut off inside a rule.
        QCOMPARE(text.count(QLatin1Char('{')), text.count(QLatin1Char('}')));
    }
}

void tst_programdirectory::fallbackPreferences()
{
    const veska::GlobalPreferences prefs = veska::readPreferencesFile(staged(QStringLiteral("Settings/default.txt")));
    QVERIFY(prefs.instrumentList.isEmpty());
    QVERIFY(prefs.serialNoList.isEmpty());
    QCOMPARE(prefs.timeDisplay, QStringLiteral("UTC"));
    QVERIFY(!prefs.graphFileDate.isEmpty());
}

void tst_programdirectory::dataFolder()
{
    // A plain file named Data would fail here, since QDir::exists() wants a directory.
    QVERIFY(QDir(staged(QStringLiteral("Data"))).exists());
}

QTEST_MAIN(tst_programdirectory)
#include "tst_programdirectory.moc"
