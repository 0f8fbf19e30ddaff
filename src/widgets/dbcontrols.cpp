/*
 * Ties single-field controls and a grid to the current row of a DataTable. What the operator
 * enters goes through FieldLink::write into the table, and what the table holds comes back through
 * showValue, with m_updating keeping a value just shown from being stored as if it had been typed.
 * The grid sees its table through a proxy that translates columns only: row 5 is row 5 on both
 * sides, so followTable and currentChanged can exchange plain row numbers, with m_syncing stopping
 * one from setting off the other. While a cell editor is open the table is told to hold its reads,
 * so each path that closes an editor must end in holdTable(false).
 */
#include "widgets/dbcontrols.h"

#include "base/textutil.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSet>
#include <QStyle>

#include <algorithm>

namespace {

// What a grid shows of its table: the listed columns that are shown, in the
// listed order, under their titles. Hidden columns are left out rather than
// hidden by the view, so a screen reader counts and walks the columns the
// operator sees.
class ShownColumns : public QAbstractProxyModel
{
public:
    using QAbstractProxyModel::QAbstractProxyModel;

    // Needs the order it has: the old table's signals are cut off first, since a second bind to
    // the same table would otherwise pass on each of its signals twice, and map() can look up
    // fields only once the new table is the source. The view hears of it as one reset.
    void setColumns(DataTable* table, const QList<GridColumn>& columns)
    {
        m_listed = columns;
        beginResetModel();
        if (sourceModel())
            disconnect(sourceModel(), nullptr, this, nullptr);
        QAbstractProxyModel::setSourceModel(table);
        map();
        connectSource(table);
        endResetModel();
    }

