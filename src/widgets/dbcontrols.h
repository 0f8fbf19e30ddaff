#pragma once

#include "data/datasource.h"
#include "widgets/gridview.h"

#include <QAbstractProxyModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>

// Controls bound to one field of a data source. Each shows the field of the
// current row and writes what the user changes back into it, starting an
// edit when the data source allows one.

// The link of one control to one field.
struct FieldLink
{
    QPointer<DataSource> source;
    QString field;

    // Calls show now and whenever the field of the current row may have changed.
    template <class Control>
    void bind(Control* control, DataSource* dataSource, const QString& fieldName, void (Control::*show)())
    {
        source = dataSource;
        field = fieldName;
        m_show = [control, show] { (control->*show)(); };
        QObject::connect(dataSource, &DataSource::dataChange, control, [this](const QString& f) {
            if (f.isEmpty() || f.compare(field, Qt::CaseInsensitive) == 0)
                refresh();
        });
        QObject::connect(dataSource, &DataSource::stateChange, control, [this] { refresh(); });
        m_show();
    }
    // Stores a value the user gave; false when the data source refused it,
    // and the control then shows the stored value again.
    bool write(const QVariant& value);
    // Text of the field in the current row, empty when there is none.
    QString text() const;
    DataTable* table() const { return source ? source->dataSet() : nullptr; }

private:
    // While a value is written the control is not redisplayed: the edit that
    // the first key starts would show the old value again and put the cursor
    // back before the new value arrives. It is redisplayed once afterwards.
    void refresh();
    std::function<void()> m_show;
    bool m_writing = false;
    bool m_missed = false;
};

// Stores its text in the field however the text arrives: typed, pasted, or
// set by assistive software (screen readers and voice control set the text
// of a box directly).
class DbEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DbEdit(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);
    // Limits the text to n characters, counted as the table counts them (an
    // emoji is one), never cutting one in half. Hides QLineEdit's limit,
    // which counts UTF-16 units.
    void setMaxLength(int n);
    int maxLength() const { return m_maxChars; }
    DataSource* dataSource() const { return m_link.source; }

private:
    void showValue();
    void textChange(const QString& text);
    FieldLink m_link;
    int m_maxChars = 0;
    bool m_updating = false;
};

class DbMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);

private:
    void showValue();
    FieldLink m_link;
    bool m_updating = false;
};

class DbCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit DbCheckBox(const QString& caption, QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);

private:
    void showValue();
    FieldLink m_link;
    bool m_updating = false;
};

// A drop-down list of fixed texts bound to a text field: shows the item the
// field holds (the first one when it holds none of them, as a row stored
// before the field existed) and stores the item chosen. A table without the
// field (a club log not brought up to date yet) leaves the list disabled at
// its first item.
class DbChoice : public QComboBox
{
    Q_OBJECT
public:
    explicit DbChoice(const QStringList& items, QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);

private:
    void showValue();
    FieldLink m_link;
    bool m_updating = false;
};

class DbText : public QLabel
{
    Q_OBJECT
public:
    explicit DbText(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);

private:
    void showValue();
    FieldLink m_link;
};

struct GridColumn
{
    QString field;
    QString title;
    int width = 0;
    bool visible = true;
    bool centredTitle = false;
    // A boolean column shown as its text ("True"/"False") instead of a check box.
    bool asText = false;
    // Shown, never edited in the grid (a value the program stamps itself).
    bool readOnly = false;
};

// A grid over a data source: the listed columns in the listed order with
// their titles and widths, the table's current row as the grid's current row.
// Columns listed as not shown are left out of the grid altogether.
class DbGrid : public GridView
{
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);
    void bind(DataSource* source, const QList<GridColumn>& columns);
    void setColumnsMovable(bool on);
    DataSource* dataSource() const { return m_source; }
    // The grid column that shows a field, -1 when it is not shown.
    int columnOf(const QString& field) const;
    // The cell of a field in a row, invalid when the field is not shown.
    QModelIndex cell(int row, const QString& field) const;
    // Text of the selected cell, whatever its column.
    QString selectedCellText() const;
    // Hands a cell still being typed in to the table, as Enter would.
    void commitPendingEdit();
    using GridView::edit;

Q_SIGNALS:
    // Enter pressed on the grid or to finish a cell edit.
    void enterPressed();
    // The Delete key, outside a cell being edited; the owner asks first.
    void deletePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // While a cell editor is open the table is not read again under it
    // (another copy's change waits until the cell is settled).
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void editorDestroyed(QObject* editor) override;

private:
    void followTable(int row);
    void holdTable(bool held);
    bool m_holding = false;
    QPointer<DataSource> m_source;
    QAbstractProxyModel* m_proxy;
    QList<GridColumn> m_columns;
    // The column of the last current cell, kept across a re-read.
    int m_column = 0;
    bool m_syncing = false;
};
