#pragma once

#include "core/errors.h"

#include <QAbstractListModel>
#include <QByteArrayView>
#include <QSize>
#include <QString>
#include <QStringList>

namespace veska {

// The error log cannot be read or emptied.
VESKA_ERROR_TYPE(ErrorLogError);
// The desktop would not do what was asked of it (open a folder).
VESKA_ERROR_TYPE(DesktopError);
// A support report that cannot be written.
VESKA_ERROR_TYPE(ReportError);

// Text of one log line; bytes that are not valid UTF-8 are dropped.
QString decodeLogLine(QByteArrayView bytes);

// What the viewer reads of a log at most: its newest bytes and lines. A log
// larger than this (grown elsewhere) is shown from its newest part.
inline constexpr qint64 kViewerMaxBytes = 4 * 1024 * 1024;
inline constexpr qsizetype kViewerMaxLines = 100000;
// A log up to this size is read at once; a larger one off the GUI thread.
inline constexpr qint64 kViewerReadAtOnceBytes = 256 * 1024;

// The lines of a log file, newest first (the file's last line on top), at
// most the newest maxLines of its newest maxBytes (whole lines only); `cut`
// tells whether older lines were left out. A missing file gives no lines;
// a file that exists and cannot be read throws ErrorLogError.
QStringList readErrorLogLines(const QString &path, bool *cut = nullptr, qint64 maxBytes = kViewerMaxBytes,
                              qsizetype maxLines = kViewerMaxLines);

// Empties each existing file of the list; returns the paths that could not
// be emptied. Missing files are left alone (nothing is created).
QStringList truncateLogFiles(const QStringList &paths);

// The header's error icon: quiet (no symbol), blinking (new failures were
// logged since the viewer was last opened) or steady (the viewer is open).
enum class ErrorIconState { Quiet, Blinking, Steady };
ErrorIconState errorIconState(bool blinkingFlag, bool viewerOpen);

// One heartbeat tick while blinking: the image to show and the new errorON.
struct BlinkStep {
    QString image;
    bool errorON;
};
BlinkStep blinkStep(bool errorON);

inline QString errorSymbolImage() { return QStringLiteral("Error_Symbol.png"); }
inline QString blankImage() { return QStringLiteral("blank.png"); }

// The viewer's lines. Every row has the same size (one line of text, as wide
// as the widest line), so a view lays out 100,000 rows without measuring them.
class ErrorLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ErrorLogModel(QObject *parent = nullptr);

    void setLines(QStringList lines);
    const QStringList &lines() const { return lines_; }
    void setRowSize(const QSize &size) { rowSize_ = size; }
    // The few longest lines by character count, the candidates for the
    // widest one on screen.
    QStringList longestLines(int count) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QStringList lines_;
    QSize rowSize_;
};

} // namespace veska
