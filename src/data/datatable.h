#pragma once

#include "data/fieldcodec.h"
#include "data/packedrow.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string_view>

namespace Store {
class Connection;
class Statement;
} // namespace Store

// One table of a database as every window sees it: the rows in the table's
// order (optionally only those linked to the current row of a master table),
// a current row, a browse/insert/edit state with an edit buffer, and hooks
// that the data module fills. Rows are identified by SQLite's rowid.
//
// A lazy table never loads its rows: it holds at most the current row and
// finds rows with indexed queries (the license table has a million rows).
class DataTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Insert, Edit };
    Q_ENUM(State)

    DataTable(QString connectionName, QString tableName, QObject* parent = nullptr);
    ~DataTable() override;

    const QString& tableName() const { return m_table; }
    const QString& connectionName() const { return m_connection; }

    void setOrder(const QString& field, Qt::SortOrder order = Qt::AscendingOrder);
    void setLazy(bool lazy) { m_lazy = lazy; }
    // Shows only the rows whose detailFields equal masterFields of master's
    // current row; rows inserted here take those values.
    void setMasterLink(DataTable* master, const QStringList& masterFields, const QStringList& detailFields);

    void open();
    // Opens as open() does, but reads the rows on a thread of their own over
    // a connection of its own to the same file, while the caller goes on: the
    // table is open at once, and whatever first needs its rows waits for
    // them. Only where that cannot be told from open() (an SQLite file, no
    // transaction, no view or control following the table yet); otherwise
    // it is open().
    void openInBackground();
    // Takes the rows a background open read, waiting for them if need be;
    // throws as open() would when they cannot be read.
    void waitForRows() { settle(); }
    // Called on the reading thread before and after each part of a large
    // table is read in the background.
    static void setPartReadHookForTests(std::function<void(int part, bool read)> hook);
    void close();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // Insert or edit with at least one field changed since.
    bool isModified() const { return m_modified; }
    // The pending insert or edit was refused by its last post.
    bool postRefused() const { return m_refused; }

    const QList<FieldDef>& fields() const { return m_fields; }
    // The name the operator knows a field by (the caption of its box or
    // column), used in messages; the field's own name when none is set.
    void setCaption(const QString& fieldName, const QString& caption);
    QString caption(const QString& fieldName) const;
    // What a post says of a required field left blank, by its caption.
    QString requiredMessage(const QString& fieldName) const;
    int fieldIndex(const QString& name) const; // -1 when unknown; letter case ignored
    const FieldDef& field(const QString& name) const;

    // Rows shown, not counting a row being inserted. A lazy table counts in SQL.
    int recordCount() const;
    bool isEmpty() const;
    int recNo() const // 0-based, -1 when there is no current row
    {
        settle();
        return m_current;
    }
    bool eof() const
    {
        settle();
        return m_eof;
    }
    bool bof() const
    {
        settle();
        return m_bof;
    }

    void first();
    void next();
    void prior();
    void last();
    void moveTo(int row);
    // Moves to the first row whose fields equal values (text comparison,
    // letter case ignored when asked); true when found.
    bool locate(const QStringList& fieldNames, const QVariantList& values, bool ignoreCase = true);
    bool locate(const QString& fieldName, const QVariant& value, bool ignoreCase = true)
    {
        return locate(QStringList{fieldName}, QVariantList{value}, ignoreCase);
    }
    // Moves to the row with this rowid; false when it is not shown.
    bool locateRowId(qint64 rowid);

    void append();
    void insert() { append(); }
    void edit();
    void post();
    // Posts; when the post is refused, drops the pending row and rethrows, so
    // nothing of it is left to be posted later.
    void postOrCancel();
    void cancel();
    // Posts a pending change that holds edits, cancels one that does not or
    // whose last post was refused.
    void checkBrowseMode();
    void deleteRecord();
    // Re-reads the rows, keeping the current row when it still exists.
    void refresh();
    // Re-reads these rows only (another writer added, changed or removed
    // them): each is shown as stored now, at its place in the table's order,
    // or goes when it is not stored (or not linked to the master's current
    // row) any more. The current row stays where it is. At rest only.
    void refreshRows(const QList<qint64>& rowids);
    // Shows a row the caller stored itself (a check-in stored by its own
    // rules) at its place in the table's order without reading the table
    // again, and moves to it when asked. A row that does not belong to the
    // master's current row is not shown. At rest only.
    void addStoredRow(qint64 rowid, const QVariantMap& values, bool makeCurrent = true);

    // A cell editor of a grid is open on the table: reads of other writers'
    // changes wait until it is closed (readsReleased), so that nothing
    // typed there is thrown away.
    void holdReads(bool held);
    bool readsHeld() const { return m_readsHeld > 0; }

    // Rows shown after the stored ones without being in the table: the
    // check-ins kept on this computer while the club server is away. They
    // show and count like the others but are read-only and say KeptRole;
    // the provider gives their values by field name.
    static constexpr int KeptRole = Qt::UserRole + 40;
    void setKeptRows(std::function<QList<QVariantMap>()> provider) { m_keptRows = std::move(provider); }
    // Shows the provider's rows anew, without reading the table, and moves
    // to the last row; at rest only (a pending row keeps its place).
    void showKeptRows();
    bool isKept(int row) const
    {
        settle();
        return row >= 0 && row < m_rows.size() && m_rows.at(row).rowid < 0;
    }

    // Values of the current row (the edit buffer while inserting or editing).
    QVariant value(const QString& fieldName) const;
    QString asString(const QString& fieldName) const;
    bool asBool(const QString& fieldName) const;
    QDateTime asDateTime(const QString& fieldName) const;
    void setValue(const QString& fieldName, const QVariant& value);
    qint64 currentRowId() const;
    // The row the last post stored; 0 when it stored none (refused, or
    // dropped by a before-post hook). After-post hooks may move the table
    // on, and an inserted row has no id until it is stored.
    qint64 postedRowId() const { return m_postedRowId; }
    // Values of any shown row, as text.
    QString rowString(int row, const QString& fieldName) const;
    QString rowString(int row, int column) const;
    // The stored text of a text field of a row at rest (not one being
    // inserted or edited), as UTF-8 where the table keeps it; empty for no
    // value. Valid until the rows change.
    std::string_view rowUtf8(int row, int column) const;

    // Inside a before-post hook: drop the pending insert or edit silently.
    [[noreturn]] static void abortPost();

    std::function<void(DataTable&)> beforePost;
    std::function<void(DataTable&)> afterPost;
    std::function<void(DataTable&)> afterEdit;
    std::function<void(DataTable&)> afterDelete;
    std::function<void(DataTable&, const QString&)> fieldChanged;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void stateChanged(DataTable::State state);
    // The current row moved, or the rows were re-read.
    void currentChanged(int row);
    // A value of the current row changed; empty name: the whole row.
    void recordChanged(const QString& fieldName);
    // The last cell editor closed: reads held back may run now.
    void readsReleased();

