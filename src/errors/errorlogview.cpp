#include "errorlogview.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <numeric>

namespace veska {

QString decodeLogLine(QByteArrayView bytes)
{
    // Invalid sequences become NUL, which a log line never holds; drop them.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull);
    QString text = decoder.decode(bytes);
    text.remove(QChar(u'\0'));
    return text;
}

QStringList readErrorLogLines(const QString &path, bool *cut, qint64 maxBytes, qsizetype maxLines)
{
    if (cut)
        *cut = false;
    QFile file(path);
    if (!file.exists())
        return {};
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw ErrorLogError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    const bool tail = size > maxBytes;
    if (tail && !file.seek(size - maxBytes))
        throw ErrorLogError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.read(maxBytes);
    if (tail) {
        // The first line read is only the end of one: it goes.
        const qsizetype firstEnd = bytes.indexOf('\n');
        bytes.remove(0, firstEnd < 0 ? bytes.size() : firstEnd + 1);
    }
    // No byte of a multi-byte sequence is a line feed, so the text can be
    // decoded whole and split after.
    const QString text = decodeLogLine(bytes);
    bytes.clear();
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // the final line break ends a line, it starts none
    const bool tooMany = lines.size() > maxLines;
    if (tooMany)
        lines.remove(0, lines.size() - maxLines);
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    std::reverse(lines.begin(), lines.end());
    if (cut)
        *cut = tail || tooMany;
    return lines;
}

QStringList truncateLogFiles(const QStringList &paths)
{
    QStringList failed;
    for (const QString &path : paths) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        QFile file(path);
        // Truncating keeps the file; the writer appends at its new end.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            failed.append(path);
    }
    return failed;
}

ErrorIconState errorIconState(bool blinkingFlag, bool viewerOpen)
{
    if (blinkingFlag)
        return ErrorIconState::Blinking;
    return viewerOpen ? ErrorIconState::Steady : ErrorIconState::Quiet;
}

BlinkStep blinkStep(bool errorON)
{
    if (errorON)
        return {blankImage(), false};
    return {errorSymbolImage(), true};
}

ErrorLogModel::ErrorLogModel(QObject *parent) : QAbstractListModel(parent) {}

void ErrorLogModel::setLines(QStringList lines)
{
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

QStringList ErrorLogModel::longestLines(int count) const
{
    QList<qsizetype> lengths;
    lengths.reserve(lines_.size());
    for (const QString &line : lines_)
        lengths.append(line.size());
    QList<qsizetype> order(lines_.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    const qsizetype n = std::min<qsizetype>(count, order.size());
    std::partial_sort(order.begin(), order.begin() + n, order.end(),
                      [&](qsizetype a, qsizetype b) { return lengths[a] > lengths[b]; });
    QStringList out;
    for (qsizetype i = 0; i < n; ++i)
        out.append(lines_[order[i]]);
    return out;
}

int ErrorLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant ErrorLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= lines_.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return lines_[index.row()];
    case Qt::SizeHintRole:
        return rowSize_.isValid() ? QVariant(rowSize_) : QVariant();
    default:
        return {};
    }
}

} // namespace veska
