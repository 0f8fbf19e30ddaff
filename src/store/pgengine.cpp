// The PostgreSQL engine beneath the storage layer, spoken to through libpq.
//
// Every wait for the server is bounded (Store::currentBudget): the
// connection is non-blocking and each statement waits on its socket with a
// deadline, so a server that hangs, a peer that holds a lock or a network
// that drops packets costs the window at most about a second, after which
// the server counts as away and the connection is dropped (libpq's own calls
// would wait for as long as the server keeps the connection open). Statements
// whose answer nobody waits for (BEGIN, a lock a transaction takes first)
// travel in one pipeline with the next statement that is read: a check-in is
// two round trips, the statement and its commit.
#include "store/storeengine.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QStringList>

#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace Store::detail {

TroubleHandler& troubleHandler()
{
    static TroubleHandler handler;
    return handler;
}

std::atomic<qint64> g_statements{0};

namespace {

// Type numbers of the server's built-in types, as libpq reports them.
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kOid = 26;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;

struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The result of a statement sent with the next one, once it came.
struct ResultSlot
{
    bool pending = true;
    Result result;
};

// One value as libpq takes it: text (or bytes) and the type it has, or none
// to let the server infer it from where the value goes.
struct Param
{
    bool null = true;
    QByteArray bytes;
    Oid type = 0;
    bool binary = false;
};

Param toParam(const QVariant& v)
{
    Param p;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Booleans are stored as 1 and 0 on both engines.
        p.type = kInt8;
        break;
    case QMetaType::Double:
        p.type = kFloat8;
        break;
    case QMetaType::QByteArray:
        p.type = kBytea;
        p.binary = true;
        break;
    default:
        break;
    }
    if (v.isNull() || !v.isValid())
        return p;
    p.null = false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        p.bytes = v.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        p.bytes = QByteArray::number(v.toLongLong());
        break;
    case QMetaType::Double:
        p.bytes = QByteArray::number(v.toDouble(), 'g', 17);
        break;
    case QMetaType::QByteArray:
        p.bytes = v.toByteArray();
        break;
    case QMetaType::QDateTime:
        p.bytes = v.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
        break;
    case QMetaType::QDate:
        p.bytes = v.toDate().toString(Qt::ISODate).toUtf8();
        break;
    default:
        p.bytes = v.toString().toUtf8();
    }
    return p;
}

// The program writes ? for a value on both engines; the server numbers them
// ($1, $2...). Markers in quoted text, quoted names and comments stay.
// several: the text holds more than one statement (it then runs as one
// simple query, outside any pipeline).
QByteArray numberMarkers(const QString& sql, int& count, bool* several = nullptr)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    count = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\'' || c == '"') {
            const qsizetype end = in.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? in.size() - 1 : end;
            out.append(in.constData() + i, stop - i + 1);
            i = stop;
        } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
            const qsizetype end = in.indexOf('\n', i);
            const qsizetype stop = end < 0 ? in.size() - 1 : end;
            out.append(in.constData() + i, stop - i + 1);
            i = stop;
        } else if (c == '?') {
            out += '$' + QByteArray::number(++count);
        } else if (c == '$' && i + 1 < in.size() && in[i + 1] == '$') {
            // A body in dollar quotes (a function's) stays as it is.
            const qsizetype end = in.indexOf("$$", i + 2);
            const qsizetype stop = end < 0 ? in.size() - 1 : end + 1;
            out.append(in.constData() + i, stop - i + 1);
            i = stop;
        } else {
            if (c == ';' && several && !in.mid(i + 1).trimmed().isEmpty())
                *several = true;
            out += c;
        }
    }
    return out;
}

