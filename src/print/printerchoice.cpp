#include "print/printerchoice.h"

#include "data/config.h"
#include "data/folders.h"
#include "print/printengine.h"
#include "print/printersurface.h"
#include "store/dataerror.h"
#include "widgets/announce.h"
#include "widgets/warnfrm.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSignalBlocker>

#include <memory>

namespace {

std::optional<QList<PrintSeams::Printer>> g_fakePrinters;
PrintSurface* g_surface = nullptr;
std::function<QString(QWidget*)> g_pdfChooser;
std::function<void(QPrinter&, QWidget*)> g_setupDialog;

std::unique_ptr<QPrinter> g_printer;
QString g_current; // name of the current printer; empty until one is chosen

void notice(const QString& text)
{
    if (warnfrm)
        warnfrm->inform(text);
}

QStringList systemPrinterNames()
{
    if (g_fakePrinters) {
        QStringList names;
        for (const PrintSeams::Printer& p : *g_fakePrinters)
            names << p.name;
        return names;
    }
    return QPrinterInfo::availablePrinterNames();
}

// The one rule for the paper of every report: the printer's own default
// paper, and US Letter for a PDF file (also for a printer that names none).
// Qt would otherwise keep the paper of whichever printer or PDF file came
// before, which made the lists A4 and the ICS-309 form Letter.
QPageSize paperFor(const QString& name)
{
    QPageSize paper;
    if (name != PdfFileEntry()) {
        if (g_fakePrinters) {
            for (const PrintSeams::Printer& p : *g_fakePrinters)
                if (p.name == name)
                    paper = p.paper;
        } else {
            paper = QPrinterInfo::printerInfo(name).defaultPageSize();
        }
    }
    return paper.isValid() ? paper : QPageSize(QPageSize::Letter);
}

void usePaperOf(QPrinter& printer, const QString& name)
{
    printer.setPageSize(paperFor(name));
    printer.setPageOrientation(QPageLayout::Portrait);
}

// Makes name (an entry of PrinterNames()) the current printer, on its paper.
void makeCurrent(const QString& name)
{
    if (!PrinterNames().contains(name))
        throw DataError(QStringLiteral("There is no printer named \"%1\".").arg(name));
    QPrinter& printer = CurrentPrinter();
    if (name == PdfFileEntry()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else if (!g_fakePrinters) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setOutputFileName(QString());
        printer.setPrinterName(name);
    }
    usePaperOf(printer, name);
    g_current = name;
}

QString askPdfFile(QWidget* parent)
{
    if (g_pdfChooser)
        return g_pdfChooser(parent);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Print to PDF file"), DataFolder,
                                        QStringLiteral("PDF files (*.pdf)"));
}

// Clears the engine's surface however the job ends.
struct SurfaceInUse
{
    SurfaceInUse(TPrintObject& engine, PrintSurface* surface) : m_engine(engine) { engine.setSurface(surface); }
    ~SurfaceInUse() { m_engine.setSurface(nullptr); }
    SurfaceInUse(const SurfaceInUse&) = delete;
    SurfaceInUse& operator=(const SurfaceInUse&) = delete;
    TPrintObject& m_engine;
};

void printOnCurrent(TPrintObject& engine, QWidget* parent, const std::function<void(TPrintObject&)>& report)
{
    if (g_surface) {
        SurfaceInUse use(engine, g_surface);
        report(engine);
        return;
    }
    QPrinter& printer = CurrentPrinter();
    QString done = QStringLiteral("Sent to ") + printer.printerName();
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        const QString path = askPdfFile(parent);
        if (path.isEmpty())
            return;
        printer.setOutputFileName(path);
        done = QStringLiteral("Printed to ") + QDir::toNativeSeparators(path);
    }
    {
        PrinterSurface surface(printer);
        SurfaceInUse use(engine, &surface);
        report(engine);
    }
    Announce::say(parent, done);
}

