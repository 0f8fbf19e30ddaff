#include "transfer/exportfile.h"

#include "data/fileutil.h"
#include "data/folders.h"
#include "store/dataerror.h"
#include "store/loggingschema.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

namespace ExportFile {

namespace {

// Less free space than this on the export disk counts as a full disk: no
// export of a real log fits in it.
constexpr qint64 LowSpace = 64 * 1024;

QString inFolder(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString causeOf(const std::error_code& error)
{
    if (error == std::errc::no_space_on_device)
        return QStringLiteral("the disk is full");
    if (error == std::errc::read_only_file_system || error == std::errc::permission_denied ||
        error == std::errc::operation_not_permitted)
        return QStringLiteral("the folder is read-only");
    if (error == std::errc::no_such_file_or_directory)
        return QStringLiteral("the folder does not exist");
    return {};
}

// The plain cause behind a library's message that ends in the system's
// own words for it ("Write error: No space left on device").
QString causeInText(const QString& text)
{
    for (std::errc error : {std::errc::no_space_on_device, std::errc::read_only_file_system,
                            std::errc::permission_denied, std::errc::operation_not_permitted}) {
        const QString words = QString::fromStdString(std::make_error_code(error).message());
        if (!words.isEmpty() && text.contains(words, Qt::CaseInsensitive))
            return causeOf(std::make_error_code(error));
    }
    return {};
}

// Why nothing can be written into folder as it is now; empty when nothing
// about the folder says so.
QString folderProblem(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return QStringLiteral("the folder does not exist");
    const QStorageInfo storage(folder);
    if (!info.isWritable() || (storage.isValid() && storage.isReadOnly()))
        return QStringLiteral("the folder is read-only");
    if (storage.isValid() && storage.bytesAvailable() < LowSpace)
        return QStringLiteral("the disk is full");
    return {};
}

[[noreturn]] void refuseExport(const QString& zip, const QString& cause)
{
    QString text = QStringLiteral("Cannot export the database to %1: %2.").arg(shown(zip), cause);
    if (QFileInfo(zip).isFile())
        text += QStringLiteral(" The earlier %1 there is kept.").arg(ZipName());
    throw DataError(text);
}

[[noreturn]] void refuseImport(const QString& file, const QString& why)
{
    throw DataError(QStringLiteral("%1 was not imported: %2. Nothing was imported.").arg(shown(file), why));
}

struct ArchiveCloser
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// The member names of an archive, or why it cannot be read.
QStringList membersOf(const QString& zipPath, QString& why)
{
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        why = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return {};
    }
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name) {
            why = QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive.get())));
            return {};
        }
        names << QString::fromUtf8(name);
    }
    return names;
}

// A club server's log copied row for row into file, an empty logging
// database of the usual shape: every column the file has, every row as the
// server holds it (also one an older program let through blank), under the
// server's own row ids, from one consistent snapshot of the server.
void copyServerLog(const Store::Connection& server, const QString& file)
{
    const QString context = QStringLiteral("Cannot copy the club server's log");
    // The whole log, in one go: it may take longer than a check-in may.
    const Store::LongWork longWork;
    const Store::Connection out(file, Store::Access::ReadWrite, context);
    const bool outermost = !server.inTransaction();
    Store::Transaction snapshot(server, context);
    if (outermost)
        server.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"), context);
    Store::Transaction write(out, context, Store::Transaction::Lock::Exclusive);
    for (const QString& table : LoggingSchema::tableNames()) {
        const QList<Store::ColumnInfo> have = Store::columns(server, table, context);
        QStringList from{QStringLiteral("rowid")};
        QStringList into{QStringLiteral("rowid")};
        for (const Store::ColumnInfo& column : Store::columns(out, table, context)) {
            const auto found = std::find_if(have.cbegin(), have.cend(), [&](const Store::ColumnInfo& c) {
                return c.name.compare(column.name, Qt::CaseInsensitive) == 0;
            });
            if (found == have.cend()) {
                // A column an older log does without stays NULL, as in a
                // file of that log's time.
                if (LoggingSchema::addedColumns(table).contains(column.name, Qt::CaseInsensitive))
                    continue;
                throw DataError(QStringLiteral("%1: its table %2 has no column %3").arg(context, table, column.name));
            }
            from << Store::quoted(found->name);
            into << Store::quoted(column.name);
        }
        Store::Statement read(
            server,
            QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(from.join(u','), Store::tableRef(server, table)),
            context);
        Store::Statement insert(
            out,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(Store::quoted(table), into.join(u','), QStringList(into.size(), QStringLiteral("?")).join(u',')),
            context, Store::Statement::Use::Many);
        const int n = int(into.size());
        while (read.next()) {
            for (int i = 0; i < n; ++i)
                insert.bind(i + 1, read.value(i));
            insert.exec();
        }
    }
    write.commit();
}

} // namespace

