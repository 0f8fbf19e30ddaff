/*
 * Passes a table's signals on to the controls bound to it, and answers through beginChange whether
 * a control may alter a value, putting the table into edit mode when needed.
 */
#include "data/datasource.h"

DataSource::DataSource(DataTable* table, QObject* parent) : QObject(parent), m_table(table)
{
    if (!m_table)
        return;
    connect(m_table, &DataTable::stateChanged, this, &DataSource::stateChange);
    connect(m_table, &DataTable::recordChanged, this, &DataSource::dataChange);
}

bool DataSource::beginChange()
{
    if (!m_table || !m_table->isOpen())
        return false;
    const auto s = m_table->state();
    if (s == DataTable::State::Insert || s == DataTable::State::Edit)
        return true;
    if (!m_autoEdit || m_table->recNo() < 0)
        return false;
    m_table->edit();
    return true;
}
