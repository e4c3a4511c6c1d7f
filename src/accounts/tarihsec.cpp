/*
 * Builds the date dialog for account reports: one or two date pickers set to today, and a default
 * "Seç" button that accepts. After the dialog ends, tarih1 and tarih2 read the chosen days back.
 * GunSayisi turns a day into the count of days the server's date values use.
 */
#include "tarihsec.h"

#include "controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Ttarihsec::Ttarihsec(QWidget *owner, bool ikiTarih) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Tarih Seç"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *column = new QVBoxLayout(this);
    auto *rows = new QGridLayout;
    // Both labels read "Tarih 1:" in the window's design; the second one stands beside the end of a period.
    Label1 = new QLabel(QStringLiteral("Tarih 1:"), this);
    Label2 = new QLabel(QStringLiteral("Tarih 2:"), this);
    DateTimePicker1 = new tarvik::DatePicker(this);
    DateTimePicker2 = new tarvik::DatePicker(this);
    const QDate bugun = QDate::currentDate();
    // Both pickers start on the same day, so a period left untouched runs from today to today.
    for (tarvik::DatePicker *p : {DateTimePicker1, DateTimePicker2}) {
        p->setDate(bugun);
        p->setMinimumWidth(150);
    }
    Label1->setBuddy(DateTimePicker1);
    Label2->setBuddy(DateTimePicker2);
    DateTimePicker1->setAccessibleName(QStringLiteral("Tarih 1"));
    DateTimePicker2->setAccessibleName(QStringLiteral("Tarih 2"));
    rows->addWidget(Label1, 0, 0);
    rows->addWidget(DateTimePicker1, 0, 1);
    rows->addWidget(Label2, 1, 0);
    rows->addWidget(DateTimePicker2, 1, 1);
    // The second row is only hidden, not removed, so tarih2 still answers (with today) for a
    // one-date report.
    Label2->setVisible(ikiTarih);
    DateTimePicker2->setVisible(ikiTarih);
    Button1 = new QPushButton(QStringLiteral("Seç"), this);
    Button1->setDefault(true);
    Button1->setMinimumSize(100, 32);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    column->addLayout(rows);
    column->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    // The size is fixed after the visibility is set, so a hidden second row takes no room in the
    // window.
    setFixedSize(sizeHint());
}

QDate Ttarihsec::tarih1() const
{
    return DateTimePicker1->day();
}

QDate Ttarihsec::tarih2() const
{
    return DateTimePicker2->day();
}

double GunSayisi(const QDate &gun)
{
    // Counts days from the base day: 31 December 1899 gives 1, 1 January 1900 gives 2, and days
    // before the base give negative numbers.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(gun));
}
