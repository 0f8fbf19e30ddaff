/*
 * Turns the session the user is working on into a CSV file or an ICS-309 PDF. ExportSession copies
 * the session into a log, asks for the format, then for the path, and writes last, so a cancel at
 * either question leaves nothing written. Both questions go through file-wide hooks: a hook that
 * is set answers in place of its dialog and stays in force until it is replaced or reset.
 */
#include "reports/exportcommands.h"

#include "base/sysclock.h"
#include "data/config.h"
#include "data/datamodule.h"
#include "print/printerchoice.h"
#include "reports/ics309.h"
#include "reports/sessionexport.h"
#include "widgets/announce.h"
#include "widgets/helpviewer.h"
#include "widgets/notices.h"
#include "widgets/windowkit.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// An empty function means that the real dialog is shown.
std::function<std::optional<ExportFormat>(QWidget*)> g_formatChooser;
std::function<QString(QWidget*, const QString&)> g_saveChooser;

std::optional<ExportFormat> askFormat(QWidget* parent)
{
    if (g_formatChooser)
        return g_formatChooser(parent);
    Texpfmtfrm dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.format();
}

} // namespace

QString AskSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)
{
    if (g_saveChooser)
        return g_saveChooser(parent, proposed);
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

void ExportSession(Tdm* data, QWidget* parent)
{
    // The log is a copy taken before any dialog opens, so the export does not follow the tables if
    // they move while a dialog is up.
    const SessionLog log = SessionExport::ReadCurrentSession(*data);
    // An empty id stands for a sessions table without rows. Such a log has no entries either, so
    // this test must come before the next one to give the right message.
    if (log.session.isEmpty()) {
        Notices::info(parent, QStringLiteral("There is no session to export."));
        return;
    }
    if (log.entries.isEmpty()) {
        Notices::info(parent, QStringLiteral("This session has no check-ins to export."));
        return;
    }
    const std::optional<ExportFormat> format = askFormat(parent);
    if (!format)
        return;

    // This one flag picks the extension, the dialog's filter and the writer, so the three agree.
    // Another extension in the returned path does not change the format.
    const bool csv = *format == ExportFormat::Csv;
    const QString proposed = SessionExport::ProposedPath(
        ExportPath, SessionExport::ProposedFileName(log, csv ? QStringLiteral("csv") : QStringLiteral("pdf")));
    const QString path = AskSaveFile(parent, QStringLiteral("Export Session"), proposed,
                                     csv ? QStringLiteral("CSV files (*.csv)") : QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty())
        return;
    if (csv) {
        SessionExport::WriteFile(path, SessionExport::SessionCsv(log));
    } else {
        const QString station = ConfigRecord.text(ConfigRecordData::OrgName);
        // Taken once, so both layout passes of the form show the same time.
        const QDateTime prepared = SysClock::now();
        PrintPdfFile(path,
                     [&](TPrintObject& engine) { Ics309::PrintCommunicationsLog(engine, log, station, prepared); });
    }
    // A writer that throws skips this line, so success is announced only after the writing has
    // returned.
    Announce::say(parent, QStringLiteral("Saved ") + QDir::toNativeSeparators(path));
}

Texpfmtfrm::Texpfmtfrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("expfmtfrm"));
    setWindowTitle(QStringLiteral("Export Session"));
    setProperty("helpContext", HelpContext::Printing);

    auto* caption = new QLabel(QStringLiteral("Export the session as"), this);
    csvbtn = new QRadioButton(QStringLiteral("CSV file"), this);
    csvbtn->setObjectName(QStringLiteral("csvbtn"));
    csvbtn->setAccessibleName(csvbtn->text());
    // One button is checked from the start, so OK can be pressed at once. Sharing this dialog as
    // parent makes the two radio buttons exclude each other.
    csvbtn->setChecked(true);
    icsbtn = new QRadioButton(QStringLiteral("ICS-309 Communications Log (PDF)"), this);
    icsbtn->setObjectName(QStringLiteral("icsbtn"));
    icsbtn->setAccessibleName(icsbtn->text());
    caption->setBuddy(csvbtn);
    WindowKit::tabToChosen({csvbtn, icsbtn});

    okbtn = WindowKit::button(QStringLiteral("OK"), "okbtn", "add", this, WindowKit::Enter::Default);
    cancelbtn = WindowKit::button(QStringLiteral("Cancel"), "cancelbtn", "close", this, WindowKit::Enter::Focused);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okbtn);
    buttons->addWidget(cancelbtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(caption);
    layout->addWidget(csvbtn);
    layout->addWidget(icsbtn);
    layout->addSpacing(10);
    layout->addLayout(buttons);

    connect(okbtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelbtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the ICS-309 button is read; whatever else holds, the answer is CSV. A third format would
// need its own test here.
ExportFormat Texpfmtfrm::format() const
{
    return icsbtn->isChecked() ? ExportFormat::Ics309 : ExportFormat::Csv;
}

namespace ExportSeams {

void setFormatChooser(std::function<std::optional<ExportFormat>(QWidget*)> chooser)
{
    g_formatChooser = std::move(chooser);
}

void setSaveFileChooser(std::function<QString(QWidget*, const QString&)> chooser)
{
    g_saveChooser = std::move(chooser);
}

void reset()
{
    g_formatChooser = nullptr;
    g_saveChooser = nullptr;
}

} // namespace ExportSeams
