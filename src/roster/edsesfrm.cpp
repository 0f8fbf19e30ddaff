#include "roster/edsesfrm.h"

#include "data/dataerror.h"
#include "data/datamodule.h"
#include "data/sqlerror.h"
#include "data/transaction.h"
#include "widgets/dbcontrols.h"
#include "widgets/helpviewer.h"
#include "widgets/windowkit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

Tedsesfrm* edsesfrm = nullptr;

namespace {

// The date the session row holds in the file, before the edit.
QVariant storedDate(const DataTable& sess)
{
    QSqlQuery q(QSqlDatabase::database(sess.connectionName()));
    q.prepare(QStringLiteral("SELECT date FROM sessions WHERE rowid = ?"));
    q.addBindValue(sess.currentRowId());
    if (!q.exec())
        throw DataError(QStringLiteral("The session could not be read: %1").arg(SqlCause(q.lastError())));
    return q.next() ? q.value(0) : QVariant();
}

// Check-ins belong to their session by its id and date together, so a new
// date must take them along: left behind, they would vanish from the
// session, its exports and counts, and outlive its deletion.
void moveCheckins(const DataTable& sess, const QVariant& from, const QString& to)
{
    QSqlQuery q(QSqlDatabase::database(sess.connectionName()));
    q.prepare(QStringLiteral("UPDATE checkin SET date = ? WHERE session = ? AND date = ?"));
    q.addBindValue(to);
    q.addBindValue(sess.asString(QStringLiteral("session")));
    q.addBindValue(from);
    if (!q.exec())
        throw DataError(QStringLiteral("Cannot save to table checkin: %1").arg(SqlCause(q.lastError())));
}

} // namespace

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
    // here and keeps the window open with what was typed; the check-ins
    // move with the session's date or not at all.
    DataTable* sess = m_dm->sess;
    DbTransaction tx(sess->connectionName());
    if (sess->state() == DataTable::State::Edit) {
        const QVariant before = storedDate(*sess);
        const QString after = sess->asString(QStringLiteral("date"));
        if (!before.isNull() && before.toString() != after)
            moveCheckins(*sess, before, after);
    }
    sess->post();
    tx.commit();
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
