#pragma once

#include <QList>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PrintSurface;
class QComboBox;
class TPrintObject;
class QPrinter;
class QWidget;

// The printer the lists go to, as chosen in the main window's printer box,
// and the print commands any window can call. Messages go through warnfrm;
// errors of the printer pass on to the caller as DataError.

// The entry that prints into a PDF file chosen when printing; always the last
// one in the printer box, so printing works without any printer installed.
QString PdfFileEntry();

// A printer made current prints every report on its own default paper; the
// "PDF file" entry on US Letter. Printer Setup may change the paper for the
// jobs that follow, until another printer is chosen.

// The system's printers in its order, then PdfFileEntry().
QStringList PrinterNames();
// Fills the box with PrinterNames(), selects the printer stored in the
// settings when it is still there (else the first entry) and makes it the
// current printer. The settings are not saved.
void FillPrinterBox(QComboBox* box);
// Change of the printer box's text: makes that printer current, stores the
// name in the settings and saves them. An empty text keeps the current
// printer; a name of no printer throws and changes nothing.
void ChoosePrinter(const QString& name);
QString CurrentPrinterName();
QPrinter& CurrentPrinter();
// False when the current printer is stopped or gone.
bool PrinterReady();
// The system's printer set-up for the current printer; what is set there
// holds for the following jobs.
void PrinterSetup(QWidget* parent);

// Prints what report lays out on the current printer, once the printer is
// ready, as the lists are printed.
void PrintReport(QWidget* parent, const std::function<void(TPrintObject&)>& report);
// Prints what report lays out into the PDF file at path on US Letter paper,
// whichever printer is current, as the "PDF file" entry does. A job broken
// off leaves no file behind.
void PrintPdfFile(const QString& path, const std::function<void(TPrintObject&)>& report);

// Test seams, so tests neither need a printer nor wait for a person.
namespace PrintSeams {

struct Printer
{
    QString name;
    bool ready = true;
    QPageSize paper = QPageSize(QPageSize::Letter); // the printer's default paper
};
// Stands in for the system's printer list; nullopt: the real one.
void setSystemPrinters(std::optional<QList<Printer>> printers);
// Reports are printed onto this surface instead of the current printer.
void setSurface(PrintSurface* surface);
// Answers the PDF file dialog: a path, or empty for Cancel.
void setPdfFileChooser(std::function<QString(QWidget*)> chooser);
// Runs instead of the printer set-up dialog.
void setSetupDialog(std::function<void(QPrinter&, QWidget*)> dialog);
// Back to the real printers and dialogs; forgets the current printer.
void reset();

} // namespace PrintSeams
