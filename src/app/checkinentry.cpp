#include "app/checkinentry.h"

#include "data/sessioncontroller.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

// The box's entries as a list model over the one text that holds them all:
// an entry becomes a string of its own only when the list, the completion or
// a screen reader asks for it.
class QuickSearchModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QuickSearchList& entries)
    {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    const QuickSearchList& entries() const { return m_entries; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_entries.size(); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return m_entries.at(index.row()).toString();
    }

private:
    QuickSearchList m_entries;
};

CheckinEntry::CheckinEntry(SessionController* session, QWidget* parent)
    : QComboBox(parent), m_session(session), m_model(new QuickSearchModel(this))
{
    setObjectName(QStringLiteral("srcbox"));
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(21);
    setToolTip(QStringLiteral("Quick Search"));
    lineEdit()->setPlaceholderText(QStringLiteral("Quick Search"));
    lineEdit()->setAccessibleName(QStringLiteral("Known Call Signs"));
    setAccessibleName(QStringLiteral("Known Call Signs"));
    setProperty("helpContext", 41);
    setModel(m_model);
    completer()->setCaseSensitivity(Qt::CaseInsensitive);
    completer()->setCompletionMode(QCompleter::InlineCompletion);
    completer()->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
    // A licensee just added is a roster entry now: the box shows that entry,
    // so a stray second Enter meets the duplicate check instead of adding
    // the call sign again.
    connect(session, &SessionController::rosterEntryAdded, this, [this](const QString& entry) { setEditText(entry); });
}

void CheckinEntry::setEntries(const QuickSearchList& entries)
{
    // The box keeps its entries sorted; the roster mostly arrives in order.
    const QuickSearchList sorted = entries.sortedCaseInsensitively();
    // One model reset fills the list, however long the roster. The reset
    // empties the box and may pick an entry, so what the operator is typing
    // (the text, the cursor, the part the completion selected) is put back
    // as it was: the next key goes on from the same place, and no entry is
    // chosen behind their back.
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int selStart = edit->selectionStart();
    const int selLength = edit->selectionLength();
    {
        const QSignalBlocker quiet(this);
        m_model->setEntries(sorted);
        setCurrentIndex(-1);
    }
    if (edit->text() != text)
        edit->setText(text);
    if (selLength > 0) {
        // The cursor sits at one end of the selection; the other is the anchor.
        if (cursor == selStart)
            edit->setSelection(selStart + selLength, -selLength);
        else
            edit->setSelection(selStart, selLength);
    } else {
        edit->setCursorPosition(cursor);
    }
}

int CheckinEntry::quickSearchIndex() const
{
    const QString text = currentText();
    if (text.isEmpty())
        return -1;
    // The entries are sorted: the first equal one is found by halving.
    return m_model->entries().indexOfSorted(text);
}

void CheckinEntry::QuickAddCheckin()
{
    const int i = quickSearchIndex();
    const auto result = i < 0 ? m_session->checkInCallSign(currentText()) : m_session->checkInRosterEntry(itemText(i));
    // After a notice or the duplicate warning the box keeps its text as the
    // dialog left it; after a check-in it is ready for the next station.
    switch (result) {
    case SessionController::QuickAdd::Added:
    case SessionController::QuickAdd::AddedToRoster:
    case SessionController::QuickAdd::NotInRoster:
        Q_EMIT focusWanted();
        break;
    case SessionController::QuickAdd::Duplicate:
    case SessionController::QuickAdd::NotFound:
    case SessionController::QuickAdd::NotAdded:
    case SessionController::QuickAdd::Refused:
        break;
    }
}

bool CheckinEntry::eventFilter(QObject* watched, QEvent* event)
{
    const auto isEnter = [event] {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    };
    if (watched == view() && event->type() == QEvent::KeyPress && isEnter()) {
        // Enter on the entry highlighted in the open list checks it in with
        // that one stroke.
        const QModelIndex highlighted = view()->currentIndex();
        hidePopup();
        if (highlighted.isValid()) {
            setCurrentIndex(highlighted.row());
            QuickAddCheckin();
        }
        return true;
    }
    if ((watched == this || watched == lineEdit()) && event->type() == QEvent::KeyPress && isEnter()) {
        QuickAddCheckin();
        return true;
    }
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease)
        Q_EMIT focusWanted();
    return QComboBox::eventFilter(watched, event);
}