// A server's error in the operator's words; the SQLSTATE picks the common ones.
QString causeOf(const QString& state, const QString& message)
{
    if (state == u"23505")
        return QStringLiteral("a row with the same key is stored already");
    if (state == u"40P01")
        return QStringLiteral("another operator's change got in the way; try again");
    if (state.startsWith(u"08") || state == u"57P01" || state == u"57P02" || state == u"57P03")
        return QStringLiteral("the connection to the server was lost");
    if (state == u"42501")
        return QStringLiteral("the server's user has no right to do this");
    if (state == u"55P03")
        return QStringLiteral("another computer holds a lock on the log");
    if (state == u"25006")
        return QStringLiteral("the server accepts no changes (it is read-only)");
    if (state.startsWith(u"53"))
        return QStringLiteral("the server is out of room (%1)").arg(message);
    if (message.isEmpty())
        return QStringLiteral("the server gave no reason");
    return message;
}

// Only the server's verdict on a row itself is final: a rule of the table
// (class 23) or a value it cannot hold (class 22). Everything else (a table
// missing, a server shutting down or read-only, a full disk, a lock held too
// long, a right taken away) may pass: what failed can be tried again later.
bool rowVerdict(const QString& state)
{
    return state.startsWith(u"23") || state.startsWith(u"22");
}

bool connectionGone(const QString& state)
{
    return state.startsWith(u"08") || state == u"57P01" || state == u"57P02" || state == u"57P03";
}

class PgLink;

class PgQuery final : public Query
{
public:
    PgQuery(std::shared_ptr<PgLink> link, const QString& sql, const QString& context);

    void bind(int pos, const QVariant& value) override { set(pos, toParam(value)); }
    void bind(int pos, qint64 value) override { set(pos, toParam(QVariant(value))); }
    void bindNull(int pos) override { set(pos, Param{}); }
    void bindText(int pos, std::string_view utf8) override
    {
        Param p;
        p.null = false;
        p.bytes = QByteArray(utf8.data(), qsizetype(utf8.size()));
        set(pos, std::move(p));
    }
    void bindTexts(int first, const std::string_view* utf8, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i)
            bindText(first + int(i), utf8[i]);
    }

    bool next() override;
    void exec() override
    {
        run();
        reset();
    }
    void runWithNext() override;
    bool tryExec(QString& cause) override;
    void reset() override
    {
        m_result.reset();
        m_slot.reset();
        m_row = -1;
    }

    int columnCount() const override { return m_result ? PQnfields(m_result.get()) : 0; }
    ValueType type(int column) const override;
    qint64 int64(int column) const override;
    double real(int column) const override;
    QString text(int column) const override
    {
        const std::string_view v = utf8(column);
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }
    std::string_view utf8(int column) const override
    {
        if (!onRow(column) || PQgetisnull(m_result.get(), m_row, column))
            return {};
        return std::string_view(PQgetvalue(m_result.get(), m_row, column),
                                std::size_t(PQgetlength(m_result.get(), m_row, column)));
    }

private:
    void set(int pos, Param p);
    void run();
    bool onRow(int column) const
    {
        return m_result && m_row >= 0 && m_row < PQntuples(m_result.get()) && column >= 0 &&
               column < PQnfields(m_result.get());
    }

    std::shared_ptr<PgLink> m_link;
    QByteArray m_sql;
    int m_markers = 0;
    bool m_several = false;
    std::vector<Param> m_params;
    QString m_context;
    Result m_result;
    std::shared_ptr<ResultSlot> m_slot; // sent with the next statement
    int m_row = -1;
};

class PgLink final : public Link, public std::enable_shared_from_this<PgLink>
{
public:
    PgLink(QString name, PGconn* conn, QString description)
        : m_name(std::move(name)), m_conn(conn), m_description(std::move(description))
    {
    }
    ~PgLink() override { drop(); }

    Engine engine() const override { return Engine::Postgres; }
    const QString& description() const override { return m_description; }

    // The statement with its values, after whatever waits to go with it;
    // its result (rows, or the command's outcome). Throws "context: cause":
    // a row verdict as DataError, anything else as ServerUnavailable.
    Result run(const QByteArray& sql, const std::vector<Param>& params, bool simple, const QString& context);