private:
    struct Row
    {
        qint64 rowid = 0;
        PackedRow values;
    };

    // The rows a background open is reading.
    struct PendingRows;

    // The table's database; throws "context: the database is not open".
    Store::Connection connection(const QString& context) const;
    void readFields();
    // What open() and openInBackground() do before the rows are read, and
    // open()'s reading of them.
    void prepareOpen();
    void readNow();
    void loadRows(qint64 keepRowId, int fallbackRow);
    // The order loadRows reads the rows in.
    QString rowsTail() const;
    QList<Row> fetch(const QString& where, const QVariantList& binds, const QString& tail) const;
    QString selectColumns() const;
    QString selectSql(const QString& where, const QString& tail) const;
    static QList<Row> readRows(Store::Statement& st, const QVariantList& binds, const QList<FieldDef>& fields);
    bool startBackgroundRead();
    // A background read: the rows in one go, or a large table in parts at
    // once, each on a connection of its own.
    struct PartedRead;
    static QList<Row> readInParts(const PartedRead& read);
    // Shows the rows a background open read (waiting for them first); every
    // use of the rows comes here first.
    void settle() const
    {
        if (m_pending)
            const_cast<DataTable*>(this)->takePendingRows();
    }
    void takePendingRows();
    QString linkWhere(QVariantList& binds) const;
    QVariantList masterValues() const;
    void masterMoved();
    void setCurrent(int row, bool force = false);
    void setState(State state);
    void requireOpen() const;
    void requireEditing(const char* what) const;
    int sortedPosition(const Row& row, int skip) const;
    // Where a stored row goes among the stored rows (kept rows stay last).
    int storedPosition(const Row& row) const;
    Row rowFrom(qint64 rowid, const QVariantMap& values) const;
    bool linkedToMaster(const Row& row) const;
    void placeRow(Row&& row);
    bool rowLess(const Row& a, const Row& b) const;
    void lazyFetch(const QString& where, const QVariantList& binds, const QString& tail);
    // A lazy table's window: the rows just found, the first one current.
    void showFound(QList<Row>&& rows);
    void discardPending();
    void writePending();
    void appendKept(QList<Row>& rows) const;
    void refuseKept(const char* what) const;

    QString m_connection;
    QString m_table;
    QString m_orderField;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    int m_orderIndex = -1;
    bool m_lazy = false;

    DataTable* m_master = nullptr;
    QStringList m_masterFields;
    QStringList m_detailFields;
    QVariantList m_linkValues;

    QList<FieldDef> m_fields;
    QList<Row> m_rows;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::Inactive;
    bool m_modified = false;
    QVariantList m_buffer; // edit buffer of the current row
    int m_insertRow = -1;  // placeholder row of an insert
    int m_beforeInsert = -1;
    bool m_inPost = false;
    bool m_refused = false;
    qint64 m_postedRowId = 0;
    std::function<QList<QVariantMap>()> m_keptRows;
    // Set while rows are added, moved or removed, so that views following
    // the model cannot move the current row underneath us.
    int m_rowsChanging = 0;
    QHash<QString, QString> m_captions; // by field name in lower case
    int m_readsHeld = 0;
    std::unique_ptr<PendingRows> m_pending;
};
