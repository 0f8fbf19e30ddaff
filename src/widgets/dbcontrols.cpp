#include "widgets/dbcontrols.h"

#include "data/textutil.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSet>

namespace {

class TitleProxy : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QHash<int, QString> titles;
    QHash<int, bool> centred;
    QSet<int> asText;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (asText.contains(index.column())) {
            if (role == Qt::CheckStateRole)
                return {};
            if (role == Qt::DisplayRole)
                return DataTable::displayText(QIdentityProxyModel::data(index, Qt::EditRole), FieldKind::Boolean);
        }
        return QIdentityProxyModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (asText.contains(index.column()))
            f &= ~Qt::ItemIsUserCheckable;
        return f;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (role == Qt::DisplayRole && titles.contains(section))
                return titles.value(section);
            if (role == Qt::TextAlignmentRole)
                return centred.value(section) ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
        // The narrow row indicator marks rows; a row number would not fit in
        // it and would show row 10 as "1".
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return QString();
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

bool FieldLink::write(const QVariant& value)
{
    if (!source)
        return false;
    m_writing = true;
    m_missed = false;
    bool stored = false;
    {
        const auto done = qScopeGuard([this] { m_writing = false; });
        if (source->beginChange()) {
            source->dataSet()->setValue(field, value);
            stored = true;
        }
    }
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

QString FieldLink::text() const
{
    DataTable* t = table();
    if (!t || !t->isOpen() || t->fieldIndex(field) < 0)
        return {};
    return t->asString(field);
}

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &DbEdit::textChange);
}

void DbEdit::setMaxLength(int n)
{
    m_maxChars = n;
    if (n > 0 && CharCount(text()) > n)
        textChange(text());
}

void DbEdit::textChange(const QString& newText)
{
    if (m_updating)
        return;
    if (m_maxChars > 0 && CharCount(newText) > m_maxChars) {
        const int pos = cursorPosition();
        const QString cut = CutToChars(newText, m_maxChars);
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
    if (text != this->text()) {
        const int pos = cursorPosition();
        m_updating = true;
        setText(text);
        m_updating = false;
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
    const bool on = t && t->isOpen() && t->recNo() >= 0 && t->asBool(m_link.field);
    if (on == isChecked())
        return;
    m_updating = true;
    setChecked(on);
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

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), m_proxy(new TitleProxy(this))
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    setAlternatingRowColors(false);
    setShowGrid(true);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(24);
    verticalHeader()->setFixedWidth(14);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void DbGrid::bind(DataSource* source, const QList<GridColumn>& columns)
{
    m_source = source;
    m_columns = columns;
    auto* proxy = static_cast<TitleProxy*>(m_proxy);
    proxy->setSourceModel(source->dataSet());
    setModel(proxy);
    DataTable* t = source->dataSet();
    auto layout = [this, t, proxy] {
        proxy->titles.clear();
        proxy->centred.clear();
        proxy->asText.clear();
        QHeaderView* h = horizontalHeader();
        for (int c = 0; c < t->columnCount(); ++c)
            setColumnHidden(c, true);
        int visual = 0;
        for (const GridColumn& col : std::as_const(m_columns)) {
            const int c = t->fieldIndex(col.field);
            if (c < 0)
                continue;
            proxy->titles.insert(c, col.title);
            proxy->centred.insert(c, col.centredTitle);
            if (col.asText)
                proxy->asText.insert(c);
            setColumnHidden(c, !col.visible);
            if (col.width > 0)
                setColumnWidth(c, col.width);
            h->moveSection(h->visualIndex(c), visual++);
        }
    };
    layout();
    connect(t, &QAbstractItemModel::modelReset, this, layout);
    connect(t, &DataTable::currentChanged, this, &DbGrid::followTable);
    followTable(t->recNo());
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
    const QVariant check = i.data(Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
    return i.data(Qt::DisplayRole).toString();
}

void DbGrid::followTable(int row)
{
    if (m_syncing || !model())
        return;
    m_syncing = true;
    int col = currentIndex().isValid() ? currentIndex().column() : -1;
    if (col < 0 || isColumnHidden(col)) {
        col = 0;
        for (const GridColumn& gc : std::as_const(m_columns)) {
            const int c = m_source ? m_source->dataSet()->fieldIndex(gc.field) : -1;
            if (c >= 0 && gc.visible) {
                col = c;
                break;
            }
        }
    }
    if (row >= 0)
        setCurrentIndex(model()->index(row, col));
    else
        clearSelection();
    m_syncing = false;
}

void DbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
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

void DbGrid::commitPendingEdit()
{
    if (state() != EditingState)
        return;
    // The editor is a child of the viewport holding the focus.
    QWidget* editor = QApplication::focusWidget();
    while (editor && editor->parentWidget() != viewport())
        editor = editor->parentWidget();
    if (!editor)
        return;
    commitData(editor);
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DbGrid::keyPressEvent(QKeyEvent* event)
{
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
                if (t->state() == DataTable::State::Edit || t->state() == DataTable::State::Insert) {
                    t->cancel();
                    event->accept();
                    return;
                }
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
                Q_EMIT customContextMenuRequested(row.isValid() ? QPoint(row.left() + 8, row.center().y()) : QPoint());
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void DbGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab ends the cell's edit (its text is kept, the row still pending) and
    // goes on to the next control, as outside an edit; it never opens the
    // next cell, which would keep a keyboard user inside the grid.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
        return;
    }
    QTableView::closeEditor(editor, hint);
    if (hint == QAbstractItemDelegate::SubmitModelCache)
        Q_EMIT enterPressed();
}
