/*
 * Shows a Downloader's run in a fixed-size dialog and holds that dialog open until the run ends.
 * The constructor builds the labels and bars and connects the engine's signals; files are then
 * queued, and the window starts the engine when it is first activated or shortly after it is
 * shown. From there the signals drive the display: file names, counts, percentages and log lines
 * go to their widgets as they arrive. The closing signal sets m_done, which reject() and
 * closeEvent() both test, and ends the dialog with its result.
 */
#include "fcc/frmsequencial.h"

#include "fcc/downloader.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>

namespace {

using WindowKit::showValue;

QLabel* valueLabel(const char* name, const QString& caption, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleDescription(caption);
    showValue(label, text);
    return label;
}

QProgressBar* smoothBar(const char* name, const QString& accessibleName, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setAccessibleName(accessibleName);
    bar->setTextVisible(false);
    // A new QProgressBar holds -1, meaning no progress yet; zero gives it a real value from the
    // start.
    bar->setValue(0);
    return bar;
}

} // namespace

// CustomizeWindowHint with only the title hint leaves out the close button, since closing is
// refused during the run anyway.
TfrmSequencial::TfrmSequencial(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_dl(new Downloader(this))
{
    // FormCreate: an empty queue, size 0, not done.
    setObjectName(QStringLiteral("frmSequencial"));
    setWindowTitle(QStringLiteral("File Downloads"));
    setProperty("helpContext", HelpContext::FccImport);
    setProperty("look", QStringLiteral("dark"));
    // The dialog deletes itself once closed, so it must be created with new and its pointer not
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(485, 298);

    lblTop = valueLabel("lblTop", QStringLiteral("File"), QStringLiteral("File:"), this);
    lblTop->setGeometry(16, 8, 457, 26);
    lblDownloads = valueLabel("lblDownloads", QStringLiteral("Files"), QStringLiteral("0 of 0"), this);
    lblDownloads->setGeometry(16, 36, 457, 26);
    pbDownloads = smoothBar("pbDownloads", QStringLiteral("Files done"), this);
    pbDownloads->setGeometry(16, 64, 457, 20);
    lblBytes = valueLabel("lblBytes", QStringLiteral("Bytes"), QStringLiteral("0B of 0B"), this);
    lblBytes->setGeometry(16, 92, 457, 26);
    pbBytes = smoothBar("pbBytes", QStringLiteral("Current file"), this);
    // Percent rather than bytes: sizes are qint64, while the bar's values are int.
    pbBytes->setRange(0, 100);
    pbBytes->setGeometry(16, 120, 457, 20);
    Label1 = new QLabel(QStringLiteral("Status"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 148, 457, 26);
    slog = new QPlainTextEdit(this);
    slog->setObjectName(QStringLiteral("slog"));
    slog->setReadOnly(true);
    slog->setAccessibleName(QStringLiteral("Status"));
    slog->setGeometry(16, 176, 456, 114);
    Label1->setBuddy(slog);

    connect(m_dl, &Downloader::fileStarted, this, &TfrmSequencial::fileStarted);
    connect(m_dl, &Downloader::progress, this, &TfrmSequencial::progress);
    connect(m_dl, &Downloader::logLine, this, &TfrmSequencial::log);
    connect(m_dl, &Downloader::fileDone, this, [this](int done, int) { pbDownloads->setValue(done); });
    connect(m_dl, &Downloader::finished, this, &TfrmSequencial::runFinished);
}

void TfrmSequencial::QueueFile(const QString& url, const QString& target)
{
    m_dl->QueueFile(url, target);
}

// The zero timer lets the show event finish before the run starts. If activation comes as well,
// m_started makes the second call do nothing.
void TfrmSequencial::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A platform that never activates the window still gets the run going.
    if (WindowKit::centreOnShow(this, event))
        QTimer::singleShot(0, this, &TfrmSequencial::FormActivate);
}

void TfrmSequencial::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // ActivationChange also arrives when the window loses activation, hence the second test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmSequencial::FormActivate()
{
    // Later activations (the user switching windows during the run) start nothing.
    if (m_started)
        return;
    m_started = true;
    // The total is read once, here, so files must be queued before the window is shown. An empty
    // queue gives the range 0 to 0, which Qt draws as a busy bar.
    pbDownloads->setMaximum(int(m_dl->queue().size()));
    m_dl->start();
}

void TfrmSequencial::fileStarted(int number, int total, const QString& target)
{
    // A long path is shortened in the middle on screen, keeping the file name
    // in view; the name read out and the tool tip keep all of it.
    const QString text = QStringLiteral("File: %1").arg(QDir::toNativeSeparators(target));
    lblTop->setText(lblTop->fontMetrics().elidedText(text, Qt::ElideMiddle, lblTop->width()));
    lblTop->setAccessibleName(text);
    lblTop->setToolTip(QDir::toNativeSeparators(target));
    showValue(lblDownloads, QStringLiteral("%1 of %2").arg(number).arg(total));
    // Clears the previous file's figures, which would otherwise stand until the first progress
    // signal of this one.
    pbBytes->setValue(0);
    showValue(lblBytes, QStringLiteral("Determining size..."));
}

void TfrmSequencial::progress(qint64 received, qint64 size)
{
    pbBytes->setValue(Downloader::Percent(received, size));
    showValue(lblBytes, QStringLiteral("%1 of %2").arg(Downloader::SizeText(received), Downloader::SizeText(size)));
}

void TfrmSequencial::log(const QString& text)
{
    slog->appendPlainText(text);
}

void TfrmSequencial::runFinished(bool allArrived)
{
    // Set before done(), so that a reject() or close event from here on is let through.
    m_done = true;
    done(allArrived ? Accepted : Rejected);
}

void TfrmSequencial::reject()
{
    if (m_done)
        QDialog::reject();
}

void TfrmSequencial::closeEvent(QCloseEvent* event)
{
    // Covers closing by the window system, as reject() covers Escape. An ignored event leaves the
    // window open.
    if (!m_done) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
