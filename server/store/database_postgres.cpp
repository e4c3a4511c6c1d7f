// The PostgreSQL side of Database: where the database is, its connections, transactions that are run
// again when another process's transaction got in their way, and the schema's version.

#include "store/database.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <thread>

namespace tarvik::server {

namespace {

// A transaction in conflict is tried this many times in all before its failure is reported.
constexpr int kMaxAttempts = 12;
// Every process migrates under this lock of PostgreSQL's, so that two servers started together on a new
// database do not both make its tables.
constexpr qint64 kSchemaLock = 0x7461727669; // "tarvi"

// Where a PostgreSQL database is, as Qt's driver takes it.
struct PgLocation
{
    QString host, user, password, dbname;
    int port = -1;
    QStringList options; // the other libpq keywords, as key=value
};

bool isUri(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
           || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// key=value pairs separated by blanks; a value may be quoted with '…' (\' and \\ inside), as libpq reads them.
std::vector<std::pair<QString, QString>> keywordPairs(const QString &text)
{
    std::vector<std::pair<QString, QString>> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        while (i < n && text[i] != u'=' && !text[i].isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n || text[i] != u'=')
            throw DatabaseError(QStringLiteral("the PostgreSQL connection string has \"%1\" without a value").arg(key));
        ++i;
        while (i < n && text[i].isSpace())
            ++i;
        QString value;
        if (i < n && text[i] == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == u'\\' && i + 1 < n) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == u'\'') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed)
                throw DatabaseError(QStringLiteral("the PostgreSQL connection string has an unclosed quote after \"%1=\"").arg(key));
        } else {
            const qsizetype valueStart = i;
            while (i < n && !text[i].isSpace())
                ++i;
            value = text.mid(valueStart, i - valueStart);
        }
        out.emplace_back(key, value);
    }
    return out;
}

PgLocation parseLocation(const QString &location)
{
    PgLocation loc;
    auto take = [&loc](const QString &key, const QString &value) {
        if (key == u"host" || key == u"hostaddr")
            loc.host = value;
        else if (key == u"port")
            loc.port = value.toInt();
        else if (key == u"user")
            loc.user = value;
        else if (key == u"password")
            loc.password = value;
        else if (key == u"dbname")
            loc.dbname = value;
        else
            loc.options << key + QLatin1Char('=') + value;
    };
    if (isUri(location)) {
        const QUrl url(location, QUrl::StrictMode);
        if (!url.isValid())
            throw DatabaseError(QStringLiteral("not a PostgreSQL address: %1").arg(url.errorString()));
        loc.host = url.host();
        loc.port = url.port(-1);
        loc.user = url.userName(QUrl::FullyDecoded);
        loc.password = url.password(QUrl::FullyDecoded);
        loc.dbname = url.path(QUrl::FullyDecoded).mid(1);
        for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            take(key, value);
    } else {
        for (const auto &[key, value] : keywordPairs(location))
            take(key, value);
    }
    return loc;
}

bool conflict(const QString &state)
{
    // serialization_failure, deadlock_detected
    return state == u"40001" || state == u"40P01";
}

QString errorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text();
    return text;
}

} // namespace

namespace {
thread_local RequestKeyClaim *currentClaim = nullptr;
} // namespace

RequestKeyScope::RequestKeyScope(RequestKeyClaim *claim) : previous_(currentClaim)
{
    currentClaim = claim;
}

RequestKeyScope::~RequestKeyScope()
{
    currentClaim = previous_;
}

RequestKeyClaim *RequestKeyScope::current()
{
    return currentClaim;
}

QString postgresStatementWithValues(const QSqlDriver *driver, const QString &sql, const QVariantList &values)
{
    // Qt's driver would PREPARE the statement, EXECUTE it with the values written out as literals, and
    // DEALLOCATE it: three round trips, and the last one fails (with a warning, the statement left behind
    // on the server) when a conflict has aborted the transaction meanwhile. The same literals written into
    // the statement take one. Each value is the driver's own literal (quoted and escaped by libpq), in
    // parentheses so that a negative number cannot run into a minus before it.
    QString out;
    out.reserve(sql.size() + 16 * values.size());
    qsizetype next = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
        } else if (c == u'?') {
            if (next >= values.size())
                throw DatabaseError(QStringLiteral("%1: more places than the %2 values given").arg(sql).arg(values.size()));
            const QVariant &v = values[next++];
            QSqlField field(QString(), v.metaType());
            field.setValue(v);
            out += u'(' + driver->formatValue(field) + u')';
        } else {
            out += c;
        }
    }
    if (next != values.size())
        throw DatabaseError(QStringLiteral("%1: %2 values for %3 places").arg(sql).arg(values.size()).arg(next));
    return out;
}

