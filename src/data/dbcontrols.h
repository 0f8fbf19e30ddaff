#pragma once

#include "data/datasource.h"

#include <QCheckBox>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>

// Controls bound to one field of a data source. Each shows the field of the
// current row and writes what the user changes back into it, starting an
// edit when the data source allows one.

class DbEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DbEdit(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);

private:
    void showValue();
    QPointer<DataSource> m_source;
    QString m_field;
};

class DbMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);

private:
    void showValue();
    QPointer<DataSource> m_source;
    QString m_field;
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
    QPointer<DataSource> m_source;
    QString m_field;
};

class DbText : public QLabel
{
    Q_OBJECT
public:
    explicit DbText(QWidget* parent = nullptr);
    void bind(DataSource* source, const QString& fieldName);

private:
    void showValue();
    QPointer<DataSource> m_source;
    QString m_field;
};

struct GridColumn
{
    QString field;
    QString title;
    int width = 0;
    bool visible = true;
    bool centredTitle = false;
};

// A grid over a data source: the listed columns in the listed order with
// their titles and widths, the table's current row as the grid's current row.
class DbGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);
    void bind(DataSource* source, const QList<GridColumn>& columns);
    void setColumnsMovable(bool on);
    DataSource* dataSource() const { return m_source; }
    // Text of the selected cell, whatever its column.
    QString selectedCellText() const;

Q_SIGNALS:
    // Enter pressed on the grid or to finish a cell edit.
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void followTable(int row);
    QPointer<DataSource> m_source;
    QIdentityProxyModel* m_proxy;
    QList<GridColumn> m_columns;
    bool m_syncing = false;
};