    // Translates a shown column to the field's position in the table, -1 when out of range. With
    // fields 4 and 1 shown in that order, column 0 gives 4 and column 1 gives 1.
    int sourceColumn(int column) const
    {
        return column >= 0 && column < m_shown.size() ? m_shown.at(column).source : -1;
    }
    // The way back: with fields 4 and 1 shown, field 1 gives column 1, and field 2, not shown,
    // gives -1.
    int columnOf(int sourceColumn) const
    {
        for (int c = 0; c < m_shown.size(); ++c) {
            if (m_shown.at(c).source == sourceColumn)
                return c;
        }
        return -1;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= m_shown.size())
            return {};
        // Row and column are the whole identity of a cell; no pointer is stored, so an index never
        // refers to memory of the table.
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    QModelIndex sibling(int row, int column, const QModelIndex&) const override { return index(row, column); }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_shown.size());
    }
    // Answered from the shown columns, because the base class would ask the table, which can have
    // rows and columns even when this grid shows none of them.
    bool hasChildren(const QModelIndex& parent = {}) const override
    {
        return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
    }

    QModelIndex mapToSource(const QModelIndex& proxy) const override
    {
        // An invalid index takes the same way out as a column that is not shown: -1, and so an
        // invalid source index.
        const int c = proxy.isValid() ? sourceColumn(proxy.column()) : -1;
        return c < 0 || !sourceModel() ? QModelIndex() : sourceModel()->index(proxy.row(), c);
    }
    QModelIndex mapFromSource(const QModelIndex& source) const override
    {
        const int c = source.isValid() ? columnOf(source.column()) : -1;
        return c < 0 ? QModelIndex() : index(source.row(), c);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Besides invalid indexes this catches one whose column has gone since the columns were
        // last mapped; at() below requires a column in range.
        if (!index.isValid() || index.column() >= m_shown.size())
            return {};
        const Shown& col = m_shown.at(index.column());
        // With no check state the view draws no box, and the words are made from the raw value
        // (EditRole) instead.
        if (col.asText) {
            if (role == Qt::CheckStateRole)
                return {};
            if (role == Qt::DisplayRole)
                return FieldCodec::displayText(QAbstractProxyModel::data(index, Qt::EditRole), FieldKind::Boolean);
        }
        // A check-in kept on this computer while the club server is away:
        // an icon in its first cell, said and shown as a tip too.
        if (role == Qt::DecorationRole || role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
            const bool kept = QAbstractProxyModel::data(index, DataTable::KeptRole).toBool();
            if (kept && role == Qt::DecorationRole && index.column() == 0)
                return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
            if (kept && role != Qt::DecorationRole)
                return keptText();
        }
        if (role == Qt::AccessibleTextRole && index.column() == 0 &&
            QAbstractProxyModel::data(index, DataTable::KeptRole).toBool())
            return QAbstractProxyModel::data(index, Qt::DisplayRole).toString() + QStringLiteral(", ") + keptText();
        if (role == Qt::AccessibleTextRole) {
            // A check box in a cell has no text; the screen reader says its state.
            const QVariant check = QAbstractProxyModel::data(index, Qt::CheckStateRole);
            // Comes after the test for a kept row, so in column 0 of such a row the notice is said
            // rather than the state of a box.
            if (check.isValid() && !col.asText)
                return GridView::checkText(check);
        }
        return QAbstractProxyModel::data(index, role);
    }
    static QString keptText() { return QStringLiteral("not yet on the club server"); }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractProxyModel::flags(index);
        // Without this a click or Space could still toggle a value that is shown as words;
        // DbGrid::keyPressEvent relies on the flag to tell check-box cells apart.
        if (index.isValid() && index.column() < m_shown.size() && m_shown.at(index.column()).asText)
            f &= ~Qt::ItemIsUserCheckable;
        // Both flags have to go: a check box is changed without opening an editor, so clearing
        // ItemIsEditable alone would leave it open to change.
        if (index.isValid() && index.column() < m_shown.size() && m_shown.at(index.column()).readOnly)
            f &= ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (!sourceModel())
            return {};
        if (orientation == Qt::Horizontal) {
            if (section < 0 || section >= m_shown.size())
                return {};
            const Shown& col = m_shown.at(section);
            if (role == Qt::DisplayRole)
                return col.title;
            // Titles line up left unless the column asks for centring, whatever alignment the
            // table would give.
            if (role == Qt::TextAlignmentRole)
                return col.centred ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
            return sourceModel()->headerData(col.source, orientation, role);
        }
        // The narrow row indicator marks rows; a row number would not fit in
        // it and would show row 10 as "1".
        if (role == Qt::DisplayRole)
            return QString();
        return sourceModel()->headerData(section, orientation, role);
    }

