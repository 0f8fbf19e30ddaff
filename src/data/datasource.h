#pragma once

#include "data/datatable.h"

#include <QObject>

// What a window's grid or edit box binds to: a table plus the automatic-edit
// switch, passing on the table's state and data changes.
class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(DataTable* table = nullptr, QObject* parent = nullptr);

    DataTable* dataSet() const { return m_table; }
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on) { m_autoEdit = on; }
    DataTable::State state() const { return m_table ? m_table->state() : DataTable::State::Inactive; }

    // Called by a bound control before it changes a value: starts an edit when
    // allowed. False when the value must not change.
    bool beginChange();

Q_SIGNALS:
    void stateChange(DataTable::State state);
    // A value of the current row changed; an empty name means the whole row.
    void dataChange(const QString& fieldName);

private:
    DataTable* m_table;
    bool m_autoEdit = true;
};
