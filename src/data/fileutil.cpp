#include "data/fileutil.h"

#include "data/config.h"
#include "data/folders.h"
#include "store/dataerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 ChunkSize = 256 * 1024;

// A member may unpack to this many times its archive's size (text packs to a
// fifth or so), and always to this floor, which small archives never reach.
constexpr qint64 UnpackRatio = 20;
constexpr qint64 UnpackFloor = qint64(64) << 20;

// Unix file types as ZIP archives made on Unix record them.
constexpr zip_uint32_t UnixTypeMask = 0170000;
constexpr zip_uint32_t UnixRegular = 0100000;
constexpr zip_uint32_t UnixFolder = 0040000;
constexpr zip_uint32_t UnixLink = 0120000;

QByteArray zipPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // libzip takes UTF-8 names on Windows
#else
    return QFile::encodeName(path);
#endif
}

// Qt takes "/" on every platform; the folder texts of the settings may end
// with the native separator instead.
QString withSeparator(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QLatin1Char('/');
}

QString inFolder(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    return withSeparator(folder) + name;
}

QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString archiveErrorText(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive)));
}

struct ArchiveCloser
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

struct MemberCloser
{
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using MemberHandle = std::unique_ptr<zip_file_t, MemberCloser>;

ArchiveHandle openArchive(const QString& path, int flags)
{
    int code = 0;
    zip_t* archive = zip_open(zipPath(path).constData(), flags, &code);
    if (!archive)
        throw DataError(
            QStringLiteral("Cannot open archive %1: %2").arg(QDir::toNativeSeparators(path), zipErrorText(code)));
    return ArchiveHandle(archive);
}

// Why a member name may not be unpacked into a folder, or an empty text when
// it may. Both separators count: archives made on Windows may use either.
QString refusedMemberName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("has no name");
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter()))
        return QStringLiteral("has an absolute name");
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return QStringLiteral("climbs out of the target folder");
    }
    return {};
}

// The member's place under root: separators made native, empty and "." parts dropped.
QString memberPath(const QString& root, const QString& name)
{
    QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    parts.removeAll(QString());
    parts.removeAll(QStringLiteral("."));
    return root + parts.join(QLatin1Char('/'));
}

// The program's own files in the data folder. An archive unpacked there (an
// export folder set to the data folder) must not put a member in their place:
// a received SLexport.zip holding a "net.db" would replace the whole log.
bool replacesProgramFile(const QString& target)
{
    static const QStringList names = {
        QStringLiteral("net.db"),     QStringLiteral("net.db-journal"), QStringLiteral("net.db-wal"),
        QStringLiteral("net.db-shm"), QStringLiteral("fcc.db"),         QStringLiteral("fcc.db-journal"),
        QStringLiteral("fcc.db-wal"), QStringLiteral("fcc.db-shm"),     QStringLiteral("fcc.db.import"),
        QStringLiteral("net.cfg"),    QStringLiteral("skedlog.ini"),    QStringLiteral("skedlog.lock"),
    };
    const QFileInfo info(target);
    if (DataFolder.isEmpty() || !names.contains(info.fileName(), Qt::CaseInsensitive))
        return false;
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    return !parent.isEmpty() && parent == QFileInfo(DataFolder).canonicalFilePath();
}

// Why a member is not a plain file or folder (a symbolic link, a device),
// or an empty text when it is. Only archives made on Unix record the kind.
QString refusedMemberKind(zip_t* zip, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return {};
    const zip_uint32_t type = (attributes >> 16) & UnixTypeMask;
    if (type == 0 || type == UnixRegular || type == UnixFolder)
        return {};
    if (type == UnixLink)
        return QStringLiteral("is a symbolic link");
    return QStringLiteral("is not a plain file");
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString noSpace(const QString& name, const QString& archive, const QString& detail)
{
    return QStringLiteral("Cannot unpack \"%1\" from %2: not enough disk space (%3).").arg(name, archive, detail);
}

// A write that failed on a full disk says so in plain words; the file
// layer's own text is often no more than "Unknown error".
QString writeError(const QString& target, const QString& why)
{
    const QStorageInfo storage(QFileInfo(target).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < 4 * ChunkSize)
        return QStringLiteral("Cannot write %1: not enough disk space.").arg(QDir::toNativeSeparators(target));
    return QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), why);
}

