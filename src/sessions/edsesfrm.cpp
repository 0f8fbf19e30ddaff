#include "sessions/edsesfrm.h"

#include "data/datamodule.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

Tedsesfrm* edsesfrm = nullptr;

Tedsesfrm::Tedsesfrm(Tdm* dataModule, QWidget* parent) : QDialog(parent), m_dm(dataModule)
{
    setObjectName(QStringLiteral("edsesfrm"));
    setWindowTitle(QStringLiteral("edsesfrm"));
    setProperty("helpContext", HelpContext::History);
    resize(967, 215);

    // The row enters edit mode when something is typed (the data source's
    // automatic edit); the window has nothing to do when shown.
    DataSource* src = dataModule->sessrc;
    using WindowKit::boundEdit;
    datetxt = boundEdit("datetxt", src, QStringLiteral("date"), 10, this);
    sestxt = boundEdit("sestxt", src, QStringLiteral("netname"), 100, this);
    stxt = boundEdit("stxt", src, QStringLiteral("stime"), 8, this);
    etxt = boundEdit("etxt", src, QStringLiteral("etime"), 8, this);
    contxt = boundEdit("contxt", src, QStringLiteral("control"), 50, this);

    savebtn = WindowKit::button(QStringLiteral("Save"), "savebtn", "save", this);
    closebtn = WindowKit::button(QStringLiteral("Close"), "closebtn", "close", this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    int column = 0;
    for (const auto& [box, caption] : {std::pair<DbEdit*, QString>{datetxt, QStringLiteral("Date")},
                                       {sestxt, QStringLiteral("Session Name")},
                                       {stxt, QStringLiteral("Start Time")},
                                       {etxt, QStringLiteral("End Time")},
                                       {contxt, QStringLiteral("Net Control")}}) {
        grid->addWidget(WindowKit::captionFor(box, caption, this), 0, column);
        grid->addWidget(box, 1, column);
        ++column;
    }
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(4, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(19, 10, 19, 10);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(WindowKit::buttonRow({savebtn}, {closebtn}));

    connect(savebtn, &QPushButton::clicked, this, &Tedsesfrm::savebtnClick);
    connect(closebtn, &QPushButton::clicked, this, &Tedsesfrm::closebtnClick);
}

void Tedsesfrm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    WindowKit::centreOnShow(this, event);
}

void Tedsesfrm::savebtnClick()
{
    WindowKit::storeProperCase(m_dm->sessrc, QStringLiteral("control"), contxt->text());
    // The sessions' posting rule proper-cases net name and control from the
    // main window's boxes, which show this same row. A refused post throws
    // here and keeps the window open with what was typed. The data module's
    // connection moves the session's check-ins along with a corrected date.
    m_dm->sess->post();
    QDialog::accept();
}

void Tedsesfrm::closebtnClick()
{
    m_dm->sess->cancel();
    QDialog::reject();
}

void Tedsesfrm::reject()
{
    closebtnClick();
}