private:
    // One shown column. The source position holds only until the next map(); the rest is copied
    // from the GridColumn it came from.
    struct Shown
    {
        int source;
        QString title;
        bool centred;
        bool asText;
        bool readOnly;
    };

    // Field positions can change when the table is opened again.
    void map()
    {
        // Rebuilt from m_listed each time, so a field missing from the table now appears once a
        // later reset finds it. With no table nothing is shown. Call it only between
        // beginResetModel and endResetModel, as it changes the number of columns.
        m_shown.clear();
        auto* table = static_cast<DataTable*>(sourceModel());
        for (const GridColumn& col : std::as_const(m_listed)) {
            const int c = table ? table->fieldIndex(col.field) : -1;
            if (c >= 0 && col.visible)
                m_shown.append({c, col.title, col.centredTitle, col.asText, col.readOnly});
        }
    }

    // Passes the table's signals on as the proxy's own. Each "about to" signal opens a change that
    // its partner closes, so the two must stay paired. Row numbers go through untouched, and the
    // parent is always the root.
    void connectSource(QAbstractItemModel* m)
    {
        connect(m, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(m, &QAbstractItemModel::modelReset, this, [this] {
            // Has to run before endResetModel, when the view reads the columns afresh.
            map();
            endResetModel();
        });
        connect(m, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
        connect(m, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
        connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
        connect(m, &QAbstractItemModel::rowsAboutToBeMoved, this,
                [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                    beginMoveRows({}, first, last, {}, to);
                });
        connect(m, &QAbstractItemModel::rowsMoved, this, [this] { endMoveRows(); });
        connect(m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    if (m_shown.isEmpty())
                        return;
                    int first = 0;
                    int last = int(m_shown.size()) - 1;
                    // One changed field maps to one shown column. A wider range is reported as the
                    // whole width, since neighbours in the table need not be neighbours here: with
                    // fields 7, 3 and 9 shown, a change to fields 2 to 5 is sent as columns 0 to
                    // 2.
                    if (from.column() == to.column()) {
                        first = last = columnOf(from.column());
                        if (first < 0)
                            return; // a column this grid does not show
                    }
                    Q_EMIT dataChanged(index(from.row(), first), index(to.row(), last), roles);
                });
        connect(m, &QAbstractItemModel::headerDataChanged, this,
                [this](Qt::Orientation orientation, int first, int last) {
                    // Column titles come from the grid's own list, so a change to the table's
                    // horizontal headers alters nothing that needs a repaint for its title.
                    if (orientation == Qt::Vertical)
                        Q_EMIT headerDataChanged(orientation, first, last);
                });
        connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
            Q_EMIT layoutAboutToBeChanged();
            // Taken after the signal, as views may make persistent indexes in answer to it. Each
            // is paired with a persistent index of the table, which the table itself keeps up to
            // date through the sort.
            m_layoutFrom = persistentIndexList();
            m_layoutSource.clear();
            for (const QModelIndex& i : std::as_const(m_layoutFrom))
                m_layoutSource << QPersistentModelIndex(mapToSource(i));
        });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] {
            QModelIndexList to;
            for (const QPersistentModelIndex& s : std::as_const(m_layoutSource))
                to << mapFromSource(s);
            // Both lists have the same order and length, so entry n of the old places goes to
            // entry n of the new. A cell whose row went from 5 to 2 is found at row 2; one whose
            // row is gone becomes invalid.
            changePersistentIndexList(m_layoutFrom, to);
            m_layoutFrom.clear();
            m_layoutSource.clear();
            Q_EMIT layoutChanged();
        });
    }

    QList<GridColumn> m_listed;
    QList<Shown> m_shown;
    QModelIndexList m_layoutFrom;
    QList<QPersistentModelIndex> m_layoutSource;
};

} // namespace

// Stores the control's value in the table and tells whether that was done. Refreshes that arrive
// meanwhile are only noted in m_missed; acting on them at once could put the old value back into
// the control before the new one is stored.
bool FieldLink::write(const QVariant& value)
{
    if (!source)
        return false;
    m_writing = true;
    m_missed = false;
    bool stored = false;
    {
        // Clears the flag at the end of this block, before m_show is called, so refreshes work
        // normally again by then.
        const auto done = qScopeGuard([this] { m_writing = false; });
        if (source->beginChange()) {
            source->dataSet()->setValue(field, value);
            stored = true;
        }
    }
    // When beginChange refuses, this puts the table's value back in place of the one entered.
    // After a missed refresh it shows what the table holds now, which may differ from what was
    // entered.
    if (!stored || m_missed)
        m_show();
    return stored;
}

void FieldLink::refresh()
{
    if (m_writing)
        m_missed = true;
    else if (m_show)
        m_show();
}

// Gives an empty text when there is no table, it is closed or it lacks the field, so the controls
// go blank instead of keeping the value of an earlier row.
QString FieldLink::text() const
{
    DataTable* t = table();
    if (!t || !t->isOpen() || t->fieldIndex(field) < 0)
        return {};
    return t->asString(field);
}

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent)
{
    // Not textEdited: text set by the program is stored like typed text, and only showValue,
    // through m_updating, is exempt.
    connect(this, &QLineEdit::textChanged, this, &DbEdit::textChange);
}

// Uses its own limit, counted by CharCount, in place of the one in QLineEdit. Zero or less means
// no limit. Text already too long is cut here by a direct call, since no textChanged would come
// for it.
void DbEdit::setMaxLength(int n)
{
    m_maxChars = n;
    if (n > 0 && CharCount(text()) > n)
        textChange(text());
}