bool isInside(const QString& canonicalRoot, const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && (canonical + QLatin1Char('/')).startsWith(canonicalRoot);
}

} // namespace

void PackFile(const QString& fileName, bool deleteFile, const QString& folder)
{
    const QString source = inFolder(folder, fileName);
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        throw DataError(
            QStringLiteral("Cannot pack %1: the file does not exist").arg(QDir::toNativeSeparators(source)));

    // The extension is cut from the file's own name, never from a folder name.
    const QString name = sourceInfo.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString archiveName = (dot >= 0 ? name.left(dot) : name) + QStringLiteral(".zip");
    const QString archivePath = sourceInfo.absolutePath() + QLatin1Char('/') + archiveName;

    QString member = QDir::fromNativeSeparators(fileName);
    if (QFileInfo(fileName).isAbsolute())
        member = name;

    // libzip writes the archive under a temporary name and renames it on
    // close, so an earlier archive stays whole until the new one is complete.
    ArchiveHandle archive = openArchive(archivePath, ZIP_CREATE | ZIP_TRUNCATE);
    zip_source_t* data = zip_source_file(archive.get(), zipPath(source).constData(), 0, -1);
    if (!data)
        throw DataError(QStringLiteral("Cannot pack %1: %2")
                            .arg(QDir::toNativeSeparators(source), archiveErrorText(archive.get())));
    const zip_int64_t index =
        zip_file_add(archive.get(), member.toUtf8().constData(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        throw DataError(QStringLiteral("Cannot pack %1: %2")
                            .arg(QDir::toNativeSeparators(source), archiveErrorText(archive.get())));
    }
    // libzip's own default is zlib's slowest level; the usual level packs
    // nearly as small in well under half the time.
    zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    if (zip_close(archive.get()) != 0)
        throw DataError(QStringLiteral("Cannot write archive %1: %2")
                            .arg(QDir::toNativeSeparators(archivePath), archiveErrorText(archive.get())));
    archive.release(); // zip_close freed it

    if (deleteFile)
        QFile::remove(source);
}

void UnpackArchive(const QString& folder, const QString& archive, bool deleteArchive, const QStringList& only)
{
    const QString root = withSeparator(folder);
    const QString archivePath = inFolder(root, archive);
    const QString shownArchive = QDir::toNativeSeparators(archivePath);
    ArchiveHandle zip = openArchive(archivePath, ZIP_RDONLY);

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    QStringList names;
    names.reserve(count);
    QStringList places; // where each member lands, to find one that comes twice
    QList<zip_int64_t> wanted;
    // Every member is checked before the first byte is written.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            throw DataError(
                QStringLiteral("Cannot read archive %1: %2").arg(shownArchive, archiveErrorText(zip.get())));
        const QString name = QString::fromUtf8(raw);
        QString refused = refusedMemberName(name);
        if (refused.isEmpty())
            refused = refusedMemberKind(zip.get(), zip_uint64_t(i));
        if (!refused.isEmpty())
            throw DataError(
                QStringLiteral("Archive %1 was not unpacked: its member \"%2\" %3.").arg(shownArchive, name, refused));
        const QString place = memberPath(root, name);
        if (replacesProgramFile(place))
            throw DataError(QStringLiteral("Archive %1 was not unpacked: its member \"%2\" would replace Skedlog's "
                                           "own file in %3.")
                                .arg(shownArchive, name, QDir::toNativeSeparators(root)));
        // Of two members of one name, which one was meant cannot be told;
        // letter case counts as the same name, as it does on Windows.
        if (places.contains(place, Qt::CaseInsensitive))
            throw DataError(
                QStringLiteral("Archive %1 was not unpacked: it holds \"%2\" twice.").arg(shownArchive, name));
        places << place;
        names << name;
        if (only.isEmpty() || only.contains(name))
            wanted << i;
    }

    if (!QDir().mkpath(root))
        throw DataError(QStringLiteral("Cannot create folder %1").arg(QDir::toNativeSeparators(root)));

    // Sizes as the archive states them, checked before anything is written:
    // a member that would fill the disk is not begun. The bytes actually
    // unpacked are held to the same bounds below.
    const qint64 bound = std::max(UnpackFloor, UnpackRatio * QFileInfo(archivePath).size());
    std::vector<qint64> sizes(std::size_t(count), bound);
    qint64 needed = 0;
    for (const zip_int64_t i : std::as_const(wanted)) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            const auto size = qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(bound) + 1));
            if (size > bound)
                throw DataError(noSpace(names.at(i), shownArchive,
                                        QStringLiteral("it would unpack to more than %1, the most an archive of %2 "
                                                       "may unpack to")
                                            .arg(megabytes(bound), megabytes(QFileInfo(archivePath).size()))));
            sizes[std::size_t(i)] = size;
            needed += size;
        }
    }
    const QStorageInfo storage(root);
    if (storage.isValid() && needed > storage.bytesAvailable())
        throw DataError(QStringLiteral("Archive %1 was not unpacked: not enough disk space (it needs %2, %3 has %4 "
                                       "free).")
                            .arg(shownArchive, megabytes(needed), QDir::toNativeSeparators(root),
                                 megabytes(storage.bytesAvailable())));

    const QString canonicalRoot = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');
    QByteArray buffer(ChunkSize, Qt::Uninitialized);
    for (const zip_int64_t i : std::as_const(wanted)) {
        const QString& name = names.at(i);
        const QString target = memberPath(root, name);
        const bool isFolder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        const QString parent = isFolder ? target : QFileInfo(target).path();
        if (!QDir().mkpath(parent))
            throw DataError(QStringLiteral("Cannot unpack \"%1\" from %2: cannot create folder %3")
                                .arg(name, shownArchive, QDir::toNativeSeparators(parent)));
        // A folder already there may be a link that leads elsewhere.
        if (!isInside(canonicalRoot, parent))
            throw DataError(
                QStringLiteral("Cannot unpack \"%1\" from %2: folder %3 lies outside %4")
                    .arg(name, shownArchive, QDir::toNativeSeparators(parent), QDir::toNativeSeparators(root)));
        if (isFolder)
            continue;

        MemberHandle member(zip_fopen_index(zip.get(), zip_uint64_t(i), 0));
        if (!member)
            throw DataError(
                QStringLiteral("Cannot read \"%1\" from %2: %3").arg(name, shownArchive, archiveErrorText(zip.get())));
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            throw DataError(
                QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), out.errorString()));
        qint64 written = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(member.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (got < 0)
                throw DataError(QStringLiteral("Cannot read \"%1\" from %2: %3")
                                    .arg(name, shownArchive,
                                         QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(member.get())))));
            if (got == 0)
                break;
            written += got;
            if (written > sizes[std::size_t(i)])
                throw DataError(noSpace(name, shownArchive,
                                        QStringLiteral("it unpacks to more than the %1 its archive states")
                                            .arg(megabytes(sizes[std::size_t(i)]))));
            if (out.write(buffer.constData(), got) != got)
                throw DataError(writeError(target, out.errorString()));
        }
        // The whole member was read and its checksum matched: now it may take its name.
        if (!out.commit())
            throw DataError(writeError(target, out.errorString()));
    }
    zip.reset();

    if (deleteArchive)
        QFile::remove(archivePath);
}

void JoinFiles(const QStringList& parts, const QString& target, const QString& folder)
{
    const QString root = folder.isEmpty() ? ConfigRecord.text(ConfigRecordData::DownloadDir) : folder;
    const QString targetPath = inFolder(root, target);
    // The old target is replaced in any case; a failed join must not leave it
    // behind to pass for the result.
    QFile::remove(targetPath);

    QSaveFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly))
        throw DataError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(targetPath), out.errorString()));
    QByteArray buffer(ChunkSize, Qt::Uninitialized);
    for (const QString& part : parts) {
        QFile in(inFolder(root, part));
        if (!in.open(QIODevice::ReadOnly))
            throw DataError(
                QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(in.fileName()), in.errorString()));
        for (;;) {
            const qint64 got = in.read(buffer.data(), buffer.size());
            if (got < 0)
                throw DataError(QStringLiteral("Cannot read %1: %2")
                                    .arg(QDir::toNativeSeparators(in.fileName()), in.errorString()));
            if (got == 0)
                break;
            if (out.write(buffer.constData(), got) != got)
                throw DataError(
                    QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(targetPath), out.errorString()));
        }
    }
    if (!out.commit())
        throw DataError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(targetPath), out.errorString()));
}