bool isPostgresLocation(const QString &location)
{
    if (isUri(location))
        return true;
    static const QRegularExpression keyword(QStringLiteral("(^|\\s)(dbname|host|hostaddr|service)\\s*="));
    return keyword.match(location).hasMatch();
}

QString printableLocation(const QString &location)
{
    if (!isPostgresLocation(location))
        return location;
    if (isUri(location)) {
        QUrl url(location);
        if (!url.password().isEmpty())
            url.setPassword(QStringLiteral("***"));
        QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("password"))) {
            query.removeAllQueryItems(QStringLiteral("password"));
            query.addQueryItem(QStringLiteral("password"), QStringLiteral("***"));
            url.setQuery(query);
        }
        return url.toString();
    }
    QString out = location;
    static const QRegularExpression password(QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|\\S+)"));
    out.replace(password, QStringLiteral("\\1***"));
    return out;
}

QSqlDatabase Database::openPostgres(const QString &name)
{
    return openPostgresConnection(path_, name);
}

QSqlDatabase openPostgresConnection(const QString &location, const QString &name)
{
    const QString path_ = location;
    const PgLocation loc = parseLocation(path_);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(loc.host);
    if (loc.port > 0)
        db.setPort(loc.port);
    db.setUserName(loc.user);
    db.setPassword(loc.password);
    db.setDatabaseName(loc.dbname);
    db.setConnectOptions(loc.options.join(QLatin1Char(';')));
    if (!db.open()) {
        const QString error = errorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DatabaseError(QStringLiteral("cannot connect to %1: %2").arg(printableLocation(path_), error));
    }
    QSqlQuery q(db);
    // Times written by the database (a basket line's, an order's) are this computer's local time, as
    // SQLite's 'localtime' gives them. Best effort: a zone PostgreSQL does not know leaves its own.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty()) {
        q.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
        q.addBindValue(QString::fromLatin1(zone));
        if (!q.exec())
            qWarning("tarvik-server: PostgreSQL does not know the time zone %s: %s", zone.constData(),
                     qPrintable(errorText(q.lastError())));
        q.finish();
    }
    return db;
}

namespace {
// Transactions this thread is inside: a statement there that finds its connection dropped fails the
// transaction, which is never sent again in part.
thread_local int transactionDepth = 0;
} // namespace

QSqlQuery Database::execPostgres(const QString &sql, const QVariantList &values)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    // Values go into the statement as the driver's literals (postgresStatementWithValues): one round trip.
    const QString statement = values.isEmpty() ? sql : postgresStatementWithValues(db.driver(), sql, values);
    if (q.exec(statement))
        return q;
    const bool resend = transactionDepth == 0 && !db.isOpen()
                        && sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
    if (!resend)
        throw DatabaseError(QStringLiteral("%1: %2").arg(sql, q.lastError().text()), q.lastError().nativeErrorCode());
    // The connection was dropped since this thread's last call: a query is sent again on a new one.
    q = QSqlQuery();
    db = QSqlDatabase();
    QSqlQuery again(connection());
    if (!again.exec(statement))
        throw DatabaseError(QStringLiteral("%1: %2").arg(sql, again.lastError().text()), again.lastError().nativeErrorCode());
    return again;
}

