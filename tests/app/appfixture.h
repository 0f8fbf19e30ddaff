#pragma once

#include "app/mainfrm.h"
#include "app/startup.h"
#include "data/config.h"
#include "data/datamodule.h"
#include "data/folders.h"
#include "data/sessioncontroller.h"
#include "support/testenv.h"
#include "widgets/notices.h"
#include "widgets/warnfrm.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// A control of the main window, found as assistive software finds it: by the
// name it carries. A name that is gone stops the test program at once.
template <typename T = QWidget> T* mainControl(const char* name)
{
    T* control = mainfrm->findChild<T*>(QString::fromLatin1(name));
    if (!control)
        qFatal("the main window has no %s", name);
    return control;
}

// The program's windows over a private data folder. With settings, a valid
// net.cfg is written first so the Organization window is not needed.
struct AppFixture
{
    TestEnv env;
    QStringList notices;

    explicit AppFixture(bool withSettings = true, const QStringList& args = {})
    {
        if (withSettings)
            writeSettings();
        Notices::setRecorder([this](Notices::Kind, const QString& text) { notices << text; });
        Twarnfrm::resetSeam();
        CreateForms(args);
    }
    // Ends the program's windows and starts them again on the same files.
    void restart(const QStringList& args)
    {
        DestroyForms();
        notices.clear();
        CreateForms(args);
    }
    ~AppFixture()
    {
        DestroyForms();
        Notices::setRecorder({});
    }

    static void writeSettings()
    {
        QDir().mkpath(DataFolder);
        ConfigRecord.clear();
        ConfigRecord.setText(ConfigRecordData::OrgName, QStringLiteral("Test Club"));
        ConfigRecord.setText(ConfigRecordData::DatabaseDir, DataFolder);
        ConfigRecord.setText(ConfigRecordData::ExportDir, DataFolder + QStringLiteral("export/"));
        ConfigRecord.setText(ConfigRecordData::DownloadDir, DataFolder + QStringLiteral("download/"));
        SaveConfig();
    }

    Tdm& d() const { return *mainfrm->data(); }

    static QVariant scalar(const QString& sql, const char* connection = "ndb")
    {
        QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(connection)));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    // Seeds the files; a statement that fails stops the test program at once,
    // so no test goes on over data it did not get.
    static void exec(const QString& sql, const char* connection = "ndb")
    {
        QSqlQuery q(QSqlDatabase::database(QString::fromLatin1(connection)));
        if (!q.exec(sql))
            qFatal("seeding failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
    }
};
