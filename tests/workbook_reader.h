#pragma once

// Reading an Excel workbook back with a real reader: python3 with openpyxl, run as a process.

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;

// A python3 that can import openpyxl, or empty.
[[maybe_unused]] QString pythonWithOpenpyxl()
{
    QStringList candidates = {u"/usr/bin/python3"_s, QStandardPaths::findExecutable(u"python3"_s)};
    for (const QString &py : candidates) {
        if (py.isEmpty() || !QFileInfo::exists(py))
            continue;
        QProcess p;
        p.start(py, {u"-c"_s, u"import openpyxl"_s});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return py;
    }
    return {};
}

// Every row of the first sheet as a list of cells, each cell [type, text]: type "n" number, "d" date,
// "s" text, "b" boolean, "" empty.
const char *const readBack = R"PY(
import json, sys, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = []
for row in ws.iter_rows():
    out = []
    for c in row:
        v = c.value
        if v is None: out.append(["", ""])
        elif isinstance(v, bool): out.append(["b", str(v)])
        elif isinstance(v, (int, float)): out.append(["n", repr(float(v)), c.number_format])
        elif isinstance(v, datetime.datetime): out.append(["d", v.strftime("%Y-%m-%d %H:%M:%S"), c.number_format])
        else: out.append(["s", str(v)])
    rows.append(out)
json.dump(rows, sys.stdout, ensure_ascii=False)
)PY";

[[maybe_unused]] QJsonArray readWorkbook(const QString &python, const QString &path)
{
    QProcess p;
    p.start(python, {u"-c"_s, QString::fromUtf8(readBack), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

} // namespace
