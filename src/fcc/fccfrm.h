#pragma once

#include "fcc/fccpipeline.h"
#include "widgets/workdialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class Tdm;

// "FCC Database Import": the options of the FCC import and the button that
// runs it: the service (GMRS or amateur), the download folder and the states
// are asked for, the archives downloaded, unpacked and joined, then the
// licenses stored while "System Busy" shows how far it has got. The window closes after a completed
// import; it stays open when a step fails or there was nothing to import.
class Tfccfrm : public WorkDialog
{
    Q_OBJECT

public:
    explicit Tfccfrm(Tdm* dataModule, QWidget* parent = nullptr);

    QGroupBox* dlbox;
    QRadioButton* dlweekly;
    QRadioButton* dlfull;
    QGroupBox* areagrp;
    QRadioButton* areanational;
    QRadioButton* areastate;
    QGroupBox* svcgrp;
    QRadioButton* svcgmrs;
    QRadioButton* svcamateur;
    QLabel* Label1;
    QPushButton* dlbtn;
    QLabel* Label2;
    QLabel* ens;
    QCheckBox* skip;
    QCheckBox* del;
    QPushButton* closebtn;

    void FormActivate() override;
    // DownloadFiles, then ImportFiles. Throws DataError when a step fails;
    // the license data is then as it was.
    void dlbtnClick();
    void closebtnClick();

    // Asks for the download folder and the states, then downloads, unpacks
    // and joins the files of the chosen mode (nothing with "Skip download").
    // Returns the options the import is to run with.
    FccOptions DownloadFiles();
    // Stores the licenses and shows the closing message; true when the
    // import completed (the window has then closed).
    bool ImportFiles(const FccOptions& options);

protected:
    void enableButtons(bool enabled) override;

private:
    void showCount(qint64 count);

    Tdm* m_dm;
};

extern Tfccfrm* fccfrm;