void DbEdit::textChange(const QString& newText)
{
    // This also passes over the limit: a longer value coming from the table is shown whole, and is
    // cut only when the text next changes.
    if (m_updating)
        return;
    if (m_maxChars > 0 && CharCount(newText) > m_maxChars) {
        // Read before setText, which moves the cursor to the end.
        const int pos = cursorPosition();
        const QString cut = CutToChars(newText, m_maxChars);
        // The nested call does the storing, so this one returns without writing the long text. It
        // ends there only if the cut text is within the limit, so CutToChars must count as
        // CharCount does.
        setText(cut); // comes back here with the cut text
        setCursorPosition(std::min(pos, int(cut.size())));
        return;
    }
    if (m_link.source)
        m_link.write(newText);
}

void DbEdit::bind(DataSource* source, const QString& fieldName)
{
    m_link.bind(this, source, fieldName, &DbEdit::showValue);
}

void DbEdit::showValue()
{
    const QString text = m_link.text();
    // Equal text is left alone, because setText would drop the selection and the undo history
    // while the operator types.
    if (text != this->text()) {
        const int pos = cursorPosition();
        m_updating = true;
        setText(text);
        m_updating = false;
        // Keeps the cursor where it was as far as the new text reaches: from position 7, a text of
        // three characters leaves it at 3.
        setCursorPosition(std::min(pos, int(text.size())));
    }
}

DbMemo::DbMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            m_link.write(toPlainText());
    });
}

void DbMemo::bind(DataSource* source, const QString& fieldName)
{
    m_link.bind(this, source, fieldName, &DbMemo::showValue);
}

void DbMemo::showValue()
{
    const QString text = m_link.text();
    // After each keystroke that was stored the texts are equal; setting them again would send the
    // cursor to the start and clear the undo history.
    if (text == toPlainText())
        return;
    m_updating = true;
    setPlainText(text);
    m_updating = false;
}

DbCheckBox::DbCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent)
{
    // toggled, not clicked: a screen reader's or voice control's Toggle
    // action changes the box without a click, and must store as one does.
    connect(this, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_updating)
            m_link.write(checked);
    });
}

void DbCheckBox::bind(DataSource* source, const QString& fieldName)
{
    m_link.bind(this, source, fieldName, &DbCheckBox::showValue);
}

void DbCheckBox::showValue()
{
    DataTable* t = m_link.table();
    // Unticked when there is no open table or no current row, so the box does not keep the state
    // of the last row.
    const bool on = t && t->isOpen() && t->recNo() >= 0 && t->asBool(m_link.field);
    if (on == isChecked())
        return;
    m_updating = true;
    setChecked(on);
    m_updating = false;
}

DbChoice::DbChoice(const QStringList& items, QWidget* parent) : QComboBox(parent)
{
    // Filled before the connection is made, as the first item becomes current here and that is not
    // a choice by the operator.
    addItems(items);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no item is chosen; it is not stored as an empty text.
        if (!m_updating && index >= 0)
            m_link.write(itemText(index));
    });
}

void DbChoice::bind(DataSource* source, const QString& fieldName)
{
    m_link.bind(this, source, fieldName, &DbChoice::showValue);
}

void DbChoice::showValue()
{
    const DataTable* t = m_link.table();
    setEnabled(t && t->fieldIndex(m_link.field) >= 0);
    // Compares whole texts without regard to case, so a stored "paid" finds the item "Paid". A
    // value not in the list shows the first item, but the table keeps its own value, as nothing is
    // written here.
    const int found = findText(m_link.text(), Qt::MatchFixedString);
    const int index = found < 0 ? 0 : found;
    if (index == currentIndex())
        return;
    m_updating = true;
    setCurrentIndex(index);
    m_updating = false;
}

DbText::DbText(QWidget* parent) : QLabel(parent) {}

void DbText::bind(DataSource* source, const QString& fieldName)
{
    m_link.bind(this, source, fieldName, &DbText::showValue);
}