    void exec(const QString& sql, const QString& context) override
    {
        int markers = 0;
        bool several = false;
        const QByteArray text = numberMarkers(sql, markers, &several);
        run(text, {}, several, context);
    }
    bool tryExec(const QString& sql) override
    {
        try {
            exec(sql, QString());
            return true;
        } catch (const DataError&) {
            return false;
        }
    }
    void execWithNext(const QString& sql, const QVariantList& binds, const QString& context) override
    {
        int markers = 0;
        Deferred d;
        d.sql = numberMarkers(sql, markers);
        for (const QVariant& b : binds)
            d.params.push_back(toParam(b));
        d.context = context;
        m_deferred.push_back(std::move(d));
    }
    // A statement of the caller's sent with the next one; its result lands
    // in slot.
    void sendWithNext(const QByteArray& sql, std::vector<Param> params, const QString& context,
                      std::shared_ptr<ResultSlot> slot)
    {
        m_deferred.push_back(Deferred{sql, std::move(params), context, std::move(slot)});
    }
    // Sends what waits now, nothing else with it.
    void flushDeferred()
    {
        if (!m_deferred.empty())
            runAll(std::exchange(m_deferred, {}), false);
    }

    qint64 lastInsertId() const override;
    qint64 changes() const override { return m_changes; }
    bool isReadOnly() const override { return false; }
    bool inTransaction() const override { return m_depth > 0; }
    QString cause() const override { return m_lastCause; }

    std::unique_ptr<Query> prepare(const QString& sql, const QString& context, Statement::Use) override
    {
        return std::make_unique<PgQuery>(shared_from_this(), sql, context);
    }

    void begin(Transaction::Lock, const QString& savepoint, const QString& context) override
    {
        // The server has no write lock to take up front: rows are locked as
        // they are written, and the rules that need more take their own.
        // The begin goes with the first statement of the transaction.
        if (!m_conn)
            throw unavailable(ServerUnavailable::Why::Lost, context, m_lastCause, {});
        execWithNext(savepoint.isEmpty() ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT ") + savepoint, {},
                     context);
        ++m_depth;
    }
    void commit(const QString& savepoint, const QString& context) override
    {
        // Left open when this fails, so the transaction's end rolls it back.
        exec(savepoint.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepoint, context);
        --m_depth;
    }
    void rollback(const QString& savepoint) noexcept override
    {
        --m_depth;
        // A transaction that never reached the server needs no undoing.
        if (savepoint.isEmpty() && !m_deferred.empty() && m_deferred.front().sql == "BEGIN") {
            m_deferred.clear();
            return;
        }
        try {
            if (savepoint.isEmpty()) {
                exec(QStringLiteral("ROLLBACK"), QString());
            } else {
                exec(QStringLiteral("ROLLBACK TO ") + savepoint, QString());
                exec(QStringLiteral("RELEASE ") + savepoint, QString());
            }
        } catch (...) {
            // A connection that is gone has rolled back by itself.
            m_deferred.clear();
        }
    }

    ServerInfo serverInfo() const override { return m_info; }
    void setServerInfo(ServerInfo info) { m_info = std::move(info); }

    bool alive() const { return m_conn != nullptr; }

    // Stops using the connection (a server that did not answer in time):
    // the server rolls back what was open when it sees it go.
    void drop()
    {
        if (m_conn) {
            PQfinish(m_conn);
            m_conn = nullptr;
        }
        m_deferred.clear();
    }

private:
    struct Deferred
    {
        QByteArray sql;
        std::vector<Param> params;
        QString context;
        // Where the statement's result goes, for one that is read afterwards.
        std::shared_ptr<ResultSlot> slot;
    };

    // Sends the statements in one round trip (a pipeline when there are
    // several) and reads every result; throws as run() does.
    std::vector<Result> runAll(std::vector<Deferred> items, bool simple);

