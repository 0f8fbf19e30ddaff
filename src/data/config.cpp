#include "data/config.h"

#include "data/folders.h"
#include "store/dataerror.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

ConfigRecordData ConfigRecord;
QString ExportPath;
bool SetupNeeded = false;
qint16 DialogResult = 0;

QByteArray ConfigRecordData::cutUtf8(const QByteArray& utf8, int maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    int cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the
    // character that straddles the limit, and cut before it.
    while (cut > 0 && (quint8(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

QString ConfigRecordData::text(Field field) const
{
    const int n = quint8(m_bytes.at(field));
    return QString::fromUtf8(m_bytes.constData() + field + 1, n);
}

void ConfigRecordData::setText(Field field, const QString& value)
{
    const QByteArray utf8 = cutUtf8(value.toUtf8(), 255);
    m_bytes[field] = char(quint8(utf8.size()));
    // The rest of the 255 bytes may keep leftovers of a longer value; they
    // are never read.
    std::copy(utf8.cbegin(), utf8.cend(), m_bytes.begin() + field + 1);
}

QString ConfigFilePath()
{
    return DataFolder + QStringLiteral("net.cfg");
}

namespace {

void makeFolder(const QString& folder)
{
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return;
    // One level only: the parent must exist.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(PathSeparator))
        path.chop(1);
    // std::filesystem rather than QDir, for the system's reason of a failure.
    std::error_code error;
    std::filesystem::create_directory(std::filesystem::path(path.toStdU16String()), error);
    if (error)
        throw DataError(
            QStringLiteral("Unable to create directory %1: %2").arg(folder, QString::fromLocal8Bit(error.message())));
}

void setDefaultFolders()
{
    ConfigRecord.setText(ConfigRecordData::DownloadDir, DataFolder + QStringLiteral("download") + PathSeparator);
    ConfigRecord.setText(ConfigRecordData::DatabaseDir, DataFolder);
    ConfigRecord.setText(ConfigRecordData::ExportDir, DataFolder + QStringLiteral("export") + PathSeparator);
}

} // namespace

void SaveConfig()
{
    makeFolder(ConfigRecord.text(ConfigRecordData::DatabaseDir));
    makeFolder(ConfigRecord.text(ConfigRecordData::DownloadDir));
    makeFolder(ConfigRecord.text(ConfigRecordData::ExportDir));

    // Written beside the old file and renamed over it only when complete, so a
    // crash or a full disk part-way leaves the old settings whole.
    // Unbuffered, so a short write shows in what write() returns: a buffered
    // QSaveFile commits a file that a full disk cut short.
    QSaveFile file(ConfigFilePath());
    // Its owner's alone from the first byte, whatever the umask.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        throw DataError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    if (file.write(ConfigRecord.bytes()) != ConfigRecordData::Size || !file.commit())
        throw DataError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    ExportPath = ConfigRecord.text(ConfigRecordData::ExportDir);
}

void SaveFolderSetting(ConfigRecordData::Field field, const QString& folder)
{
    const QString old = ConfigRecord.text(field);
    ConfigRecord.setText(field, folder);
    try {
        SaveConfig();
    } catch (...) {
        ConfigRecord.setText(field, old);
        ExportPath = ConfigRecord.text(ConfigRecordData::ExportDir);
        throw;
    }
}

bool LoadConfig()
{
    ConfigRecord.clear();
    bool readOk = false;
    {
        QFile file(ConfigFilePath());
        if (file.exists()) {
            // A file that is there but cannot be read is the operator's to
            // mend: it holds their organization's details, so it is never
            // replaced on a guess.
            if (!file.open(QIODevice::ReadOnly))
                throw DataError(
                    QStringLiteral("Cannot read the settings file %1: %2").arg(file.fileName(), file.errorString()));
            const QByteArray data = file.read(ConfigRecordData::Size);
            if (file.error() != QFileDevice::NoError)
                throw DataError(
                    QStringLiteral("Cannot read the settings file %1: %2").arg(file.fileName(), file.errorString()));
            // Whatever was read stays in the record, even from a short file.
            std::copy(data.cbegin(), data.cend(), ConfigRecord.bytes().begin());
            readOk = data.size() == ConfigRecordData::Size;
        }
    }
    if (readOk) {
        SetupNeeded = ConfigRecord.text(ConfigRecordData::DatabaseDir).isEmpty();
        DialogResult = 1;
    } else {
        if (QFile::exists(ConfigFilePath()))
            QFile::remove(ConfigFilePath());
        SetupNeeded = true;
        setDefaultFolders();
        SaveConfig();
    }

    // A settings file copied from another system holds folders we cannot use.
    const QString foreign = ForeignSeparator();
    if (ConfigRecord.text(ConfigRecordData::DownloadDir).contains(foreign) ||
        ConfigRecord.text(ConfigRecordData::ExportDir).contains(foreign) || DataFolder.contains(foreign)) {
        ResetFolders();
        setDefaultFolders();
        SaveConfig();
    }
    ExportPath = ConfigRecord.text(ConfigRecordData::ExportDir);
    return !SetupNeeded;
}
