#pragma once

// The maintenance commands of tarvik-server: `tarvik-server COMMAND [options]`. Each reads its own options
// with its own QCommandLineParser; `tarvik-server COMMAND --help` describes them. Each returns the exit
// code: 0 done, 1 failed (nothing changed then), 2 wrong arguments (with what is wrong and the command's
// usage on stderr), and for `notify` 3 when the server refused or failed the broadcast.

#include <QString>
#include <QStringList>

namespace tarvik::server {

// Exit codes of tarvik-server besides 0, 1 (any other failure) and 2.
inline constexpr int kExitWrongArguments = 2;
inline constexpr int kExitNotifyFailed = 3;
inline constexpr int kExitDamagedDatabase = 5;
inline constexpr int kExitNotADatabase = 6;

struct Command
{
    const char *name;
    // Runs it under a QCoreApplication, with the arguments after the command's name.
    int (*run)(const QStringList &args);
};

// The command named `name`, or nullptr when there is none of that name.
const Command *findCommand(QStringView name);

// The look at an existing database file before the server opens it for writing: 0 when it may be opened,
// else the exit code, with what was found and what to do on stderr.
int checkDatabaseFile(const QString &file, bool mayUseEmptyFile);

} // namespace tarvik::server