    bool send(const QByteArray& sql, const std::vector<Param>& params, bool simple);
    // Waits until the socket is ready (for reading, and for writing when
    // asked) or the deadlines pass: false on a timeout.
    bool waitSocket(bool forWrite, QDeadlineTimer& answer, const QDeadlineTimer& total, int answerMs);
    bool flush(QDeadlineTimer& answer, const QDeadlineTimer& total, int answerMs);
    // The next result, waiting for it; null at the end of a statement's results.
    PGresult* nextResult(QDeadlineTimer& answer, const QDeadlineTimer& total, int answerMs, bool& timedOut);
    [[noreturn]] void fail(ServerUnavailable::Why why, const QString& context, const QString& cause);
    ServerUnavailable unavailable(ServerUnavailable::Why why, const QString& context, const QString& cause,
                                  const QString& state) const
    {
        const QString text = context.isEmpty() ? cause : QStringLiteral("%1: %2").arg(context, cause);
        return ServerUnavailable(why, text, state);
    }
    void tell(ServerUnavailable::Why why, const QString& cause, const QString& state = {}) const
    {
        if (const TroubleHandler& handler = troubleHandler())
            handler(m_name, ServerUnavailable(why, cause, state));
    }

    QString m_name;
    PGconn* m_conn;
    QString m_description;
    ServerInfo m_info;
    std::vector<Deferred> m_deferred;
    qint64 m_changes = 0;
    qint64 m_lastId = 0;
    int m_depth = 0;
    QString m_lastCause;
};

bool PgLink::send(const QByteArray& sql, const std::vector<Param>& params, bool simple)
{
    if (simple)
        return PQsendQuery(m_conn, sql.constData()) == 1;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    values.reserve(params.size());
    for (const Param& p : params) {
        values.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.binary ? 1 : 0);
        types.push_back(p.type);
    }
    return PQsendQueryParams(m_conn, sql.constData(), int(params.size()), types.data(), values.data(), lengths.data(),
                             formats.data(), 0) == 1;
}

