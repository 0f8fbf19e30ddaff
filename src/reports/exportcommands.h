#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;
class QRadioButton;
class QWidget;
class Tdm;

enum class ExportFormat { Csv, Ics309 };

// The "Export Session..." command: asks for the format and the file, then
// writes the session on which data->sess stands. A session without check-ins
// is refused with a plain notice, and nothing is written.
void ExportSession(Tdm* data, QWidget* parent);

// The standard save dialog, proposing proposed (folder and name); an empty
// text for Cancel.
QString AskSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter);

// "Export Session": the format of the export, CSV file or ICS-309 PDF.
class Texpfmtfrm : public QDialog
{
    Q_OBJECT

public:
    explicit Texpfmtfrm(QWidget* parent = nullptr);

    QRadioButton* csvbtn;
    QRadioButton* icsbtn;
    QPushButton* okbtn;
    QPushButton* cancelbtn;

    ExportFormat format() const;
};

// Test seams, so tests never wait for a person.
namespace ExportSeams {

// Answers the format question: a format, or nullopt for Cancel.
void setFormatChooser(std::function<std::optional<ExportFormat>(QWidget*)> chooser);
// Answers the save dialog with a path, or empty for Cancel; gets the
// proposed path.
void setSaveFileChooser(std::function<QString(QWidget*, const QString& proposed)> chooser);
// Back to the real dialogs.
void reset();

} // namespace ExportSeams