void Write(const QString& connectionName, const QString& folder)
{
    // Without a folder the files would land wherever the program was started.
    if (folder.isEmpty())
        throw DataError(QStringLiteral("No export folder is set. Choose one with the folder button."));
    const QString zip = inFolder(folder, ZipName());
    if (!QFileInfo(folder).isDir())
        refuseExport(zip, QStringLiteral("the folder does not exist"));

    // Everything is built in a folder of its own beside the archive (the same
    // disk, so the finished archive moves into place in one step), and goes
    // with it on every way out.
    QTemporaryDir work(inFolder(folder, QStringLiteral(".SLexport-XXXXXX")));
    if (!work.isValid()) {
        const QString problem = folderProblem(folder);
        refuseExport(zip, problem.isEmpty() ? work.errorString() : problem);
    }
    const QString copy = work.filePath(DbName());

    QString copyCause;
    const bool copied = [&] {
        if (Store::sharedEngine(connectionName) == Store::Engine::Postgres) {
            // A club server's log goes into an empty file of the usual
            // shape, so the export is the same whichever engine holds it.
            const QString tpl = FindProgramFile(QStringLiteral("net.db1"));
            if (tpl.isEmpty() || !QFile::copy(tpl, copy)) {
                copyCause = QStringLiteral("the empty database net.db1 could not be copied");
                return false;
            }
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
            try {
                copyServerLog(Store::Connection::shared(connectionName, QStringLiteral("Cannot reach the club server")),
                              copy);
            } catch (const DataError& e) {
                copyCause = e.message();
                return false;
            }
            return true;
        }
        // The statement is gone before anything else happens to the folder.
        const QString context = QStringLiteral("Cannot copy the database");
        Store::Statement vacuum(Store::Connection::shared(connectionName, context), QStringLiteral("VACUUM INTO ?"),
                                context);
        vacuum.bind(1, copy);
        return vacuum.tryExec(copyCause);
    }();
    if (!copied) {
        const QString problem = folderProblem(folder);
        refuseExport(zip, copyCause == QStringLiteral("the disk is full") || problem.isEmpty() ? copyCause : problem);
    }

    try {
        PackFile(DbName(), true, work.path());
    } catch (const DataError& e) {
        QString cause = causeInText(e.message());
        if (cause.isEmpty())
            cause = folderProblem(folder);
        refuseExport(zip, cause.isEmpty() ? e.message() : cause);
    }

    std::error_code error;
    std::filesystem::rename(QFile::encodeName(work.filePath(ZipName())).toStdString(),
                            QFile::encodeName(zip).toStdString(), error);
    if (error) {
        QString cause = causeOf(error);
        if (cause.isEmpty())
            cause = QString::fromStdString(error.message());
        refuseExport(zip, cause);
    }
    // A copy left here by an earlier import or export is older than the
    // archive now; the folder holds the export alone.
    QFile::remove(inFolder(folder, DbName()));
}

QString PrepareImport(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QString zip = inFolder(folder, ZipName());
    const QString db = inFolder(folder, DbName());
    const QFileInfo archive(zip);
    if (!archive.exists() && !archive.isSymLink()) {
        const QFileInfo copy(db);
        if (!copy.exists())
            return {};
        // A FIFO or a device would be waited on for good.
        if (!copy.isFile())
            refuseImport(db, QStringLiteral("it is not a file"));
        return db;
    }

    const auto refuse = [&zip](const QString& why) { refuseImport(zip, why); };
    // A FIFO or a device would be waited on for good.
    if (!archive.isFile())
        refuse(QStringLiteral("it is not a file"));
    QString why;
    const QStringList members = membersOf(zip, why);
    if (!why.isEmpty())
        refuse(QStringLiteral("the archive cannot be read (%1)").arg(why));
    // Anything else beside the database (a journal, a file under another
    // name) would land in the folder and could change what is merged.
    if (members != QStringList{DbName()}) {
        if (!members.contains(DbName()))
            refuse(QStringLiteral("it holds no %1").arg(DbName()));
        QStringList others = members;
        others.removeAll(DbName());
        if (others.isEmpty())
            refuse(QStringLiteral("it holds %1 more than once").arg(DbName()));
        refuse(QStringLiteral("it holds other files besides %1 (\"%2\")")
                   .arg(DbName(), others.join(QStringLiteral("\", \""))));
    }
    // Unpacked into a folder of its own and looked at there first: a
    // database that is damaged, or holds what would run its maker's code
    // here (a view, a trigger), is refused before it takes the place of an
    // older copy or the archive is gone.
    const auto withoutStop = [](const QString& text) {
        return text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text;
    };
    QTemporaryDir work(inFolder(folder, QStringLiteral(".SLimport-XXXXXX")));
    if (!work.isValid())
        refuse(work.errorString());
    const QString unpacked = work.filePath(DbName());
    try {
        UnpackArchive(work.path(), QFileInfo(zip).absoluteFilePath(), false);
        Store::Connection::untrusted(unpacked, Store::Access::ReadOnly,
                                     QStringLiteral("the %1 in it is refused").arg(DbName()),
                                     LoggingSchema::tableNames());
    } catch (const DataError& e) {
        refuse(withoutStop(e.message()));
    }
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(unpacked).toStdString(), QFile::encodeName(db).toStdString(), error);
    if (error) {
        const QString cause = causeOf(error);
        refuse(QStringLiteral("it cannot be unpacked there (%1)")
                   .arg(cause.isEmpty() ? QString::fromStdString(error.message()) : cause));
    }
    QFile::remove(zip);
    return db;
}

} // namespace ExportFile