bool PgLink::waitSocket(bool forWrite, QDeadlineTimer& answer, const QDeadlineTimer& total, int answerMs)
{
    for (;;) {
        const qint64 left = std::min(answer.remainingTime(), total.remainingTime());
        if (left <= 0)
            return false;
        pollfd pfd{};
        pfd.fd = PQsocket(m_conn);
        pfd.events = short(POLLIN | (forWrite ? POLLOUT : 0));
        const int rc = ::poll(&pfd, 1, int(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return rc != 0 ? true : false; // an error of poll shows in the next libpq call
        // Something came: the server is there, whatever it takes for the rest.
        if (pfd.revents & POLLIN)
            answer.setRemainingTime(answerMs);
        return true;
    }
}

bool PgLink::flush(QDeadlineTimer& answer, const QDeadlineTimer& total, int answerMs)
{
    for (;;) {
        const int rc = PQflush(m_conn);
        if (rc <= 0)
            return rc == 0;
        if (!waitSocket(true, answer, total, answerMs))
            return false;
        // Reading what arrived meanwhile keeps the server from blocking on us.
        if (!PQconsumeInput(m_conn))
            return false;
    }
}

PGresult* PgLink::nextResult(QDeadlineTimer& answer, const QDeadlineTimer& total, int answerMs, bool& timedOut)
{
    timedOut = false;
    while (PQisBusy(m_conn)) {
        if (!waitSocket(false, answer, total, answerMs)) {
            timedOut = true;
            return nullptr;
        }
        if (!PQconsumeInput(m_conn))
            return nullptr;
    }
    return PQgetResult(m_conn);
}

void PgLink::fail(ServerUnavailable::Why why, const QString& context, const QString& cause)
{
    m_lastCause = cause;
    drop();
    tell(why, cause);
    throw unavailable(why, context, cause, {});
}

Result PgLink::run(const QByteArray& sql, const std::vector<Param>& params, bool simple, const QString& context)
{
    std::vector<Deferred> items = std::exchange(m_deferred, {});
    // A statement of several parts cannot go in a pipeline: what waits is
    // sent first on its own.
    if (simple && !items.empty()) {
        runAll(std::move(items), false);
        items.clear();
    }
    items.push_back(Deferred{sql, params, context, nullptr});
    std::vector<Result> results = runAll(std::move(items), simple);
    Result mine = std::move(results.back());
    const char* tuples = PQcmdTuples(mine.get());
    m_changes = tuples && *tuples ? std::atoll(tuples) : 0;
    // An insert that returns its row's id says it without another question.
    m_lastId = 0;
    if (PQresultStatus(mine.get()) == PGRES_TUPLES_OK && PQntuples(mine.get()) == 1 && PQnfields(mine.get()) >= 1 &&
        std::strcmp(PQfname(mine.get(), 0), "rowid") == 0 && std::strncmp(PQcmdStatus(mine.get()), "INSERT", 6) == 0)
        m_lastId = std::atoll(PQgetvalue(mine.get(), 0, 0));
    return mine;
}

std::vector<Result> PgLink::runAll(std::vector<Deferred> items, bool simple)
{
    const QString& context = items.back().context;
    // Whatever happens, the statements sent with this one are answered.
    struct Settle
    {
        std::vector<Deferred>& items;
        ~Settle()
        {
            for (Deferred& d : items)
                if (d.slot)
                    d.slot->pending = false;
        }
    } settle{items};
    if (!m_conn) {
        const QString cause = m_lastCause.isEmpty()
                                  ? QStringLiteral("the club server cannot be reached (the connection was lost)")
                                  : m_lastCause;
        throw unavailable(ServerUnavailable::Why::Lost, context, cause, {});
    }
    const Budget budget = currentBudget();
    QDeadlineTimer total(budget.totalMs);
    QDeadlineTimer answer(budget.answerMs);
    const QString late = QStringLiteral("the club server did not answer within %1 seconds")
                             .arg(QString::number(budget.answerMs / 1000.0, 'g', 2));
    const QString lost = QStringLiteral("the club server cannot be reached (the connection was lost)");

    const bool pipeline = items.size() > 1;
    g_statements += qint64(items.size());
    if (pipeline && PQenterPipelineMode(m_conn) != 1)
        fail(ServerUnavailable::Why::Lost, context, QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    bool sent = true;
    for (const Deferred& d : items)
        sent = sent && send(d.sql, d.params, simple && !pipeline);
    if (pipeline)
        sent = sent && PQpipelineSync(m_conn) == 1;
    if (!sent || !flush(answer, total, budget.answerMs)) {
        if (PQstatus(m_conn) == CONNECTION_OK && sent)
            fail(ServerUnavailable::Why::Slow, context, late);
        fail(ServerUnavailable::Why::Lost, context, lost);
    }

    // The results in order: each statement's, then the pipeline's end.
    std::vector<Result> results(items.size());
    QString errorState;
    QString errorText;
    QString errorContext;
    std::size_t index = 0;
    bool lastWasNull = false;
    for (;;) {
        bool timedOut = false;
        PGresult* raw = nextResult(answer, total, budget.answerMs, timedOut);
        if (timedOut)
            fail(ServerUnavailable::Why::Slow, context, late);
        if (!raw) {
            if (PQstatus(m_conn) != CONNECTION_OK)
                fail(ServerUnavailable::Why::Lost, context, lost);
            // The end of one statement's results.
            if (!pipeline)
                break;
            if (lastWasNull)
                break; // nothing more will come (an aborted connection)
            lastWasNull = true;
            ++index;
            continue;
        }
        lastWasNull = false;
        Result r(raw);
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
            if (errorState.isEmpty() && errorText.isEmpty()) {
                errorState = QString::fromUtf8(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE));
                errorText = QString::fromUtf8(PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY)).trimmed();
                if (errorText.isEmpty())
                    errorText = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
                errorContext = index < items.size() ? items[index].context : context;
            }
            continue;
        }
        if (status == PGRES_PIPELINE_ABORTED)
            continue;
        // A simple statement of several parts: the last part's.
        const std::size_t at = pipeline ? index : 0;
        if (at < results.size())
            results[at] = std::move(r);
    }
    if (pipeline && PQexitPipelineMode(m_conn) != 1) {
        // Whatever is left of the pipeline is read away; a connection that
        // still cannot leave it is of no further use.
        while (PGresult* rest = PQgetResult(m_conn))
            PQclear(rest);
        if (PQexitPipelineMode(m_conn) != 1)
            fail(ServerUnavailable::Why::Lost, context, lost);
    }

    if (!errorState.isEmpty() || !errorText.isEmpty()) {
        m_lastCause = causeOf(errorState, errorText);
        const QString ctx = errorContext.isEmpty() ? context : errorContext;
        if (connectionGone(errorState) || PQstatus(m_conn) != CONNECTION_OK)
            fail(ServerUnavailable::Why::Lost, ctx, m_lastCause);
        if (rowVerdict(errorState))
            throw failure(ctx, m_lastCause);
        tell(ServerUnavailable::Why::Unusable, m_lastCause, errorState);
        throw unavailable(ServerUnavailable::Why::Unusable, ctx, m_lastCause, errorState);
    }
    if (!results.back())
        fail(ServerUnavailable::Why::Lost, context, lost);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].slot)
            items[i].slot->result = std::move(results[i]);
    return results;
}