void Database::transactionPostgres(const std::function<void(QSqlDatabase &)> &work)
{
    struct Depth
    {
        Depth() { ++transactionDepth; }
        ~Depth() { --transactionDepth; }
        Depth(const Depth &) = delete;
        Depth &operator=(const Depth &) = delete;
    } depth;
    bool reconnected = false;
    for (int attempt = 1;; ++attempt) {
        QString failure, state;
        {
            // This process's writers take turns, as on SQLite; PostgreSQL orders them against the other
            // processes' and reports a conflict it cannot order, after which the work runs again.
            const std::lock_guard writer(writers_);
            QSqlDatabase db = connection();
            QSqlQuery begin(db);
            if (!begin.exec(QStringLiteral("BEGIN ISOLATION LEVEL SERIALIZABLE"))) {
                // A connection the database server dropped since this thread's last call: nothing of the
                // work has run, so it starts once more on a new connection.
                if (!db.isOpen() && !reconnected) {
                    reconnected = true;
                    continue;
                }
                throw DatabaseError(QStringLiteral("cannot start a transaction: %1").arg(errorText(begin.lastError())),
                                    begin.lastError().nativeErrorCode());
            }
            begin.finish();
            const auto rollback = [&db] {
                QSqlQuery r(db);
                r.exec(QStringLiteral("ROLLBACK"));
            };
            try {
                work(db);
            } catch (const DatabaseError &e) {
                rollback();
                if (!conflict(e.state()) || attempt >= kMaxAttempts)
                    throw;
                failure = QString::fromUtf8(e.what());
                state = e.state();
            } catch (...) {
                rollback();
                throw;
            }
            RequestKeyClaim *claim = RequestKeyScope::current();
            if (failure.isEmpty() && claim && !claim->recorded) {
                // The write's request key goes into the write's own commit.
                int recorded = 0;
                try {
                    QSqlQuery key = exec(QStringLiteral("INSERT INTO istek_anahtari (makine, anahtar, yontem, zaman) VALUES (?, ?, ?, ?)"
                                                        " ON CONFLICT (makine, anahtar) DO NOTHING"),
                                         {claim->machine, claim->key, claim->method, QDateTime::currentSecsSinceEpoch()});
                    recorded = key.numRowsAffected();
                } catch (const DatabaseError &e) {
                    rollback();
                    if (!conflict(e.state()) || attempt >= kMaxAttempts)
                        throw;
                    failure = QStringLiteral("cannot record the request key: %1").arg(QString::fromUtf8(e.what()));
                    state = e.state();
                    recorded = -1;
                }
                if (recorded == 0) {
                    rollback();
                    claim->taken = true;
                    throw DatabaseError(QStringLiteral("the request key was recorded by another call of the same write"));
                }
            }
            if (failure.isEmpty()) {
                QSqlQuery commit(db);
                if (commit.exec(QStringLiteral("COMMIT"))) {
                    if (claim)
                        claim->recorded = true;
                    return;
                }
                // A COMMIT that fails has ended the transaction (rolled back) already.
                state = commit.lastError().nativeErrorCode();
                failure = QStringLiteral("cannot commit: %1").arg(errorText(commit.lastError()));
                commit.finish();
                if (!conflict(state) || attempt >= kMaxAttempts)
                    throw DatabaseError(failure, state);
            }
        }
        retries_.fetch_add(1, std::memory_order_relaxed);
        // A short pause that grows and differs between the writers in conflict, so they do not meet again.
        const int ms = std::min(attempt, 6) * 2 + static_cast<int>(QRandomGenerator::global()->bounded(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

std::uint64_t Database::retries() const
{
    return retries_.load(std::memory_order_relaxed);
}

void Database::renumberAfterLoad()
{
    if (backend_ != Backend::Postgres)
        return;
    std::vector<std::pair<QString, QString>> identities;
    {
        QSqlQuery q = exec(QStringLiteral(
            "SELECT c.relname, a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid"
            " JOIN pg_namespace n ON n.oid = c.relnamespace"
            " WHERE a.attidentity <> '' AND n.nspname = current_schema() ORDER BY c.relname"));
        while (q.next())
            identities.emplace_back(q.value(0).toString(), q.value(1).toString());
    }
    transaction([&](QSqlDatabase &) {
        for (const auto &[table, column] : identities) {
            // A basket line's number is never given twice, not even one that now lives on only in an order line.
            const QString past = table == u"sepet"
                                     ? QStringLiteral("greatest((SELECT max(sirano) FROM sepet), (SELECT max(sepet_sirano) FROM siparis_satir))")
                                     : QStringLiteral("(SELECT max(%1) FROM %2)").arg(column, table);
            exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), coalesce(%3, 0) + 1, false)").arg(table, column, past));
        }
    });
}

void Database::migratePostgres(const std::vector<Migration> &migrations)
{
    exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kSchemaLock));
    const auto unlock = qScopeGuard([this] {
        try {
            exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kSchemaLock));
        } catch (const std::exception &e) {
            qWarning("tarvik-server: %s", e.what()); // the lock goes with the connection anyway
        }
    });
    if (schemaVersion() == 0) {
        // Under the lock: no other server makes it meanwhile.
        QSqlQuery known = exec(QStringLiteral("SELECT to_regclass('tarvik_schema') IS NOT NULL"));
        const bool made = known.next() && known.value(0).toBool();
        known.finish();
        if (!made)
            transaction([&](QSqlDatabase &) {
                exec(QStringLiteral("CREATE TABLE tarvik_schema (version INTEGER NOT NULL)"));
                exec(QStringLiteral("INSERT INTO tarvik_schema (version) VALUES (0)"));
            });
    }
    const int current = schemaVersion();
    const int newest = migrations.empty() ? 0 : migrations.back().version;
    if (current > newest)
        throw DatabaseError(QStringLiteral("%1 has schema version %2; this server knows up to %3")
                                .arg(printableLocation(path_)).arg(current).arg(newest));
    for (const Migration &m : migrations) {
        if (m.version <= current)
            continue;
        transaction([&](QSqlDatabase &db) {
            for (const char *statement : m.postgres ? *m.postgres : m.statements) {
                for (const QString &sql : postgresStatements(QString::fromUtf8(statement))) {
                    QSqlQuery q(db);
                    if (!q.exec(sql))
                        throw DatabaseError(QStringLiteral("schema step %1 (%2) failed: %3 in: %4")
                                                .arg(m.version)
                                                .arg(QString::fromUtf8(m.description), errorText(q.lastError()), sql));
                }
            }
            runStepCode(m, db);
            exec(QStringLiteral("UPDATE tarvik_schema SET version = %1").arg(m.version));
        });
    }
}

