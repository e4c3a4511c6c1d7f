#pragma once

// A throw-away PostgreSQL cluster for the tests that run the server on PostgreSQL: made once per test
// process (initdb in a temporary folder, a free port on 127.0.0.1), a fresh database per test, removed at
// the end. Without PostgreSQL's server programs or Qt's PostgreSQL driver the tests are skipped with the
// reason, unless TARVIK_REQUIRE_POSTGRES is set (CI sets it): then they fail.

#include "../bench/postgres_cluster.h"

#include <QSqlDatabase>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

class TestPostgres
{
public:
    // The cluster of this process, started on first use; null with unavailable() saying why.
    static TestPostgres &instance()
    {
        static TestPostgres p;
        return p;
    }

    const std::string &unavailable() const { return unavailable_; }
    static bool required() { return !qEnvironmentVariableIsEmpty("TARVIK_REQUIRE_POSTGRES"); }

    // A new, empty database; its location as the server's --db takes it (postgresql://…).
    QString makeDatabase(const QString &prefix)
    {
        const QString name = QStringLiteral("%1_%2").arg(prefix).arg(++databases_);
        auto c = tarvik::bench::pgConnect(cluster_->connectionString());
        tarvik::bench::pgExec(c.get(), QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData());
        return QStringLiteral("postgresql://bench@127.0.0.1:%1/%2").arg(cluster_->port()).arg(name);
    }

    // The cluster's own superuser connection (libpq), for what a test does beside the server.
    tarvik::bench::PgConn adminConnection() { return tarvik::bench::pgConnect(cluster_->connectionString()); }

private:
    TestPostgres()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            unavailable_ = "Qt's PostgreSQL driver is not installed (libqt6sql6-psql)";
            return;
        }
        const QString bin = tarvik::bench::PostgresCluster::findBinDir();
        if (bin.isEmpty()) {
            unavailable_ = "PostgreSQL's server programs are not installed (postgresql)";
            return;
        }
        try {
            cluster_ = std::make_unique<tarvik::bench::PostgresCluster>(bin);
        } catch (const std::exception &e) {
            unavailable_ = std::string("the PostgreSQL cluster did not start: ") + e.what();
        }
    }

    std::unique_ptr<tarvik::bench::PostgresCluster> cluster_;
    std::string unavailable_;
    int databases_ = 0;
};

// In a test (or its SetUp): skips, or fails when PostgreSQL is required, when there is no cluster.
#define TARVIK_NEED_POSTGRES()                                                                                          \
    do {                                                                                                              \
        if (const std::string &why = TestPostgres::instance().unavailable(); !why.empty()) {                          \
            if (TestPostgres::required())                                                                             \
                FAIL() << why;                                                                                        \
            GTEST_SKIP() << why;                                                                                      \
        }                                                                                                             \
    } while (false)