qint64 PgLink::lastInsertId() const
{
    if (m_lastId != 0)
        return m_lastId;
    // The key of an identity column comes from its sequence.
    auto* self = const_cast<PgLink*>(this);
    try {
        Result r = self->run(QByteArrayLiteral("SELECT lastval()"), {}, false, QString());
        return PQntuples(r.get()) == 1 ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
    } catch (const DataError&) {
        return 0;
    }
}

// --- the statement ---------------------------------------------------------

PgQuery::PgQuery(std::shared_ptr<PgLink> link, const QString& sql, const QString& context)
    : m_link(std::move(link)), m_context(context)
{
    if (sql.trimmed().isEmpty())
        throw failure(m_context, QStringLiteral("the statement is empty"));
    m_sql = numberMarkers(sql, m_markers, &m_several);
    m_params.resize(std::size_t(m_markers));
}

void PgQuery::set(int pos, Param p)
{
    if (pos < 1 || pos > m_markers)
        throw failure(m_context, QStringLiteral("the statement has no value %1 to bind").arg(pos));
    if (m_result)
        reset();
    m_params[std::size_t(pos - 1)] = std::move(p);
}

void PgQuery::run()
{
    m_result = m_link->run(m_sql, m_params, m_several, m_context);
    m_row = -1;
}

void PgQuery::runWithNext()
{
    m_result.reset();
    m_row = -1;
    m_slot = std::make_shared<ResultSlot>();
    m_link->sendWithNext(m_sql, m_params, m_context, m_slot);
}

bool PgQuery::next()
{
    if (m_slot) {
        // Not sent yet: it goes now, on its own.
        if (m_slot->pending)
            m_link->flushDeferred();
        if (!m_slot->result)
            throw failure(m_context, QStringLiteral("the statement did not run (the one sent with it failed)"));
        m_result = std::move(m_slot->result);
        m_slot.reset();
    }
    if (!m_result)
        run();
    if (PQresultStatus(m_result.get()) != PGRES_TUPLES_OK)
        return false;
    ++m_row;
    return m_row < PQntuples(m_result.get());
}

bool PgQuery::tryExec(QString& cause)
{
    try {
        run();
    } catch (const DataError& e) {
        cause = m_link->cause();
        if (cause.isEmpty())
            cause = e.message();
        reset();
        return false;
    }
    reset();
    return true;
}

ValueType PgQuery::type(int column) const
{
    if (!onRow(column) || PQgetisnull(m_result.get(), m_row, column))
        return ValueType::Null;
    switch (PQftype(m_result.get(), column)) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return ValueType::Integer;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return ValueType::Real;
    case kBytea:
        return ValueType::Blob;
    default:
        return ValueType::Text;
    }
}

qint64 PgQuery::int64(int column) const
{
    const std::string_view v = utf8(column);
    if (v.empty())
        return 0;
    if (v[0] == 't')
        return 1;
    if (v[0] == 'f')
        return 0;
    return std::strtoll(std::string(v).c_str(), nullptr, 10);
}

double PgQuery::real(int column) const
{
    const std::string_view v = utf8(column);
    return v.empty() ? 0.0 : std::strtod(std::string(v).c_str(), nullptr);
}

// --- connecting ------------------------------------------------------------