// ---- the schema's statements as PostgreSQL reads them ----------------------------------------------------

QStringList postgresStatements(const QString &sqlite)
{
    QString s = sqlite;

    // The trigram index of the stock search: a table of the same columns keyed by `rowid`, with a trigram
    // index of pg_trgm on each, which serves LIKE '%…%' (StockSearchTerms::likeCondition).
    static const QRegularExpression fts(
        QStringLiteral("^\\s*CREATE VIRTUAL TABLE (\\w+) USING fts5\\(([^)]*)\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = fts.match(s); m.hasMatch()) {
        const QString table = m.captured(1);
        QStringList columns;
        for (const QString &part : m.captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!part.contains(QLatin1Char('=')))
                columns << part.trimmed();
        QStringList out{QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm")};
        QString create = QStringLiteral("CREATE TABLE %1 (rowid BIGINT PRIMARY KEY").arg(table);
        for (const QString &c : columns)
            create += QStringLiteral(", %1 TEXT COLLATE \"C\" NOT NULL DEFAULT ''").arg(c);
        out << create + QLatin1Char(')');
        for (const QString &c : columns)
            out << QStringLiteral("CREATE INDEX %1_%2 ON %1 USING gin (%2 gin_trgm_ops)").arg(table, c);
        return out;
    }

    static const QRegularExpression sequenceDelete(QStringLiteral("^\\s*DELETE FROM sqlite_sequence\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (sequenceDelete.match(s).hasMatch())
        return {};

    struct Rule
    {
        QRegularExpression pattern;
        QString replacement;
    };
    static const Rule kRules[] = {
        {QRegularExpression(QStringLiteral("\\bINTEGER PRIMARY KEY( AUTOINCREMENT)?\\b")),
         QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")},
        {QRegularExpression(QStringLiteral("\\bINTEGER\\b")), QStringLiteral("BIGINT")},
        {QRegularExpression(QStringLiteral("\\bREAL\\b")), QStringLiteral("DOUBLE PRECISION")},
        {QRegularExpression(QStringLiteral("\\bBLOB\\b")), QStringLiteral("BYTEA")},
        {QRegularExpression(QStringLiteral("\\bTEXT\\b")), QStringLiteral("TEXT COLLATE \"C\"")},
        {QRegularExpression(QStringLiteral("strftime\\('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'\\)")),
         QStringLiteral("to_char(localtimestamp(0), 'YYYY-MM-DD\"T\"HH24:MI:SS')")},
        {QRegularExpression(QStringLiteral("strftime\\('%Y-%m-%dT%H:%M:%S', 'now'\\)")),
         QStringLiteral("to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS')")},
        {QRegularExpression(QStringLiteral("strftime\\('%Y-%m-%dT%H:%M:%fZ', 'now'\\)")),
         QStringLiteral("to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")},
    };
    // Types only in table definitions: an INSERT … SELECT or an index keeps its words.
    static const QRegularExpression definition(QStringLiteral("^\\s*(CREATE TABLE|ALTER TABLE \\w+ ADD COLUMN)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    const bool defines = definition.match(s).hasMatch();
    for (const Rule &r : kRules) {
        if (!defines && !r.pattern.pattern().startsWith(QLatin1String("strftime")))
            continue;
        s.replace(r.pattern, r.replacement);
    }
    static const QRegularExpression unknown(QStringLiteral("\\b(strftime|sqlite_\\w+|VIRTUAL TABLE|AUTOINCREMENT)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = unknown.match(s); m.hasMatch())
        throw DatabaseError(QStringLiteral("a schema statement for SQLite has no PostgreSQL form (%1): %2").arg(m.captured(1), sqlite));
    return {s};
}

} // namespace tarvik::server