// Steps shared by the print commands once their own checks have passed.
void printReport(QWidget* parent, const std::function<void(TPrintObject&)>& report)
{
    TPrintObject& engine = EnsurePrintEngine();
    if (!PrinterReady()) {
        notice(QStringLiteral("Your printer is not responding. Check it and try again."));
        return;
    }
    printOnCurrent(engine, parent, report);
}

} // namespace

QString PdfFileEntry()
{
    return QStringLiteral("PDF file");
}

QStringList PrinterNames()
{
    QStringList names = systemPrinterNames();
    names.removeAll(PdfFileEntry());
    names << PdfFileEntry();
    return names;
}

QPrinter& CurrentPrinter()
{
    if (!g_printer)
        g_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *g_printer;
}

QString CurrentPrinterName()
{
    // Until a printer is chosen, the first one is current, as at start-up.
    if (g_current.isEmpty())
        makeCurrent(PrinterNames().constFirst());
    return g_current;
}

void FillPrinterBox(QComboBox* box)
{
    const QStringList names = PrinterNames();
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(names);
    const QString stored = ConfigRecord.text(ConfigRecordData::PrinterName);
    int index = stored.isEmpty() ? -1 : box->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = 0;
    box->setCurrentIndex(index);
    makeCurrent(box->itemText(index));
}

void ChoosePrinter(const QString& name)
{
    if (!name.isEmpty())
        makeCurrent(name);
    ConfigRecord.setText(ConfigRecordData::PrinterName, name);
    SaveConfig();
}

bool PrinterReady()
{
    const QString name = CurrentPrinterName();
    if (name == PdfFileEntry())
        return true;
    if (g_fakePrinters) {
        for (const PrintSeams::Printer& p : *g_fakePrinters)
            if (p.name == name)
                return p.ready;
        return false;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(CurrentPrinter().printerName());
    return !info.isNull() && info.state() != QPrinter::Error;
}

void PrinterSetup(QWidget* parent)
{
    QPrinter& printer = CurrentPrinter();
    if (g_setupDialog) {
        g_setupDialog(printer, parent);
    } else {
        QPrintDialog dialog(&printer, parent);
        dialog.exec();
    }
    // A printer picked in the dialog is the one the next job goes to.
    if (!g_fakePrinters) {
        const QString picked = printer.outputFormat() == QPrinter::PdfFormat ? PdfFileEntry() : printer.printerName();
        if (PrinterNames().contains(picked))
            g_current = picked;
    }
}

void PrintReport(QWidget* parent, const std::function<void(TPrintObject&)>& report)
{
    printReport(parent, report);
}

void PrintPdfFile(const QString& path, const std::function<void(TPrintObject&)>& report)
{
    TPrintObject& engine = EnsurePrintEngine();
    if (g_surface) {
        SurfaceInUse use(engine, g_surface);
        report(engine);
        return;
    }
    // A printer of its own, so the current printer and its settings stay as
    // the operator chose them.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    usePaperOf(printer, PdfFileEntry());
    printer.setOutputFileName(path);
    PrinterSurface surface(printer);
    SurfaceInUse use(engine, &surface);
    report(engine);
}

namespace PrintSeams {

void setSystemPrinters(std::optional<QList<Printer>> printers)
{
    g_fakePrinters = std::move(printers);
    g_current.clear();
}

void setSurface(PrintSurface* surface)
{
    g_surface = surface;
}

void setPdfFileChooser(std::function<QString(QWidget*)> chooser)
{
    g_pdfChooser = std::move(chooser);
}

void setSetupDialog(std::function<void(QPrinter&, QWidget*)> dialog)
{
    g_setupDialog = std::move(dialog);
}

void reset()
{
    g_fakePrinters.reset();
    g_surface = nullptr;
    g_pdfChooser = nullptr;
    g_setupDialog = nullptr;
    g_current.clear();
    g_printer.reset();
}

} // namespace PrintSeams