bool isLoopback(const QString& host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

ServerError serverError(const ServerSettings& s, const QString& text)
{
    const QString where = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
    const auto has = [&text](const char* what) { return text.contains(QLatin1String(what), Qt::CaseInsensitive); };
    if (has("channel binding"))
        return ServerError(ServerProblem::Tls,
                           QStringLiteral("The server %1 did not prove that it knows the password of user %2 "
                                          "(channel binding), so it may not be the club server; the password was not "
                                          "sent to it. Ask the club's admin, or choose \"verify-full\" with the CA "
                                          "file of the club server.")
                               .arg(where, s.user));
    if (has("no password supplied"))
        return ServerError(
            ServerProblem::PasswordNeeded,
            QStringLiteral("The server %1 wants a password for user %2, and none was given.").arg(where, s.user));
    if (has("password authentication failed") || has("authentication failed") || has("pg_hba.conf") ||
        (has("role") && has("does not exist")))
        return ServerError(ServerProblem::LoginRefused,
                           QStringLiteral("The server %1 refused the login of user %2: the user name or the "
                                          "password is wrong, or the user may not use database %3.")
                               .arg(where, s.user, s.database));
    if (has("database") && has("does not exist"))
        return ServerError(ServerProblem::NoDatabase,
                           QStringLiteral("The server %1 has no database %2.").arg(where, s.database));
    if (has("permission denied for database"))
        return ServerError(ServerProblem::LoginRefused,
                           QStringLiteral("The server %1 does not let user %2 connect to database %3.")
                               .arg(where, s.user, s.database));
    if (has("ssl") || has("certificate") || has("tls"))
        return ServerError(
            ServerProblem::Tls,
            QStringLiteral("The connection to the server %1 could not be made secure: %2").arg(where, text));
    if (has("connection refused") || has("could not connect") || has("could not translate host name") ||
        has("timeout") || has("did not answer") || has("no route to host") || has("network is unreachable") ||
        has("connection to server") || has("server closed the connection"))
        return ServerError(ServerProblem::Unreachable,
                           QStringLiteral("The server %1 cannot be reached. Check the host name and the port, and "
                                          "that the server is running and lets this computer in.")
                               .arg(where));
    return ServerError(ServerProblem::Other, QStringLiteral("The server %1 cannot be used: %2").arg(where, text));
}

// The keywords and values libpq gets for these settings.
std::vector<std::pair<const char*, QByteArray>> connectParams(const ServerSettings& s, bool withPassword)
{
    std::vector<std::pair<const char*, QByteArray>> kv;
    const auto add = [&kv](const char* key, const QString& value) {
        if (!value.isEmpty())
            kv.emplace_back(key, value.toUtf8());
    };
    add("host", s.host);
    add("port", QString::number(s.port));
    add("dbname", s.database);
    add("user", s.user);
    if (withPassword)
        add("password", s.password);
    if (s.tlsMode == u"off") {
        // Unencrypted only where nothing leaves this computer.
        if (!isLoopback(s.host))
            throw ServerError(ServerProblem::Tls,
                              QStringLiteral("A connection without TLS is allowed only to a server on this computer; "
                                             "choose \"require\" or \"verify-full\" for %1.")
                                  .arg(s.host));
        add("sslmode", QStringLiteral("disable"));
    } else if (s.tlsMode == u"require" || s.tlsMode == u"verify-full") {
        add("sslmode", s.tlsMode);
        // Without a certificate check, only a server that holds the
        // password's secret can complete the login, and the password itself
        // is never sent: a server pretending to be the club's gets nothing.
        if (s.tlsMode == u"require")
            add("channel_binding", QStringLiteral("require"));
        if (!s.caFile.isEmpty()) {
            if (!QFileInfo(s.caFile).isFile())
                throw ServerError(ServerProblem::Tls, QStringLiteral("The CA file %1 does not exist.").arg(s.caFile));
            add("sslrootcert", s.caFile);
        }
    } else {
        throw ServerError(ServerProblem::Tls, QStringLiteral("Unknown TLS mode \"%1\": choose \"require\" or "
                                                             "\"verify-full\".")
                                                  .arg(s.tlsMode));
    }
    add("application_name", QStringLiteral("Skedlog"));
    add("client_encoding", QStringLiteral("UTF8"));
    // A cable pulled without the server saying goodbye shows within seconds.
    add("keepalives", QStringLiteral("1"));
    add("keepalives_idle", QStringLiteral("5"));
    add("keepalives_interval", QStringLiteral("2"));
    add("keepalives_count", QStringLiteral("2"));
    add("tcp_user_timeout", QStringLiteral("5000"));
    // What the program relies on, set by every connection itself whatever
    // defaults a role or the database were given: where the tables are, how
    // text is quoted, the time zone; a lock held elsewhere is waited for
    // briefly (less than the program waits for an answer), a transaction
    // left open is ended, and a statement the program gave up on is ended
    // when the server sees the connection gone.
    add("options", QStringLiteral("-c search_path=public -c standard_conforming_strings=on -c TimeZone=UTC "
                                  "-c DateStyle=ISO -c default_transaction_read_only=off -c lock_timeout=600 "
                                  "-c idle_in_transaction_session_timeout=30000 "
                                  "-c client_connection_check_interval=2000"));
    return kv;
}

} // namespace