void DbText::showValue()
{
    setText(m_link.text());
}

DbGrid::DbGrid(QWidget* parent) : GridView(parent), m_proxy(new ShownColumns(this))
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing open a cell at once, which is why keyPressEvent has to take out
    // the keys that mean something else before the view sees them.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(false);
    setShowGrid(true);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(24);
    verticalHeader()->setFixedWidth(14);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// Needs a source that already has its table, as both are used without a check. The proxy gets its
// columns before the view gets the proxy, and the first row is selected last, once there are cells
// to select.
void DbGrid::bind(DataSource* source, const QList<GridColumn>& columns)
{
    m_source = source;
    m_columns = columns;
    DataTable* t = source->dataSet();
    auto* proxy = static_cast<ShownColumns*>(m_proxy);
    proxy->setColumns(t, columns);
    setModel(proxy);
    auto widths = [this, proxy] {
        for (int c = 0; c < proxy->columnCount(); ++c) {
            for (const GridColumn& col : std::as_const(m_columns)) {
                // A width of 0 or less leaves the default. A hidden column gives -1 from columnOf
                // and so matches no c.
                if (col.width > 0 && columnOf(col.field) == c)
                    setColumnWidth(c, col.width);
            }
        }
    };
    widths();
    // Connected after the proxy's own handlers, and Qt calls them in that order, so the columns
    // are mapped again by the time the widths are set.
    connect(t, &QAbstractItemModel::modelReset, this, widths);
    connect(t, &DataTable::currentChanged, this, &DbGrid::followTable);
    followTable(t->recNo());
}

// Goes from field name to table position to shown column, and gives -1 when the table lacks the
// field or the grid does not show it.
int DbGrid::columnOf(const QString& field) const
{
    const DataTable* t = m_source ? m_source->dataSet() : nullptr;
    const int c = t ? t->fieldIndex(field) : -1;
    return c < 0 ? -1 : static_cast<ShownColumns*>(m_proxy)->columnOf(c);
}

QModelIndex DbGrid::cell(int row, const QString& field) const
{
    const int c = columnOf(field);
    return c < 0 || !model() ? QModelIndex() : model()->index(row, c);
}

void DbGrid::setColumnsMovable(bool on)
{
    horizontalHeader()->setSectionsMovable(on);
}

QString DbGrid::selectedCellText() const
{
    const QModelIndex i = currentIndex();
    if (!i.isValid())
        return {};
    // A tick is given as a word. Cells shown as text have no check state in the proxy and fall
    // through to their display text.
    const QVariant check = i.data(Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
    return i.data(Qt::DisplayRole).toString();
}

// Brings the grid to the table's current row. It does nothing when the grid itself started the
// move, as the view is already there. A negative row, meaning none is current, only clears the
// selection.
void DbGrid::followTable(int row)
{
    if (m_syncing || !model())
        return;
    m_syncing = true;
    // A re-read resets the model and with it the view's current cell; the
    // operator stays in the column they were in.
    const int col = currentIndex().isValid() ? currentIndex().column() : m_column;
    // The remembered column may no longer exist: column 6 of a grid that now has four becomes 3.
    if (row >= 0 && model()->columnCount() > 0)
        setCurrentIndex(model()->index(row, std::clamp(col, 0, model()->columnCount() - 1)));
    else
        clearSelection();
    m_syncing = false;
}

void DbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    GridView::currentChanged(current, previous);
    // Kept even while syncing, so that followTable finds the column again after a reset has
    // emptied the current index.
    if (current.isValid())
        m_column = current.column();
    // Moving sideways within a row is no move for the table, so moveTo is called only when the row
    // changes.
    if (m_syncing || !m_source || !current.isValid() || current.row() == previous.row())
        return;
    m_syncing = true;
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_syncing};
    m_source->dataSet()->moveTo(current.row());
}

