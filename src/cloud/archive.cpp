/*
 * Unpacks a zip archive into a folder so that the folder appears only once it is complete. A first
 * pass judges every entry's name, type and declared size and builds a plan; a second pass writes
 * the planned entries into a side folder next to the destination, counting the real bytes. Renames
 * then swap the side folder in for the older one. Any refusal or failure that stops the work is
 * thrown as an UpdateError.
 */
#include "archive.h"

#include "manifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <zip.h>

#include <memory>

namespace veska {

namespace {

// Unix file types in the upper half of the external attributes (the values
// of <sys/stat.h>, spelled out: the Windows build has no S_IFLNK).
constexpr zip_uint32_t kTypeMask = 0170000, kTypeLink = 0120000, kTypeFile = 0100000, kTypeDir = 0040000;

// Windows takes these names as devices whatever extension follows, so only the part before the
// first dot counts: "nul.txt" and "com1 .log" both match. COM and LPT need exactly one digit from
// 1 to 9, so "COM0" and "COM10" pass.
bool isReservedDeviceName(const QString &component)
{
    const QString base = component.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QSet<QString> fixed{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
    return false;
}

// The archive is only read, so it is discarded rather than closed with zip_close, which would
// write changes back and can fail.
struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

// An entry that passed the first pass. The name is cleaned and has no trailing slash; the size is
// the declared one, which the second pass holds the real bytes to.
struct Planned {
    zip_uint64_t index;
    QString name;
    bool directory;
    qint64 size;
};

} // namespace

// Returns the name as a relative path with single forward slashes, or an empty string with the
// reason in problem, which may be null. "a\.\b//c" becomes "a/b/c", while "a/../b" is refused
// rather than resolved.
QString safeEntryName(const QString &raw, QString *problem)
{
    auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return QString();
    };
    QString name = raw;
    // Done before the checks, so that a name written with backslashes is split and judged like any
    // other: "..\x" is caught as a ".." component.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1String("//")))
        return refuse(QStringLiteral("a UNC path"));
    if (name.startsWith(QLatin1Char('/')))
        return refuse(QStringLiteral("an absolute path"));
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        return refuse(QStringLiteral("a drive path"));
    // On Windows a colon further into a name would address an alternate data stream of a file.
    if (name.contains(QLatin1Char(':')))
        return refuse(QStringLiteral("a \":\" in the name"));
    QStringList kept;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return refuse(QStringLiteral("a \"..\" component"));
        if (isReservedDeviceName(part))
            return refuse(QStringLiteral("a reserved device name"));
        kept.append(part);
    }
    if (kept.isEmpty())
        return refuse(QStringLiteral("an empty name"));
    QString out = kept.join(QLatin1Char('/'));
    // The split dropped the closing slash as an empty part. It is put back because extractArchive
    // tells folders from files by it.
    if (name.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out;
}

// Returns the relative names of the files written, in archive order and without the folders. The
// destination itself is left alone until the renames at the end.
QStringList extractArchive(const QString &zipPath, const QString &destination, const ExtractLimits &limits)
{
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &err));
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        // Copied into a QString before zip_error_fini releases the error's own text.
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw UpdateError(QStringLiteral("\"%1\" is not a readable zip archive (%2)")
                              .arg(QFileInfo(zipPath).fileName(), why));
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0 || count > limits.maxEntries)
        throw UpdateError(QStringLiteral("archive has %1 entries, more than %2").arg(count).arg(limits.maxEntries));

    // The smaller of the absolute cap and the ratio to the archive's size.
    const qint64 archiveBytes = QFileInfo(zipPath).size();
    // Dividing first keeps the product from overflowing, as it is formed only when it stays within
    // maxTotalBytes. With a total of 1000 and a ratio of 10, a 50 byte archive may unpack to 500
    // bytes and a 200 byte one to 1000. A ratio of 0 or less leaves only the absolute cap.
    const qint64 cap = (limits.maxRatio > 0 && archiveBytes <= limits.maxTotalBytes / limits.maxRatio)
                           ? std::min(limits.maxTotalBytes, archiveBytes * limits.maxRatio)
                           : limits.maxTotalBytes;

    // Judge every entry before anything is written.
    QList<Planned> plan;
    qint64 total = 0;
    // Names as Windows sees them: equal but for case is the same file.
    QHash<QString, bool> seen; // folded name -> is a folder
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw UpdateError(QStringLiteral("archive entry %1 cannot be read").arg(i));
        const QString raw = QString::fromUtf8(st.name);
        QString problem;
        const QString name = safeEntryName(raw, &problem);
        if (name.isEmpty())
            throw UpdateError(QStringLiteral("archive entry \"%1\" is refused: %2").arg(raw.left(200), problem));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za.get(), i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            // For entries made on Unix the upper 16 bits hold the file mode: 0100644 masks to
            // 0100000, a regular file. Zero means that no type was recorded and is accepted.
            const zip_uint32_t kind = (attributes >> 16) & kTypeMask;
            if (kind == kTypeLink)
                throw UpdateError(QStringLiteral("archive entry \"%1\" is refused: a symbolic link").arg(name));
            if (kind != 0 && kind != kTypeFile && kind != kTypeDir)
                throw UpdateError(QStringLiteral("archive entry \"%1\" is refused: not a regular file").arg(name));
        }
        const bool directory = name.endsWith(QLatin1Char('/'));
        const QString folded = (directory ? name.chopped(1) : name).toCaseFolded();
        // Only a folder may come up again as a folder: "Docs/" followed by "docs/" passes, "Docs/"
        // followed by a file "docs" does not.
        if (auto it = seen.constFind(folded); it != seen.cend() && !(directory && it.value()))
            throw UpdateError(QStringLiteral("archive entry \"%1\" is refused: the archive holds that name twice").arg(name));
        seen.insert(folded, directory);
        // A missing size counts as 0, so the entry is refused in the second pass as soon as it
        // yields a byte.
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        if (!directory) {
            // Compared with what is left of the cap rather than by adding first, so a huge
            // declared size cannot overflow the sum. The total never exceeds the cap, so the
            // difference is never negative.
            if (size < 0 || size > cap - total)
                throw UpdateError(QStringLiteral("archive entry \"%1\" is refused: the archive would unpack to more than %2 bytes")
                                      .arg(name)
                                      .arg(cap));
            total += size;
        }
        plan.append({i, directory ? name.chopped(1) : name, directory, size});
    }

    // Write into a side folder, rename it into place when complete.
    const QFileInfo destInfo(destination);
    QDir parent = destInfo.absoluteDir();
    if (!parent.mkpath(QStringLiteral(".")))
        throw UpdateError(QStringLiteral("folder \"%1\" cannot be made").arg(parent.path()));
    // For a destination "app" this is ".app.partial" in the same parent, which lets the final step
    // be a rename instead of a copy.
    const QString side = parent.filePath(QStringLiteral(".") + destInfo.fileName() + QStringLiteral(".partial"));
    // Files left by an interrupted run would otherwise be moved into place with the new ones.
    QDir(side).removeRecursively();
    // Removes the side folder when an exception leaves the function. The entry and output file of
    // the loop are inner locals, so they are closed before this destructor runs.
    struct SideFolder {
        QString path;
        bool keep = false;
        ~SideFolder()
        {
            if (!keep)
                QDir(path).removeRecursively();
        }
    } sideFolder{side};
    if (!QDir().mkpath(side))
        throw UpdateError(QStringLiteral("folder \"%1\" cannot be made").arg(side));

    QStringList written;
    qint64 unpacked = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (const Planned &p : plan) {
        const QString target = side + QLatin1Char('/') + p.name;
        if (p.directory) {
            if (!QDir().mkpath(target))
                throw UpdateError(QStringLiteral("folder \"%1\" cannot be made").arg(p.name));
            continue;
        }
        // An archive may list a file without an entry for its folder. The result is not checked
        // here, since a missing folder makes the open below fail.
        QDir().mkpath(QFileInfo(target).absolutePath());
        std::unique_ptr<zip_file_t, ZipFileCloser> zf(zip_fopen_index(za.get(), p.index, 0));
        if (!zf)
            throw UpdateError(QStringLiteral("archive entry \"%1\" cannot be opened (%2)")
                                  .arg(p.name, QString::fromUtf8(zip_strerror(za.get()))));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw UpdateError(QStringLiteral("\"%1\" cannot be written (%2)").arg(p.name, out.errorString()));
        qint64 entryBytes = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(zf.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                throw UpdateError(QStringLiteral("archive entry \"%1\" is damaged (%2)")
                                      .arg(p.name, QString::fromUtf8(zip_file_strerror(zf.get()))));
            if (n == 0)
                break;
            // Counted and checked before the write, so a block that goes past the declared size or
            // the cap never reaches the disk.
            entryBytes += n;
            unpacked += n;
            // The sizes in the directory can lie: the bytes themselves are counted.
            if (entryBytes > p.size || unpacked > cap)
                throw UpdateError(QStringLiteral("archive entry \"%1\" unpacks to more than it declares").arg(p.name));
            if (out.write(buffer.constData(), n) != n)
                throw UpdateError(QStringLiteral("\"%1\" cannot be written (%2)").arg(p.name, out.errorString()));
        }
        // QFile buffers its writes, so a full disk may show only here; close returns no result to
        // check.
        if (!out.flush())
            throw UpdateError(QStringLiteral("\"%1\" cannot be written (%2)").arg(p.name, out.errorString()));
        out.close();
        written.append(p.name);
    }

    const QString old = parent.filePath(QStringLiteral(".") + destInfo.fileName() + QStringLiteral(".old"));
    // The rename below fails when its target already exists, so a leftover ".old" folder has to go
    // first.
    QDir(old).removeRecursively();
    // The older folder is moved aside, not deleted, which keeps the time without a destination
    // down to the gap between two renames.
    if (destInfo.exists() && !QDir().rename(destination, old))
        throw UpdateError(QStringLiteral("the older folder \"%1\" cannot be replaced").arg(destInfo.fileName()));
    if (!QDir().rename(side, destination))
        throw UpdateError(QStringLiteral("folder \"%1\" cannot be put in place").arg(destInfo.fileName()));
    sideFolder.keep = true;
    // The new folder is already in place, so a failure to delete the older one is ignored; the
    // next run tries again.
    QDir(old).removeRecursively();
    return written;
}

} // namespace veska