std::shared_ptr<Link> connectPg(const QString& name, const ServerSettings& s, int timeoutMs)
{
    if (s.host.isEmpty() || s.database.isEmpty() || s.user.isEmpty())
        throw ServerError(ServerProblem::Other,
                          QStringLiteral("The club server needs a host, a database and a user name."));
    const auto kv = connectParams(s, true);
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : kv) {
        keys.push_back(key);
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn)
        throw ServerError(ServerProblem::Other, QStringLiteral("Cannot connect to the club server: out of memory"));
    const auto give = [&](const QString& text) {
        PQfinish(conn);
        return serverError(s, text);
    };
    if (PQstatus(conn) == CONNECTION_BAD)
        throw give(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    // The server's notices (its goodbye when it shuts down) are not for the
    // terminal.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    QDeadlineTimer deadline(timeoutMs);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED)
            throw give(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            throw give(QStringLiteral("the server did not answer within %1 seconds").arg(timeoutMs / 1000.0));
        pollfd pfd{};
        pfd.fd = PQsocket(conn);
        pfd.events = short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT);
        const int rc = ::poll(&pfd, 1, int(left));
        if (rc < 0 && errno != EINTR)
            throw give(QString::fromUtf8(std::strerror(errno)));
        if (rc == 0)
            continue;
        state = PQconnectPoll(conn);
    }
    if (PQsetnonblocking(conn, 1) != 0)
        throw give(QString::fromUtf8(PQerrorMessage(conn)).trimmed());

    auto link = std::make_shared<PgLink>(
        name, conn, QStringLiteral("database %1 on server %2:%3").arg(s.database, s.host).arg(s.port));
    // Who we are there, in the same round trip for all of it.
    try {
        auto q = link->prepare(
            QStringLiteral("SELECT (SELECT system_identifier::text FROM pg_control_system()), current_database(), "
                           "current_user, pg_backend_pid(), (SELECT pg_catalog.pg_get_userbyid(datdba) = current_user "
                           "FROM pg_catalog.pg_database WHERE datname = current_database())"),
            QStringLiteral("Cannot ask the club server who it is"), Statement::Use::Once);
        if (q->next()) {
            ServerInfo info;
            info.systemId = q->text(0);
            info.database = q->text(1);
            info.user = q->text(2);
            info.backendPid = int(q->int64(3));
            info.owner = q->int64(4) != 0;
            link->setServerInfo(info);
        }
    } catch (const DataError& e) {
        throw serverError(s, e.message());
    }
    return link;
}

QString pgServerOptions(const ServerSettings& s)
{
    QStringList options;
    for (const auto& [key, value] : connectParams(s, false))
        options << QStringLiteral("%1=%2").arg(QLatin1String(key), QString::fromUtf8(value));
    return options.join(QLatin1Char(' '));
}

} // namespace Store::detail
