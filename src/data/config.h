#pragma once

#include <QByteArray>
#include <QString>

// The settings record of net.cfg: 2817 bytes, read and written as a whole.
// Each text field is one length byte followed by 255 bytes of UTF-8, of which
// only the first n count.
class ConfigRecordData
{
public:
    static constexpr int Size = 2817;
    enum Field : int {
        OrgName = 0,
        OrgAddress = 256,
        OrgCity = 512,
        OrgState = 768,
        OrgZip = 1024,
        OrgPhone = 1280,
        ContactName = 1536,
        PrinterName = 1792,
        DatabaseDir = 2048,
        ExportDir = 2304,
        DownloadDir = 2561,
    };
    static constexpr int ReservedOffset = 2560;

    ConfigRecordData() : m_bytes(Size, '\0') {}

    QString text(Field field) const;
    // Stores at most 255 bytes, cut at a character boundary.
    void setText(Field field, const QString& value);
    quint8 reserved() const { return quint8(m_bytes.at(ReservedOffset)); }

    void clear() { m_bytes.fill('\0', Size); }
    QByteArray& bytes() { return m_bytes; }
    const QByteArray& bytes() const { return m_bytes; }

    // Cuts UTF-8 text to at most maxBytes without splitting a character.
    static QByteArray cutUtf8(const QByteArray& utf8, int maxBytes);

private:
    QByteArray m_bytes;
};

extern ConfigRecordData ConfigRecord;
// Copy of ExportDir taken at the end of every load and save.
extern QString ExportPath;
// True after LoadConfig when the Organization window must be completed first.
extern bool SetupNeeded;
// Shared by the Organization window and the net selector: -1 while shown,
// 1 accepted, 2 closed without accepting.
extern qint16 DialogResult;

// Loads net.cfg from DataFolder; a missing or short file is replaced by a new
// one with the default folders. A file that exists but cannot be read is left
// alone and DataError names it and the reason; DataError too when the new
// file cannot be written.
// True when the settings are complete; false when the Organization window
// must be completed first (SetupNeeded says the same).
bool LoadConfig();
// Creates the configured folders that are missing and writes net.cfg; throws
// DataError when a folder or the file cannot be written.
void SaveConfig();
QString ConfigFilePath();
// Stores one folder of the record and saves the settings file. When the save
// fails the record keeps its old folder and the error goes to the caller.
void SaveFolderSetting(ConfigRecordData::Field field, const QString& folder);