// Stores the text of an open cell editor and closes it, for code that needs the value before the
// operator leaves the cell. Nothing happens when the focus is outside the grid's editor.
void DbGrid::commitPendingEdit()
{
    if (state() != EditingState)
        return;
    // The editor is a child of the viewport holding the focus.
    QWidget* editor = QApplication::focusWidget();
    // The focus can be on a part inside the editor, so this climbs to the widget directly under
    // the viewport, which is the one the view knows as the editor.
    while (editor && editor->parentWidget() != viewport())
        editor = editor->parentWidget();
    if (!editor)
        return;
    // Must come before closing, which by itself would throw the text away. The close then goes
    // past DbGrid::closeEditor, so no enterPressed is sent and the hold has to be released here.
    commitData(editor);
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    holdTable(false);
}

void DbGrid::holdTable(bool held)
{
    // Acts only on a change, so the several releases at the end of one edit reach the table as a
    // single holdReads(false).
    if (held == m_holding || !m_source || !m_source->dataSet())
        return;
    m_holding = held;
    m_source->dataSet()->holdReads(held);
}

bool DbGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    const bool opened = GridView::edit(index, trigger, event);
    // The base can return true without an editor, as when a click just toggles a check box; a hold
    // taken then would have no editor closing to end it.
    if (opened && state() == EditingState)
        holdTable(true);
    return opened;
}

// The last release, for an editor that goes away without closeEditor; after a normal close it
// changes nothing.
void DbGrid::editorDestroyed(QObject* editor)
{
    GridView::editorDestroyed(editor);
    holdTable(false);
}

void DbGrid::keyPressEvent(QKeyEvent* event)
{
    // While a cell is edited the grid claims none of these keys, so Enter or Delete in the text
    // does not act as a command on the row.
    if (state() != EditingState) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT enterPressed();
            event->accept();
            return;
        case Qt::Key_Escape:
            // Undoes the row's pending change, also one the database refused.
            if (m_source && m_source->dataSet()) {
                DataTable* t = m_source->dataSet();
                // With nothing pending, Escape goes on to the base class, so it can still reach
                // the window, for example to close a dialog.
                if (t->state() == DataTable::State::Edit || t->state() == DataTable::State::Insert) {
                    t->cancel();
                    event->accept();
                    return;
                }
            }
            break;
        case Qt::Key_Space:
            // Space ticks a check-box cell. On a text cell it would start an
            // edit that replaces the text with a space: one column off, a
            // call sign or a name would be lost. It does nothing there.
            if (event->modifiers() == Qt::NoModifier && currentIndex().isValid() &&
                !(currentIndex().flags() & Qt::ItemIsUserCheckable)) {
                event->accept();
                return;
            }
            break;
        case Qt::Key_Delete:
            Q_EMIT deletePressed();
            event->accept();
            return;
        case Qt::Key_F10:
            // Shift+F10 opens the pop-up menu as the menu key does, at the
            // current row, for keyboards without a menu key.
            if (event->modifiers() == Qt::ShiftModifier && contextMenuPolicy() == Qt::CustomContextMenu) {
                const QRect row = visualRect(currentIndex());
                // The point lies 8 pixels into the current cell at half its height: a cell at left
                // 40 and top 48, 24 high, gives (48, 59). Without a current cell it is the null
                // point.
                Q_EMIT customContextMenuRequested(row.isValid() ? QPoint(row.left() + 8, row.center().y()) : QPoint());
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    GridView::keyPressEvent(event);
}

void DbGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab ends the cell's edit (its text is kept, the row still pending) and
    // goes on to the next control, as outside an edit; it never opens the
    // next cell, which would keep a keyboard user inside the grid.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        holdTable(false);
        // Runs after the editor is closed and the hold released, so the next control takes the
        // focus from the grid and not from an editor about to vanish.
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
        return;
    }
    QTableView::closeEditor(editor, hint);
    holdTable(false);
    // The standard delegate closes with this hint on Enter, while Escape gives another, so a
    // cancelled edit sends nothing. The signal comes last, when the editor is closed and the table
    // may read again.
    if (hint == QAbstractItemDelegate::SubmitModelCache)
        Q_EMIT enterPressed();
}
